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
#include <cstdint>
#include <cstring>
#include <map>

#include "core/base/log.h"
#include "core/base/thread_start.h"
#include "platform/insertion/x11_errors.h"
#include "platform/x11/x11_connection.h"

namespace talvenor {

namespace {

using Clock = std::chrono::steady_clock;

// A reply too large for one request goes out in pieces (ICCCM's INCR).
// Every transfer reads from the one item served: a large clipboard asked
// for by many clients is not copied once per request.
struct Transfer {
  Window requestor = None;
  Atom property = None;
  Atom type = None;
  std::shared_ptr<const ClipboardItem> item;  // keeps `data` alive
  const std::string* data = nullptr;
  std::size_t offset = 0;
  bool lastSent = false;
  Clock::time_point lastProgress;
};

enum class Outcome { ok, refused, cancelled, tooLarge };

// Requestors served in pieces at once; past it the one stalled longest goes.
constexpr std::size_t kMaxTransfers = 32;
// Real owners offer a few dozen types; a longer list is read no further.
constexpr std::size_t kMaxTargets = 256;
// Names of the offered types asked for in one go, between checks of the read's bounds.
constexpr std::size_t kNameBatch = 32;
// One property is fetched in pieces of this many bytes, between checks.
constexpr long kPropertyPieceBytes = 1 << 20;

}  // namespace

struct X11Clipboard::Impl {
  std::string displayName;
  // None while the server is gone (and before the first connection): the
  // next read or write connects again.
  Display* display = nullptr;
  bool unreachableLogged = false;
  Window window = None;
  int fixesEvent = 0;
  Atom clipboard = None, targets = None, timestamp = None, multiple = None, incr = None, utf8 = None,
       property = None, timeProperty = None, plainUtf8 = None, plain = None;
  std::size_t maxChunk = 65536;

  std::shared_ptr<const ClipboardItem> served;  // what we own and serve
  ServeHook onServe;
  Time ownedSince = CurrentTime;
  Time ourLastChange = CurrentTime;
  std::vector<Transfer> transfers;
  std::atomic<std::uint64_t>* changeCount = nullptr;

  ~Impl() { disconnect(); }

  bool connect() {
    display = x11::openDisplay(displayName);
    if (!display) return false;
    ignoreErrorsOn(display);
    int fixesError = 0;
    if (!XFixesQueryExtension(display, &fixesEvent, &fixesError)) {
      appLog().error("insertion: the X server has no XFixes, the clipboard cannot be watched");
      unreachableLogged = true;
      disconnect();
      return false;
    }
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                           CopyFromParent, CWEventMask, &attributes);
    clipboard = atom("CLIPBOARD");
    targets = atom("TARGETS");
    timestamp = atom("TIMESTAMP");
    multiple = atom("MULTIPLE");
    incr = atom("INCR");
    utf8 = atom("UTF8_STRING");
    property = atom("TALVENOR_CLIPBOARD");
    timeProperty = atom("TALVENOR_TIME");
    plainUtf8 = atom("text/plain;charset=utf-8");
    plain = atom("text/plain");
    long maxRequest = XExtendedMaxRequestSize(display) ? XExtendedMaxRequestSize(display) : XMaxRequestSize(display);
    maxChunk = std::min<std::size_t>(262144, static_cast<std::size_t>(maxRequest) * 4 - 100);
    XFixesSelectSelectionInput(display, window, clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XSync(display, False);
    if (lost()) {
      disconnect();
      return false;
    }
    return true;
  }

  void disconnect() {
    if (!display) return;
    if (!x11::displayLost(display)) {
      if (window != None) XDestroyWindow(display, window);
      // Errors still on their way (a piece sent to a requestor gone since)
      // arrive while they are still ignored, not in XCloseDisplay.
      XSync(display, True);
    }
    stopIgnoringErrorsOn(display);
    x11::closeDisplay(display);
    display = nullptr;
    window = None;
    transfers.clear();
  }

  bool lost() const { return display && x11::displayLost(display); }

  // The server went away (crashed, or XWayland stopped): what this program
  // owned there went with it, which counts as a change of the clipboard.
  void dropLost() {
    appLog().error("insertion: the X server of the clipboard went away; the next use connects again");
    if (served) changeCount->fetch_add(1);
    served.reset();
    disconnect();
  }

  // Before each read or write: the connection, made again once its server
  // went; false while no server answers.
  bool connected() {
    if (lost()) dropLost();
    if (display) return true;
    if (!connect()) {
      if (!unreachableLogged) appLog().error("insertion: the X display cannot be opened for the clipboard");
      unreachableLogged = true;
      return false;
    }
    if (unreachableLogged) appLog().notice("insertion: the X display of the clipboard can be reached again");
    unreachableLogged = false;
    return true;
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

  // Handles events until one matches, `stop` says so or the limit passes;
  // also while events keep coming, which another client can make happen.
  template <class Pred, class Stop>
  bool waitFor(Pred matches, Stop stop, Clock::time_point deadline, XEvent& out) {
    while (true) {
      if (lost()) return false;
      while (XPending(display)) {
        if (stop() || Clock::now() >= deadline) return false;
        XNextEvent(display, &out);
        if (matches(out)) return true;
        handle(out);
      }
      if (stop() || Clock::now() >= deadline) return false;
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      ::poll(&fd, 1, 10);
    }
  }
  template <class Pred>
  bool waitFor(Pred matches, const CancellationToken& token, Clock::time_point deadline, XEvent& out) {
    return waitFor(matches, [&] { return token.isCancelled(); }, deadline, out);
  }

  // A read ends early for a write that waits: the write replaces what is read.
  std::atomic<int> writesWaiting{0};
  bool yielding() const { return writesWaiting.load() > 0; }
  bool mustStop(const ClipboardReadBudget& budget) const { return budget.over() || yielding(); }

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
        // The requestor finds every byte on its window, whatever the
        // clipboard holds by the time it looks.
        if (onServe) {
          const std::string name = atomName(req.target);
          onServe(name, ServeStage::begun);
          onServe(name, ServeStage::ended);
        }
        if (data->size() > maxChunk) {
          XSelectInput(display, req.requestor, PropertyChangeMask);
          long size = static_cast<long>(data->size());
          XChangeProperty(display, req.requestor, prop, incr, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&size), 1);
          // A new request on the same property replaces the old one.
          std::erase_if(transfers, [&](const Transfer& t) { return t.requestor == req.requestor && t.property == prop; });
          if (transfers.size() >= kMaxTransfers) {
            // Clients that ask and never read: the one that moved least recently goes.
            transfers.erase(std::min_element(transfers.begin(), transfers.end(), [](const Transfer& a, const Transfer& b) {
              return a.lastProgress < b.lastProgress;
            }));
          }
          transfers.push_back({req.requestor, prop, req.target, served, data, 0, false, Clock::now()});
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
      std::size_t n = std::min(maxChunk, it->data->size() - it->offset);
      XChangeProperty(display, requestor, prop, it->type, 8, PropModeAppend,
                      reinterpret_cast<const unsigned char*>(it->data->data() + it->offset), static_cast<int>(n));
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

  // `maxBytes` stops at that much of a value that comes whole (the rest is
  // not fetched).
  Outcome convert(Atom target, ClipboardReadBudget& budget, std::string& out, Atom& type, int& format,
                  std::size_t maxBytes = SIZE_MAX) {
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
    auto stop = [&] { return mustStop(budget); };
    if (!waitFor(answered, stop, deadline, ev)) return Outcome::cancelled;
    if (ev.xselection.property == None) return Outcome::refused;
    if (Outcome o = readProperty(out, type, format, budget, maxBytes); o != Outcome::ok) return o;
    if (type != incr) return Outcome::ok;

    // Incremental: each piece arrives as a new value of the property; an
    // empty one ends it. Reading (and deleting) asks for the next.
    out.clear();
    auto newPiece = [&](const XEvent& e) {
      return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property &&
             e.xproperty.state == PropertyNewValue;
    };
    while (true) {
      if (stop()) return Outcome::cancelled;
      auto pieceDeadline = budget.until(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                           std::chrono::duration<double>(kAnswerLimitSeconds)));
      if (!waitFor(newPiece, stop, pieceDeadline, ev)) return Outcome::cancelled;
      std::string piece;
      if (Outcome o = readProperty(piece, type, format, budget); o != Outcome::ok) return o;
      if (piece.empty()) return Outcome::ok;
      out += piece;
    }
  }

  // Reads and deletes our property; a value larger than the read has left
  // is not fetched at all, and one that is fetched comes in pieces, so that
  // the read's bounds are checked while a large one arrives.
  Outcome readProperty(std::string& out, Atom& type, int& format, ClipboardReadBudget& budget,
                       std::size_t maxBytes = SIZE_MAX) {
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
    std::size_t wireBytes = 0;
    while (true) {
      if (mustStop(budget)) {
        XDeleteProperty(display, window, property);
        XFlush(display);
        return Outcome::cancelled;
      }
      count = 0, after = 0;
      data = nullptr;
      const std::size_t want = std::min<std::size_t>(kPropertyPieceBytes, maxBytes - wireBytes);
      if (XGetWindowProperty(display, window, property, offset, static_cast<long>((want + 3) / 4), False,
                             AnyPropertyType, &type, &format, &count, &after, &data) != Success)
        return Outcome::refused;
      const std::size_t wire = count * (format == 8 ? 1 : format == 16 ? 2 : 4);
      if (data) {
        std::size_t unit = format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
        out.append(reinterpret_cast<char*>(data), count * unit);
        XFree(data);
      }
      wireBytes += wire;
      if (after == 0 || wire == 0 || wireBytes >= maxBytes) break;
      offset += static_cast<long>(wire / 4);
    }
    XDeleteProperty(display, window, property);
    XFlush(display);
    if (type != incr && !budget.take(out.size())) return Outcome::tooLarge;
    return Outcome::ok;
  }

  // Answers got from a connection that broke meanwhile mean nothing.
  std::optional<std::vector<ClipboardItem>> read(const CancellationToken& token, ClipboardReadLimits limits) {
    if (!connected()) return std::nullopt;
    auto items = readOwner(token, limits);
    if (!lost()) return items;
    dropLost();
    return std::nullopt;
  }

  std::optional<std::vector<ClipboardItem>> readOwner(const CancellationToken& token, ClipboardReadLimits limits) {
    drainEvents();
    Window owner = XGetSelectionOwner(display, clipboard);
    if (owner == None) return std::vector<ClipboardItem>{};
    if (owner == window) {
      if (!served) return std::vector<ClipboardItem>{};
      return std::vector<ClipboardItem>{*served};
    }
    ClipboardReadBudget budget(token, limits);
    auto givenUp = [&]() -> std::optional<std::vector<ClipboardItem>> {
      if (lost()) return std::nullopt;  // the caller says so
      // Ours no longer: an owner still sending finds nobody listening.
      XDeleteProperty(display, window, property);
      XFlush(display);
      if (yielding() && !budget.cancelled())
        appLog().notice("clipboard: the clipboard is being written, the read of the old one ends");
      else
        logGivenUp(budget);
      return std::nullopt;
    };
    std::string raw;
    Atom type = None;
    int format = 0;
    // Only as many targets as are ever considered are fetched.
    Outcome got = convert(targets, budget, raw, type, format, kMaxTargets * 4);
    if (got == Outcome::cancelled || got == Outcome::tooLarge) return givenUp();
    ClipboardItem item;
    if (got == Outcome::refused || format != 32) return std::vector<ClipboardItem>{item};

    std::vector<Atom> offered;
    for (std::size_t i = 0; i + sizeof(long) <= raw.size() && offered.size() < kMaxTargets; i += sizeof(long)) {
      long value;
      std::memcpy(&value, raw.data() + i, sizeof value);
      const auto atom = static_cast<Atom>(value);
      if (atom != None && std::find(offered.begin(), offered.end(), atom) == offered.end()) offered.push_back(atom);
    }
    raw = std::string();
    // Names in batches (one round trip each, not one per name), the read's
    // bounds checked between them.
    std::vector<std::string> names(offered.size());
    for (std::size_t at = 0; at < offered.size(); at += kNameBatch) {
      if (mustStop(budget)) return givenUp();
      const std::size_t n = std::min(kNameBatch, offered.size() - at);
      std::vector<char*> batch(n, nullptr);
      XGetAtomNames(display, offered.data() + at, static_cast<int>(n), batch.data());
      for (std::size_t k = 0; k < n; ++k) {
        if (!batch[k]) continue;  // no atom at all
        names[at + k] = batch[k];
        XFree(batch[k]);
      }
    }
    static const char* const skipped[] = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",
                                          "INSERT_SELECTION", "INSERT_PROPERTY", "TEXT", "COMPOUND_TEXT"};
    for (std::size_t k = 0; k < offered.size(); ++k) {
      const Atom target = offered[k];
      const std::string& name = names[k];
      if (name.empty() || std::find(std::begin(skipped), std::end(skipped), name) != std::end(skipped)) continue;
      if (mustStop(budget)) return givenUp();
      std::string data;
      Outcome o = convert(target, budget, data, type, format);
      if (o == Outcome::cancelled || o == Outcome::tooLarge) return givenUp();
      // Only byte data is text or a file format; lists of atoms or numbers are not kept.
      if (o == Outcome::ok && format == 8) item[name] = std::move(data);
    }
    return std::vector<ClipboardItem>{item};
  }

  bool write(const std::vector<ClipboardItem>& items) {
    if (!connected()) return false;
    const bool taken = take(items);
    if (!lost()) return taken;
    dropLost();
    return false;
  }

  bool take(const std::vector<ClipboardItem>& items) {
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
      served = std::make_shared<const ClipboardItem>(std::move(merged));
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

  // What ends with the program is asked of the connection there is: without
  // one this program holds nothing.
  bool holding() {
    if (lost()) dropLost();
    return display != nullptr;
  }

  bool keptAfterProgram() {
    if (!holding()) return true;
    const bool runs = managerRuns();
    if (!lost()) return runs;
    dropLost();
    return true;
  }

  std::optional<std::string> endingWithProgram() {
    if (!holding()) return std::nullopt;
    auto text = textEndingWithProgram();
    if (!lost()) return text;
    dropLost();
    return std::nullopt;
  }

  std::optional<std::string> textEndingWithProgram() {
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
    if (!holding()) return;
    handTo();
    if (lost()) dropLost();
  }

  void handTo() {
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
  impl->displayName = displayName;
  if (!impl->connected()) return nullptr;
  std::unique_ptr<X11Clipboard> clipboard(new X11Clipboard(std::move(impl)));
  if (!clipboard->thread_.valid()) return nullptr;
  clipboard->thread_.start([c = clipboard.get()] { c->turn(); });
  return clipboard;
}

X11Clipboard::X11Clipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  impl_->changeCount = &changeCount_;
}

X11Clipboard::~X11Clipboard() { thread_.stop(); }

void X11Clipboard::turn() {
  if (!thread_.runJobs()) return;
  if (Display* d = impl_->display) {
    XEvent ev;
    while (XPending(d)) {
      XNextEvent(d, &ev);
      impl_->handle(ev);
    }
    // A broken connection stays readable: it is given up, not polled.
    if (impl_->lost()) impl_->dropLost();
    else impl_->dropStalledTransfers();
  }
  pollfd fds[2] = {{thread_.wakeFd(), POLLIN, 0}, {impl_->display ? ConnectionNumber(impl_->display) : -1, POLLIN, 0}};
  ::poll(fds, 2, impl_->transfers.empty() ? -1 : 500);
  thread_.drainWake();
}

std::optional<std::vector<ClipboardItem>> X11Clipboard::read(const CancellationToken& token) {
  std::optional<std::vector<ClipboardItem>> result;
  thread_.call([&] { result = impl_->read(token, readLimits_); });
  return result;
}

bool X11Clipboard::write(const std::vector<ClipboardItem>& items) {
  bool taken = false;
  // Counted from the moment it is asked, so that a read of another owner
  // running on the thread makes way for it.
  impl_->writesWaiting.fetch_add(1);
  bool counted = true;
  auto uncount = [&] {
    if (counted) impl_->writesWaiting.fetch_sub(1);
    counted = false;
  };
  thread_.call([&] {
    uncount();
    taken = impl_->write(items);
  });
  uncount();
  return taken;
}

void X11Clipboard::setOnServe(ServeHook hook) {
  thread_.call([&] { impl_->onServe = std::move(hook); });
}

void X11Clipboard::handOver() {
  thread_.call([&] { impl_->handOver(); });
}

bool X11Clipboard::keptAfterProgram() {
  bool runs = true;
  thread_.call([&] { runs = impl_->keptAfterProgram(); });
  return runs;
}

std::optional<std::string> X11Clipboard::endingWithProgram() {
  std::optional<std::string> text;
  thread_.call([&] { text = impl_->endingWithProgram(); });
  return text;
}

}  // namespace talvenor
