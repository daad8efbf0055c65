#include "platform/insertion/paste_read_watch.h"

#include "core/base/thread_start.h"

namespace talvenor {

namespace {
// Clipboard histories (Klipper) read the hint of every new owner and leave
// a marked one alone: that read is not the paste.
constexpr const char* kHistoryHint = "x-kde-passwordManagerHint";
}  // namespace

PasteReadWatch::PasteReadWatch(MainQueue& queue) : queue_(queue) {}

PasteReadWatch::~PasteReadWatch() {
  limit_.cancel();
  quiet_.cancel();
}

ServeHook PasteReadWatch::serveHook() {
  std::weak_ptr<char> life = life_;
  std::shared_ptr<Shared> shared = shared_;
  MainQueue* queue = &queue_;
  return [this, life, shared, queue](const std::string& type, ServeStage stage) {
    if (type == kHistoryHint) return;
    if (stage == ServeStage::begun) {
      shared->open.fetch_add(1);
      shared->reads.fetch_add(1);
    } else {
      shared->ended.fetch_add(1);
      shared->open.fetch_sub(1);
    }
    // The end of a read may come from a thread that outlived the program.
    postFromDetachedWork(*queue, [this, life] {
      if (life.lock()) onRead();
    });
  };
}

void PasteReadWatch::keysStarting() {
  atKeys_ = shared_->reads.load();
  endedAtKeys_ = shared_->ended.load();
}

bool PasteReadWatch::readEnded() const {
  // Reads end in the order they began often enough; what matters is that
  // one ended after the keys and none is open now.
  return shared_->reads.load() > atKeys_ && shared_->ended.load() > endedAtKeys_ && shared_->open.load() <= 0;
}

void PasteReadWatch::whenRead(Seconds limit, std::function<void()> then) {
  if (waiter_) finish(false);
  waiter_ = std::move(then);
  wasRead_ = false;
  std::weak_ptr<char> life = life_;
  limit_ = queue_.postAfter(limit, [this, life] {
    if (life.lock()) finish(readEnded());
  });
  if (shared_->reads.load() > atKeys_) onRead();
}

void PasteReadWatch::onRead() {
  if (!waiter_ || shared_->reads.load() <= atKeys_) return;
  quiet_.cancel();
  // A read still open: its end comes as a read event of its own.
  if (!readEnded()) return;
  std::weak_ptr<char> life = life_;
  quiet_ = queue_.postAfter(kQuiet, [this, life] {
    if (life.lock() && readEnded()) finish(true);
  });
}

void PasteReadWatch::finish(bool read) {
  limit_.cancel();
  quiet_.cancel();
  wasRead_ = read;
  auto then = std::move(waiter_);
  waiter_ = nullptr;
  if (then) then();
}

}  // namespace talvenor
