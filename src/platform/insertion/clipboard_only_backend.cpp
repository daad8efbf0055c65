#include "platform/insertion/clipboard_only_backend.h"

namespace talvenor {

std::optional<std::vector<ClipboardItem>> ClipboardOnlyBackend::readClipboard(const CancellationToken& token) {
  if (clipboard_) return clipboard_->read(token);
  std::lock_guard lock(mutex_);
  return kept_;
}

bool ClipboardOnlyBackend::writeClipboard(const std::vector<ClipboardItem>& items) {
  if (clipboard_) return clipboard_->write(items);
  std::lock_guard lock(mutex_);
  kept_ = items;
  ++keptCount_;
  return false;
}

std::uint64_t ClipboardOnlyBackend::clipboardChangeCount() {
  if (clipboard_) return clipboard_->changeCount();
  std::lock_guard lock(mutex_);
  return keptCount_;
}

}  // namespace talvenor
