#include "platform/insertion/paste_read_watch.h"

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

std::function<void(const std::string&)> PasteReadWatch::serveHook() {
  std::weak_ptr<char> life = life_;
  std::shared_ptr<Shared> shared = shared_;
  MainQueue* queue = &queue_;
  return [this, life, shared, queue](const std::string& type) {
    if (type == kHistoryHint) return;
    shared->reads.fetch_add(1);
    queue->post([this, life] {
      if (life.lock()) onRead();
    });
  };
}

void PasteReadWatch::keysStarting() { atKeys_ = shared_->reads.load(); }

void PasteReadWatch::whenRead(Seconds limit, std::function<void()> then) {
  if (waiter_) finish(false);
  waiter_ = std::move(then);
  wasRead_ = false;
  std::weak_ptr<char> life = life_;
  limit_ = queue_.postAfter(limit, [this, life] {
    // A read under way at the limit is over for us: its data is already
    // being written, whatever the clipboard holds next.
    if (life.lock()) finish(shared_->reads.load() > atKeys_);
  });
  if (shared_->reads.load() > atKeys_) onRead();
}

void PasteReadWatch::onRead() {
  if (!waiter_ || shared_->reads.load() <= atKeys_) return;
  quiet_.cancel();
  std::weak_ptr<char> life = life_;
  quiet_ = queue_.postAfter(kQuiet, [this, life] {
    if (life.lock()) finish(true);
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
