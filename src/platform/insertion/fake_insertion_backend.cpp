#include "platform/insertion/fake_insertion_backend.h"

#include "platform/insertion/key_script_player.h"

namespace talvenor {

std::optional<std::vector<ClipboardItem>> FakeInsertionBackend::readClipboard(const CancellationToken& token) {
  ++reads_;
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = onRead_;
  }
  if (hook) hook();
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (!ownerHangs_) return clipboard_;
    }
    if (token.isCancelled()) return std::nullopt;
    token.sleepFor(Seconds(0.002));
  }
}

bool FakeInsertionBackend::writeClipboard(const std::vector<ClipboardItem>& items) {
  std::lock_guard lock(mutex_);
  if (writesFail_) return false;
  clipboard_ = items;
  writes_.push_back(items);
  ++changeCount_;
  return true;
}

void FakeInsertionBackend::setWritesFail(bool fail) {
  std::lock_guard lock(mutex_);
  writesFail_ = fail;
}

std::uint64_t FakeInsertionBackend::clipboardChangeCount() {
  std::lock_guard lock(mutex_);
  return changeCount_;
}

void FakeInsertionBackend::copyFromOtherProgram(std::vector<ClipboardItem> items) {
  {
    std::lock_guard lock(mutex_);
    clipboard_ = std::move(items);
    ++changeCount_;
  }
  // As a back end that sees reads: the application will read the new
  // owner, so nobody waits for a read of the paste any more.
  queue_.post([this] {
    if (!readWaiters_.empty()) runReadWaiters();
  });
}

void FakeInsertionBackend::setOwnerHangs(bool hangs) {
  std::lock_guard lock(mutex_);
  ownerHangs_ = hangs;
}

void FakeInsertionBackend::setOnRead(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  onRead_ = std::move(hook);
}

std::vector<ClipboardItem> FakeInsertionBackend::clipboard() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

std::vector<std::vector<ClipboardItem>> FakeInsertionBackend::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void FakeInsertionBackend::play(const KeyScript& script, std::function<void()> done) {
  if (!canSendKeys_) {
    // A session without keys delivers nothing, as the clipboard-only back end.
    if (done) done();
    return;
  }
  playOnQueue(
      queue_, clock_, script, [this](const KeyEvent& event) { keys_.push_back({clock_.now(), event}); }, std::move(done));
}

void FakeInsertionBackend::whenPasteRead(Seconds limit, std::function<void()> then) {
  pasteRead_ = false;
  readWaiters_.push_back(std::move(then));
  readLimit_.cancel();
  readLimit_ = queue_.postAfter(limit, [this] { runReadWaiters(); });
}

void FakeInsertionBackend::applicationReads() {
  pasteRead_ = true;
  runReadWaiters();
}

void FakeInsertionBackend::runReadWaiters() {
  readLimit_.cancel();
  auto waiters = std::move(readWaiters_);
  readWaiters_.clear();
  for (auto& then : waiters)
    if (then) then();
}

}  // namespace talvenor
