#include <array>
#include <optional>
#include <unordered_set>
#include <vector>

#include "pipeline/spoken/quotes_lists.h"
#include "text/regex.h"
#include "text/text.h"
#include "pipeline/text_transforms.h"

namespace talvenor::TextTransforms {

namespace {

struct OrdinalList {
  std::vector<std::string> words;
  // Bare "first", "second" are everyday words ("the first time", "a second
  // chance"); as list words they open a clause.
  bool onlyAtClauseStart;
};

const std::array<OrdinalList, 3>& ordinalLists() {
  static const std::array<OrdinalList, 3> lists = {{
      {{"erstens", "zweitens", "drittens", "viertens", "fünftens", "sechstens", "siebtens", "achtens"}, false},
      {{"firstly", "secondly", "thirdly", "fourthly", "fifthly"}, false},
      {{"first", "second", "third", "fourth", "fifth", "sixth"}, true},
  }};
  return lists;
}

const std::array<std::string_view, 5> kConjunctions = {" und", " and", " sowie", " oder", " or"};

bool isListTrim(char32_t cp) {
  return cp == U',' || cp == U':' || cp == U';' || cp == U'.' || text::isWhitespace(cp);
}

std::string_view trimList(std::string_view s) { return text::trimmedWhere(s, isListTrim); }

// Whether only blanks separate `pos` from the start of the text, a line
// break or a clause mark before it.
bool opensClause(std::string_view text, std::size_t pos) {
  while (pos > 0 && (text[pos - 1] == ' ' || text[pos - 1] == '\t')) --pos;
  if (pos == 0) return true;
  switch (text[pos - 1]) {
    case '.': case ',': case ':': case ';': case '!': case '?': case '\n': case '\r':
      return true;
    default:
      break;
  }
  // "…" (U+2026) ends a clause too.
  return pos >= 3 && text.substr(pos - 3, 3) == "\u2026";
}

// Where the word (letters and apostrophes) that starts at `pos` ends.
std::size_t wordEnd(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    const char32_t cp = text::nextCodePoint(text, next);
    if (!text::isLetter(cp) && cp != U'\'') break;
    pos = next;
  }
  return pos;
}

std::string wordAt(std::string_view text, std::size_t pos) {
  return text::lowercased(text.substr(pos, wordEnd(text, pos) - pos));
}

std::size_t skipBlanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  return pos;
}

// Whether a bare ordinal stands for the item itself ("First, we go home",
// "first we go home", "first check the pulse") rather than for an adjective
// before a noun ("first degree", "first line", "second opinion"), which no
// list may cut from its noun. A mark after it, a word that opens a clause
// (a pronoun, an article) or a word with an article after it (a verb and its
// object) make it an item; any other word may be its noun.
bool standsForItem(std::string_view text, std::size_t end) {
  static const std::unordered_set<std::string_view> opensClause = {
      "i", "we", "you", "he", "she", "it", "they", "the", "a", "an", "this", "that", "these", "those", "my",
      "your", "his", "her", "our", "their", "its", "there", "let", "let's", "lets", "please", "of", "off",
      "then", "i'll", "we'll", "you'll", "we're", "i'm", "we've", "i've"};
  static const std::unordered_set<std::string_view> articles = {
      "the", "a", "an", "this", "that", "these", "those", "my", "your", "his", "her", "our", "their", "its",
      "all", "each", "every", "some", "any", "no", "both"};
  std::size_t pos = skipBlanks(text, end);
  if (pos == text.size()) return true;
  std::size_t next = pos;
  const char32_t cp = text::nextCodePoint(text, next);
  if (!text::isLetter(cp)) return !text::isNumber(cp);
  const std::string word = wordAt(text, pos);
  if (opensClause.count(word)) return true;
  const std::size_t after = wordEnd(text, pos);
  const std::size_t following = skipBlanks(text, after);
  return following > after && articles.count(wordAt(text, following)) > 0;
}

struct Found {
  std::size_t start;
  std::size_t end;
};

std::vector<Found> findOrdinals(std::string_view text, const OrdinalList& list) {
  std::vector<Found> found;
  std::size_t from = 0;
  for (const std::string& word : list.words) {
    const auto pattern = text::cachedRegex(caselessWordPattern(word), text::RegexOption::caseInsensitive);
    if (!pattern->valid()) break;
    std::optional<text::Match> match = pattern->firstMatch(text, from);
    while (match && list.onlyAtClauseStart &&
           (!opensClause(text, match->start()) || !standsForItem(text, match->end()))) {
      match = pattern->firstMatch(text, match->end());
    }
    if (!match) break;
    found.push_back({match->start(), match->end()});
    from = match->end();
  }
  return found;
}

}  // namespace

std::string spokenLists(std::string_view text) {
  for (const OrdinalList& list : ordinalLists()) {
    const std::vector<Found> ordinals = findOrdinals(text, list);
    if (ordinals.size() < 2) continue;

    std::vector<std::string> items;
    bool anyEmpty = false;
    for (std::size_t k = 0; k < ordinals.size(); ++k) {
      const std::size_t end = k + 1 < ordinals.size() ? ordinals[k + 1].start : text.size();
      std::string_view item = trimList(text.substr(ordinals[k].end, end - ordinals[k].end));
      for (std::string_view conjunction : kConjunctions) {
        if (item.size() >= conjunction.size() &&
            text::lowercased(item.substr(item.size() - conjunction.size())) == conjunction) {
          item = trimList(item.substr(0, item.size() - conjunction.size()));
        }
      }
      anyEmpty = anyEmpty || item.empty();
      items.emplace_back(item);
    }
    if (anyEmpty) continue;

    std::string listText;
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (k > 0) listText += '\n';
      listText += std::to_string(k + 1) + ". " + items[k];
    }
    const std::string_view introduction = trimList(text.substr(0, ordinals.front().start));
    if (introduction.empty()) return listText;
    return text::uppercasedFirst(introduction) + ":\n" + listText;
  }
  return std::string(text);
}

}  // namespace talvenor::TextTransforms
