#pragma once
// The back end the tests drive. It behaves like a real one where the
// inserter depends on it: every write moves the change count, a read that is
// cancelled returns nothing, key scripts are played with their pauses on the
// main queue (and recorded with the queue's time), and a session without
// keys refuses to play.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/base/main_queue.h"
#include "platform/insertion/insertion_backend.h"

namespace talvenor {

struct RecordedKey {
  MonoTime at{0};
  KeyEvent event;
  friend bool operator==(const RecordedKey&, const RecordedKey&) = default;
};

class FakeInsertionBackend final : public InsertionBackend {
 public:
  FakeInsertionBackend(MainQueue& queue, const MonotonicClock& clock) : queue_(queue), clock_(clock) {}

  std::string name() const override { return name_; }
  std::optional<std::vector<ClipboardItem>> readClipboard(const CancellationToken& token) override;
  bool writeClipboard(const std::vector<ClipboardItem>& items) override;
  std::uint64_t clipboardChangeCount() override;
  bool canSendKeys() const override { return canSendKeys_; }
  std::string keysRefusedReason() const override { return keysRefusedReason_; }
  bool canTypeWithoutKey() const override { return canTypeWithoutKey_; }
  void play(const KeyScript& script, std::function<void()> done) override;
  std::optional<KeyboardLayoutData> currentLayout() override { return layout_; }
  bool seesPasteRead() const override { return seesPasteRead_; }
  // As a back end that sees the read: `then` runs at the next read after
  // the keys (`applicationReads`) or when the limit has passed.
  void whenPasteRead(Seconds limit, std::function<void()> then) override;
  bool pasteWasRead() const override { return pasteRead_; }
  bool keysArrived() const override { return keysArrive_; }
  void endInsertion() override { ++endings_; }

  // ---- What the test sets ----
  void setName(std::string name) { name_ = std::move(name); }
  void setCanSendKeys(bool on) { canSendKeys_ = on; }
  void setKeysRefusedReason(std::string reason) { keysRefusedReason_ = std::move(reason); }
  void setCanTypeWithoutKey(bool on) { canTypeWithoutKey_ = on; }
  void setLayout(std::optional<KeyboardLayoutData> layout) { layout_ = std::move(layout); }
  // Another program copies: the clipboard changes and the count moves.
  void copyFromOtherProgram(std::vector<ClipboardItem> items);
  // The clipboard's owner never answers: reads wait until cancelled.
  void setOwnerHangs(bool hangs);
  // Called at the start of every read, on the reading thread.
  void setOnRead(std::function<void()> hook);
  // A way to the clipboard that is opened before a read, as GNOME's session:
  // `opening` runs on the reading thread. Set before the first read.
  void setOpening(std::function<void()> opening) { opening_ = std::move(opening); }
  bool opensClipboardAccess() const override { return static_cast<bool>(opening_); }
  void openClipboardAccess() override {
    if (opening_) opening_();
  }
  // Writes change nothing and report failure, as when the desktop ended
  // the clipboard access or another program kept the selection.
  void setWritesFail(bool fail);
  // The back end sees the application read the pasted clipboard.
  void setSeesPasteRead(bool on) { seesPasteRead_ = on; }
  // The application reads the clipboard now.
  void applicationReads();
  // The desktop takes the key access away while scripts play.
  void setKeysArrive(bool on) { keysArrive_ = on; }

  // ---- What the test reads ----
  std::vector<ClipboardItem> clipboard() const;
  std::vector<std::vector<ClipboardItem>> writes() const;
  std::vector<RecordedKey> keys() const { return keys_; }
  void clearKeys() { keys_.clear(); }
  int readCount() const { return reads_.load(); }
  int endings() const { return endings_; }

 private:
  MainQueue& queue_;
  const MonotonicClock& clock_;
  std::string name_ = "fake";
  bool canSendKeys_ = true;
  std::string keysRefusedReason_;
  bool canTypeWithoutKey_ = true;
  std::optional<KeyboardLayoutData> layout_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ClipboardItem> clipboard_;
  std::vector<std::vector<ClipboardItem>> writes_;
  std::uint64_t changeCount_ = 0;
  bool ownerHangs_ = false;
  bool writesFail_ = false;
  std::function<void()> onRead_;
  std::function<void()> opening_;
  std::atomic<int> reads_{0};

  std::vector<RecordedKey> keys_;
  bool seesPasteRead_ = false;
  bool keysArrive_ = true;
  int endings_ = 0;
  void runReadWaiters();
  std::vector<std::function<void()>> readWaiters_;
  bool pasteRead_ = false;
  TaskHandle readLimit_;
};

}  // namespace talvenor
