#include "pipeline/text/regex.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <list>
#include <mutex>
#include <unordered_map>

namespace talvenor::text {

namespace {

const icu::RegexPattern* icuPattern(const std::shared_ptr<const void>& p) {
  return static_cast<const icu::RegexPattern*>(p.get());
}

// An ICU text over UTF-8 bytes: the matcher reads them in place and reports
// byte offsets, so no UTF-16 copy and no offset mapping is needed.
class Utf8Text {
 public:
  explicit Utf8Text(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    ut_ = utext_openUTF8(&storage_, s.empty() ? "" : s.data(), static_cast<int64_t>(s.size()), &status);
    if (U_FAILURE(status)) ut_ = nullptr;
  }
  ~Utf8Text() {
    if (ut_) utext_close(ut_);
  }
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;
  UText* get() const { return ut_; }

 private:
  UText storage_ = UTEXT_INITIALIZER;
  UText* ut_ = nullptr;
};

// A matcher for one search; ICU matchers carry state and are not shared.
// Each thread keeps a few recent ones, since making one allocates.
class MatcherLease {
 public:
  MatcherLease(const std::shared_ptr<const void>& pattern, std::string_view text) : text_(text) {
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
    if (slot_.matcher && text_.get()) slot_.matcher->reset(text_.get());
  }
  ~MatcherLease() {
    if (!slot_.matcher) return;
    // Drop the matcher's reference to our text before it goes away.
    static const char16_t kEmpty[] = u"";
    UErrorCode status = U_ZERO_ERROR;
    UText storage = UTEXT_INITIALIZER;
    UText* empty = utext_openUChars(&storage, kEmpty, 0, &status);
    if (U_SUCCESS(status)) {
      slot_.matcher->reset(empty);
      utext_close(empty);
      auto& pool = threadPool();
      pool.push_front(std::move(slot_));
      if (pool.size() > kPoolSize) pool.pop_back();
    }
  }
  MatcherLease(const MatcherLease&) = delete;
  MatcherLease& operator=(const MatcherLease&) = delete;

  icu::RegexMatcher* get() const { return text_.get() ? slot_.matcher.get() : nullptr; }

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

  Utf8Text text_;
  Slot slot_;
};

Match makeMatch(std::string_view text, icu::RegexMatcher& m) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  const int32_t groups = m.groupCount();
  ranges.reserve(static_cast<std::size_t>(groups) + 1);
  for (int32_t g = 0; g <= groups; ++g) {
    UErrorCode status = U_ZERO_ERROR;
    const int64_t s = m.start64(g, status);
    const int64_t e = m.end64(g, status);
    if (U_FAILURE(status) || s < 0 || e < s || static_cast<std::size_t>(e) > text.size()) {
      ranges.emplace_back(Match::npos, Match::npos);
    } else {
      ranges.emplace_back(static_cast<std::size_t>(s), static_cast<std::size_t>(e));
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
  MatcherLease lease(pattern_, text);
  icu::RegexMatcher* m = lease.get();
  if (!m) return;
  UErrorCode status = U_ZERO_ERROR;
  bool found = m->find(static_cast<int64_t>(from), status);
  while (found && U_SUCCESS(status)) {
    if (!visit(*m)) return;
    found = m->find(status);
  }
}

bool Regex::search(std::string_view text) const {
  bool any = false;
  forEachMatch(text, 0, [&](icu::RegexMatcher&) { return !(any = true); });
  return any;
}

bool Regex::fullMatch(std::string_view text) const {
  if (!pattern_) return false;
  MatcherLease lease(pattern_, text);
  icu::RegexMatcher* m = lease.get();
  if (!m) return false;
  UErrorCode status = U_ZERO_ERROR;
  const bool result = m->matches(status);
  return U_SUCCESS(status) && result;
}

std::optional<Match> Regex::firstMatch(std::string_view text, std::size_t from) const {
  std::optional<Match> result;
  forEachMatch(text, from, [&](icu::RegexMatcher& m) {
    result = makeMatch(text, m);
    return false;
  });
  return result;
}

std::vector<Match> Regex::allMatches(std::string_view text) const {
  std::vector<Match> result;
  forEachMatch(text, 0, [&](icu::RegexMatcher& m) {
    result.push_back(makeMatch(text, m));
    return true;
  });
  return result;
}

std::size_t Regex::countMatches(std::string_view text) const {
  std::size_t n = 0;
  forEachMatch(text, 0, [&](icu::RegexMatcher&) { return ++n, true; });
  return n;
}

std::string Regex::replace(std::string_view text, const MatchTransform& transform) const {
  std::string out;
  std::size_t last = 0;
  bool changed = false;
  forEachMatch(text, 0, [&](icu::RegexMatcher& m) {
    Match match = makeMatch(text, m);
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
  static Cache cache;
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
