#pragma once
// The prompt-prefix cache: the key-value state after a system text and the
// beginning of a user message, kept so that a request starting with them only
// processes the rest. Entries are sequences of the runtime's cache; a request
// works on a copy, so a stored entry never changes.
#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/local/model_runtime.h"
#include "core/base/clock.h"

namespace talvenor {

struct CachedPrefix {
  std::string key;              // system, U+0001, user-message beginning
  std::vector<TokenId> tokens;  // the prompt tokens the cache holds
  SequenceId cache = -1;        // given back when the last reference goes
  bool isCheckpoint = false;    // built for an empty beginning: system message only
};
using CachedPrefixRef = std::shared_ptr<CachedPrefix>;

class PrefixCache {
 public:
  static constexpr std::size_t maxPrefixes = 12;

  PrefixCache(ModelRuntime& runtime, const MonotonicClock& clock) : runtime_(runtime), clock_(clock) {}
  ~PrefixCache() { clear(); }
  PrefixCache(const PrefixCache&) = delete;
  PrefixCache& operator=(const PrefixCache&) = delete;

  // The entry for the pair, found or newly built; none for a beginning too
  // short to keep. Throws what a failed build throws.
  CachedPrefixRef prefix(const std::string& system, const std::string& userPrefix);

  // Copies into `into` the cache of the candidate sharing the longest usable
  // beginning with `tokens`, trimmed to that length, and answers the length;
  // none (and `into` empty) when no candidate serves.
  std::optional<int> bestCachedPrefix(const std::vector<TokenId>& tokens,
                                      const std::vector<CachedPrefixRef>& candidates, SequenceId into);
  // `into` becomes the entry's cache cut to `length` positions; false (and
  // `into` empty) when it is shorter, or longer and cannot be trimmed.
  bool trimmedCopy(const CachedPrefix& entry, int length, SequenceId into);

  // Oldest first.
  const std::deque<CachedPrefixRef>& entries() const { return entries_; }
  std::vector<CachedPrefixRef> checkpoints() const;
  // Forgets every entry.
  void clear() { entries_.clear(); }
  // Entries kept besides the checkpoints: `maxPrefixes`, or more for a
  // caller that warms a longer list and needs all of it (never fewer).
  std::size_t capacity() const { return capacity_; }
  void holdAtLeast(std::size_t entries) { capacity_ = std::max(capacity_, entries); }
  // When the cache is full: forgets the least recently used entry, a
  // checkpoint only when nothing else is left. False when empty.
  bool dropOldest();

  static std::string keyOf(const std::string& system, const std::string& userPrefix);
  static std::size_t commonPrefixLength(const std::vector<TokenId>& a, const std::vector<TokenId>& b);

 private:
  CachedPrefixRef build(const std::string& key, const std::string& system, const std::string& userPrefix);

  ModelRuntime& runtime_;
  const MonotonicClock& clock_;
  std::deque<CachedPrefixRef> entries_;
  std::size_t capacity_ = maxPrefixes;
};

}  // namespace talvenor
