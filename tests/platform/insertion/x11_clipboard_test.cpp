// The X11 clipboard against owners and requestors that do not play fair, on
// an X server of the test's own: a read keeps to its bounds and its cancel
// whatever the owner offers, a write never waits behind a read, serving a
// large clipboard to many requestors costs no copy per request, and a
// server that goes away does not take the program with it.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/insertion/private_display.h"
#include "platform/insertion/x11_clipboard.h"
#include "platform/x11/x11_connection.h"
#include "support/log_capture.h"

// Last: Xlib's macros clash with other names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The process's resident memory in bytes.
std::size_t residentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) % 251);
  return bytes;
}

// An owner of the clipboard on a connection and thread of its own.
// `names`: TARGETS lists a million numbers that are no atoms at all.
// `trickle`: its text comes in pieces of one byte, without end.
class HostileOwner {
 public:
  enum class Kind { names, trickle };
  explicit HostileOwner(Kind kind) : kind_(kind), display_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    incr_ = XInternAtom(display_, "INCR", False);
    text_ = XInternAtom(display_, "text/plain;charset=utf-8", False);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    XSync(display_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~HostileOwner() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_);
  }
  bool owns() const {
    Display* look = XOpenDisplay(nullptr);
    if (!look) return false;
    const bool ours = XGetSelectionOwner(look, XInternAtom(look, "CLIPBOARD", False)) == window_;
    XCloseDisplay(look);
    return ours;
  }
  // Whether a reader has asked for the data itself (past TARGETS).
  bool dataAsked() const { return dataAsked_; }

 private:
  void run() {
    while (!stop_) {
      while (XPending(display_)) {
        XEvent ev;
        XNextEvent(display_, &ev);
        if (ev.type == SelectionRequest) answer(ev.xselectionrequest);
        if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete && ev.xproperty.window == requestor_ &&
            ev.xproperty.atom == property_) {
          XChangeProperty(display_, requestor_, property_, text_, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>("x"), 1);
          XFlush(display_);
        }
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&fd, 1, 10);
    }
  }
  void answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.property = request.property;
    reply.time = request.time;
    if (request.target == targets_ && kind_ == Kind::names) {
      std::vector<long> list(1'000'000);
      for (std::size_t i = 0; i < list.size(); ++i) list[i] = static_cast<long>(0x1F000000 + i);
      XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
    } else if (request.target == targets_) {
      long list[] = {static_cast<long>(targets_), static_cast<long>(text_)};
      XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list), 2);
    } else if (request.target == text_ && kind_ == Kind::trickle) {
      XSelectInput(display_, request.requestor, PropertyChangeMask);
      requestor_ = request.requestor;
      property_ = request.property;
      long announced = 1L << 30;
      XChangeProperty(display_, request.requestor, request.property, incr_, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&announced), 1);
      dataAsked_ = true;
    } else {
      reply.property = None;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }

  Kind kind_;
  Display* display_;
  Window window_ = None;
  Atom clipboard_ = None, targets_ = None, incr_ = None, text_ = None;
  Window requestor_ = None;
  Atom property_ = None;
  std::atomic<bool> dataAsked_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Waits for `done`, up to `limit`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Owns the clipboard and never answers; says when a request has come.
class SilentOwner {
 public:
  explicit SilentOwner(const std::string& name) : display_(x11::openDisplay(name)) {
    if (!display_) return;
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False), window, CurrentTime);
    XSync(display_, False);
  }
  ~SilentOwner() { x11::closeDisplay(display_); }
  bool asked() {
    return waitUntil([&] {
      while (!x11::displayLost(display_) && XPending(display_)) {
        XEvent ev;
        XNextEvent(display_, &ev);
        if (ev.type == SelectionRequest) return true;
      }
      return false;
    });
  }

 private:
  Display* display_;
};

class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (display.name().empty()) GTEST_SKIP() << "Xvfb could not be started";
    ::setenv("DISPLAY", display.name().c_str(), 1);
  }
  testing::PrivateDisplay display;
};

// A list of a million names that are no atoms used to hold the read (and
// every write behind it) for about a minute, resolving one name at a time.
TEST_F(X11ClipboardTest, AHugeListOfTargetsIsReadWithinTheReadsBound) {
  HostileOwner owner(HostileOwner::Kind::names);
  ASSERT_TRUE(owner.owns());
  auto reader = X11Clipboard::open();
  ASSERT_TRUE(reader);
  reader->setReadLimits({std::size_t{64} << 20, 5.0});
  const auto start = Clock::now();
  auto items = reader->read(CancellationToken());
  const auto took = Clock::now() - start;
  // Bound plus a margin for a loaded machine.
  EXPECT_LT(took, 10s) << std::chrono::duration<double>(took).count() << " s";
  // None of the names is an atom: nothing to keep, but the read came back.
  if (items) {
    ASSERT_EQ(items->size(), 1u);
    EXPECT_TRUE(items->front().empty());
  }
}

// A large clipboard that comes quickly in pieces: the read ends at its
// deadline or its cancel, not when the last piece is in.
TEST_F(X11ClipboardTest, AReadInPiecesEndsAtItsDeadlineAndAtItsCancel) {
  auto owner = X11Clipboard::open();
  ASSERT_TRUE(owner);
  const std::string image = pattern(std::size_t{48} << 20);
  CancellationSource source;
  std::atomic<bool> cancelOnServe{false};
  owner->setOnServe([&](const std::string& type, ServeStage stage) {
    if (stage == ServeStage::begun && type == "image/png" && cancelOnServe) source.cancel();
  });
  ASSERT_TRUE(owner->write({{{"image/png", image}}}));

  struct Case {
    const char* label;
    double seconds;
    bool cancel;
  };
  const Case cases[] = {{"deadline", 0.5, false}, {"cancel", 120.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    cancelOnServe = c.cancel;
    auto reader = X11Clipboard::open();
    ASSERT_TRUE(reader);
    reader->setReadLimits({std::size_t{64} << 20, c.seconds});
    testing::LogCapture log;
    const auto start = Clock::now();
    auto items = reader->read(c.cancel ? source.token() : CancellationToken());
    const auto took = Clock::now() - start;
    EXPECT_LT(took, std::chrono::duration<double>(std::min(c.seconds, 1.0)) + 4s)
        << std::chrono::duration<double>(took).count() << " s";
    if (c.cancel) {
      EXPECT_FALSE(items) << "read whole after its cancel";
    } else if (items) {
      // Only a machine that moves 48 MB in half a second gets here.
      EXPECT_TRUE(items->front().at("image/png") == image);
    } else {
      EXPECT_TRUE(log.contains("clipboard: reading the clipboard took too long, it is left as it is"));
    }
  }
}

// A write asked while a read of a slow owner runs replaces what is read:
// it does not wait for the read to give up.
TEST_F(X11ClipboardTest, AWriteDoesNotWaitBehindARead) {
  HostileOwner owner(HostileOwner::Kind::trickle);
  ASSERT_TRUE(owner.owns());
  auto clipboard = X11Clipboard::open();
  ASSERT_TRUE(clipboard);
  clipboard->setReadLimits({std::size_t{64} << 20, 60.0});
  auto reading = std::async(std::launch::async, [&] { return clipboard->read(CancellationToken()); });
  const auto asked = Clock::now() + 30s;
  while (!owner.dataAsked() && Clock::now() < asked) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(owner.dataAsked());

  const auto start = Clock::now();
  EXPECT_TRUE(clipboard->write({{{"text/plain;charset=utf-8", "neu"}}}));
  const auto took = Clock::now() - start;
  EXPECT_LT(took, 15s) << std::chrono::duration<double>(took).count() << " s";
  ASSERT_EQ(reading.wait_for(60s), std::future_status::ready);
  EXPECT_FALSE(reading.get()) << "the old clipboard was read past the write";
  EXPECT_FALSE(owner.owns());
  auto now = clipboard->read(CancellationToken());
  ASSERT_TRUE(now);
  EXPECT_EQ(now->at(0).at("text/plain;charset=utf-8"), "neu");
}

// Forty requestors ask for an 8 MB clipboard in pieces and never read on.
// Each request used to take a copy of its own; now they share the one
// served, and a requestor that does read still gets all of it.
TEST_F(X11ClipboardTest, ServingManyRequestorsSharesOneCopy) {
  auto owner = X11Clipboard::open();
  ASSERT_TRUE(owner);
  const std::size_t size = std::size_t{8} << 20;
  ASSERT_TRUE(owner->write({{{"image/png", pattern(size)}}}));

  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom png = XInternAtom(d, "image/png", False);
  const Atom incr = XInternAtom(d, "INCR", False);
  const Atom property = XInternAtom(d, "HOSTILE", False);
  const std::size_t before = residentBytes();
  constexpr int kRequestors = 40;
  for (int i = 0; i < kRequestors; ++i) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(d, clipboard, png, property, w, CurrentTime);
  }
  XFlush(d);
  int answered = 0, inPieces = 0;
  const auto deadline = Clock::now() + 60s;
  while (answered < kRequestors && Clock::now() < deadline) {
    while (XPending(d) && answered < kRequestors) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type != SelectionNotify) continue;
      ++answered;
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (ev.xselection.property != None &&
          XGetWindowProperty(d, ev.xselection.requestor, property, 0, 1, False, AnyPropertyType, &type, &format, &count,
                             &after, &data) == Success && type == incr)
        ++inPieces;
      if (data) XFree(data);
    }
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    ::poll(&fd, 1, 10);
  }
  ASSERT_EQ(answered, kRequestors);
  EXPECT_EQ(inPieces, kRequestors);
  const std::size_t grown = residentBytes() - std::min(before, residentBytes());
  EXPECT_LT(grown, 2 * size) << grown / (1 << 20) << " MB for " << kRequestors << " requests";

  auto reader = X11Clipboard::open();
  ASSERT_TRUE(reader);
  reader->setReadLimits({std::size_t{64} << 20, 120.0});
  auto items = reader->read(CancellationToken());
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->at(0).at("image/png") == pattern(size));
  XCloseDisplay(d);
}

// The X server goes away (XWayland crashed or was stopped by its desktop)
// while the program keeps its clipboard: Xlib used to end the whole
// program ("X connection to :0 broken"). Now the loss is logged, what the
// program owned counts as changed, reads and writes fail while no server
// answers, and once one does the clipboard works again.
TEST_F(X11ClipboardTest, AServerThatGoesAwayLeavesTheProgramRunningAndTheClipboardWorksOnTheNextOne) {
  struct Case {
    const char* label;
    bool duringRead;
  };
  for (const Case& c : {Case{"while it serves its own text", false}, Case{"while it waits for another owner", true}}) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(display.startAgain());
    testing::LogCapture log;
    auto clipboard = X11Clipboard::open(display.name());
    ASSERT_TRUE(clipboard);
    ASSERT_TRUE(clipboard->write({{{"text/plain;charset=utf-8", "alte Kopie"}}}));
    const auto changes = clipboard->changeCount();
    std::optional<std::future<std::optional<std::vector<ClipboardItem>>>> reading;
    std::optional<SilentOwner> owner;
    if (c.duringRead) {
      owner.emplace(display.name());
      reading = std::async(std::launch::async, [&] { return clipboard->read(CancellationToken()); });
      ASSERT_TRUE(owner->asked()) << "the read never asked the owner";
    }

    display.crash();
    const std::string lost = "x11: the connection to the X server " + display.name() + " was lost";
    EXPECT_TRUE(waitUntil([&] { return log.contains(lost); })) << "the loss was not noticed";
    if (reading) {
      ASSERT_EQ(reading->wait_for(60s), std::future_status::ready);
      EXPECT_FALSE(reading->get()) << "a read cut off by the loss gave an answer";
    }
    EXPECT_FALSE(clipboard->read(CancellationToken()));
    EXPECT_FALSE(clipboard->write({{{"text/plain;charset=utf-8", "ins Leere"}}}));
    EXPECT_GT(clipboard->changeCount(), changes) << "what it owned is gone, which is a change";
    EXPECT_FALSE(clipboard->endingWithProgram()) << "it holds nothing that ends with the program";

    ASSERT_TRUE(display.startAgain());
    EXPECT_TRUE(clipboard->write({{{"text/plain;charset=utf-8", "neue Kopie"}}}));
    auto other = X11Clipboard::open(display.name());
    ASSERT_TRUE(other);
    auto seen = other->read(CancellationToken());
    ASSERT_TRUE(seen);
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(seen->front()["text/plain;charset=utf-8"], "neue Kopie");
    EXPECT_TRUE(log.contains("insertion: the X display of the clipboard can be reached again"));
  }
}

// Only the connections opened through x11::openDisplay are spared: another
// one's loss still goes to the handler that was there before (Qt's, which
// ends the program, or a test's own as here).
TEST_F(X11ClipboardTest, AnotherConnectionsLossGoesToTheHandlerThatWasThereBefore) {
  static std::atomic<Display*> reported{nullptr};
  static std::atomic<int> reports{0};
  const XIOErrorHandler before = XSetIOErrorHandler([](Display* d) {
    reported = d;
    ++reports;
    return 0;
  });
  Display* others = XOpenDisplay(display.name().c_str());
  ASSERT_NE(others, nullptr);
  // Xlib would still end the process after the handler: this test lives on.
  XSetIOErrorExitHandler(others, [](Display* d, void*) { XUnlockDisplay(d); }, nullptr);
  Display* ours = x11::openDisplay(display.name());
  ASSERT_NE(ours, nullptr);

  display.crash();
  XSync(others, False);
  XSync(ours, False);
  EXPECT_EQ(reports.load(), 1);
  EXPECT_EQ(reported.load(), others);
  EXPECT_TRUE(x11::displayLost(ours));
  EXPECT_FALSE(x11::displayLost(others)) << "not one of ours";
  x11::closeDisplay(ours);
  XCloseDisplay(others);
  XSetIOErrorHandler(before);
}

}  // namespace
}  // namespace talvenor
