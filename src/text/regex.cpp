#include "text/regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "text/text.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <unordered_map>

namespace talvenor::text {

namespace {

const icu::RegexPattern* icuPattern(const std::shared_ptr<const void>& p) {
  return static_cast<const icu::RegexPattern*>(p.get());
}

// The input as UTF-16, which ICU matches several times faster than UTF-8
// text, with the byte offset of every UTF-16 index so that positions go
// back to the caller in bytes. Ill-formed bytes become U+FFFD one by one
// (maximal subparts), as nextCodePoint reads them.
class Utf16Input {
 public:
  explicit Utf16Input(std::string_view s) {
    bool ascii = true;
    for (const char c : s) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        ascii = false;
        break;
      }
    }
    if (ascii) {
      text_ = icu::UnicodeString(s.data(), static_cast<int32_t>(s.size()), US_INV);
      return;
    }
    // UTF-16 never needs more units than UTF-8 has bytes.
    const auto capacity = static_cast<int32_t>(s.size());
    char16_t* buf = text_.getBuffer(capacity + 1);
    if (!buf) {
      text_.setToBogus();
      return;
    }
    offsets_.resize(s.size() + 1);
    int32_t n = 0;
    for (std::size_t pos = 0; pos < s.size();) {
      const auto start = static_cast<uint32_t>(pos);
      const char32_t cp = nextCodePoint(s, pos);
      offsets_[static_cast<std::size_t>(n)] = start;
      if (cp <= 0xFFFF) {
        buf[n++] = static_cast<char16_t>(cp);
      } else {
        buf[n++] = static_cast<char16_t>(U16_LEAD(cp));
        offsets_[static_cast<std::size_t>(n)] = start;  // low surrogate: no byte boundary of its own
        buf[n++] = static_cast<char16_t>(U16_TRAIL(cp));
      }
    }
    offsets_[static_cast<std::size_t>(n)] = static_cast<uint32_t>(s.size());
    offsets_.resize(static_cast<std::size_t>(n) + 1);
    text_.releaseBuffer(n);
  }
  const icu::UnicodeString& text() const { return text_; }
  std::size_t byteOffset(int64_t index16) const {
    if (offsets_.empty()) return static_cast<std::size_t>(index16);
    return offsets_[static_cast<std::size_t>(index16)];
  }
  // The UTF-16 index of a byte offset (the next code point at or after it).
  int64_t index16(std::size_t byteOffset) const {
    if (offsets_.empty()) return static_cast<int64_t>(byteOffset);
    const auto it = std::lower_bound(offsets_.begin(), offsets_.end(), static_cast<uint32_t>(byteOffset));
    return static_cast<int64_t>(it - offsets_.begin());
  }
  bool valid() const { return !text_.isBogus(); }

 private:
  icu::UnicodeString text_;
  std::vector<uint32_t> offsets_;  // empty for ASCII: indexes are offsets
};

// A matcher for one search; ICU matchers carry state and are not shared.
// Each thread keeps a few recent ones, since making one allocates.
class MatcherLease {
 public:
  MatcherLease(const std::shared_ptr<const void>& pattern, const Utf16Input& input) : input_(input) {
    auto& pool = threadPool();
    for (auto it = pool.begin(); it != pool.end(); ++it) {
      if (it->pattern == pattern) {
        slot_ = std::move(*it);
        pool.erase(it);
        break;
      }
    }
    if (!slot_.matcher) {
      UErrorCode status = U_ZERO_ERROR;
      slot_.pattern = pattern;
      slot_.matcher.reset(icuPattern(pattern)->matcher(status));
      if (U_FAILURE(status)) slot_.matcher.reset();
    }
    if (slot_.matcher && input_.valid()) slot_.matcher->reset(input_.text());
  }
  ~MatcherLease() {
    if (!slot_.matcher) return;
    // Drop the matcher's reference to our text before it goes away.
    static const icu::UnicodeString kEmpty;
    slot_.matcher->reset(kEmpty);
    auto& pool = threadPool();
    pool.push_front(std::move(slot_));
    if (pool.size() > kPoolSize) pool.pop_back();
  }
  MatcherLease(const MatcherLease&) = delete;
  MatcherLease& operator=(const MatcherLease&) = delete;

  icu::RegexMatcher* get() const { return input_.valid() ? slot_.matcher.get() : nullptr; }

 private:
  struct Slot {
    std::shared_ptr<const void> pattern;  // keeps the pattern alive for its matcher
    std::unique_ptr<icu::RegexMatcher> matcher;
  };
  static constexpr std::size_t kPoolSize = 16;
  static std::list<Slot>& threadPool() {
    thread_local std::list<Slot> pool;
    return pool;
  }

  const Utf16Input& input_;
  Slot slot_;
};

Match makeMatch(std::string_view text, const Utf16Input& input, icu::RegexMatcher& m) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  const int32_t groups = m.groupCount();
  ranges.reserve(static_cast<std::size_t>(groups) + 1);
  for (int32_t g = 0; g <= groups; ++g) {
    UErrorCode status = U_ZERO_ERROR;
    const int64_t s = m.start64(g, status);
    const int64_t e = m.end64(g, status);
    if (U_FAILURE(status) || s < 0 || e < s || e > input.text().length()) {
      ranges.emplace_back(Match::npos, Match::npos);
    } else {
      ranges.emplace_back(input.byteOffset(s), input.byteOffset(e));
    }
  }
  return Match(text, std::move(ranges));
}

}  // namespace

std::string_view Match::operator[](std::size_t i) const {
  if (!matched(i)) return {};
  return text_.substr(ranges_[i].first, ranges_[i].second - ranges_[i].first);
}

std::vector<std::string> Match::groups() const {
  std::vector<std::string> out;
  out.reserve(ranges_.size());
  for (std::size_t i = 0; i < ranges_.size(); ++i) out.emplace_back((*this)[i]);
  return out;
}

Regex::Regex(std::string_view pattern, RegexOption options) : source_(pattern), options_(options) {
  uint32_t flags = 0;
  if (has(options, RegexOption::caseInsensitive)) flags |= UREGEX_CASE_INSENSITIVE;
  if (has(options, RegexOption::dotAll)) flags |= UREGEX_DOTALL;
  if (has(options, RegexOption::multiline)) flags |= UREGEX_MULTILINE;
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, flags, parseError, status));
  if (U_FAILURE(status) || !compiled) {
    error_ = std::string(u_errorName(status)) + " at offset " + std::to_string(parseError.offset);
    return;
  }
  std::unique_ptr<icu::RegexMatcher> probe(compiled->matcher(status));
  if (U_FAILURE(status) || !probe) {
    error_ = u_errorName(status);
    return;
  }
  groups_ = static_cast<std::size_t>(probe->groupCount());
  probe.reset();
  pattern_ = std::shared_ptr<const void>(compiled.release(), [](const void* p) {
    delete static_cast<const icu::RegexPattern*>(p);
  });
}

template <typename Visitor>
void Regex::forEachMatch(std::string_view text, std::size_t from, Visitor&& visit) const {
  if (!pattern_ || from > text.size()) return;
  const Utf16Input input(text);
  MatcherLease lease(pattern_, input);
  icu::RegexMatcher* m = lease.get();
  if (!m) return;
  UErrorCode status = U_ZERO_ERROR;
  bool found = m->find(input.index16(from), status);
  while (found && U_SUCCESS(status)) {
    if (!visit(*m, input)) return;
    found = m->find(status);
  }
}

bool Regex::search(std::string_view text) const {
  bool any = false;
  forEachMatch(text, 0, [&](icu::RegexMatcher&, const Utf16Input&) { return !(any = true); });
  return any;
}

bool Regex::fullMatch(std::string_view text) const {
  if (!pattern_) return false;
  const Utf16Input input(text);
  MatcherLease lease(pattern_, input);
  icu::RegexMatcher* m = lease.get();
  if (!m) return false;
  UErrorCode status = U_ZERO_ERROR;
  const bool result = m->matches(status);
  return U_SUCCESS(status) && result;
}

std::optional<Match> Regex::firstMatch(std::string_view text, std::size_t from) const {
  std::optional<Match> result;
  forEachMatch(text, from, [&](icu::RegexMatcher& m, const Utf16Input& input) {
    result = makeMatch(text, input, m);
    return false;
  });
  return result;
}

std::vector<Match> Regex::allMatches(std::string_view text) const {
  std::vector<Match> result;
  forEachMatch(text, 0, [&](icu::RegexMatcher& m, const Utf16Input& input) {
    result.push_back(makeMatch(text, input, m));
    return true;
  });
  return result;
}

std::size_t Regex::countMatches(std::string_view text) const {
  std::size_t n = 0;
  forEachMatch(text, 0, [&](icu::RegexMatcher&, const Utf16Input&) { return ++n, true; });
  return n;
}

std::string Regex::replace(std::string_view text, const MatchTransform& transform) const {
  std::string out;
  std::size_t last = 0;
  bool changed = false;
  forEachMatch(text, 0, [&](icu::RegexMatcher& m, const Utf16Input& input) {
    Match match = makeMatch(text, input, m);
    if (match.start() == Match::npos) return true;
    std::optional<std::string> replacement = transform(match);
    if (replacement) {
      if (!changed) out.reserve(text.size() + 16);
      changed = true;
      out.append(text.substr(last, match.start() - last));
      out.append(*replacement);
      last = match.end();
    }
    return true;
  });
  if (!changed) return std::string(text);
  out.append(text.substr(last));
  return out;
}

std::string Regex::replaceAllLiteral(std::string_view text, std::string_view replacement) const {
  const std::string value(replacement);
  return replace(text, [&](const Match&) { return std::optional<std::string>(value); });
}

std::string Regex::replaceAll(std::string_view text, std::string_view templ) const {
  return replace(text, [&](const Match& m) {
    std::string out;
    for (std::size_t i = 0; i < templ.size(); ++i) {
      const char c = templ[i];
      if (c == '\\' && i + 1 < templ.size()) {
        out.push_back(templ[++i]);
      } else if (c == '$' && i + 1 < templ.size() && templ[i + 1] >= '0' && templ[i + 1] <= '9') {
        // As many digits as still name an existing group.
        std::size_t group = static_cast<std::size_t>(templ[++i] - '0');
        while (i + 1 < templ.size() && templ[i + 1] >= '0' && templ[i + 1] <= '9') {
          const std::size_t next = group * 10 + static_cast<std::size_t>(templ[i + 1] - '0');
          if (next > m.groupCount()) break;
          group = next;
          ++i;
        }
        out.append(m[group]);
      } else {
        out.push_back(c);
      }
    }
    return std::optional<std::string>(std::move(out));
  });
}

std::shared_ptr<const Regex> cachedRegex(std::string_view pattern, RegexOption options) {
  struct Cache {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const Regex>> byKey;
  };
  // Never destroyed: rule passes on worker threads may still look up patterns
  // while the process exits.
  static Cache& cache = *new Cache;
  static constexpr std::size_t kMaxEntries = 20000;

  std::string key;
  key.reserve(pattern.size() + 2);
  key.push_back(static_cast<char>('0' + static_cast<unsigned>(options)));
  key.push_back(':');
  key.append(pattern);
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.byKey.find(key); it != cache.byKey.end()) return it->second;
  }
  auto compiled = std::make_shared<const Regex>(pattern, options);
  std::lock_guard lock(cache.mutex);
  // Patterns come from user data; a plain reset keeps memory bounded.
  if (cache.byKey.size() >= kMaxEntries) cache.byKey.clear();
  return cache.byKey.emplace(std::move(key), std::move(compiled)).first->second;
}

std::string escapedPattern(std::string_view literal) {
  std::string out;
  out.reserve(literal.size() + 8);
  for (const char c : literal) {
    const auto u = static_cast<unsigned char>(c);
    const bool asciiPunct = u > 0x20 && u < 0x7F && !((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') ||
                                                     (u >= 'a' && u <= 'z'));
    if (asciiPunct) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace talvenor::text
