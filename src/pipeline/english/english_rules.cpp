#include "pipeline/english/english_rules.h"

#include "pipeline/replace_matches.h"

#include "text/regex.h"
#include "text/text.h"

namespace talvenor {

using english_detail::asciiInteger;

namespace {

const std::string& numberPattern() { return englishNumberPattern(); }

std::optional<std::string> parseEnglish(std::string_view number) { return englishNumberDigits(number); }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A quantity as spoken: the words of a count before it, kept as they were
// said, and the digits of the quantity itself.
struct Quantity {
  std::string count;
  std::string digits;
};

std::optional<Quantity> readQuantity(std::string_view spoken) {
  const auto start = englishLastNumberStart(spoken);
  if (!start) return std::nullopt;
  auto digits = englishNumberDigits(spoken.substr(*start));
  if (!digits) return std::nullopt;
  return Quantity{std::string(spoken.substr(0, *start)), std::move(*digits)};
}

// A quantity that starts with its decimal point ("point five milligrams")
// has the leading zero that was not spoken, or was spoken as "nought" or
// "oh". After a determiner "point" is a noun ("at this point five
// milligrams were given"), and after a number it is that number's point
// ("2 point five" reads as 2 and five, as the number pattern does): both
// start no number. One group: the number from "point" on.
const std::string& leadingPointNumber() {
  static const std::string kPattern = [] {
    std::string before = "this|that|these|those|which|what|the|a|an|any|some|no|each|every|another|my|your|his|"
                         "her|its|our|their|hundred|thousand|oh|nought|naught";
    for (const auto* table : {&englishOnes(), &englishTeens(), &englishTens()}) {
      for (const auto& [word, value] : *table) before += "|" + word;
    }
    const std::string digit = "(?:zero|one|two|three|four|five|six|seven|eight|nine|oh)";
    return R"((?<![\p{L}\p{N}.,])(?<!\b(?:)" + before + R"()\s)(?<!\p{N}\s))" +
           R"((?:(?:nought|naught|oh)\s+)?(point\s+(?:\d+|)" + digit + R"((?:\s+)" + digit + ")*))";
  }();
  return kPattern;
}

// Searching a rule pattern costs far more than its replacements, and most
// dictations hold none of a rule's words. Every pattern below needs one of
// its anchors in the case-folded text (or, for letters that may be spoken
// apart, in that text without blanks and full stops), so a text without
// them skips the search and stays exactly as it would have.
class Anchors {
 public:
  explicit Anchors(std::string_view text) : folded_(text::caseFolded(text)) {
    std::size_t pos = 0;
    while (pos < folded_.size()) {
      const std::size_t start = pos;
      const char32_t cp = text::nextCodePoint(folded_, pos);
      if (cp != U'.' && !text::isWhitespace(cp)) compact_.append(folded_, start, pos - start);
    }
  }
  bool holds(std::initializer_list<std::string_view> anchors) const { return any(folded_, anchors); }
  bool holdsSpaced(std::initializer_list<std::string_view> anchors) const { return any(compact_, anchors); }

 private:
  static bool any(const std::string& text, std::initializer_list<std::string_view> anchors) {
    for (const auto anchor : anchors) {
      if (text.find(anchor) != std::string::npos) return true;
    }
    return false;
  }
  std::string folded_;
  std::string compact_;
};

// Two ASCII capitals in a row: the start of a case-sensitive "[A-Z]{2,6}".
bool holdsCapitalPair(std::string_view text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i - 1] >= 'A' && text[i - 1] <= 'Z' && text[i] >= 'A' && text[i] <= 'Z') return true;
  }
  return false;
}

}  // namespace

// --- Medical ----------------------------------------------------------------

const std::vector<EnglishDoseUnit>& englishDoseUnits() {
  static const std::vector<EnglishDoseUnit> kUnits{
      {"milligrams per kilogram", "mg/kg", "mg/kg"},
      {"milligram per kilogram", "mg/kg", "mg/kg"},
      {"micrograms", "mcg", std::nullopt},
      {"microgram", "mcg", std::nullopt},
      {"milligrams", "mg", "mg"},
      {"milligram", "mg", "mg"},
      {"kilograms", "kg", "kg"},
      {"kilogram", "kg", "kg"},
      {"grams", "g", "g"},
      {"gram", "g", "g"},
      {"milliliters", "mL", "mL"},
      {"milliliter", "mL", "mL"},
      {"millilitres", "mL", "mL"},
      {"millilitre", "mL", "mL"},
      {"millimoles", "mmol", "mmol"},
      {"millimole", "mmol", "mmol"},
      {"millimol", "mmol", "mmol"},
      {"millimeters of mercury", "mmHg", "mmHg"},
      {"millimetres of mercury", "mmHg", "mmHg"},
  };
  return kUnits;
}

std::vector<std::pair<std::string, std::string>> dosingAbbreviations(EnglishVariant variant) {
  std::vector<std::pair<std::string, std::string>> pairs{{"p r n", "PRN"}};
  if (variant == EnglishVariant::uk) {
    pairs.insert(pairs.end(), {{"b d", "BD"}, {"t d s", "TDS"}, {"q d s", "QDS"}});
  } else {
    pairs.insert(pairs.end(), {{"b i d", "BID"}, {"t i d", "TID"}, {"q i d", "QID"}, {"q h s", "QHS"}});
  }
  return pairs;
}

std::optional<std::string> doseUnitReplacement(const std::vector<std::string>& groups, EnglishVariant variant) {
  static const text::Regex kBlanks(R"(\s+)");
  if (groups.size() < 3) return std::nullopt;
  const auto quantity = readQuantity(groups[1]);
  if (!quantity) return std::nullopt;
  const std::string& number = quantity->digits;
  const std::string key = text::lowercased(kBlanks.replaceAllLiteral(groups[2], " "));
  for (const auto& row : englishDoseUnits()) {
    if (row.spoken != key) continue;
    std::string unit;
    if (variant == EnglishVariant::us) {
      unit = row.us;
    } else if (row.uk) {
      unit = *row.uk;
    } else {
      unit = number == "1" ? "microgram" : "micrograms";
    }
    return quantity->count + number + " " + unit;
  }
  return std::nullopt;
}

namespace {

// Where an "and" that joins two numbers begins ("fifteen and two"): only
// after "hundred" or "thousand" does "and" continue one number. The
// position of the blank before that "and", or the end of the text.
std::size_t endOfFirstNumber(std::string_view spoken) {
  std::string previous;
  for (std::size_t i = 0; i < spoken.size();) {
    if (!isAsciiLetter(spoken[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < spoken.size() && isAsciiLetter(spoken[end])) ++end;
    std::string word = english_detail::lowercased(spoken.substr(i, end - i));
    if (word == "and" && !previous.empty() && previous != "hundred" && previous != "thousand") {
      while (i > 0) {
        const std::size_t before = text::previousCodePointStart(spoken, i);
        std::size_t pos = before;
        if (!text::isWhitespace(text::nextCodePoint(spoken, pos))) break;
        i = before;
      }
      return i;
    }
    previous = std::move(word);
    i = end;
  }
  return spoken.size();
}

}  // namespace

std::string replaceAbbreviationNumbers(std::string_view pattern, std::string_view text, bool caseSensitive) {
  return replaceMatches(pattern, text, caseSensitive,
                            [](const std::vector<std::string>& g) -> std::optional<std::string> {
                              if (g.size() < 3 || g[2].empty()) return std::nullopt;
                              const auto first = text::graphemes(g[2]).front();
                              if (!text::isLetterCharacter(first)) return std::nullopt;
                              // "GCS fifteen and two units": the score is fifteen.
                              const std::size_t end = endOfFirstNumber(g[2]);
                              const auto value = englishNumberValue(std::string_view(g[2]).substr(0, end));
                              if (!value || *value <= 0) return std::nullopt;
                              return g[1] + " " + std::to_string(*value) + g[2].substr(end);
                            });
}

namespace {

std::string doseUnits() {
  std::string units;
  for (const auto& row : englishDoseUnits()) {
    if (!units.empty()) units += "|";
    units += text::replacingAll(text::escapedPattern(row.spoken), " ", R"(\s+)");
  }
  return units;
}

std::string doseUnitPattern() {
  static const std::string kPattern =
      R"((?<![\p{L}\p{N}.,]))" + numberPattern() + R"(\s+()" + doseUnits() + R"()(?![\p{L}]))";
  return kPattern;
}

// Group 1 the number from "point" on, group 2 the unit.
std::string leadingPointDosePattern() {
  static const std::string kPattern = leadingPointNumber() + R"(\s+()" + doseUnits() + R"()(?![\p{L}]))";
  return kPattern;
}

}  // namespace

std::string applyEnglishMedicalRules(std::string_view input, EnglishVariant variant) {
  static const std::string kBloodPressure = R"((?<![\p{L}])(BP|blood pressure)\s+(?:of\s+|is\s+|was\s+)?)" +
                                            numberPattern() + R"(\s*(?:over|/)\s*)" + numberPattern() +
                                            R"((?:\s*mmHg)?(?![\p{L}\p{N}]))";
  static const std::string kAbbreviation = R"((?<![\p{L}])([A-Z]{2,6})\s+)" + numberPattern() + R"((?![\p{L}\p{N}]))";

  std::string text(input);
  if (const Anchors anchors(text); anchors.holds({"gram", "millil", "millim"})) {
    // First the doses spoken from their decimal point, so that "point five
    // milligrams" is not read as "five milligrams" alone.
    if (anchors.holds({"point"})) {
      text = replaceMatches(leadingPointDosePattern(), text, false, [variant](const std::vector<std::string>& g) {
        return doseUnitReplacement({g[0], "zero " + g[1], g[2]}, variant);
      });
    }
    text = replaceMatches(doseUnitPattern(), text, false, [variant](const std::vector<std::string>& g) {
      return doseUnitReplacement(g, variant);
    });
  }
  if (Anchors(text).holds({"bp", "blood pressure"})) {
    text = SpokenDigits::replaceBloodPressure(kBloodPressure, text, false, parseEnglish);
  }
  if (holdsCapitalPair(text)) text = replaceAbbreviationNumbers(kAbbreviation, text, true);
  const Anchors letters(text);
  for (const auto& [spoken, written] : dosingAbbreviations(variant)) {
    if (!letters.holdsSpaced({text::lowercased(text::replacingAll(spoken, " ", ""))})) continue;
    const std::string letters = text::replacingAll(spoken, " ", R"(\.?\s+)");
    // A full stop after the last letter that ends the sentence stays the sentence's.
    const std::string pattern =
        R"((?<![\p{L}]))" + letters + R"((?:\.(?!\s*$|\s+(?-i:\p{Lu})|[ \t]*[\r\n]))?(?![\p{L}]))";
    text = replaceMatches(pattern, text, false,
                              [&written](const std::vector<std::string>&) { return std::optional(written); });
  }
  return text;
}

// --- Legal ------------------------------------------------------------------

namespace {

const char* const kCourts =
    R"((U\s?K\s?S\s?C|U\s?K\s?H\s?L|U\s?K\s?P\s?C|E\s?W\s?C\s?A\s+(?:Civ|Crim)|E\s?W\s?H\s?C|E\s?W\s?F\s?C|U\s?K\s?U\s?T))";

std::optional<std::int64_t> integerOf(const std::optional<std::string>& digits) {
  return digits ? asciiInteger(*digits) : std::nullopt;
}

std::vector<std::string> splitAtSpaces(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ') {
      if (i > start) pieces.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

}  // namespace

std::optional<std::string> neutralCitation(const std::vector<std::string>& g) {
  if (g.size() < 4) return std::nullopt;
  const auto yearDigits = englishNumberDigits(g[1]);
  const auto year = integerOf(yearDigits);
  if (!year || *year < 1990 || *year >= 2100) return std::nullopt;
  const auto numberDigits = englishNumberDigits(g[3]);
  if (!integerOf(numberDigits)) return std::nullopt;
  std::string court = text::uppercased(text::replacingAll(g[2], " ", ""));
  if (court.rfind("EWCACIV", 0) == 0) {
    court = "EWCA Civ";
  } else if (court.rfind("EWCACRIM", 0) == 0) {
    court = "EWCA Crim";
  }
  return "[" + *yearDigits + "] " + court + " " + *numberDigits;
}

std::optional<std::string> codeSectionCitation(const std::vector<std::string>& g) {
  if (g.size() < 6) return std::nullopt;
  const auto title = englishNumberDigits(g[1]);
  const auto section = englishNumberDigits(g[4]);
  if (!title || !section) return std::nullopt;
  const std::string code = text::uppercased(g[2]).rfind('U', 0) == 0 ? "U.S.C." : "C.F.R.";
  const bool several = text::lowercased(g[3]) == "sections" || g[3] == "§§" || !g[5].empty();
  std::string out = *title + " " + code + " " + (several ? "§§" : "§") + " " + *section;
  if (!g[5].empty()) out += " et seq.";
  return out;
}

std::optional<std::string> spokenRuleCitation(const std::vector<std::string>& g) {
  if (g.size() < 4) return std::nullopt;
  const auto rule = englishNumberDigits(g[2]);
  if (!rule) return std::nullopt;
  auto pieces = splitAtSpaces(g[3]);
  if (pieces.size() == 1 && pieces[0] == "a") return std::nullopt;
  std::string out = g[1] + " " + *rule;
  for (auto& piece : pieces) {
    if (!(piece.size() == 1 && isAsciiLetter(piece[0]))) {
      if (auto digits = englishNumberDigits(piece)) piece = *digits;
    }
    out += "(" + piece + ")";
  }
  return out;
}

std::optional<std::string> compactRuleCitation(const std::vector<std::string>& g) {
  static const text::Regex kPiece(R"([A-Za-z]|\d+)");
  if (g.size() < 4) return std::nullopt;
  const auto pieces = kPiece.allMatches(g[3]);
  bool letter = false;
  for (const auto& piece : pieces) letter = letter || isAsciiLetter(piece.str().front());
  if (!letter) return std::nullopt;
  std::string out = g[1] + " " + g[2];
  for (const auto& piece : pieces) {
    out += '(';
    out += text::lowercased(piece.str());
    out += ')';
  }
  return out;
}

std::string englishGroupThousands(std::string_view digits) {
  if (digits.find('.') != std::string_view::npos || digits.size() <= 3) return std::string(digits);
  const auto value = asciiInteger(digits);
  if (!value) return std::string(digits);
  const std::string plain = std::to_string(*value);
  std::string out;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (i > 0 && (plain.size() - i) % 3 == 0) out += ',';
    out += plain[i];
  }
  return out;
}

namespace {

// The last word before `end` in lower case (ASCII letters only).
std::string wordBefore(std::string_view text, std::size_t end) {
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n')) --end;
  std::size_t start = end;
  while (start > 0 && isAsciiLetter(text[start - 1])) --start;
  return english_detail::lowercased(text.substr(start, end - start));
}

// "one million two hundred thousand": a number right after a scale word is
// the tail of a larger amount and is never written alone.
bool followsScaleWord(std::string_view text, std::size_t start) {
  const std::string word = wordBefore(text, start);
  return word == "million" || word == "millions" || word == "billion" || word == "billions";
}

// The symbol and the grouped digits of an amount; its count words stay as spoken.
std::optional<std::string> currencyText(std::string_view spoken, std::string_view symbol) {
  const auto amount = readQuantity(spoken);
  if (!amount) return std::nullopt;
  return amount->count + std::string(symbol) + englishGroupThousands(amount->digits);
}

// Millions with the rest of the amount after them ("one million two hundred
// thousand dollars" -> "$1,200,000"). Group 1 "a", or group 2 the millions;
// group 3 the rest. A bare "two million dollars" is no match and stays.
std::optional<std::string> millionsAmount(const text::Match& m, std::string_view symbol) {
  // Whole numbers only; "250,000" loses its grouping commas.
  auto whole = [](std::string_view number) -> std::optional<std::int64_t> {
    const auto digits = englishNumberDigits(number);
    return digits ? asciiInteger(text::replacingAll(*digits, ",", "")) : std::nullopt;
  };
  std::optional<std::int64_t> millions = 1;
  if (!m.matched(1)) millions = whole(m[2]);
  const auto rest = whole(m[3]);
  if (!millions || !rest || *millions < 1 || *millions > 999 || *rest < 1 || *rest > 999'999) return std::nullopt;
  return std::string(symbol) + englishGroupThousands(std::to_string(*millions * 1'000'000 + *rest));
}

}  // namespace

std::string SpokenDigits::replaceCurrency(std::string_view pattern, std::string_view text, bool caseSensitive,
                                          std::string_view symbol) {
  const auto regex =
      text::cachedRegex(pattern, caseSensitive ? text::RegexOption::none : text::RegexOption::caseInsensitive);
  return regex->replace(text, [&](const text::Match& m) -> std::optional<std::string> {
    if (m.groups().size() < 2 || followsScaleWord(text, m.start())) return std::nullopt;
    return currencyText(m[1], symbol);
  });
}

namespace {

std::string replaceMillions(const std::string& pattern, std::string_view text, std::string_view symbol) {
  const auto regex = text::cachedRegex(pattern, text::RegexOption::caseInsensitive);
  return regex->replace(text, [&](const text::Match& m) { return millionsAmount(m, symbol); });
}

}  // namespace

std::string applyEnglishLegalRules(std::string_view input, EnglishVariant variant) {
  const std::string& n = numberPattern();
  static const std::string kNeutral =
      R"((?<![\p{L}\p{N}])\[?)" + n + R"(\]?\s+)" + kCourts + R"(\s+)" + n + R"((?![\p{L}\p{N}]))";
  static const std::string kPounds =
      R"((?<![\p{L}\p{N}£.,]))" + n + R"(\s+(?:pounds?(?:\s+sterling)?|GBP)(?![\p{L}]))";
  static const std::string kCodeSection = R"((?<![\p{L}\p{N}]))" + n +
                                          R"(\s+(U\.?\s?S\.?\s?C\.?|C\.?\s?F\.?\s?R\.?)(?![\p{L}])\s*(sections?|§§?)\s+)" +
                                          n + R"((\s+(?:and\s+following|et\s+seq\.?))?(?![\p{L}\p{N}]))";
  static const std::string kSpokenRule =
      R"((?<![\p{L}])([Rr]ule)\s+)" + n +
      R"(((?:\s+(?:[a-z]|\d{1,2}|one|two|three|four|five|six|seven|eight|nine|ten))+)(?![\p{L}\p{N}]))";
  static const std::string kCompactRule =
      R"((?<![\p{L}])([Rr]ule)\s+(\d{1,3})((?:[A-Za-z]|\d{1,2})*[A-Za-z](?:\d{1,2})?)(?![\p{L}\p{N}]))";
  static const std::string kDollars = R"((?<![\p{L}\p{N}$.,]))" + n + R"(\s+(?:dollars?|USD)(?![\p{L}]))";
  auto millions = [&n](std::string_view currency) {
    return R"((?<![\p{L}\p{N}$£.,])(?:(a)|)" + n + R"()\s+million\s+(?:and\s+)?)" + n + R"(\s+)" +
           std::string(currency) + R"((?![\p{L}]))";
  };
  static const std::string kMillionsOfDollars = millions("(?:dollars?|USD)");
  static const std::string kMillionsOfPounds = millions("(?:pounds?(?:\\s+sterling)?|GBP)");
  static const std::string kPercent =
      R"((?<![\p{L}\p{N}.,]))" + n + R"(\s*(?:percent|per\s+cent)(?![\p{L}]))";
  static const std::string kLeadingPointPercent = leadingPointNumber() + R"(\s*(?:percent|per\s+cent)(?![\p{L}]))";

  std::string text(input);
  if (variant == EnglishVariant::uk) {
    if (Anchors(text).holdsSpaced({"uksc", "ukhl", "ukpc", "ewca", "ewhc", "ewfc", "ukut"})) {
      text = replaceMatches(kNeutral, text, false, neutralCitation);
    }
    if (Anchors(text).holds({"pound", "gbp"})) {
      if (Anchors(text).holds({"million"})) text = replaceMillions(kMillionsOfPounds, text, "£");
      text = SpokenDigits::replaceCurrency(kPounds, text, false, "£");
    }
  } else {
    if (Anchors(text).holdsSpaced({"usc", "cfr"})) text = replaceMatches(kCodeSection, text, false, codeSectionCitation);
    if (Anchors(text).holds({"rule"})) {
      text = replaceMatches(kSpokenRule, text, true, spokenRuleCitation);
      text = replaceMatches(kCompactRule, text, true, compactRuleCitation);
    }
    if (Anchors(text).holds({"dollar", "usd"})) {
      if (Anchors(text).holds({"million"})) text = replaceMillions(kMillionsOfDollars, text, "$");
      text = SpokenDigits::replaceCurrency(kDollars, text, false, "$");
    }
  }
  const Anchors anchors(text);
  if (!anchors.holds({"cent"})) return text;
  auto percent = [](std::string_view number) -> std::optional<std::string> {
    const auto value = readQuantity(number);
    if (!value) return std::nullopt;
    return value->count + value->digits + "%";
  };
  if (anchors.holds({"point"})) {
    text = replaceMatches(kLeadingPointPercent, text, false,
                          [&](const std::vector<std::string>& g) { return percent("zero " + g[1]); });
  }
  return replaceMatches(kPercent, text, false, [&](const std::vector<std::string>& g) { return percent(g[1]); });
}

// --- Entry point ------------------------------------------------------------

std::string applyEnglishRules(std::string_view input, const std::set<std::string>& rules, EnglishVariant variant) {
  const bool medical = rules.count("medical") > 0;
  const bool legal = rules.count("legal") > 0;
  if (!medical && !legal) return std::string(input);
  std::string text = applyEnglishDates(input, variant);
  if (medical) text = applyEnglishMedicalRules(text, variant);
  if (legal) text = applyEnglishLegalRules(text, variant);
  return text;
}

}  // namespace talvenor
