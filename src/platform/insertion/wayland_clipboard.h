#pragma once
// The Wayland clipboard through the data-control protocol of wlroots
// compositors (Sway, Hyprland, river, Wayfire; KWin offers it too): a
// connection and thread of our own that reads every type another client
// offers, serves what this program put there until another source replaces
// it, and counts the changes. Unlike wl-copy it can offer several types at
// once, so a clipboard of text and HTML comes back whole.
#include <atomic>
#include <functional>
#include <memory>

#include "platform/insertion/clipboard_access.h"
#include "platform/insertion/clipboard_thread.h"

namespace talvenor {

class WaylandClipboard final : public ClipboardAccess {
 public:
  // None when there is no Wayland display or it offers no data control.
  static std::unique_ptr<WaylandClipboard> open();
  ~WaylandClipboard() override;
  WaylandClipboard(const WaylandClipboard&) = delete;
  WaylandClipboard& operator=(const WaylandClipboard&) = delete;

  std::optional<std::vector<ClipboardItem>> read(const CancellationToken& token) override;
  bool write(const std::vector<ClipboardItem>& items) override;
  std::uint64_t changeCount() const override { return changeCount_.load(); }
  void setOnServe(ServeHook hook) override;

  // The compositor lets clients make virtual keyboards (what wtype uses).
  bool hasVirtualKeyboard() const { return virtualKeyboard_; }

  // Longest silence of another owner while it sends its types, shared by
  // all of them: below the inserter's snapshot limit, so that a type that
  // never answers leaves the others kept.
  static constexpr double kAnswerLimitSeconds = 0.4;
  // Longest wait for a reader of what we serve to take the bytes written.
  static constexpr double kReaderLimitSeconds = 30.0;

  struct Impl;

 private:
  explicit WaylandClipboard(std::unique_ptr<Impl> impl);
  void turn();

  std::unique_ptr<Impl> impl_;
  std::atomic<std::uint64_t> changeCount_{0};
  bool virtualKeyboard_ = false;
  ClipboardThread thread_;
};

}  // namespace talvenor
