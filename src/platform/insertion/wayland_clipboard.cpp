#include "platform/insertion/wayland_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <string>

#include "core/base/log.h"
#include "core/base/pipe_write.h"
#include "core/base/thread_start.h"
#include "platform/insertion/pipe_drain.h"

// The data-control protocol (wlr-data-control-unstable-v1, version 1), which
// Debian ships no description of: its four interfaces written out here.
extern "C" {
extern const wl_interface zwlr_data_control_manager_v1_interface;
extern const wl_interface zwlr_data_control_device_v1_interface;
extern const wl_interface zwlr_data_control_source_v1_interface;
extern const wl_interface zwlr_data_control_offer_v1_interface;
}

namespace {

const wl_interface* controlTypes[] = {
    nullptr,
    nullptr,
    &zwlr_data_control_source_v1_interface,  // create_data_source: id
    &zwlr_data_control_device_v1_interface,  // get_data_device: id
    &wl_seat_interface,                      // get_data_device: seat
    &zwlr_data_control_source_v1_interface,  // set_selection: source
    &zwlr_data_control_offer_v1_interface,   // data_offer: id
    &zwlr_data_control_offer_v1_interface,   // selection: id
};

const wl_message managerRequests[] = {
    {"create_data_source", "n", controlTypes + 2},
    {"get_data_device", "no", controlTypes + 3},
    {"destroy", "", controlTypes + 0},
};
const wl_message deviceRequests[] = {
    {"set_selection", "?o", controlTypes + 5},
    {"destroy", "", controlTypes + 0},
};
const wl_message deviceEvents[] = {
    {"data_offer", "n", controlTypes + 6},
    {"selection", "?o", controlTypes + 7},
    {"finished", "", controlTypes + 0},
};
const wl_message sourceRequests[] = {
    {"offer", "s", controlTypes + 0},
    {"destroy", "", controlTypes + 0},
};
const wl_message sourceEvents[] = {
    {"send", "sh", controlTypes + 0},
    {"cancelled", "", controlTypes + 0},
};
const wl_message offerRequests[] = {
    {"receive", "sh", controlTypes + 0},
    {"destroy", "", controlTypes + 0},
};
const wl_message offerEvents[] = {
    {"offer", "s", controlTypes + 0},
};

}  // namespace

extern "C" {
const wl_interface zwlr_data_control_manager_v1_interface = {"zwlr_data_control_manager_v1", 1, 3, managerRequests,
                                                             0, nullptr};
const wl_interface zwlr_data_control_device_v1_interface = {"zwlr_data_control_device_v1", 1, 2, deviceRequests,
                                                            3, deviceEvents};
const wl_interface zwlr_data_control_source_v1_interface = {"zwlr_data_control_source_v1", 1, 2, sourceRequests,
                                                            2, sourceEvents};
const wl_interface zwlr_data_control_offer_v1_interface = {"zwlr_data_control_offer_v1", 1, 2, offerRequests,
                                                           1, offerEvents};
}

namespace talvenor {

namespace {

using Clock = std::chrono::steady_clock;

struct DeviceListener {
  void (*dataOffer)(void*, wl_proxy*, wl_proxy*);
  void (*selection)(void*, wl_proxy*, wl_proxy*);
  void (*finished)(void*, wl_proxy*);
};
struct OfferListener {
  void (*offer)(void*, wl_proxy*, const char*);
};
struct SourceListener {
  void (*send)(void*, wl_proxy*, const char*, int32_t);
  void (*cancelled)(void*, wl_proxy*);
};

void destroyProxy(wl_proxy* proxy, std::uint32_t destroyOpcode) {
  if (proxy) wl_proxy_marshal_flags(proxy, destroyOpcode, nullptr, wl_proxy_get_version(proxy), WL_MARSHAL_FLAG_DESTROY);
}

}  // namespace

struct WaylandClipboard::Impl {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_proxy* seat = nullptr;
  wl_proxy* manager = nullptr;
  wl_proxy* device = nullptr;
  bool virtualKeyboard = false;

  std::map<wl_proxy*, std::vector<std::string>> offers;  // offer to its types, in order
  wl_proxy* current = nullptr;                         // the selection's offer, none when empty
  bool currentIsOurs = false;
  wl_proxy* source = nullptr;  // ours while it is the selection
  std::shared_ptr<const ClipboardItem> served;
  ServeHook onServe;
  bool writing = false;
  std::atomic<std::uint64_t>* changeCount = nullptr;

  ~Impl() {
    if (display) {
      for (auto& [offer, types] : offers) destroyProxy(offer, 1);
      destroyProxy(source, 1);
      destroyProxy(device, 1);
      destroyProxy(manager, 2);
      if (seat) wl_proxy_destroy(seat);
      if (registry) wl_registry_destroy(registry);
      wl_display_disconnect(display);
    }
  }

  // ---- Events ----

  static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t) {
    auto* self = static_cast<Impl*>(data);
    if (std::strcmp(interface, "wl_seat") == 0 && !self->seat)
      self->seat = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, "zwlr_data_control_manager_v1") == 0 && !self->manager)
      self->manager =
          static_cast<wl_proxy*>(wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    else if (std::strcmp(interface, "zwp_virtual_keyboard_manager_v1") == 0)
      self->virtualKeyboard = true;
  }
  static void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

  static void onDataOffer(void* data, wl_proxy*, wl_proxy* offer) {
    auto* self = static_cast<Impl*>(data);
    self->offers[offer];
    static const OfferListener listener{&Impl::onOfferType};
    wl_proxy_add_listener(offer, reinterpret_cast<void (**)(void)>(const_cast<OfferListener*>(&listener)), self);
  }
  static void onOfferType(void* data, wl_proxy* offer, const char* type) {
    auto* self = static_cast<Impl*>(data);
    self->offers[offer].push_back(type);
  }
  static void onSelection(void* data, wl_proxy*, wl_proxy* offer) {
    auto* self = static_cast<Impl*>(data);
    if (self->current && self->current != offer) {
      self->offers.erase(self->current);
      destroyProxy(self->current, 1);
    }
    self->current = offer;
    // Our own write was counted when made; every other change moves the count.
    self->currentIsOurs = self->writing;
    if (!self->writing && self->changeCount) self->changeCount->fetch_add(1);
  }
  static void onFinished(void* data, wl_proxy*) {
    auto* self = static_cast<Impl*>(data);
    appLog().error("insertion: the compositor ended the clipboard access");
    destroyProxy(self->device, 1);
    self->device = nullptr;
  }

  static void onSend(void* data, wl_proxy*, const char* type, int32_t fd) {
    auto* self = static_cast<Impl*>(data);
    std::shared_ptr<const ClipboardItem> item = self->served;
    std::string wanted = type;
    ServeHook hook = self->onServe;
    if (hook) hook(wanted, ServeStage::begun);
    // A slow reader must not hold up the clipboard thread. Should the
    // writer end early, the reader sees the end of the data. Counted as
    // detached work: it may still tell the hook of the read's end after
    // the clipboard is gone.
    try {
      startDetached("clipboard send", [item, wanted, fd, hook] {
        struct Closing {
          int fd;
          const std::string& type;
          const ServeHook& hook;
          ~Closing() {
            ::close(fd);
            if (hook) hook(type, ServeStage::ended);
          }
        } closing{fd, wanted, hook};
        const std::string* bytes = nullptr;
        if (item) {
          auto it = item->find(wanted);
          if (it == item->end() && std::find(std::begin(kPlainTextAliases), std::end(kPlainTextAliases), wanted) !=
                                       std::end(kPlainTextAliases))
            it = item->find("text/plain;charset=utf-8");
          if (it != item->end()) bytes = &it->second;
        }
        int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        std::size_t done = 0;
        while (bytes && done < bytes->size()) {
          ssize_t n = writeWithoutSigpipe(fd, bytes->data() + done, bytes->size() - done);
          if (n <= 0) break;
          done += static_cast<std::size_t>(n);
        }
        if (bytes && done == bytes->size()) awaitReaderTook(fd, kReaderLimitSeconds);
      });
    } catch (...) {
      // No thread to be had: the reader gets nothing rather than wait, and
      // nothing is thrown through the Wayland library.
      logThreadException("clipboard send", std::current_exception());
      ::close(fd);
      if (hook) hook(wanted, ServeStage::ended);
    }
  }
  static void onCancelled(void* data, wl_proxy* source) {
    auto* self = static_cast<Impl*>(data);
    if (self->source == source) {
      self->source = nullptr;
      self->served.reset();
    }
    destroyProxy(source, 1);
  }

  // ---- Requests ----

  std::optional<std::vector<ClipboardItem>> read(const CancellationToken& token, ClipboardReadLimits limits) {
    wl_display_roundtrip(display);
    if (!current) return std::vector<ClipboardItem>{};
    if (currentIsOurs) {
      if (!served) return std::vector<ClipboardItem>{};
      return std::vector<ClipboardItem>{*served};
    }
    // Only MIME types: other names (SAVE_TARGETS of a GTK3 owner, TARGETS
    // and MULTIPLE of an X11 owner through KWin's bridge) never answer.
    // Every type is asked for at once and read under one shared limit, so
    // a type that stays silent costs that limit once, and every type that
    // answered is kept.
    struct Pending {
      std::string type;
      int fd;
      std::string bytes;
    };
    std::vector<Pending> pending;
    for (const auto& type : offers[current]) {
      if (type.find('/') == std::string::npos) continue;
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) continue;
      wl_proxy_marshal_flags(current, 0, nullptr, wl_proxy_get_version(current), 0, type.c_str(), fds[1]);
      ::close(fds[1]);
      pending.push_back({type, fds[0], {}});
    }
    wl_display_flush(display);
    const std::size_t requested = pending.size();
    ClipboardItem item;
    ClipboardReadBudget budget(token, limits);
    const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kAnswerLimitSeconds));
    // The limit is for silence: an owner that keeps sending is slow, not gone.
    auto deadline = Clock::now() + limit;
    while (!pending.empty() && !budget.over() && Clock::now() < deadline) {
      std::vector<pollfd> fds;
      for (const auto& p : pending) fds.push_back({p.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
      for (std::size_t i = fds.size(); i-- > 0;) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Pending& p = pending[i];
        char buffer[65536];
        ssize_t n = ::read(p.fd, buffer, sizeof buffer);
        if (n > 0) {
          if (!budget.take(static_cast<std::size_t>(n))) break;
          p.bytes.append(buffer, static_cast<std::size_t>(n));
          deadline = Clock::now() + limit;
          continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        ::close(p.fd);
        if (n == 0) item[p.type] = std::move(p.bytes);
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    const bool unfinished = !pending.empty();
    for (const auto& p : pending) ::close(p.fd);
    if (budget.cancelled() || budget.tooLarge() || (unfinished && budget.late())) {
      logGivenUp(budget);
      return std::nullopt;
    }
    // An owner that answered nothing: put back, this would empty the clipboard.
    if (item.empty() && requested > 0) {
      appLog().notice("insertion: the clipboard's owner answered none of %{public}ld types", static_cast<long>(requested));
      return std::nullopt;
    }
    return std::vector<ClipboardItem>{item};
  }

  bool write(const std::vector<ClipboardItem>& items) {
    ClipboardItem merged;
    for (const auto& item : items)
      for (const auto& [type, data] : item) merged.emplace(type, data);
    // The compositor ended our clipboard access.
    if (!device) return false;
    const bool clearing = merged.empty();
    writing = true;
    if (clearing) {
      source = nullptr;
      served.reset();
      wl_proxy_marshal_flags(device, 0, nullptr, wl_proxy_get_version(device), 0, nullptr);
    } else {
      source = wl_proxy_marshal_flags(manager, 0, &zwlr_data_control_source_v1_interface,
                                      wl_proxy_get_version(manager), 0, nullptr);
      static const SourceListener listener{&Impl::onSend, &Impl::onCancelled};
      wl_proxy_add_listener(source, reinterpret_cast<void (**)(void)>(const_cast<SourceListener*>(&listener)), this);
      for (const auto& [type, data] : merged)
        wl_proxy_marshal_flags(source, 0, nullptr, wl_proxy_get_version(source), 0, type.c_str());
      if (merged.count("text/plain;charset=utf-8"))
        for (const char* alias : kPlainTextAliases)
          if (!merged.count(alias))
            wl_proxy_marshal_flags(source, 0, nullptr, wl_proxy_get_version(source), 0, alias);
      served = std::make_shared<const ClipboardItem>(std::move(merged));
      wl_proxy_marshal_flags(device, 0, nullptr, wl_proxy_get_version(device), 0, source);
    }
    // The compositor answers with the new selection before the round trip
    // ends; the source it replaced is cancelled (and destroyed) then too.
    wl_display_roundtrip(display);
    writing = false;
    // Taken when the compositor announced our source as the selection (or
    // the empty one) and has not cancelled it since.
    const bool taken = device && (clearing ? current == nullptr : source != nullptr && currentIsOurs);
    if (taken) changeCount->fetch_add(1);
    return taken;
  }
};

std::unique_ptr<WaylandClipboard> WaylandClipboard::open() {
  auto impl = std::make_unique<Impl>();
  impl->display = wl_display_connect(nullptr);
  if (!impl->display) return nullptr;
  impl->registry = wl_display_get_registry(impl->display);
  static const wl_registry_listener registryListener{&Impl::onGlobal, &Impl::onGlobalRemove};
  wl_registry_add_listener(impl->registry, &registryListener, impl.get());
  wl_display_roundtrip(impl->display);
  if (!impl->manager || !impl->seat) return nullptr;
  impl->device = wl_proxy_marshal_flags(impl->manager, 1, &zwlr_data_control_device_v1_interface,
                                        wl_proxy_get_version(impl->manager), 0, nullptr, impl->seat);
  static const DeviceListener deviceListener{&Impl::onDataOffer, &Impl::onSelection, &Impl::onFinished};
  wl_proxy_add_listener(impl->device, reinterpret_cast<void (**)(void)>(const_cast<DeviceListener*>(&deviceListener)),
                        impl.get());
  wl_display_roundtrip(impl->display);
  std::unique_ptr<WaylandClipboard> clipboard(new WaylandClipboard(std::move(impl)));
  if (!clipboard->thread_.valid()) return nullptr;
  clipboard->thread_.start([c = clipboard.get()] { c->turn(); });
  return clipboard;
}

WaylandClipboard::WaylandClipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  impl_->changeCount = &changeCount_;
  virtualKeyboard_ = impl_->virtualKeyboard;
}

WaylandClipboard::~WaylandClipboard() { thread_.stop(); }

void WaylandClipboard::turn() {
  // Jobs still waiting when the connection is gone run and fail at once.
  if (!thread_.runJobs()) return;
  wl_display* d = impl_->display;
  while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
  wl_display_flush(d);
  pollfd fds[2] = {{wl_display_get_fd(d), POLLIN, 0}, {thread_.wakeFd(), POLLIN, 0}};
  ::poll(fds, 2, -1);
  if (fds[0].revents & POLLIN) {
    wl_display_read_events(d);
  } else {
    wl_display_cancel_read(d);
  }
  if (fds[0].revents & (POLLERR | POLLHUP)) {
    appLog().error("insertion: the Wayland connection of the clipboard was lost");
    thread_.markStopping();
  }
  wl_display_dispatch_pending(d);
  thread_.drainWake();
}

std::optional<std::vector<ClipboardItem>> WaylandClipboard::read(const CancellationToken& token) {
  std::optional<std::vector<ClipboardItem>> result;
  thread_.call([&] { result = impl_->read(token, readLimits_); });
  return result;
}

void WaylandClipboard::setOnServe(ServeHook hook) {
  thread_.call([&] { impl_->onServe = std::move(hook); });
}

bool WaylandClipboard::write(const std::vector<ClipboardItem>& items) {
  bool taken = false;
  thread_.call([&] { taken = impl_->write(items); });
  return taken;
}

}  // namespace talvenor
