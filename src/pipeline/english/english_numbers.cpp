#include "pipeline/english/english_numbers.h"

#include <algorithm>
#include <limits>

#include "text/regex.h"
#include "text/text.h"

namespace talvenor {

using english_detail::allNumeric;
using english_detail::asciiInteger;
using english_detail::lookup;
using english_detail::trimmedSpaces;
using english_detail::lowercased;

namespace english_detail {

namespace {

// The space separators (general category Zs) and the tab.
bool isSpaceOrTab(char32_t cp) {
  return cp == 0x20 || cp == 0x09 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string_view trimmedSpaces(std::string_view text) { return text::trimmedWhere(text, isSpaceOrTab); }

bool allNumeric(std::string_view text) {
  if (text.empty()) return false;
  bool ascii = true;
  bool digits = true;
  for (const char c : text) {
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    digits = digits && c >= '0' && c <= '9';
  }
  if (ascii) return digits;
  for (const auto character : text::graphemes(text)) {
    if (!text::isNumberCharacter(character)) return false;
  }
  return true;
}

std::optional<std::int64_t> asciiInteger(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string lowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) return text::lowercased(text);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::int64_t> lookup(const NumberWordTable& table, std::string_view word) {
  const auto it = table.find(word);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace english_detail

const std::set<std::string, std::less<>>& ukRegionCodes() {
  static const std::set<std::string, std::less<>> kCodes{"GB", "IE", "AU", "NZ", "ZA", "IN"};
  return kCodes;
}

EnglishVariant defaultEnglishVariant(std::string_view regionCode) {
  return ukRegionCodes().count(text::uppercased(regionCode)) ? EnglishVariant::uk : EnglishVariant::us;
}

const NumberWordTable& englishOnes() {
  static const NumberWordTable kTable{{"zero", 0}, {"one", 1}, {"two", 2},   {"three", 3}, {"four", 4},
                                      {"five", 5}, {"six", 6}, {"seven", 7}, {"eight", 8}, {"nine", 9}};
  return kTable;
}

const NumberWordTable& englishTeens() {
  static const NumberWordTable kTable{{"ten", 10},      {"eleven", 11},    {"twelve", 12},   {"thirteen", 13},
                                      {"fourteen", 14}, {"fifteen", 15},   {"sixteen", 16},  {"seventeen", 17},
                                      {"eighteen", 18}, {"nineteen", 19}};
  return kTable;
}

const NumberWordTable& englishTens() {
  static const NumberWordTable kTable{{"twenty", 20}, {"thirty", 30},  {"forty", 40},  {"fifty", 50},
                                      {"sixty", 60},  {"seventy", 70}, {"eighty", 80}, {"ninety", 90}};
  return kTable;
}

const NumberWordTable& englishOrdinals() {
  static const NumberWordTable kTable{
      {"first", 1},        {"second", 2},      {"third", 3},       {"fourth", 4},      {"fifth", 5},
      {"sixth", 6},        {"seventh", 7},     {"eighth", 8},      {"ninth", 9},       {"tenth", 10},
      {"eleventh", 11},    {"twelfth", 12},    {"thirteenth", 13}, {"fourteenth", 14}, {"fifteenth", 15},
      {"sixteenth", 16},   {"seventeenth", 17}, {"eighteenth", 18}, {"nineteenth", 19}, {"twentieth", 20},
      {"thirtieth", 30}};
  return kTable;
}

const std::vector<std::string>& englishMonths() {
  static const std::vector<std::string> kMonths{"January", "February", "March",     "April",   "May",      "June",
                                                "July",    "August",   "September", "October", "November", "December"};
  return kMonths;
}

namespace {

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += separator;
    out += pieces[i];
  }
  return out;
}

std::string buildNumberPattern() {
  std::vector<std::string> words;
  for (const auto* table : {&englishOnes(), &englishTeens(), &englishTens()}) {
    for (const auto& [word, value] : *table) words.push_back(word);
  }
  words.insert(words.end(), {"hundred", "thousand", "oh"});
  // Longest first, so that "seventeen" is tried before "seven".
  std::stable_sort(words.begin(), words.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  const std::string w = "(?:" + joined(words, "|") + ")";

  std::vector<std::string> digits;
  for (const auto& [word, value] : englishOnes()) digits.push_back(word);  // the map keeps them alphabetical
  const std::string d = "(?:" + joined(digits, "|") + "|oh)";

  const std::string s = R"((?:a\s+(?=hundred|thousand))?)" + w + R"((?:(?:[\s-]+|\s+and\s+))" + w + ")*";
  return R"((\d{1,3}(?:,\d{3})+(?:\.\d+)?|\d+(?:\.\d+)?|)" + s + R"((?:\s+point\s+(?:\d+|)" + d + R"((?:\s+)" + d +
         ")*))?)";
}

}  // namespace

const std::string& englishNumberPattern() {
  static const std::string kPattern = buildNumberPattern();
  return kPattern;
}

std::vector<std::string> splitNumberWords(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ' || text[i] == '-') {
      if (i > start) pieces.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

std::optional<std::int64_t> englishScaledValue(const std::vector<std::string>& words) {
  constexpr std::int64_t kLimit = 1'000'000;
  std::int64_t total = 0;
  std::int64_t current = 0;
  for (const auto& word : words) {
    if (auto v = lookup(englishOnes(), word)) {
      current += *v;
    } else if (auto t = lookup(englishTeens(), word)) {
      current += *t;
    } else if (auto n = lookup(englishTens(), word)) {
      current += *n;
    } else if (word == "hundred") {
      current = (current < 2 ? 1 : current) * 100;
    } else if (word == "thousand") {
      total += (current < 2 ? 1 : current) * 1000;
      current = 0;
    } else {
      return std::nullopt;
    }
    // total + current never shrinks, so stopping here keeps a long run of
    // "hundred"s from overflowing without changing any result.
    if (total + current >= kLimit) return std::nullopt;
  }
  return total + current;
}

namespace {

// A recursive-descent reading of one cardinal under English number grammar:
// [a] [group] [thousand [[and] group]], a group being [below-hundred]
// hundred [[and] below-hundred] or a below-hundred alone. Digit-group
// readings ("one forty", "nineteen eighty four") are no one number here.
class CardinalGrammar {
 public:
  explicit CardinalGrammar(const std::vector<std::string>& words) : words_(words) {}

  bool isOneNumber() {
    if (words_.size() == 1 && words_[0] == "zero") return true;
    if (at(0) == "a" && (at(1) == "hundred" || at(1) == "thousand")) i_ = 1;
    bool read = false;
    if (at(i_) != "thousand") {
      if (!group()) return false;
      read = true;
    }
    if (at(i_) == "thousand") {
      ++i_;
      read = true;
      const std::size_t save = i_;
      if (at(i_) == "and") ++i_;
      if (!group()) i_ = save;
    }
    return read && i_ == words_.size();
  }

 private:
  std::string_view at(std::size_t i) const { return i < words_.size() ? std::string_view(words_[i]) : ""; }

  bool positiveOne(std::size_t i) const {
    const auto v = lookup(englishOnes(), at(i));
    return v && *v > 0;
  }

  bool belowHundred() {
    if (positiveOne(i_) || lookup(englishTeens(), at(i_))) {
      ++i_;
      return true;
    }
    if (lookup(englishTens(), at(i_))) {
      ++i_;
      if (positiveOne(i_)) ++i_;
      return true;
    }
    return false;
  }

  bool group() {
    if (at(i_) == "hundred") {
      ++i_;
    } else if (belowHundred()) {
      if (at(i_) != "hundred") return true;
      ++i_;
    } else {
      return false;
    }
    const std::size_t save = i_;
    if (at(i_) == "and") ++i_;
    if (!belowHundred()) i_ = save;
    return true;
  }

  const std::vector<std::string>& words_;
  std::size_t i_ = 0;
};

bool isNumberWord(std::string_view word) {
  return lookup(englishOnes(), word) || lookup(englishTeens(), word) || lookup(englishTens(), word) ||
         word == "hundred" || word == "thousand" || word == "and" || word == "a" || word == "oh";
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::optional<std::size_t> englishLastNumberStart(std::string_view spoken) {
  if (!spoken.empty() && spoken.front() >= '0' && spoken.front() <= '9') return 0;
  std::vector<std::string> words;
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < spoken.size();) {
    if (!isAsciiLetter(spoken[i])) {
      // Only white space and hyphens part number words.
      std::size_t next = i;
      const char32_t cp = text::nextCodePoint(spoken, next);
      if (cp != U'-' && !text::isWhitespace(cp)) return std::nullopt;
      i = next;
      continue;
    }
    std::size_t end = i;
    while (end < spoken.size() && isAsciiLetter(spoken[end])) ++end;
    std::string word = lowercased(spoken.substr(i, end - i));
    // The decimal part after "point" stays with the last number.
    if (word == "point" && !words.empty()) break;
    if (!isNumberWord(word)) return std::nullopt;
    words.push_back(std::move(word));
    starts.push_back(i);
    i = end;
  }
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (words[k] == "and") continue;
    const std::vector<std::string> tail(words.begin() + static_cast<std::ptrdiff_t>(k), words.end());
    if (CardinalGrammar(tail).isOneNumber()) return starts[k];
  }
  return std::nullopt;
}

std::optional<std::int64_t> englishNumberValue(std::string_view text) {
  if (text.find_first_of(" -") == std::string_view::npos) {
    // One word, the common case: a table word, a bare scale word, or nothing.
    const std::string word = lowercased(text);
    if (auto v = lookup(englishOnes(), word)) return v;
    if (auto v = lookup(englishTeens(), word)) return v;
    if (auto v = lookup(englishTens(), word)) return v;
    if (word == "hundred" || word == "thousand") return englishScaledValue({word});
    return std::nullopt;
  }
  std::vector<std::string> words;
  for (auto& word : splitNumberWords(lowercased(text))) {
    if (word != "and") words.push_back(std::move(word));
  }
  if (words.empty()) return std::nullopt;
  if (words[0] == "a" && words.size() >= 2 && (words[1] == "hundred" || words[1] == "thousand")) words[0] = "one";
  for (const auto& word : words) {
    if (word == "hundred" || word == "thousand") return englishScaledValue(words);
  }

  struct Group {
    std::int64_t value;
    int width;
  };
  std::vector<Group> groups;
  for (std::size_t i = 0; i < words.size();) {
    const std::string& word = words[i];
    const std::optional<std::int64_t> next =
        i + 1 < words.size() ? lookup(englishOnes(), words[i + 1]) : std::nullopt;
    if (auto tens = lookup(englishTens(), word)) {
      if (next && *next > 0) {
        groups.push_back({*tens + *next, 2});
        i += 2;
      } else {
        groups.push_back({*tens, 2});
        i += 1;
      }
    } else if (auto teen = lookup(englishTeens(), word)) {
      groups.push_back({*teen, 2});
      i += 1;
    } else if (word == "oh") {
      if (groups.empty() || !next) return std::nullopt;
      groups.push_back({*next, 2});
      i += 2;
    } else if (auto one = lookup(englishOnes(), word)) {
      groups.push_back({*one, 1});
      i += 1;
    } else {
      return std::nullopt;
    }
  }
  if (groups.size() == 1) return groups[0].value;
  std::string digits = std::to_string(groups[0].value);
  for (std::size_t g = 1; g < groups.size(); ++g) {
    std::string part = std::to_string(groups[g].value);
    if (part.size() < static_cast<std::size_t>(groups[g].width)) part.insert(0, groups[g].width - part.size(), '0');
    digits += part;
    if (digits.size() >= 7) return std::nullopt;
  }
  return asciiInteger(digits);
}

std::optional<std::string> englishNumberDigits(std::string_view number) {
  static const text::Regex kPlain(R"(\d+(\.\d+)?)");
  static const text::Regex kGrouped(R"(\d{1,3}(,\d{3})+(\.\d+)?)");
  static const text::Regex kPoint(R"(\s+point\s+)", text::RegexOption::caseInsensitive);

  const std::string_view trimmed = trimmedSpaces(number);
  if (kPlain.fullMatch(trimmed) || kGrouped.fullMatch(trimmed)) return std::string(trimmed);
  const auto point = kPoint.firstMatch(trimmed);
  if (!point) {
    if (auto value = englishNumberValue(trimmed)) return std::to_string(*value);
    return std::nullopt;
  }
  const auto whole = englishNumberDigits(trimmed.substr(0, point->start()));
  if (!whole) return std::nullopt;

  std::vector<std::string> pieces;
  const std::string_view rest = trimmed.substr(point->end());
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == ' ') {
      if (i > start) pieces.push_back(lowercased(rest.substr(start, i - start)));
      start = i + 1;
    }
  }
  if (pieces.size() == 1 && allNumeric(pieces[0])) return *whole + "." + pieces[0];
  if (pieces.empty()) return std::nullopt;
  std::string fraction;
  for (const auto& piece : pieces) {
    if (piece == "oh") {
      fraction += '0';
    } else if (auto digit = lookup(englishOnes(), piece)) {
      fraction += static_cast<char>('0' + *digit);
    } else {
      return std::nullopt;
    }
  }
  return *whole + "." + fraction;
}

std::optional<int> englishDayOfMonth(std::string_view ordinal) {
  const std::string lower = lowercased(ordinal);
  const std::string_view trimmed = trimmedSpaces(lower);
  // "(\d{1,2})(st|nd|rd|th)": one or two ASCII digits and a suffix.
  if (trimmed.size() >= 3 && trimmed.size() <= 4) {
    const std::string_view digits = trimmed.substr(0, trimmed.size() - 2);
    const std::string_view suffix = trimmed.substr(trimmed.size() - 2);
    if ((suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th")) {
      if (auto day = asciiInteger(digits); day && *day >= 1 && *day <= 31) return static_cast<int>(*day);
    }
  }
  const auto words = splitNumberWords(trimmed);
  if (words.empty()) return std::nullopt;
  const auto last = lookup(englishOrdinals(), words.back());
  if (!last) return std::nullopt;
  if (words.size() == 1) return static_cast<int>(*last);
  if (words.size() == 2) {
    const auto tens = lookup(englishTens(), words[0]);
    if (!tens || *last >= 10) return std::nullopt;
    const auto day = *tens + *last;
    if (day >= 1 && day <= 31) return static_cast<int>(day);
  }
  return std::nullopt;
}

std::string formatEnglishDate(int day, std::string_view month, EnglishVariant variant) {
  const std::string dayText = std::to_string(day);
  if (variant == EnglishVariant::us) return std::string(month) + " " + dayText;
  return dayText + " " + std::string(month);
}

std::string applyEnglishDates(std::string_view input, EnglishVariant variant) {
  static const std::string kMonths = "(" + joined(englishMonths(), "|") + ")";
  static const std::string kDay =
      R"(((?:twenty|thirty)[\s-](?:first|second|third|fourth|fifth|sixth|seventh|eighth|ninth)|\d{1,2}(?:st|nd|rd|th)|[a-z]+))";
  static const text::Regex kDayFirst(R"((?<![\p{L}])(?:[Tt]he\s+)?)" + kDay + R"(\s+(?:of\s+)?)" + kMonths +
                                     R"((?![\p{L}]))");
  static const text::Regex kMonthFirst(R"((?<![\p{L}]))" + kMonths + R"(\s+(?:the\s+)?)" + kDay + R"((?![\p{L}]))");

  auto transform = [variant](std::size_t dayGroup, std::size_t monthGroup) {
    return [=](const text::Match& m) -> std::optional<std::string> {
      const auto day = englishDayOfMonth(m[dayGroup]);
      if (!day) return std::nullopt;
      return formatEnglishDate(*day, m[monthGroup], variant);
    };
  };
  // Both patterns need a month name as written; most texts hold none.
  bool month = false;
  for (const auto& name : englishMonths()) month = month || input.find(name) != std::string_view::npos;
  if (!month) return std::string(input);
  const std::string dayFirst = kDayFirst.replace(input, transform(1, 2));

  // "In May the second dose was given": a spoken ordinal that a lower-case
  // word follows begins a noun phrase after "the", or after a month that
  // "in" names as a whole ("In March first doses ran out"); "May 2 dose"
  // would change what was said. Otherwise ("March fifth at noon", "on March
  // the fifth at nine") the ordinal is the day.
  static const text::Regex kWordFollows(R"(^\s+\p{Ll})");
  static const text::Regex kThe(R"(\s+the\s+)");
  static const text::Regex kInBefore(R"((?<![\p{L}])[Ii]n\s+$)");
  static const text::Regex kOnBefore(R"((?<![\p{L}])[Oo]n\s+$)");
  const auto monthFirst = transform(2, 1);
  return kMonthFirst.replace(dayFirst, [&](const text::Match& m) -> std::optional<std::string> {
    const bool wordedDay = !m[2].empty() && !(m[2][0] >= '0' && m[2][0] <= '9');
    if (wordedDay && kWordFollows.search(std::string_view(dayFirst).substr(m.end()))) {
      const std::string_view between(dayFirst.data() + m.end(1), m.start(2) - m.end(1));
      // Only the last few characters before the month can hold "in ".
      const std::string_view before = std::string_view(dayFirst).substr(0, m.start());
      std::size_t from = before.size() > 24 ? before.size() - 24 : 0;
      while (from > 0 && (static_cast<unsigned char>(before[from]) & 0xC0) == 0x80) --from;
      const bool nounPhrase = (kThe.fullMatch(between) && !kOnBefore.firstMatch(before, from)) ||
                              kInBefore.firstMatch(before, from);
      if (nounPhrase) {
        return std::nullopt;
      }
    }
    return monthFirst(m);
  });
}

}  // namespace talvenor
