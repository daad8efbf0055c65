// End to end on an X server of the test's own: a real Qt text field with the
// focus, the inserter on the X11 back end, and a second X client that owns
// the clipboard before and copies during the restore window. The trigger-key
// monitor and the shortcut grabber watch the same server, as in the program.
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/qt/qt_fd_watch.h"
#include "core/base/thread_start.h"
#include "core/qt/qt_main_queue.h"
#include "input/hotkey_monitor.h"
#include "input/shortcut_center.h"
#include "input/text_inserter.h"
#include "platform/keys/x11_key_source.h"
#include "platform/keys/x11_shortcut_grabber.h"
#include "platform/insertion/child_process.h"
#include "platform/insertion/insertion_backend_factory.h"
#include "platform/insertion/private_display.h"
#include "platform/insertion/event_waits.h"
#include "platform/insertion/target_program.h"
#include "platform/insertion/x11_clipboard.h"
#include "platform/insertion/x11_errors.h"
#include "platform/insertion/x11_insertion_backend.h"
#include "support/log_capture.h"

// Last: Xlib's macros clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace talvenor {
namespace {

using testing::spin;

using namespace std::chrono_literals;

QCoreApplication& application() { return testing::application("x11_insertion_test"); }

// The helper programs' limit only ends one that hangs: on a loaded machine
// setxkbmap alone takes two seconds.
ChildOptions helperOptions() {
  ChildOptions options;
  options.timeLimit = Seconds(60.0);
  return options;
}

bool setLayout(const std::string& layout) {
  return runChild({"setxkbmap", "-layout", layout}, helperOptions()).succeeded();
}

// The user's keys, through the server's XTest device like the program's own.
bool xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{"xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runChild(command, helperOptions()).succeeded();
}

// A clipboard manager as desktops run one: asked to keep the clipboard
// (SAVE_TARGETS on CLIPBOARD_MANAGER), it copies every type and becomes the
// clipboard's owner.
class ClipboardManager {
 public:
  ClipboardManager() : keeper_(X11Clipboard::open()), display_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    manager_ = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
    save_ = XInternAtom(display_, "SAVE_TARGETS", False);
    XSetSelectionOwner(display_, manager_, window_, CurrentTime);
    XSync(display_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~ClipboardManager() {
    stop_ = true;
    thread_.join();
    stopIgnoringErrorsOn(display_);
    XCloseDisplay(display_);
  }

 private:
  void run() {
    while (!stop_) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != SelectionRequest) continue;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        if (request.selection == manager_ && request.target == save_) {
          auto items = keeper_->read(CancellationToken());
          if (items && !items->empty() && keeper_->write(*items)) reply.xselection.property = request.property;
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        XFlush(display_);
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&fd, 1, 20);
    }
  }

  std::unique_ptr<X11Clipboard> keeper_;
  Display* display_;
  Window window_ = None;
  Atom manager_ = None, save_ = None;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// An owner that answers a read of its text with an incremental transfer
// and then one more byte for every piece taken, never ending it.
class TricklingOwner {
 public:
  TricklingOwner() : display_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    incr_ = XInternAtom(display_, "INCR", False);
    text_ = XInternAtom(display_, "text/plain;charset=utf-8", False);
    // The reader's window goes while a piece may still be on its way to it.
    ignoreErrorsOn(display_);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    XSync(display_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~TricklingOwner() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_);
  }
  // On a connection of its own: the owner's is its thread's.
  bool owns() const {
    Display* look = XOpenDisplay(nullptr);
    if (!look) return false;
    const bool ours = XGetSelectionOwner(look, XInternAtom(look, "CLIPBOARD", False)) == window_;
    XCloseDisplay(look);
    return ours;
  }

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
    if (request.target == targets_) {
      long list[] = {static_cast<long>(targets_), static_cast<long>(text_)};
      XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list), 2);
    } else if (request.target == text_) {
      XSelectInput(display_, request.requestor, PropertyChangeMask);
      requestor_ = request.requestor;
      property_ = request.property;
      long announced = 1L << 30;
      XChangeProperty(display_, request.requestor, request.property, incr_, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&announced), 1);
    } else {
      reply.property = None;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }

  Display* display_;
  Window window_ = None;
  Atom clipboard_ = None, targets_ = None, incr_ = None, text_ = None;
  Window requestor_ = None;
  Atom property_ = None;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class X11InsertionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (display.name().empty()) GTEST_SKIP() << "Xvfb could not be started";
    ::setenv("DISPLAY", display.name().c_str(), 1);
    application();
    ASSERT_TRUE(setLayout("us"));
    testing::LogCapture openLog;
    backend = X11InsertionBackend::open(queue);
    ASSERT_TRUE(backend) << (openLog.messages().empty() ? "" : openLog.messages().front());
    ASSERT_TRUE(backend->canSendKeys());
    other = X11Clipboard::open();
    ASSERT_TRUE(other);
    inserter = std::make_unique<TextInserter>(backend, queue);
    target = std::make_unique<testing::TargetProgram>(TALVENOR_INSERTION_TARGET,
                                                      std::vector<std::string>{"QT_QPA_PLATFORM=xcb"});
    ASSERT_TRUE(target->started());
    ASSERT_TRUE(target->waitReady());
  }

  void TearDown() override {
    target.reset();
    inserter.reset();
    // A clipboard read given up at its limit may still answer into the queue.
    EXPECT_TRUE(waitForDetachedWork(std::chrono::seconds(60))) << "a clipboard read never ended";
    spin([] { return false; }, 50ms);
  }

  // Inserts and waits for the whole sequence, restore included.
  void insert(const InsertionText& text, TextInserter::Method method, bool restore,
              std::function<void()> onDelivered = {}) {
    bool done = false;
    inserter->insert(text, method, restore, std::move(onDelivered), [&](TextInserter::Delivery) { done = true; });
    ASSERT_TRUE(spin([&] { return done; }));
  }

  // The field's text once it has become the expected one (or the time is up).
  std::string fieldText(const std::string& expected) { return testing::fieldTextOnce(*target, expected); }

  // The trigger-key monitor as the program runs it, on this server.
  std::unique_ptr<KeyboardHotkeyMonitor> watchKeys(std::map<TriggerKey, KeyRole> bindings) {
    auto monitor = std::make_unique<KeyboardHotkeyMonitor>(queue, clock, [] { return X11KeySource::open(); },
                                                           &watcher);
    monitor->setBindings(std::move(bindings));
    monitor->setOnEvent([this](const HotkeyEvent& e) { keyEvents.push_back(e); });
    EXPECT_TRUE(monitor->start(true));
    return monitor;
  }

  testing::PrivateDisplay display;
  QtMainQueue queue;
  SystemMonotonicClock clock;
  QtFdWatcher watcher;
  std::vector<HotkeyEvent> keyEvents;
  std::shared_ptr<X11InsertionBackend> backend;
  std::unique_ptr<X11Clipboard> other;
  std::unique_ptr<TextInserter> inserter;
  std::unique_ptr<testing::TargetProgram> target;
};

TEST_F(X11InsertionTest, PasteLandsAndTheOldClipboardComesBackWithEveryTarget) {
  const ClipboardItem old{{"UTF8_STRING", "alte Kopie"}, {"text/html", "<b>alte</b> Kopie"}};
  other->write({old});
  insert({"Hallo Welt \u2013 5\u00A0mg Ibuprofen.", std::nullopt, std::nullopt}, TextInserter::Method::paste, true);
  EXPECT_EQ(fieldText("Hallo Welt \u2013 5\u00A0mg Ibuprofen."), "Hallo Welt \u2013 5\u00A0mg Ibuprofen.");
  // Read back by the other client from the inserter, which owns it again.
  auto back = other->read(CancellationToken());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ(back->at(0).at("UTF8_STRING"), "alte Kopie");
  EXPECT_EQ(back->at(0).at("text/html"), "<b>alte</b> Kopie");
}

TEST_F(X11InsertionTest, ACopyByAnotherClientInsideTheRestoreWindowIsKept) {
  other->write({{{"UTF8_STRING", "alt"}}});
  // The other client copies once the field has pasted; the restore window
  // starts only when this returns.
  insert({"diktiert", std::nullopt, std::nullopt}, TextInserter::Method::paste, true, [&] {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (target->text() != "diktiert" && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    other->write({{{"UTF8_STRING", "neue Kopie"}}});
  });
  EXPECT_EQ(fieldText("diktiert"), "diktiert");
  auto now = backend->readClipboard(CancellationToken());
  ASSERT_TRUE(now);
  ASSERT_EQ(now->size(), 1u);
  EXPECT_EQ(now->at(0).at("UTF8_STRING"), "neue Kopie");
}

// A GTK3 field whose program is busy for 2 s when the paste arrives asks
// for the clipboard late: it gets the dictation, never the clipboard put
// back, which comes back after that request.
TEST_F(X11InsertionTest, ASlowFieldGetsTheDictationNeverTheOldClipboard) {
  target = std::make_unique<testing::TargetProgram>(TALVENOR_GTK_INSERTION_TARGET,
                                                    std::vector<std::string>{"GDK_BACKEND=x11"});
  ASSERT_TRUE(target->started());
  ASSERT_TRUE(target->waitReady());
  ASSERT_TRUE(target->slowNextPaste(2000));
  other->write({{{"UTF8_STRING", "altes Passwort 1234"}}});
  std::optional<TextInserter::Delivery> delivery;
  inserter->insert({"Langsam gelesen: 5 mg.", std::nullopt, std::nullopt}, TextInserter::Method::paste, true, {},
                   [&](TextInserter::Delivery d) { delivery = d; });
  ASSERT_TRUE(spin([&] { return delivery.has_value(); }, 30s));
  EXPECT_EQ(fieldText("Langsam gelesen: 5 mg."), "Langsam gelesen: 5 mg.");
  auto back = other->read(CancellationToken());
  ASSERT_TRUE(back && !back->empty());
  // Past the inserter's limit on a very loaded machine the dictation stays.
  if (*delivery == TextInserter::Delivery::notRead) {
    EXPECT_EQ(back->at(0).at("UTF8_STRING"), "Langsam gelesen: 5 mg.");
  } else {
    EXPECT_EQ(*delivery, TextInserter::Delivery::delivered);
    EXPECT_EQ(back->at(0).at("UTF8_STRING"), "altes Passwort 1234");
  }
}

TEST_F(X11InsertionTest, LargeClipboardContentsGoBothWaysInPieces) {
  // Over one request (256 KiB): both ways in pieces. The snapshot is taken
  // without the inserter's time limit, which a loaded machine may miss.
  std::string image(600 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 131) % 251);
  other->write({{{"image/png", image}, {"UTF8_STRING", "Bild"}}});
  auto snapshot = TextInserter::ClipboardSnapshot::capture(*backend);
  insert({"Text", std::nullopt, std::nullopt}, TextInserter::Method::paste, false);
  EXPECT_EQ(fieldText("Text"), "Text");
  inserter->restore(snapshot);
  auto back = other->read(CancellationToken());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  ASSERT_EQ(back->at(0).count("image/png"), 1u);
  EXPECT_EQ(back->at(0).at("image/png").size(), image.size());
  EXPECT_TRUE(back->at(0).at("image/png") == image);
}

// An owner that never answers costs at most the limit, and what it holds is
// not replaced: the dictation is typed instead.
TEST_F(X11InsertionTest, AnOwnerThatNeverAnswersCostsAtMostTheLimit) {
  testing::LogCapture log;
  Display* silent = XOpenDisplay(nullptr);
  ASSERT_NE(silent, nullptr);
  Window w = XCreateSimpleWindow(silent, DefaultRootWindow(silent), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(silent, XInternAtom(silent, "CLIPBOARD", False), w, CurrentTime);
  XSync(silent, False);
  auto start = std::chrono::steady_clock::now();
  bool delivered = false;
  insert({"trotzdem", std::nullopt, std::nullopt}, TextInserter::Method::paste, true, [&] { delivered = true; });
  // The limit and the typing of eight letters; far from the read's own deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3000ms);
  EXPECT_TRUE(delivered);
  EXPECT_EQ(fieldText("trotzdem"), "trotzdem") << "typed, as the clipboard could not be saved";
  EXPECT_TRUE(log.contains("clipboard snapshot took too long, the old clipboard is not restored"));
  EXPECT_TRUE(log.contains("insert: the clipboard could not be saved in time, it is left as it is and the text is typed"));
  EXPECT_EQ(XGetSelectionOwner(silent, XInternAtom(silent, "CLIPBOARD", False)), w) << "the owner keeps its clipboard";
  XCloseDisplay(silent);
}

// Another owner's clipboard is outside input: past a read's byte limit (in
// one property or in pieces) it is given up whole, within it it comes whole.
TEST_F(X11InsertionTest, AReadTakesNoMoreThanItsLimit) {
  struct Case {
    const char* label;
    std::size_t size;
    std::size_t limit;
    bool whole;
  };
  const Case cases[] = {
      {"in one property, over the limit", 50 * 1024, 10 * 1024, false},
      {"in pieces, over the limit", 2 * 1024 * 1024 + 5, 1024 * 1024, false},
      {"in pieces, within the limit", 600 * 1024 + 17, 1024 * 1024, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string image(c.size, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 131) % 251);
    ASSERT_TRUE(other->write({{{"image/png", image}, {"UTF8_STRING", "Bild"}}}));
    auto reader = X11Clipboard::open();
    ASSERT_TRUE(reader);
    reader->setReadLimits({c.limit, 120.0});
    testing::LogCapture log;
    auto items = reader->read(CancellationToken());
    if (c.whole) {
      ASSERT_TRUE(items);
      ASSERT_EQ(items->size(), 1u);
      EXPECT_TRUE(items->at(0).at("image/png") == image);
    } else {
      EXPECT_FALSE(items);
      EXPECT_TRUE(log.contains("clipboard: the clipboard holds more than a read may take, it is left as it is"));
    }
  }
}

// An owner that keeps sending a byte at a time is given up at the read's
// deadline, whatever the token says, and keeps its clipboard.
TEST_F(X11InsertionTest, AnOwnerThatTricklesIsGivenUpAtTheReadsDeadline) {
  TricklingOwner trickle;
  ASSERT_TRUE(trickle.owns());
  auto reader = X11Clipboard::open();
  ASSERT_TRUE(reader);
  reader->setReadLimits({std::size_t{64} << 20, 1.0});
  testing::LogCapture log;
  // Without a deadline of its own this read never returns.
  auto items = reader->read(CancellationToken());
  EXPECT_FALSE(items);
  EXPECT_TRUE(log.contains("clipboard: reading the clipboard took too long, it is left as it is"));
  EXPECT_TRUE(trickle.owns());
}

TEST_F(X11InsertionTest, RemotePasteLands) {
  other->write({{{"UTF8_STRING", "alt"}}});
  insert({"fern eingef\u00FCgt", std::nullopt, std::nullopt}, TextInserter::Method::remotePaste, true);
  EXPECT_EQ(fieldText("fern eingef\u00FCgt"), "fern eingef\u00FCgt");
  auto back = other->read(CancellationToken());
  ASSERT_TRUE(back && !back->empty());
  EXPECT_EQ(back->at(0).at("UTF8_STRING"), "alt");
}

TEST_F(X11InsertionTest, CapsLockDoesNotTurnTypedLettersRound) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask);
  XSync(d, False);
  insert({"Gr\u00F6\u00DFe Abc", std::nullopt, std::nullopt}, TextInserter::Method::layoutTyping, false);
  EXPECT_EQ(fieldText("Gr\u00F6\u00DFe Abc"), "Gr\u00F6\u00DFe Abc");
  // The server handles the inserter's last Caps Lock toggle in its own time.
  auto locked = [&] {
    XkbStateRec state{};
    XkbGetState(d, XkbUseCoreKbd, &state);
    return (state.locked_mods & LockMask) != 0;
  };
  EXPECT_TRUE(spin(locked)) << "Caps Lock is on again afterwards";
  XCloseDisplay(d);
}

TEST_F(X11InsertionTest, TheProgramsOwnKeysAreNeverTakenForTheUsers) {
  // Left Ctrl as the dictation key: the Ctrl of the paste is the program's.
  auto monitor = watchKeys({{TriggerKey::leftControl, KeyRole::dictation}});
  other->write({{{"UTF8_STRING", "alt"}}});
  insert({"eingef\u00FCgt", std::nullopt, std::nullopt}, TextInserter::Method::paste, true);
  EXPECT_EQ(fieldText("eingef\u00FCgt"), "eingef\u00FCgt");
  // The user's Left Ctrl, after the paste, still counts.
  ASSERT_TRUE(xdotool({"keydown", "37"}));
  ASSERT_TRUE(xdotool({"keyup", "37"}));
  ASSERT_TRUE(spin([&] { return keyEvents.size() >= 2; }));
  spin([] { return false; }, 200ms);
  EXPECT_EQ(keyEvents, (std::vector<HotkeyEvent>{HotkeyEvent::pressed(false), HotkeyEvent::released()}))
      << keyEvents.size() << " events";

  // A dictation key held while the program types (remote typing): the
  // typed keys interrupt nothing; a key the user types does.
  monitor->setBindings({{TriggerKey::fn, KeyRole::dictation}});
  keyEvents.clear();
  ASSERT_TRUE(xdotool({"keydown", "105"}));
  ASSERT_TRUE(spin([&] { return keyEvents.size() == 1; }));
  insert({"Abc def", std::nullopt, std::nullopt}, TextInserter::Method::remoteTyping, false);
  ASSERT_TRUE(xdotool({"key", "x"}));
  ASSERT_TRUE(xdotool({"keyup", "105"}));
  ASSERT_TRUE(spin([&] { return keyEvents.size() >= 3; }));
  spin([] { return false; }, 200ms);
  EXPECT_EQ(keyEvents, (std::vector<HotkeyEvent>{HotkeyEvent::pressed(false), HotkeyEvent::interrupted(),
                                                 HotkeyEvent::released()}))
      << keyEvents.size() << " events";
}

TEST_F(X11InsertionTest, PasteLastWaitsUntilTheShortcutsKeysAreUp) {
  auto monitor = watchKeys({{TriggerKey::fn, KeyRole::dictation}});
  GlobalShortcutCenter shortcuts(queue, [] { return X11ShortcutGrabber::open(); }, &watcher);
  bool fired = false, pasted = false;
  // As the program: the paste follows once the shortcut's keys are up.
  shortcuts.setOnAction([&](ShortcutAction action) {
    if (action != ShortcutAction::pasteLast) return;
    fired = true;
    monitor->whenKeysReleased([&] {
      inserter->insert({"zuletzt diktiert", std::nullopt, std::nullopt}, TextInserter::Method::paste, true, {},
                       [&](TextInserter::Delivery) { pasted = true; });
    });
  });
  shortcuts.apply({{ShortcutAction::pasteLast, KeyShortcut{9, 0x1800, "V"}}});
  ASSERT_TRUE(shortcuts.failed().empty());
  other->write({{{"UTF8_STRING", "alt"}}});
  ASSERT_TRUE(xdotool({"keydown", "ctrl+alt+v"}));
  ASSERT_TRUE(spin([&] { return fired; }));
  spin([] { return false; }, 300ms);
  EXPECT_FALSE(pasted) << "nothing while Ctrl, Alt and V are down";
  ASSERT_TRUE(xdotool({"keyup", "ctrl+alt+v"}));
  EXPECT_EQ(fieldText("zuletzt diktiert"), "zuletzt diktiert");
  EXPECT_TRUE(spin([&] { return pasted; }));
}

TEST_F(X11InsertionTest, AtTheEndTheClipboardGoesToTheClipboardManager) {
  testing::LogCapture log;
  // Nothing held: nothing is lost.
  EXPECT_EQ(inserter->clipboardEndingWithProgram(), std::nullopt);
  ASSERT_TRUE(inserter->copy({"ohne Verwalter", std::nullopt, std::nullopt}));
  // No manager: the program knows beforehand which text would end with it.
  EXPECT_FALSE(inserter->clipboardKeptAfterProgram());
  EXPECT_EQ(inserter->clipboardEndingWithProgram(), std::optional<std::string>("ohne Verwalter"));
  inserter->handOverClipboard();
  EXPECT_TRUE(log.contains("clipboard: no clipboard manager runs, the clipboard ends with the program"));
  // Another program copied since: its clipboard is not ours to lose.
  other->write({{{"UTF8_STRING", "fremd"}}});
  EXPECT_EQ(inserter->clipboardEndingWithProgram(), std::nullopt);

  ClipboardManager manager;
  ASSERT_TRUE(inserter->copy({"bleibt nach dem Ende", std::nullopt, std::nullopt}));
  EXPECT_TRUE(inserter->clipboardKeptAfterProgram());
  EXPECT_EQ(inserter->clipboardEndingWithProgram(), std::nullopt) << "the manager will keep it";
  inserter->handOverClipboard();
  EXPECT_TRUE(log.contains("clipboard: handed to the clipboard manager"));
  // The program ends: its clipboard window goes.
  inserter.reset();
  backend.reset();
  auto after = other->read(CancellationToken());
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 1u);
  ASSERT_EQ(after->at(0).count("text/plain;charset=utf-8"), 1u);
  EXPECT_EQ(after->at(0).at("text/plain;charset=utf-8"), "bleibt nach dem Ende");
}

// Which text the quit notice may name of a clipboard no manager keeps.
TEST_F(X11InsertionTest, TheTextEndingWithTheProgramIsNamedUnlessItIsSecret) {
  const struct {
    const char* name;
    ClipboardItem held;
    std::string named;  // empty: the notice names no text
  } cases[] = {
      {"a restored clipboard of xclip: only UTF8_STRING", {{"UTF8_STRING", "von xclip"}}, "von xclip"},
      {"only text/plain", {{"text/plain", "schlicht"}}, "schlicht"},
      {"only STRING, Latin-1", {{"STRING", "Gr\xFC\xDF" "e"}}, "Gr\u00FC\u00DFe"},
      {"a dictation marked secret",
       {{"text/plain;charset=utf-8", "Befund vertraulich"}, {"x-kde-passwordManagerHint", "secret"}},
       ""},
      {"an image only", {{"image/png", "\x89PNG"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(backend->writeClipboard({c.held}));
    ASSERT_FALSE(inserter->clipboardKeptAfterProgram());
    EXPECT_EQ(inserter->clipboardEndingWithProgram(), std::optional<std::string>(c.named));
  }
  // The program's own secret copy of a dictation, as professional secrecy makes it.
  ASSERT_TRUE(inserter->copy({"Diagnose unter Schweigepflicht", std::nullopt, std::nullopt}, true));
  EXPECT_EQ(inserter->clipboardEndingWithProgram(), std::optional<std::string>(""));
}

TEST_F(X11InsertionTest, AnX11SessionGetsTheX11BackEnd) {
  ::unsetenv("WAYLAND_DISPLAY");
  auto chosen = makeInsertionBackend(queue);
  EXPECT_EQ(chosen->name(), "x11");
  EXPECT_TRUE(chosen->canSendKeys());
}

class X11TypingTest : public X11InsertionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(X11TypingTest, TypingLandsExactly) {
  ASSERT_TRUE(setLayout(GetParam()));
  std::this_thread::sleep_for(200ms);
  const std::string text = "Gr\u00F6\u00DFe @ 3 \u20AC \u2013 \u00BD \U0001F600";
  insert({text, std::nullopt, std::nullopt}, TextInserter::Method::layoutTyping, false);
  EXPECT_EQ(fieldText(text), text);
  ASSERT_TRUE(target->clear());
  // Remote typing: plain stand-ins for typography, the rest as typed.
  insert({"\u201EDosis\u201C 2,5 mg @ 8 \u20AC\u2026\nZeile {2}", std::nullopt, std::nullopt},
         TextInserter::Method::remoteTyping, false);
  EXPECT_EQ(fieldText("\"Dosis\" 2,5 mg @ 8 \u20AC...\nZeile {2}"), "\"Dosis\" 2,5 mg @ 8 \u20AC...\nZeile {2}");
}

INSTANTIATE_TEST_SUITE_P(Layouts, X11TypingTest, ::testing::Values("de", "us"));

TEST_F(X11InsertionTest, TheLayoutIsTheServersAndSpareKeysAreGivenBack) {
  ASSERT_TRUE(setLayout("de"));
  auto layout = backend->currentLayout();
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->layoutID, "de");
  insert({"\U0001F600", std::nullopt, std::nullopt}, TextInserter::Method::layoutTyping, false);
  EXPECT_EQ(fieldText("\U0001F600"), "\U0001F600");
  spin([] { return false; }, 700ms);
  auto after = backend->currentLayout();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->keymap.find("U1F600"), std::string::npos);
  ASSERT_TRUE(setLayout("us"));
}

}  // namespace
}  // namespace talvenor
