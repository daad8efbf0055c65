#pragma once
// The X11 CLIPBOARD selection on a thread of its own with its own server
// connection: it reads every target another owner offers (large ones in
// increments), serves what this program put there until another owner
// takes it, and counts every change of owner through XFixes. When the
// server goes away (XWayland crashed or was stopped) the program lives on:
// what it owned there counts as changed, reads and writes fail while no
// server answers, and the next one connects again.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/insertion/clipboard_access.h"
#include "platform/insertion/clipboard_thread.h"

namespace talvenor {

class X11Clipboard final : public ClipboardAccess {
 public:
  // None when the display cannot be opened or has no XFixes.
  static std::unique_ptr<X11Clipboard> open(const std::string& displayName = {});
  ~X11Clipboard() override;
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  // Any thread. Waits for the clipboard thread.
  std::optional<std::vector<ClipboardItem>> read(const CancellationToken& token) override;
  bool write(const std::vector<ClipboardItem>& items) override;
  // Asks the clipboard manager (the owner of CLIPBOARD_MANAGER) to keep what
  // this program holds, and serves it while the manager copies; returns once
  // the manager answered, or after kAnswerLimitSeconds.
  void handOver() override;
  bool keptAfterProgram() override;
  std::optional<std::string> endingWithProgram() override;
  std::uint64_t changeCount() const override { return changeCount_.load(); }
  void setOnServe(ServeHook hook) override;

  // Longest wait for one answer of another owner, whatever the token says.
  static constexpr double kAnswerLimitSeconds = 3.0;

 private:
  struct Impl;
  explicit X11Clipboard(std::unique_ptr<Impl> impl);
  void turn();

  std::unique_ptr<Impl> impl_;
  std::atomic<std::uint64_t> changeCount_{0};
  ClipboardThread thread_;
};

}  // namespace talvenor
