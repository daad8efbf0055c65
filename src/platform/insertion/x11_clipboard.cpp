#include "platform/insertion/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>

#include "core/base/log.h"
#include "core/base/thread_start.h"
#include "platform/insertion/x11_errors.h"

namespace talvenor {

namespace {

using Clock = std::chrono::steady_clock;

// A reply too large for one request goes out in pieces (ICCCM's INCR).
struct Transfer {
  Window requestor = None;
  Atom property = None;
  Atom type = None;
  std::string data;
  std::size_t offset = 0;
  bool lastSent = false;
  Clock::time_point lastProgress;
};

enum class Outcome { ok, refused, cancelled, tooLarge };

}  // namespace

struct X11Clipboard::Impl {
  Display* display = nullptr;
  Window window = None;
  int wake[2] = {-1, -1};
  int fixesEvent = 0;
  Atom clipboard = None, targets = None, timestamp = None, multiple = None, incr = None, utf8 = None,
       property = None, timeProperty = None, plainUtf8 = None, plain = None;
  std::size_t maxChunk = 65536;

  std::optional<ClipboardItem> served;  // what we own and serve
  std::function<void(const std::string&)> onServe;
  Time ownedSince = CurrentTime;
  Time ourLastChange = CurrentTime;
  std::vector<Transfer> transfers;
  std::atomic<std::uint64_t>* changeCount = nullptr;

  ~Impl() {
    if (display) {
      if (window != None) XDestroyWindow(display, window);
      stopIgnoringErrorsOn(display);
      XCloseDisplay(display);
    }
    for (int fd : wake)
      if (fd >= 0) ::close(fd);
  }

  Atom atom(const std::string& name) { return XInternAtom(display, name.c_str(), False); }
  std::string atomName(Atom a) {
    char* n = XGetAtomName(display, a);
    std::string s = n ? n : "";
    if (n) XFree(n);
    return s;
  }

  // ---- Events ----

  void handle(XEvent& ev) {
    if (ev.type == fixesEvent + XFixesSelectionNotify) {
      auto& n = reinterpret_cast<XFixesSelectionNotifyEvent&>(ev);
      if (n.selection != clipboard) return;
      // Our own changes were counted when we made them.
      if (n.owner == window || (n.owner == None && n.selection_timestamp == ourLastChange)) return;
      changeCount->fetch_add(1);
      return;
    }
    switch (ev.type) {
      case SelectionRequest: serve(ev.xselectionrequest); break;
      case SelectionClear:
        if (ev.xselectionclear.selection == clipboard) served.reset();
        break;
      case PropertyNotify:
        if (ev.xproperty.state == PropertyDelete) continueTransfer(ev.xproperty.window, ev.xproperty.atom);
        break;
      default: break;
    }
  }

  // Handles events until one matches, the token is cancelled or the limit passes.
  template <class Pred>
  bool waitFor(Pred matches, const CancellationToken& token, Clock::time_point deadline, XEvent& out) {
    while (true) {
      while (XPending(display)) {
        XNextEvent(display, &out);
        if (matches(out)) return true;
        handle(out);
      }
      if (token.isCancelled() || Clock::now() >= deadline) return false;
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      ::poll(&fd, 1, 10);
    }
  }

  void drainEvents() {
    XSync(display, False);
    XEvent ev;
    while (XPending(display)) {
      XNextEvent(display, &ev);
      handle(ev);
    }
  }

  // A server timestamp for owning the selection, as ICCCM asks.
  Time serverTime() {
    XChangeProperty(display, window, timeProperty, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    XFlush(display);
    XEvent ev;
    auto isOurs = [&](const XEvent& e) {
      return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == timeProperty;
    };
    if (waitFor(isOurs, CancellationToken(), Clock::now() + std::chrono::seconds(1), ev)) return ev.xproperty.time;
    return CurrentTime;
  }

  // ---- Serving ----

  std::vector<Atom> offeredTargets() {
    std::vector<Atom> list{targets, timestamp};
    for (const auto& [type, data] : *served) list.push_back(atom(type));
    if (served->count("text/plain;charset=utf-8")) {
      if (!served->count("UTF8_STRING")) list.push_back(utf8);
      if (!served->count("text/plain")) list.push_back(plain);
    }
    return list;
  }

  const std::string* dataFor(Atom target) {
    auto it = served->find(atomName(target));
    if (it != served->end()) return &it->second;
    if (target == utf8 || target == plain) {
      auto p = served->find("text/plain;charset=utf-8");
      if (p != served->end()) return &p->second;
    }
    return nullptr;
  }

  void serve(const XSelectionRequestEvent& req) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = req.display;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.time = req.time;
    reply.xselection.property = None;
    const Atom prop = req.property == None ? req.target : req.property;
    const bool ours = served && req.selection == clipboard &&
                      (req.time == CurrentTime || ownedSince == CurrentTime || req.time >= ownedSince);
    if (ours && req.target == targets) {
      auto list = offeredTargets();
      std::vector<long> values(list.begin(), list.end());
      XChangeProperty(display, req.requestor, prop, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(values.data()), static_cast<int>(values.size()));
      reply.xselection.property = prop;
    } else if (ours && req.target == timestamp) {
      long t = static_cast<long>(ownedSince);
      XChangeProperty(display, req.requestor, prop, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&t), 1);
      reply.xselection.property = prop;
    } else if (ours && req.target != multiple) {
      if (const std::string* data = dataFor(req.target)) {
        if (onServe) onServe(atomName(req.target));
        if (data->size() > maxChunk) {
          XSelectInput(display, req.requestor, PropertyChangeMask);
          long size = static_cast<long>(data->size());
          XChangeProperty(display, req.requestor, prop, incr, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&size), 1);
          transfers.push_back({req.requestor, prop, req.target, *data, 0, false, Clock::now()});
        } else {
          XChangeProperty(display, req.requestor, prop, req.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(data->data()), static_cast<int>(data->size()));
        }
        reply.xselection.property = prop;
      }
    }
    XSendEvent(display, req.requestor, False, NoEventMask, &reply);
    XFlush(display);
  }

  void continueTransfer(Window requestor, Atom prop) {
    for (auto it = transfers.begin(); it != transfers.end(); ++it) {
      if (it->requestor != requestor || it->property != prop) continue;
      std::size_t n = std::min(maxChunk, it->data.size() - it->offset);
      XChangeProperty(display, requestor, prop, it->type, 8, PropModeAppend,
                      reinterpret_cast<const unsigned char*>(it->data.data() + it->offset), static_cast<int>(n));
      it->offset += n;
      it->lastProgress = Clock::now();
      if (n == 0) {
        // The empty piece ends the transfer.
        XSelectInput(display, requestor, NoEventMask);
        transfers.erase(it);
      }
      XFlush(display);
      return;
    }
  }

  void dropStalledTransfers() {
    auto now = Clock::now();
    std::erase_if(transfers, [&](const Transfer& t) { return now - t.lastProgress > std::chrono::seconds(5); });
  }

  // ---- Reading another owner's data ----

  Outcome convert(Atom target, ClipboardReadBudget& budget, std::string& out, Atom& type, int& format) {
    XDeleteProperty(display, window, property);
    XConvertSelection(display, clipboard, target, property, window, CurrentTime);
    XFlush(display);
    const auto deadline = budget.until(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(kAnswerLimitSeconds)));
    XEvent ev;
    auto answered = [&](const XEvent& e) {
      return e.type == SelectionNotify && e.xselection.requestor == window && e.xselection.selection == clipboard &&
             e.xselection.target == target;
    };
    if (!waitFor(answered, budget.token(), deadline, ev)) return Outcome::cancelled;
    if (ev.xselection.property == None) return Outcome::refused;
    if (Outcome o = readProperty(out, type, format, budget); o != Outcome::ok) return o;
    if (type != incr) return Outcome::ok;

    // Incremental: each piece arrives as a new value of the property; an
    // empty one ends it. Reading (and deleting) asks for the next.
    out.clear();
    auto newPiece = [&](const XEvent& e) {
      return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property &&
             e.xproperty.state == PropertyNewValue;
    };
    while (true) {
      auto pieceDeadline = budget.until(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                           std::chrono::duration<double>(kAnswerLimitSeconds)));
      if (!waitFor(newPiece, budget.token(), pieceDeadline, ev)) return Outcome::cancelled;
      std::string piece;
      if (Outcome o = readProperty(piece, type, format, budget); o != Outcome::ok) return o;
      if (piece.empty()) return Outcome::ok;
      out += piece;
    }
  }

  // Reads and deletes our property; a value larger than the read has left
  // is not fetched at all.
  Outcome readProperty(std::string& out, Atom& type, int& format, ClipboardReadBudget& budget) {
    out.clear();
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success)
      return Outcome::refused;
    if (data) XFree(data);
    // The INCR value is only the announced size; its pieces are counted.
    if (type != incr && !budget.fits(after)) {
      budget.refuse();
      XDeleteProperty(display, window, property);
      XFlush(display);
      return Outcome::tooLarge;
    }
    long offset = 0;
    while (true) {
      count = 0, after = 0;
      data = nullptr;
      if (XGetWindowProperty(display, window, property, offset, LONG_MAX / 4, False, AnyPropertyType, &type, &format,
                             &count, &after, &data) != Success)
        return Outcome::refused;
      if (data) {
        std::size_t unit = format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
        out.append(reinterpret_cast<char*>(data), count * unit);
        XFree(data);
      }
      if (after == 0) break;
      offset += static_cast<long>(count * (format == 8 ? 1 : format == 16 ? 2 : 4) / 4);
    }
    XDeleteProperty(display, window, property);
    XFlush(display);
    if (type != incr && !budget.take(out.size())) return Outcome::tooLarge;
    return Outcome::ok;
  }

  std::optional<std::vector<ClipboardItem>> read(const CancellationToken& token, ClipboardReadLimits limits) {
    drainEvents();
    Window owner = XGetSelectionOwner(display, clipboard);
    if (owner == None) return std::vector<ClipboardItem>{};
    if (owner == window) {
      if (!served) return std::vector<ClipboardItem>{};
      return std::vector<ClipboardItem>{*served};
    }
    ClipboardReadBudget budget(token, limits);
    auto givenUp = [&] {
      // Ours no longer: an owner still sending finds nobody listening.
      XDeleteProperty(display, window, property);
      XFlush(display);
      logGivenUp(budget);
      return std::nullopt;
    };
    std::string raw;
    Atom type = None;
    int format = 0;
    Outcome got = convert(targets, budget, raw, type, format);
    if (got == Outcome::cancelled || got == Outcome::tooLarge) return givenUp();
    ClipboardItem item;
    if (got == Outcome::refused || format != 32) return std::vector<ClipboardItem>{item};

    std::vector<Atom> offered;
    for (std::size_t i = 0; i + sizeof(long) <= raw.size(); i += sizeof(long)) {
      long value;
      std::memcpy(&value, raw.data() + i, sizeof value);
      offered.push_back(static_cast<Atom>(value));
    }
    static const char* const skipped[] = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",
                                          "INSERT_SELECTION", "INSERT_PROPERTY", "TEXT", "COMPOUND_TEXT"};
    for (Atom target : offered) {
      std::string name = atomName(target);
      if (name.empty() || std::find(std::begin(skipped), std::end(skipped), name) != std::end(skipped)) continue;
      std::string data;
      Outcome o = convert(target, budget, data, type, format);
      if (o == Outcome::cancelled || o == Outcome::tooLarge) return givenUp();
      // Only byte data is text or a file format; lists of atoms or numbers are not kept.
      if (o == Outcome::ok && format == 8) item[name] = std::move(data);
    }
    return std::vector<ClipboardItem>{item};
  }

  bool write(const std::vector<ClipboardItem>& items) {
    drainEvents();
    ClipboardItem merged;
    for (const auto& item : items)
      for (const auto& [type, data] : item) merged.emplace(type, data);
    const Time now = serverTime();
    ourLastChange = now;
    transfers.clear();
    bool taken = true;
    if (merged.empty()) {
      served.reset();
      XSetSelectionOwner(display, clipboard, None, now);
    } else {
      served = std::move(merged);
      ownedSince = now;
      XSetSelectionOwner(display, clipboard, window, now);
      // The server ignores an owner change older than the last one.
      if (XGetSelectionOwner(display, clipboard) != window) {
        served.reset();
        taken = false;
      }
    }
    XFlush(display);
    if (taken) changeCount->fetch_add(1);
    return taken;
  }

  bool managerRuns() { return XGetSelectionOwner(display, atom("CLIPBOARD_MANAGER")) != None; }

  std::optional<std::string> endingWithProgram() {
    drainEvents();
    if (!served || XGetSelectionOwner(display, clipboard) != window || managerRuns()) return std::nullopt;
    // A text marked secret is never named: the notice goes to a notification
    // server, which keeps a history of its own.
    if (const auto hint = served->find("x-kde-passwordManagerHint");
        hint != served->end() && hint->second == "secret")
      return std::string();
    // A restored clipboard keeps the types its owner offered (xclip: only
    // UTF8_STRING); STRING is Latin-1.
    for (const char* type : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"})
      if (const auto text = served->find(type); text != served->end()) return text->second;
    if (const auto text = served->find("STRING"); text != served->end()) {
      std::string utf8;
      for (const unsigned char c : text->second) {
        if (c < 0x80) {
          utf8 += static_cast<char>(c);
        } else {
          utf8 += static_cast<char>(0xC0 | (c >> 6));
          utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
      }
      return utf8;
    }
    return std::string();
  }

  void handOver() {
    drainEvents();
    if (!served || XGetSelectionOwner(display, clipboard) != window) return;
    const Atom manager = atom("CLIPBOARD_MANAGER");
    if (XGetSelectionOwner(display, manager) == None) {
      appLog().notice("clipboard: no clipboard manager runs, the clipboard ends with the program");
      return;
    }
    // The targets to keep, as the clipboard manager convention asks.
    std::vector<long> keep;
    for (Atom target : offeredTargets())
      if (target != targets && target != timestamp) keep.push_back(static_cast<long>(target));
    const Atom saveTargets = atom("SAVE_TARGETS");
    XChangeProperty(display, window, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(keep.data()), static_cast<int>(keep.size()));
    XConvertSelection(display, manager, saveTargets, property, window, serverTime());
    XFlush(display);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(kAnswerLimitSeconds));
    XEvent ev;
    // Meanwhile the manager reads every target from us.
    auto answered = [&](const XEvent& e) {
      return e.type == SelectionNotify && e.xselection.selection == manager && e.xselection.target == saveTargets;
    };
    if (!waitFor(answered, CancellationToken(), deadline, ev)) {
      appLog().notice("clipboard: the clipboard manager did not answer in time");
      return;
    }
    XDeleteProperty(display, window, property);
    XFlush(display);
    if (ev.xselection.property == None) appLog().notice("clipboard: the clipboard manager refused to keep the clipboard");
    else appLog().notice("clipboard: handed to the clipboard manager");
  }
};

std::unique_ptr<X11Clipboard> X11Clipboard::open(const std::string& displayName) {
  XInitThreads();
  auto impl = std::make_unique<Impl>();
  impl->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (!impl->display) {
    appLog().error("insertion: the X display cannot be opened for the clipboard");
    return nullptr;
  }
  ignoreErrorsOn(impl->display);
  int fixesError = 0;
  if (!XFixesQueryExtension(impl->display, &impl->fixesEvent, &fixesError)) {
    appLog().error("insertion: the X server has no XFixes, the clipboard cannot be watched");
    return nullptr;
  }
  if (::pipe2(impl->wake, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  Display* d = impl->display;
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  impl->window = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                               CWEventMask, &attributes);
  impl->clipboard = impl->atom("CLIPBOARD");
  impl->targets = impl->atom("TARGETS");
  impl->timestamp = impl->atom("TIMESTAMP");
  impl->multiple = impl->atom("MULTIPLE");
  impl->incr = impl->atom("INCR");
  impl->utf8 = impl->atom("UTF8_STRING");
  impl->property = impl->atom("TALVENOR_CLIPBOARD");
  impl->timeProperty = impl->atom("TALVENOR_TIME");
  impl->plainUtf8 = impl->atom("text/plain;charset=utf-8");
  impl->plain = impl->atom("text/plain");
  long maxRequest = XExtendedMaxRequestSize(d) ? XExtendedMaxRequestSize(d) : XMaxRequestSize(d);
  impl->maxChunk = std::min<std::size_t>(262144, static_cast<std::size_t>(maxRequest) * 4 - 100);
  XFixesSelectSelectionInput(d, impl->window, impl->clipboard,
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  XSync(d, False);
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(impl)));
}

X11Clipboard::X11Clipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  impl_->changeCount = &changeCount_;
  thread_ = startThread(
      "clipboard", [this] { run(); }, [this](const std::exception_ptr&) { abandon(); });
}

X11Clipboard::~X11Clipboard() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  char c = 1;
  [[maybe_unused]] auto n = ::write(impl_->wake[1], &c, 1);
  thread_.join();
}

void X11Clipboard::run() {
  Display* d = impl_->display;
  while (true) {
    std::deque<std::function<void(bool)>> jobs;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) job(true);
    XEvent ev;
    while (XPending(d)) {
      XNextEvent(d, &ev);
      impl_->handle(ev);
    }
    impl_->dropStalledTransfers();
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {impl_->wake[0], POLLIN, 0}};
    ::poll(fds, 2, impl_->transfers.empty() ? -1 : 500);
    char buffer[64];
    while (::read(impl_->wake[0], buffer, sizeof buffer) > 0) {
    }
  }
  abandon();
}

void X11Clipboard::abandon() {
  // The thread is gone: no job waiting or to come runs, and each caller
  // learns so at once (an unread or unwritten clipboard).
  std::deque<std::function<void(bool)>> jobs;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs.swap(jobs_);
  }
  for (auto& job : jobs) job(false);
}

void X11Clipboard::call(std::function<void()> job) {
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  bool done = false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back([&](bool run) {
      // A job that throws fails as one that could not read or write.
      if (run) runGuarded("clipboard", job);
      std::lock_guard l(doneMutex);
      done = true;
      doneChanged.notify_all();
    });
  }
  char c = 1;
  [[maybe_unused]] auto n = ::write(impl_->wake[1], &c, 1);
  std::unique_lock lock(doneMutex);
  doneChanged.wait(lock, [&] { return done; });
}

std::optional<std::vector<ClipboardItem>> X11Clipboard::read(const CancellationToken& token) {
  std::optional<std::vector<ClipboardItem>> result;
  call([&] { result = impl_->read(token, readLimits_); });
  return result;
}

bool X11Clipboard::write(const std::vector<ClipboardItem>& items) {
  bool taken = false;
  call([&] { taken = impl_->write(items); });
  return taken;
}

void X11Clipboard::setOnServe(std::function<void(const std::string&)> hook) {
  call([&] { impl_->onServe = std::move(hook); });
}

void X11Clipboard::handOver() {
  call([&] { impl_->handOver(); });
}

bool X11Clipboard::keptAfterProgram() {
  bool runs = true;
  call([&] { runs = impl_->managerRuns(); });
  return runs;
}

std::optional<std::string> X11Clipboard::endingWithProgram() {
  std::optional<std::string> text;
  call([&] { text = impl_->endingWithProgram(); });
  return text;
}

}  // namespace talvenor
