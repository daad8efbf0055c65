#include "core/base/cancellation.h"

namespace talvenor {

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

bool CancellationToken::isCancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

bool CancellationToken::sleepFor(std::chrono::duration<double> seconds) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(seconds);
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_until(lock, until, [&] { return state_->cancelled; });
}

CancellationSource::CancellationSource() : state_(std::make_shared<CancellationToken::State>()) {}

void CancellationSource::cancel() {
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
  }
  state_->changed.notify_all();
}

bool CancellationSource::isCancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

CancellationToken CancellationSource::token() const { return CancellationToken(state_); }

void sleepThenRun(double seconds, const CancellationToken& token, const std::function<void()>& action) {
  if (seconds > 0) token.sleepFor(std::chrono::duration<double>(seconds));
  if (token.isCancelled()) return;
  action();
}

}  // namespace talvenor
