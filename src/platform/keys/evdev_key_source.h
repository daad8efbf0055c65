#pragma once
// Keys read from the kernel's input devices (/dev/input/event*), which the
// members of the "input" group may read. The one way to watch global keys on
// a Wayland desktop; on X11 the fallback. Nothing can be swallowed here.
//
// Each device is read in records of struct input_event. A device that goes
// away (unplugged, or the end of a pipe in tests) releases the keys it held,
// so that a hold never outlives its keyboard.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/keys/key_source.h"

namespace talvenor {

class EvdevKeySource final : public KeySource {
 public:
  // Opens every keyboard in `folder` that this user may read and follows
  // keyboards plugged in later; none when no keyboard can be read.
  static std::unique_ptr<EvdevKeySource> openKeyboards(const std::filesystem::path& folder = "/dev/input");
  // Whether the device at `fd` has the keys of a keyboard (letters and space,
  // or a right Control or Fn key).
  static bool isKeyboard(int fd);

  EvdevKeySource();
  ~EvdevKeySource() override;

  // Reads `fd` (taken over, made non-blocking) as one keyboard; `name` is
  // its path.
  void addDevice(int fd, std::string name);
  size_t deviceCount() const { return devices_.size(); }

  std::string_view kind() const override { return "evdev"; }
  void setSink(Sink sink) override { sink_ = std::move(sink); }
  int fd() const override { return epoll_; }
  void dispatch() override;
  bool canSwallowEscape() const override { return false; }
  void setEscapeGrabbed(bool) override {}
  bool escapeGrabbed() const override { return false; }

 private:
  struct Device {
    int fd = -1;
    std::string name;
    bool monotonic = false;  // the kernel stamps its events on the monotonic clock
    bool dropping = false;   // the kernel dropped events: skip to the next report
    std::vector<unsigned char> partial;
    std::set<std::uint16_t> held;
  };

  void watchFolder(const std::filesystem::path& folder);
  void readFolderChanges();
  void tryOpen(const std::filesystem::path& path);
  // False when the device is gone.
  bool readDevice(Device& device);
  void handleRecord(Device& device, const unsigned char* record);
  void resync(Device& device);
  void removeDevice(int fd);
  void report(std::uint16_t code, RawKeyEvent::Action action, std::optional<MonoTime> time);

  int epoll_ = -1;
  int inotify_ = -1;
  std::filesystem::path folder_;
  std::map<int, Device> devices_;
  std::set<std::string> openPaths_;
  Sink sink_;
};

}  // namespace talvenor
