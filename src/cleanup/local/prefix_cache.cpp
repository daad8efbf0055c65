/*
 * Keeps the key-value state of prompt beginnings, so that a later prompt which starts alike skips
 * that work. A lookup goes by the exact pair of texts; a miss copies the longest matching sequence
 * and runs only the remaining tokens. The deque runs from least to most recently used, and
 * eviction searches it from the front, sparing checkpoints where it can. Entries are shared by
 * reference and give their sequence back when the last reference goes, so the runtime must outlive
 * them.
 */
#include "cleanup/local/prefix_cache.h"

#include <algorithm>

#include "core/base/log.h"

namespace talvenor {
namespace {

constexpr int kChunk = 128;
constexpr std::size_t kShortest = 16;  // beginnings of this many tokens or fewer are not kept

}  // namespace

std::string PrefixCache::keyOf(const std::string& system, const std::string& userPrefix) {
  // The separator keeps pairs apart that would otherwise join to the same text, such as ("ab",
  // "c") and ("a", "bc").
  return system + '\x01' + userPrefix;
}

std::size_t PrefixCache::commonPrefixLength(const std::vector<TokenId>& a, const std::vector<TokenId>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

std::vector<CachedPrefixRef> PrefixCache::checkpoints() const {
  std::vector<CachedPrefixRef> found;
  for (const auto& entry : entries_) {
    if (entry->isCheckpoint) found.push_back(entry);
  }
  return found;
}

CachedPrefixRef PrefixCache::prefix(const std::string& system, const std::string& userPrefix) {
  const std::string key = keyOf(system, userPrefix);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if ((*it)->key == key) {
      // The reference is copied before the erase, which could otherwise free the entry and its
      // sequence. The back of the deque is the most recently used end.
      CachedPrefixRef hit = *it;
      entries_.erase(it);
      entries_.push_back(hit);
      return hit;
    }
  }
  // A cache that cannot be trimmed only serves copies of exactly the right
  // length: the system-only checkpoint is one for every beginning.
  if (!runtime_.canTrim() && !userPrefix.empty()) {
    const std::string checkpointKey = keyOf(system, "");
    const bool present = std::any_of(entries_.begin(), entries_.end(), [&](const CachedPrefixRef& e) {
      return e->isCheckpoint && e->key == checkpointKey;
    });
    // Goes one level deep at most, since the inner call has an empty beginning. It comes before
    // the build below, which can then start from a copy of the checkpoint.
    if (!present) prefix(system, "");
  }
  return build(key, system, userPrefix);
}

CachedPrefixRef PrefixCache::build(const std::string& key, const std::string& system,
                                   const std::string& userPrefix) {
  const MonoTime start = clock_.now();
  CachedPrefixRef entry;
  withMLXErrorLog([&] {
    // The tokens the beginning yields whatever follows it: a beginning that
    // ends inside a word would otherwise be cached with the wrong last token.
    const auto withA = runtime_.prepare(system, userPrefix + "A");
    const auto withB = runtime_.prepare(system, userPrefix + "B");
    std::vector<TokenId> tokens(withA.begin(),
                                withA.begin() + static_cast<std::ptrdiff_t>(commonPrefixLength(withA, withB)));
    if (tokens.size() <= kShortest) return;
    auto sequence = runtime_.newSequence();
    if (!sequence) return;
    ModelRuntime* runtime = &runtime_;
    // From here on the sequence belongs to the entry: if a pass below throws, the deleter gives it
    // back. It captures the runtime and not the PrefixCache, because a reference may outlive the
    // latter.
    CachedPrefixRef built(new CachedPrefix{key, std::move(tokens), *sequence, userPrefix.empty()},
                          [runtime](CachedPrefix* p) {
                            runtime->release(p->cache);
                            delete p;
                          });
    const int total = static_cast<int>(built->tokens.size());
    int position = 0;
    {
      // Only for the copy: a full cache may drop any of them while the rest is processed.
      const std::vector<CachedPrefixRef> candidates(entries_.begin(), entries_.end());
      position = bestCachedPrefix(built->tokens, candidates, built->cache).value_or(0);
    }
    while (position < total) {
      // With 300 tokens of which 40 were copied, the passes cover 40 to 168, 168 to 296 and 296 to
      // 300.
      const int end = std::min(position + kChunk, total);
      runtime_.forward(built->cache,
                       std::span<const TokenId>(built->tokens.data() + position, static_cast<std::size_t>(end - position)),
                       ModelRuntime::Outputs::none);
      position += kChunk;
    }
    if (runtime_.length(built->cache) == total) entry = std::move(built);
  });
  const std::size_t before = entries_.size();
  appLog().notice("llm prefix built tokens=%{public}ld in %{public}ldms cached=%{public}ld",
                  static_cast<long>(entry ? entry->tokens.size() : 0),
                  static_cast<long>(wholeMilliseconds(start, clock_.now())), static_cast<long>(before));
  if (!entry) return nullptr;
  entries_.push_back(entry);
  // The new entry already sits at the back, so it can be the victim only when all the others are
  // checkpoints. The returned reference keeps it usable even then.
  if (before >= capacity_) {
    auto victim = std::find_if(entries_.begin(), entries_.end(), [](const CachedPrefixRef& e) { return !e->isCheckpoint; });
    if (victim != entries_.end()) entries_.erase(victim);
  }
  return entry;
}

std::optional<int> PrefixCache::bestCachedPrefix(const std::vector<TokenId>& tokens,
                                                 const std::vector<CachedPrefixRef>& candidates, SequenceId into) {
  std::vector<std::pair<std::size_t, CachedPrefixRef>> matches;
  for (const auto& candidate : candidates) {
    if (!candidate) continue;
    const std::size_t length = commonPrefixLength(candidate->tokens, tokens);
    if (length > 0) matches.emplace_back(length, candidate);
  }
  // The longest match is tried first, the next one when that cannot be cut. If 200 tokens match an
  // entry of 250 and 120 match an entry of 120, a cache without trimming uses the 120.
  std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [length, candidate] : matches) {
    if (trimmedCopy(*candidate, static_cast<int>(length), into)) return static_cast<int>(length);
  }
  return std::nullopt;
}

bool PrefixCache::trimmedCopy(const CachedPrefix& entry, int length, SequenceId into) {
  runtime_.copy(entry.cache, into);
  const int held = runtime_.length(into);
  bool usable = held >= length;
  if (usable && held > length) usable = runtime_.canTrim() && runtime_.trim(into, held - length);
  usable = usable && runtime_.length(into) == length;
  if (!usable) runtime_.clear(into);
  return usable;
}

bool PrefixCache::dropOldest() {
  if (entries_.empty()) return false;
  auto victim = std::find_if(entries_.begin(), entries_.end(), [](const CachedPrefixRef& e) { return !e->isCheckpoint; });
  if (victim == entries_.end()) victim = entries_.begin();
  appLog().notice("llm cache full: dropped prefix tokens=%{public}ld", static_cast<long>((*victim)->tokens.size()));
  // The sequence is free at once only if nobody else holds the entry.
  entries_.erase(victim);
  return true;
}

}  // namespace talvenor
