#include <algorithm>

#include "pipeline/english/english_numbers.h"
#include "pipeline/english/number_facts.h"
#include "pipeline/english/number_readers.h"
#include "text/text.h"

namespace talvenor::SpokenDigits {

using ::talvenor::english_detail::allNumeric;
using ::talvenor::english_detail::asciiInteger;

namespace {

bool isEnglishNumberWord(std::string_view lower) {
  return englishOnes().count(lower) || englishTeens().count(lower) || englishTens().count(lower) ||
         lower == "hundred" || lower == "thousand";
}

bool isGermanArticle(std::string_view lower) {
  return lower == "ein" || lower == "eine" || lower == "einen" || lower == "einem" || lower == "einer" ||
         lower == "eines";
}

std::optional<std::string> monthDetail(std::string_view word) {
  const auto& german = number_readers::germanMonthNames();
  for (const auto& name : german) {
    if (name == word) return name;
  }
  const auto& english = englishMonths();
  for (std::size_t p = 0; p < english.size(); ++p) {
    if (english[p] == word) return german[p];
  }
  return std::nullopt;
}

// The detail of word i, or nothing.
std::optional<Detail> detail(std::size_t i, const std::vector<std::string>& words, bool english) {
  const std::string& w = words[i];
  const std::string l = ::talvenor::english_detail::lowercased(w);
  std::optional<std::string> found;
  if (allNumeric(w)) {
    const auto value = asciiInteger(w);
    found = value ? std::to_string(*value) : "-1";
  } else if (english) {
    if (const auto value = englishNumberValue(l)) {
      found = std::to_string(*value);
    } else if (const auto day = englishDayOfMonth(l)) {
      found = std::to_string(*day);
    }
  } else {
    if (isGermanArticle(l)) return std::nullopt;
    if (const auto value = number_readers::germanNumberWord(l)) {
      found = std::to_string(*value);
    } else if (const auto day = number_readers::germanDayOrdinal(l)) {
      found = std::to_string(*day);
    }
  }
  if (!found) found = monthDetail(w);
  if (!found) return std::nullopt;

  const auto& corrections = number_readers::correctionWords(english);
  bool corrected = false;
  for (std::size_t k = i + 1; k < words.size() && k <= i + 6 && !corrected; ++k) {
    corrected = corrections.count(::talvenor::english_detail::lowercased(words[k])) > 0;
  }
  return Detail{std::move(*found), corrected};
}

std::vector<std::string> sortedKeysWhere(const DetailCounts& more, const DetailCounts& less,
                                         const std::set<std::string>& exempt = {}) {
  std::vector<std::string> keys;
  for (const auto& [key, count] : more) {
    const auto it = less.find(key);
    if (count > (it == less.end() ? 0 : it->second) && !exempt.count(key)) keys.push_back(key);
  }
  return keys;  // std::map keeps them in ascending string order
}

}  // namespace

std::vector<std::string> groupEnglishNumberWords(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  std::vector<std::string> group;
  const auto flush = [&] {
    std::size_t ands = 0;
    while (!group.empty() && group.back() == "and") {
      group.pop_back();
      ++ands;
    }
    if (!group.empty()) {
      std::string joined;
      for (const auto& word : group) joined += (joined.empty() ? "" : " ") + word;
      out.push_back(std::move(joined));
    }
    out.insert(out.end(), ands, "and");
    group.clear();
  };
  for (const auto& word : words) {
    std::string lower = ::talvenor::english_detail::lowercased(word);
    if (isEnglishNumberWord(lower)) {
      group.push_back(std::move(lower));
    } else if (lower == "and" && !group.empty()) {
      group.push_back(std::move(lower));
    } else {
      flush();
      out.push_back(word);
    }
  }
  flush();
  return out;
}

std::vector<Detail> details(std::string_view text, std::string_view language) {
  const bool english = language == "en";
  std::vector<std::string> words;
  for (const auto run : text::letterNumberRuns(text)) words.emplace_back(run);
  if (english) words = groupEnglishNumberWords(words);
  std::vector<Detail> details;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (auto d = detail(i, words, english)) details.push_back(std::move(*d));
  }
  return details;
}

DetailCounts countDetails(std::string_view text, std::string_view language) {
  DetailCounts counts;
  for (const auto& d : details(text, language)) ++counts[d.text];
  return counts;
}

void subtractCounts(const DetailCounts& counts, DetailCounts& target) {
  for (const auto& [key, count] : counts) {
    int& value = target[key];
    value = std::max(0, value - count);
  }
}

namespace {

// The counts of both texts with the spoken digit runs of the reference that
// the rewrite writes as digits taken out; the reference counts come in.
std::pair<DetailCounts, DetailCounts> countsWithoutRuns(DetailCounts referenceCounts, std::string_view rewrite,
                                                        std::string_view reference, std::string_view language) {
  DetailCounts rewriteCounts = countDetails(rewrite, language);
  std::set<int> used;
  const DigitSpanFinder finder(rewrite);
  for (const auto& run : digitRuns(reference)) {
    const auto span = finder.find(run.digits, used);
    if (!span) continue;
    used.insert(span->positions.begin(), span->positions.end());
    subtractCounts(countDetails(reference.substr(run.begin, run.end - run.begin), language), referenceCounts);
    subtractCounts(countDetails(rewrite.substr(span->begin, span->end - span->begin), language), rewriteCounts);
  }
  return {std::move(referenceCounts), std::move(rewriteCounts)};
}

}  // namespace

std::pair<DetailCounts, DetailCounts> detailCounts(std::string_view rewrite, std::string_view reference,
                                                   std::string_view language) {
  return countsWithoutRuns(countDetails(reference, language), rewrite, reference, language);
}

DetailChanges detailChanges(std::string_view rewrite, std::string_view reference, std::string_view language) {
  // One reading of the reference gives both its counts and its corrected details.
  std::set<std::string> corrected;
  DetailCounts referenceCounts;
  for (const auto& d : details(reference, language)) {
    ++referenceCounts[d.text];
    if (d.corrected) corrected.insert(d.text);
  }
  const auto [r, w] = countsWithoutRuns(std::move(referenceCounts), rewrite, reference, language);
  return {sortedKeysWhere(w, r), sortedKeysWhere(r, w, corrected)};
}

std::vector<std::string> addedDetails(std::string_view rewrite, std::string_view reference,
                                      std::string_view language) {
  const auto [referenceCounts, rewriteCounts] = detailCounts(rewrite, reference, language);
  return sortedKeysWhere(rewriteCounts, referenceCounts);
}

std::vector<std::string> leftOutDetails(std::string_view rewrite, std::string_view reference,
                                        std::string_view language) {
  return detailChanges(rewrite, reference, language).leftOut;
}

}  // namespace talvenor::SpokenDigits
