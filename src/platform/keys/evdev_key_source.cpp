#include "platform/keys/evdev_key_source.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>

namespace talvenor {
namespace {

constexpr size_t kRecord = sizeof(struct input_event);

bool testBit(const unsigned char* bits, unsigned bit) { return (bits[bit / 8] >> (bit % 8)) & 1; }

// Mouse and joystick buttons of combined devices (a keyboard with a touch
// pad) are no keys.
bool isButton(unsigned code) {
  return (code >= BTN_MISC && code < KEY_OK) || (code >= BTN_DPAD_UP && code <= BTN_DPAD_RIGHT) ||
         (code >= BTN_TRIGGER_HAPPY && code <= KEY_MAX);
}

MonoTime monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

MonoTime realtimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

bool EvdevKeySource::isKeyboard(int fd) {
  std::array<unsigned char, EV_MAX / 8 + 1> types{};
  if (ioctl(fd, EVIOCGBIT(0, types.size()), types.data()) < 0 || !testBit(types.data(), EV_KEY)) return false;
  std::array<unsigned char, KEY_MAX / 8 + 1> keys{};
  if (ioctl(fd, EVIOCGBIT(EV_KEY, keys.size()), keys.data()) < 0) return false;
  return (testBit(keys.data(), KEY_A) && testBit(keys.data(), KEY_SPACE)) || testBit(keys.data(), KEY_RIGHTCTRL) ||
         testBit(keys.data(), KEY_FN);
}

std::unique_ptr<EvdevKeySource> EvdevKeySource::openKeyboards(const std::filesystem::path& folder) {
  auto source = std::make_unique<EvdevKeySource>();
  source->watchFolder(folder);
  std::error_code error;
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().filename().string().rfind("event", 0) == 0) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) source->tryOpen(path);
  if (source->deviceCount() == 0) return nullptr;
  return source;
}

EvdevKeySource::EvdevKeySource() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {}

EvdevKeySource::~EvdevKeySource() {
  for (auto& [fd, device] : devices_) ::close(fd);
  if (inotify_ >= 0) ::close(inotify_);
  if (epoll_ >= 0) ::close(epoll_);
}

void EvdevKeySource::watchFolder(const std::filesystem::path& folder) {
  folder_ = folder;
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) return;
  // udev creates the node first and opens it to the group a moment later.
  if (inotify_add_watch(inotify_, folder.c_str(), IN_CREATE | IN_ATTRIB) < 0) {
    ::close(inotify_);
    inotify_ = -1;
    return;
  }
  epoll_event watch{};
  watch.events = EPOLLIN;
  watch.data.fd = inotify_;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, inotify_, &watch);
}

void EvdevKeySource::tryOpen(const std::filesystem::path& path) {
  if (openPaths_.contains(path.string())) return;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  if (!isKeyboard(fd)) {
    ::close(fd);
    return;
  }
  addDevice(fd, path.string());
  openPaths_.insert(path.string());
}

void EvdevKeySource::addDevice(int fd, std::string name) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  Device device;
  device.fd = fd;
  device.name = std::move(name);
  int clock = CLOCK_MONOTONIC;
  device.monotonic = ioctl(fd, EVIOCSCLOCKID, &clock) == 0;
  epoll_event watch{};
  watch.events = EPOLLIN;
  watch.data.fd = fd;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &watch);
  devices_[fd] = std::move(device);
}

void EvdevKeySource::removeDevice(int fd) {
  auto it = devices_.find(fd);
  if (it == devices_.end()) return;
  Device device = std::move(it->second);
  devices_.erase(it);
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  openPaths_.erase(device.name);
  // The keys it held come up with it.
  for (std::uint16_t code : device.held) report(code, RawKeyEvent::Action::release, std::nullopt);
}

void EvdevKeySource::dispatch() {
  std::array<epoll_event, 16> ready{};
  // Bounded, so that a device that never stops talking cannot hold the main thread.
  for (int round = 0; round < 64; ++round) {
    int n = epoll_wait(epoll_, ready.data(), static_cast<int>(ready.size()), 0);
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) {
      int fd = ready[static_cast<size_t>(i)].data.fd;
      if (fd == inotify_) {
        readFolderChanges();
        continue;
      }
      auto it = devices_.find(fd);
      if (it != devices_.end() && !readDevice(it->second)) removeDevice(fd);
    }
  }
}

void EvdevKeySource::readFolderChanges() {
  alignas(inotify_event) std::array<char, 4096> buffer{};
  for (;;) {
    ssize_t n = ::read(inotify_, buffer.data(), buffer.size());
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* change = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      std::string name = change->len ? change->name : "";
      if (name.rfind("event", 0) == 0) tryOpen(folder_ / name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + change->len);
    }
  }
}

bool EvdevKeySource::readDevice(Device& device) {
  std::array<unsigned char, 64 * kRecord> buffer{};
  for (;;) {
    ssize_t n = ::read(device.fd, buffer.data(), buffer.size());
    if (n == 0) return false;  // the end of a pipe
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;  // ENODEV: unplugged
    }
    device.partial.insert(device.partial.end(), buffer.begin(), buffer.begin() + n);
    size_t whole = device.partial.size() / kRecord * kRecord;
    for (size_t at = 0; at < whole; at += kRecord) handleRecord(device, device.partial.data() + at);
    device.partial.erase(device.partial.begin(), device.partial.begin() + static_cast<std::ptrdiff_t>(whole));
  }
}

void EvdevKeySource::handleRecord(Device& device, const unsigned char* bytes) {
  struct input_event record;
  std::copy(bytes, bytes + kRecord, reinterpret_cast<unsigned char*>(&record));
  if (record.type == EV_SYN) {
    if (record.code == SYN_DROPPED) {
      device.dropping = true;
    } else if (record.code == SYN_REPORT && device.dropping) {
      device.dropping = false;
      resync(device);
    }
    return;
  }
  if (device.dropping || record.type != EV_KEY || isButton(record.code) || record.code == 0) return;
  MonoTime stamp = std::chrono::seconds(record.input_event_sec) + std::chrono::microseconds(record.input_event_usec);
  if (!device.monotonic) stamp = monotonicNow() - (realtimeNow() - stamp);
  auto code = static_cast<std::uint16_t>(record.code);
  switch (record.value) {
    case 0:
      device.held.erase(code);
      report(code, RawKeyEvent::Action::release, stamp);
      break;
    case 1:
      device.held.insert(code);
      report(code, RawKeyEvent::Action::press, stamp);
      break;
    case 2: report(code, RawKeyEvent::Action::repeat, stamp); break;
    default: break;
  }
}

void EvdevKeySource::resync(Device& device) {
  std::array<unsigned char, KEY_MAX / 8 + 1> down{};
  if (ioctl(device.fd, EVIOCGKEY(down.size()), down.data()) < 0) return;
  // Releases lost with the dropped events would leave a hold running.
  std::vector<std::uint16_t> released;
  for (std::uint16_t code : device.held)
    if (!testBit(down.data(), code)) released.push_back(code);
  for (std::uint16_t code : released) {
    device.held.erase(code);
    report(code, RawKeyEvent::Action::release, std::nullopt);
  }
}

void EvdevKeySource::report(std::uint16_t code, RawKeyEvent::Action action, std::optional<MonoTime> time) {
  if (sink_) sink_(RawKeyEvent{code, action, time});
}

}  // namespace talvenor
