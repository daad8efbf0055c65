#pragma once
// One desktop clipboard as the insertion back ends use it; the X11
// selection and the Wayland data-control clipboard both have this shape.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/insertion/clipboard_read_budget.h"
#include "platform/insertion/insertion_backend.h"

namespace talvenor {

enum class ServeStage { begun, ended };
using ServeHook = std::function<void(const std::string& type, ServeStage stage)>;

class ClipboardAccess {
 public:
  virtual ~ClipboardAccess() = default;
  // Any thread. None when cancelled before the read finished.
  virtual std::optional<std::vector<ClipboardItem>> read(const CancellationToken& token) = 0;
  // False when the clipboard did not take the items.
  virtual bool write(const std::vector<ClipboardItem>& items) = 0;
  // Hands what this program holds to the clipboard manager, where one runs.
  virtual void handOver() {}
  // False when nothing on this desktop would keep a clipboard this program
  // holds once it ends (no clipboard manager).
  virtual bool keptAfterProgram() { return true; }
  // The plain text of a clipboard this program holds that no manager will
  // keep (empty for one without text); none when it holds none or a manager runs.
  virtual std::optional<std::string> endingWithProgram() { return std::nullopt; }
  virtual std::uint64_t changeCount() const = 0;
  // Called on the clipboard's own thread (or a thread of its) with the
  // type of every read of an item this program serves: when the read
  // begins, and when it has ended (every byte written and taken by the
  // reader, or the reader gone). Set once, before the first write.
  virtual void setOnServe(ServeHook hook) { (void)hook; }
  // Before the first read: what one read of another owner may take.
  void setReadLimits(ClipboardReadLimits limits) { readLimits_ = limits; }

 protected:
  ClipboardReadLimits readLimits_;
};

// The text types offered beside "text/plain;charset=utf-8" when an item
// does not name them itself, for programs that ask for the older names.
inline constexpr const char* kPlainTextAliases[] = {"text/plain", "UTF8_STRING", "TEXT", "STRING"};

}  // namespace talvenor
