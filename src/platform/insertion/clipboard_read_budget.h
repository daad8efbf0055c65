#pragma once
// Another program's clipboard is outside input: an owner may offer hundreds
// of megabytes or trickle a byte at a time. One read of it takes at most
// `bytes` over all its types together and ends at `seconds`, however the
// owner sends; past either it gives up on the whole item, since a part of
// the user's clipboard put back would silently lose the rest.
#include <chrono>
#include <cstddef>

#include "core/base/cancellation.h"
#include "core/base/log.h"

namespace talvenor {

struct ClipboardReadLimits {
  std::size_t bytes = std::size_t{64} << 20;
  double seconds = 5.0;
};

class ClipboardReadBudget {
 public:
  using Clock = std::chrono::steady_clock;

  ClipboardReadBudget(const CancellationToken& token, ClipboardReadLimits limits)
      : token_(token),
        limit_(limits.bytes),
        deadline_(Clock::now() +
                  std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.seconds))) {}

  // Counts bytes read; false once they pass the limit.
  bool take(std::size_t n) {
    taken_ += n;
    if (taken_ > limit_) tooLarge_ = true;
    return !tooLarge_;
  }
  // Whether `n` more bytes would still fit.
  bool fits(std::size_t n) const { return !tooLarge_ && n <= limit_ - taken_; }
  void refuse() { tooLarge_ = true; }

  bool cancelled() const { return token_.isCancelled(); }
  bool tooLarge() const { return tooLarge_; }
  bool late() const { return Clock::now() >= deadline_; }
  // The read must stop: cancelled, over its bytes or past its time.
  bool over() const { return cancelled() || tooLarge_ || late(); }
  // The earlier of the read's own end and `other`.
  Clock::time_point until(Clock::time_point other) const { return other < deadline_ ? other : deadline_; }
  const CancellationToken& token() const { return token_; }

 private:
  CancellationToken token_;
  std::size_t limit_;
  Clock::time_point deadline_;
  std::size_t taken_ = 0;
  bool tooLarge_ = false;
};

// Why a read gave up, for the log; a cancel is the caller's to tell.
inline void logGivenUp(const ClipboardReadBudget& budget) {
  if (budget.cancelled()) return;
  if (budget.tooLarge())
    appLog().notice("clipboard: the clipboard holds more than a read may take, it is left as it is");
  else if (budget.late())
    appLog().notice("clipboard: reading the clipboard took too long, it is left as it is");
  else
    appLog().notice("clipboard: the clipboard's owner stopped answering, it is left as it is");
}

}  // namespace talvenor
