#include "pipeline/headings/section_headings.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "core/base/resources.h"
#include "text/regex.h"
#include "text/text.h"

namespace talvenor::SectionHeadings {

namespace {

bool isTrimmed(char32_t cp) { return text::isWhitespace(cp) || cp == U',' || cp == U';'; }

// White space, line ends, "," and ";" removed at both ends.
std::string_view trimBody(std::string_view s) { return text::trimmedWhere(s, isTrimmed); }

// The last code point of a non-empty text.
char32_t lastCodePoint(std::string_view s) {
  std::size_t start = text::previousCodePointStart(s, s.size());
  return text::nextCodePoint(s, start);
}

// The heading words that can occur in the text: each of a word's pieces must
// occur in the case-folded text. A caseless match always folds to text that
// holds them, so dropping the others changes no result; it keeps the
// pattern small, which matters for a long dictation and a long word list.
std::vector<std::string> wordsInText(std::string_view text, const std::vector<std::string>& headingWords) {
  const std::string folded = text::caseFolded(text);
  std::vector<std::string> present;
  for (const auto& word : headingWords) {
    const std::string foldedWord = text::caseFolded(word);
    const auto pieces = text::words(foldedWord);
    bool all = !pieces.empty();  // a blank heading word would match at every colon
    for (const auto piece : pieces) {
      if (folded.find(piece) == std::string::npos) {
        all = false;
        break;
      }
    }
    if (all) present.push_back(word);
  }
  return present;
}

}  // namespace

SectionTable loadTable(const std::filesystem::path& resources) {
  std::filesystem::path path = resources / "prompts" / "sections.json";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    path = resources / "sections.json";
    if (!std::filesystem::is_regular_file(path, ec)) return {};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  const auto json = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) return {};
  SectionTable table;
  for (const auto& [key, value] : json.items()) {
    if (!value.is_array()) continue;
    std::vector<std::string> words;
    bool allStrings = true;
    for (const auto& element : value) {
      if (!element.is_string()) {
        allStrings = false;
        break;
      }
      words.push_back(element.get<std::string>());
    }
    if (allStrings) table.emplace(key, std::move(words));
  }
  return table;
}

SectionTable loadTable() { return loadTable(resourceFolder()); }

std::vector<std::string> headingWords(const std::set<std::string>& enabledKeys, const SectionTable& table,
                                      std::string_view language, bool britishEnglish) {
  std::vector<std::string> words;
  std::set<std::string> seen;
  for (const auto& key : enabledKeys) {  // std::set keeps them in ascending order
    for (const auto& word : lookup(table, key, language, britishEnglish)) {
      if (seen.insert(text::lowercased(word)).second) words.push_back(word);
    }
  }
  return words;
}

std::string markerPattern(const std::vector<std::string>& headingWords, bool midSentence, std::string_view language) {
  std::vector<std::string> sorted = headingWords;
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return text::graphemeCount(a) > text::graphemeCount(b);
  });
  std::string words;
  for (const auto& word : sorted) {
    if (!words.empty()) words += '|';
    words += text::replacingAll(text::escapedPattern(word), " ", R"(\s+)");
  }
  // Boundaries are written case-sensitively with U+0345 (it folds to a
  // letter): the same characters as caseless \p{L}, much cheaper to compile.
  const bool english = language == "en";
  const std::string marker = english ? R"((?:(?:new|next)\s+)?(?:section|heading)(?:,?\s+|-))"
                                     : R"((?:(?:neuer|neue|nächster|nächste)\s+)?(?:abschnitt|überschrift)(?:,?\s+|-)?)";
  const std::string colon = english ? R"(,?\s*colon(?-i:(?![\p{L}\x{345}])))" : R"(,?\s*-?doppelpunkt(?-i:(?![\p{L}\x{345}])))";
  const std::string explicitHeading = marker + "(" + words + R"()(?-i:(?![\p{L}\x{345}])))";
  const std::string start = R"((?:^|(?<=[.!?:;\n])\s*|(?<=[.!?:;]\s))(?:)" + explicitHeading + "|(" + words +
                            ")(?:" + colon + R"(|\s*:)))";
  const std::string mid = R"((?-i:(?<=[\p{L}\p{N}\x{345}%)],?\s))(?:)" + explicitHeading + "|(" + words + ")" + colon + ")";
  const std::string heading = midSentence ? "(?:" + start + "|" + mid + ")" : start;
  return heading + R"([\s,.:;!?]*)";
}

std::string wordBefore(std::string_view text, std::size_t position) {
  std::string_view before = text.substr(0, std::min(position, text.size()));
  while (!before.empty()) {
    const std::size_t previous = text::previousCodePointStart(before, before.size());
    std::size_t at = previous;
    const char32_t cp = text::nextCodePoint(before, at);
    if (!text::isWhitespace(cp) && cp != U',') break;
    before = before.substr(0, previous);
  }
  std::size_t start = before.size();
  while (start > 0) {
    const std::size_t previous = text::previousCodePointStart(before, start);
    std::size_t at = previous;
    if (!text::isLetterOrNumber(text::nextCodePoint(before, at))) break;
    start = previous;
  }
  return text::lowercased(before.substr(start));
}

std::string canonicalHeading(std::string_view spoken, const std::vector<std::string>& headingWords) {
  std::string joined;
  for (const auto word : text::words(spoken)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  const std::string key = text::lowercased(joined);
  for (const auto& word : headingWords) {
    if (text::lowercased(word) == key) return word;
  }
  return std::string(spoken);
}

std::vector<Part> split(std::string_view text, const std::vector<std::string>& headingWords,
                        const std::set<std::string>& notAfter, std::string_view language) {
  const std::vector<Part> whole = {Part{std::nullopt, std::string(text)}};
  const auto present = wordsInText(text, headingWords);
  if (present.empty()) return whole;
  const auto pattern =
      text::cachedRegex(markerPattern(present, !notAfter.empty(), language), text::RegexOption::caseInsensitive);
  if (!pattern->valid()) return whole;

  std::vector<Part> parts;
  std::optional<std::string> current;
  std::size_t last = 0;
  for (const auto& m : pattern->allMatches(text)) {
    std::size_t group = 0;
    for (std::size_t g = 1; g <= 4; ++g) {
      if (m.matched(g)) {
        group = g;
        break;
      }
    }
    if (group == 0) continue;
    const bool midSentence = group >= 3;
    if (midSentence && notAfter.count(wordBefore(text, m.start())) > 0) continue;
    std::string body(trimBody(text.substr(last, m.start() - last)));
    // A heading inside a sentence closes the sentence it interrupts.
    if (midSentence && !body.empty() && text::isLetterOrNumber(lastCodePoint(body))) body += '.';
    if (current || !body.empty()) parts.push_back(Part{current, std::move(body)});
    current = canonicalHeading(m[group], headingWords);
    last = m.end();
  }
  if (!current) return whole;
  parts.push_back(Part{current, std::string(trimBody(text.substr(last)))});
  return parts;
}

}  // namespace talvenor::SectionHeadings
