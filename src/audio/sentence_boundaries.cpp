#include "audio/sentence_boundaries.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "text/regex.h"
#include "text/text.h"

namespace talvenor::SentenceBoundaries {

namespace {

using WordSet = std::unordered_set<std::string>;

const WordSet& abbreviations() {
  static const WordSet set{"bzw.", "z.", "b.", "ca.", "nr.", "dr.",  "vgl.", "ggf.", "inkl.", "evtl.", "u.",
                           "a.",   "d.", "h.", "s.",  "mr.", "mrs.", "ms.",  "e.g.", "i.e.",  "vs."};
  return set;
}
const WordSet& firstListWords() {
  static const WordSet set{"erstens", "first", "firstly"};
  return set;
}
const WordSet& continuingListWords() {
  static const WordSet set{"zweitens", "drittens", "viertens", "fünftens", "second",
                           "secondly", "third",    "thirdly",  "fourth",   "fourthly"};
  return set;
}
const WordSet& fillerWords() {
  static const WordSet set{"also", "äh", "ähm", "ah", "oh", "oder", "okay", "ok", "so", "uh", "um", "well", "oops"};
  return set;
}
const WordSet& correctionWords() {
  static const WordSet set{"nein", "ne", "nee", "sorry", "moment", "quatsch", "korrektur", "no", "actually", "wait"};
  return set;
}
const std::vector<std::string>& correctionPhrases() {
  static const std::vector<std::string> list{"nein",      "ne",    "nee",  "sorry",   "ich meine",
                                             "moment",    "quatsch", "korrektur", "oder besser", "beziehungsweise",
                                             "no",        "i mean", "actually", "wait",    "or rather"};
  return list;
}

std::string joined(const std::vector<std::string>& words, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < std::min(count, words.size()); ++i) {
    if (i) out += ' ';
    out += words[i];
  }
  return out;
}

bool isPunctuation(char32_t cp) { return !text::isLetterOrNumber(cp) && !text::isWhitespace(cp); }

}  // namespace

std::vector<std::string> letterWords(std::string_view text) {
  const std::string lower = text::lowercased(text);
  std::vector<std::string> out;
  std::string current;
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const std::size_t start = pos;
    const char32_t cp = text::nextCodePoint(lower, pos);
    if (text::isLetter(cp)) {
      current.append(lower, start, pos - start);
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

std::vector<std::string> wordsAfterFillers(std::string_view text) {
  auto words = letterWords(text);
  const auto first = std::find_if(words.begin(), words.end(), [](const std::string& w) { return !fillerWords().count(w); });
  words.erase(words.begin(), first);
  return words;
}

bool startsWithCorrection(std::string_view text) {
  const std::string head = joined(wordsAfterFillers(text), 4);
  for (const auto& phrase : correctionPhrases()) {
    if (head == phrase || head.rfind(phrase + " ", 0) == 0) return true;
  }
  return false;
}

bool needsPreviousSection(std::string_view text) {
  if (startsWithCorrection(text)) return true;
  const auto words = wordsAfterFillers(text);
  for (std::size_t i = 0; i < std::min<std::size_t>(4, words.size()); ++i) {
    if (continuingListWords().count(words[i])) return true;
  }
  return false;
}

bool endsWithCorrection(std::string_view text) {
  const auto words = letterWords(text);
  bool correction = false;
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    if (correctionWords().count(*it)) {
      correction = true;
    } else if (!fillerWords().count(*it)) {
      break;
    }
  }
  return correction;
}

bool endsSentence(std::string_view word) {
  if (word.empty()) return false;
  const char last = word.back();
  if (last == '?' || last == '!') return true;
  if (last != '.') return false;
  const std::string_view before = word.substr(0, word.size() - 1);
  std::size_t pos = 0;
  bool allNumbers = true;
  while (pos < before.size()) {
    if (!text::isNumber(text::nextCodePoint(before, pos))) {
      allNumbers = false;
      break;
    }
  }
  if (allNumbers) return false;  // "3.", "2023." and a lone "."
  return abbreviations().count(text::lowercased(word)) == 0;
}

std::string sentenceText(std::size_t index, const std::vector<TimedWord>& words) {
  if (index >= words.size()) return {};
  std::size_t i = index;
  while (i >= 1 && !endsSentence(words[i - 1].text)) --i;
  std::string out;
  for (std::size_t k = i; k <= index; ++k) {
    if (k > i) out += ' ';
    out += words[k].text;
  }
  return out;
}

bool startsListItem(const std::vector<TimedWord>& words, std::size_t first) {
  static const text::Regex numbered(R"(^\d+\.$)");
  for (std::size_t i = first; i < std::min(words.size(), first + 4); ++i) {
    const std::string lower = text::lowercased(words[i].text);
    const std::string trimmed(text::trimmedWhere(lower, &isPunctuation));
    if (fillerWords().count(trimmed)) continue;
    return firstListWords().count(trimmed) || continuingListWords().count(trimmed) || numbered.search(lower);
  }
  return false;
}

std::optional<std::int64_t> safeCut(const std::vector<TimedWord>& words, std::int64_t availableSamples) {
  const std::size_t n = words.size();
  if (n < 2) return std::nullopt;
  for (std::size_t c = n - 1; c >= 1; --c) {
    const std::size_t e = c - 1;
    if (!endsSentence(words[e].text)) continue;
    if (startsListItem(words, c)) continue;
    std::string ahead;
    for (std::size_t k = c; k < std::min(c + 8, n); ++k) {
      if (k > c) ahead += ' ';
      ahead += words[k].text;
    }
    if (needsPreviousSection(ahead)) continue;
    if (endsWithCorrection(sentenceText(e, words))) continue;
    const std::int64_t h = samplePosition(words[e].end);
    const std::int64_t g = samplePosition(words[c].start);
    const std::int64_t candidate = std::max(h, (h + g) / 2);
    if (candidate >= 128000 && availableSamples - h >= 32000) return candidate;
  }
  return std::nullopt;
}

std::string textBetween(const std::vector<TimedWord>& words, std::int64_t from, std::int64_t to) {
  std::string out;
  for (const auto& w : words) {
    const auto mid = static_cast<std::int64_t>((w.start + w.end) * 0.5 * 16000.0);
    if (mid < from || mid >= to) continue;
    if (!out.empty()) out += ' ';
    out += w.text;
  }
  return out;
}

std::string joinSections(const std::vector<std::string>& texts, bool emailLayout) {
  static const text::Regex numberedStart(R"(^\d+\. )");
  std::string acc;
  bool first = true;
  for (const auto& t : texts) {
    if (t.empty()) continue;
    if (first) {
      acc = t;
      first = false;
      continue;
    }
    const bool numbered = numberedStart.search(t);
    const char last = acc.empty() ? '\0' : acc.back();
    const bool sentenceEnd = last == '.' || last == '?' || last == '!';
    const std::string next = sentenceEnd ? text::uppercasedFirst(t) : t;
    const bool colon = last == ':';
    std::string separator = " ";
    if (emailLayout && sentenceEnd && !numbered && !colon) {
      separator = "\n\n";
    } else if (numbered || colon) {
      separator = "\n";
    }
    acc += separator + next;
  }
  return acc;
}

}  // namespace talvenor::SentenceBoundaries
