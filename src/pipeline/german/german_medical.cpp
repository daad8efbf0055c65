// German medical writing rules: doses, dosage schedules, blood pressure,
// clinical scores and two fixed abbreviations.
#include "pipeline/german/german_rules.h"
#include "pipeline/german/german_rules_internal.h"
#include "pipeline/replace_matches.h"
#include "text/regex.h"
#include "text/text.h"

namespace talvenor::SpokenDigits {

namespace {

using Groups = std::vector<std::string>;
using text::Regex;
using text::RegexOption;
constexpr auto kIgnoreCase = RegexOption::caseInsensitive;

// A literal with each space matching any run of white space.
std::string spacedLiteral(std::string_view literal) {
  return text::replacingAll(text::escapedPattern(literal), " ", R"(\s+)");
}

std::string unitAlternatives() {
  std::string out;
  for (const auto& [spoken, written] : medicalUnits()) {
    if (!out.empty()) out += '|';
    out += spacedLiteral(spoken);
  }
  return out;
}

// Units (spoken or written), dose forms and pack words that may follow a
// number. Digits before one of them are a dose or a count, never a dosage
// schedule: "Tabletten 100 mg" must not become "Tabletten 1-0-0 mg", nor
// "400 mg 100 Tabletten" "400 mg 1-0-0 Tabletten".
std::string followingUnitGuard() {
  std::string alternatives;
  for (const std::string_view written : {"mg/kg", "µg", "μg", "mcg", "mg", "kg", "g", "ml", "l", "I.E.", "IE", "mmol",
                                         "mmHg", "Stk.", "Tbl.", "Kps.", "Kaps.", "Amp.", "Supp.", "Pckg.", "Pkg."}) {
    alternatives += text::escapedPattern(written);
    alternatives += '|';
  }
  // Dose forms and packs, also as the end of a compound ("Filmtabletten",
  // "Trinkampullen", "Augentropfen").
  alternatives +=
      R"((?-i:\p{L}*)(?:tabletten?|kapseln?|dragees?|ampullen?|beutel|hübe|hub|tropfen|stück|zäpfchen|suppositorien|)"
      R"(pflaster|sachets?|spritzen?|flaschen?|fläschchen|packungen?|sprühstöße|sprühstoß|tuben?|dosen|pens?)|)";
  alternatives += unitAlternatives();
  return R"((?!\s*(?:)" + alternatives + R"()(?-i:(?![\p{L}\x{345}]))))";
}

constexpr std::string_view kElement = R"((\d|null|eins|ein|zwei|drei|vier|halb|½))";
constexpr std::string_view kSeparator = R"(\s*(?:-|–|minus|Strich)\s*)";

std::string dosageWithSeparators() {
  std::string p = R"((?-i:(?<![\p{L}\p{N}\x{345},])))";
  p += kElement;
  p += kSeparator;
  p += kElement;
  p += kSeparator;
  p += kElement;
  p += "(?:";
  p += kSeparator;
  p += kElement;
  p += R"()?(?-i:(?![\p{L}\p{N}\x{345}])))";
  return p;
}

std::string spokenDosage() {
  std::string p = R"((?-i:(?<![\p{L}\p{N}\x{345}])))";
  p += kElement;
  p += R"(\s+)";
  p += kElement;
  p += R"(\s+)";
  p += kElement;
  p += R"((?:\s+)";
  p += kElement;
  p += R"()?(?-i:(?![\p{L}\p{N}\x{345}])))";
  return p;
}

std::vector<std::string> elementGroups(const Groups& g) {
  return std::vector<std::string>(g.begin() + 1, g.begin() + 5);
}

// The written form of a spoken unit, or nothing.
std::optional<std::string> writtenUnit(std::string_view spokenUnit) {
  static const Regex spaces(R"(\s+)");
  const std::string spoken = text::lowercased(spaces.replaceAllLiteral(spokenUnit, " "));
  for (const auto& [form, written] : medicalUnits()) {
    if (text::lowercased(form) == spoken) return written;
  }
  return std::nullopt;
}

// A dose match (group 1 the number, group 2 the unit) read in its text.
std::optional<std::string> unitReplacement(std::string_view source, const text::Match& m,
                                           const std::vector<std::string>& drugNames) {
  const auto unit = writtenUnit(m[2]);
  if (!unit) return std::nullopt;
  const auto quantity = quantityInText(source, m.start(), m.end(), m[1], CommaLead::dose, drugNames);
  if (!quantity) return std::nullopt;
  return quantity->kept + quantity->number + " " + *unit;
}

std::optional<std::string> spokenDosageReplacement(const Groups& g) {
  bool hasNull = false;
  std::vector<std::string> kept;
  for (std::size_t i = 1; i <= 4; ++i) {
    const std::string_view element = g[i];
    if (element.empty()) continue;
    std::size_t pos = 0;
    if (!text::isLetter(text::nextCodePoint(element, pos))) return std::nullopt;
    if (text::lowercased(element) == "null") hasNull = true;
    kept.emplace_back(element);
  }
  if (!hasNull) return std::nullopt;
  return dosageSchedule(kept);
}

// Three ASCII digits 0 to 3 in a row: what a schedule after a dose unit needs.
bool hasThreeLowDigits(std::string_view s) {
  int run = 0;
  for (const char c : s) {
    run = (c >= '0' && c <= '3') ? run + 1 : 0;
    if (run == 3) return true;
  }
  return false;
}

// Two upper-case letters in a row: what an abbreviation before a score needs.
bool hasCapitalPair(std::string_view s) {
  bool previous = false;
  for (std::size_t pos = 0; pos < s.size();) {
    const bool upper = text::isUppercaseLetter(text::nextCodePoint(s, pos));
    if (upper && previous) return true;
    previous = upper;
  }
  return false;
}

// What a spoken "komma" right after a value's number stands for.
struct DecimalTail {
  enum Kind { none, decimals, unclear } kind = none;
  std::string digits;
  std::size_t length = 0;  // of the text from the number's end through the decimals
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isClosingMark(char c) {
  return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')' || c == '\n' ||
         c == '\r';
}

// `rest` begins right after a value's number. No "komma" there, or none
// followed by a number: the value ends with its number (`none`). Decimals
// followed by the end of the text, a mark or a lower-case word ("mg/dl"):
// `decimals`. Followed by a capitalised word ("Komma zwei Wochen später")
// the "komma" may be the sentence's comma before a count: `unclear`, and
// the value stays as spoken rather than become a figure that was not said.
DecimalTail decimalTail(std::string_view rest) {
  static const Regex komma(R"(^\s+komma\s+)", kIgnoreCase);
  const auto k = komma.firstMatch(rest);
  if (!k) return {};
  std::vector<std::string_view> words;  // up to two, without a closing mark
  std::size_t pos = k->end();
  bool closed = false;
  while (words.size() < 2 && pos < rest.size() && !closed) {
    std::size_t end = pos;
    while (end < rest.size() && !isBlank(rest[end]) && !isClosingMark(rest[end])) ++end;
    if (end == pos) break;
    words.push_back(rest.substr(pos, end - pos));
    closed = end < rest.size() && isClosingMark(rest[end]);
    pos = end;
    if (!closed) {
      while (pos < rest.size() && (rest[pos] == ' ' || rest[pos] == '\t')) ++pos;
    }
  }
  for (std::size_t n = words.size(); n > 0; --n) {
    const std::size_t end = static_cast<std::size_t>(words[n - 1].data() - rest.data()) + words[n - 1].size();
    const auto digits = fractionDigits(rest.substr(k->end(), end - k->end()));
    if (!digits) continue;
    std::size_t after = end;
    while (after < rest.size() && (rest[after] == ' ' || rest[after] == '\t')) ++after;
    std::size_t next = after;
    const bool closes = after == rest.size() || isClosingMark(rest[after]);
    const bool lowerWordFollows = !closes && after > end && text::isLowercaseLetter(text::nextCodePoint(rest, next));
    if (closes || lowerWordFollows) return {DecimalTail::decimals, *digits, end};
    return {DecimalTail::unclear, {}, 0};
  }
  return {};
}

bool isAllCapitals(std::string_view word) { return text::uppercased(word) == word; }

// An abbreviation in capitals followed by a score word: "GCS fünfzehn".
// Every word in capitals followed by a word is a candidate (the match takes
// the abbreviation only, so the following word can be the next candidate):
// a word that is not in capitals, or a candidate that gives no score, never
// hides an abbreviation after it ("mit GCS fünfzehn", "NYHA GCS fünfzehn").
// A value with decimals ("CRP zwölf Komma vier", "Leukozyten elf Komma
// zwei") is written whole, after an abbreviation or a laboratory value's
// name, or not at all: never "CRP 12 Komma vier".
std::string replaceAbbreviationScore(std::string_view input) {
  static const Regex pattern(
      R"((?-i:(?<![\p{L}\x{345}]))((?-i:[A-ZÄÖÜ]{2,6})|(?:Leukozyten|Leukos|Erythrozyten|Thrombozyten|Thrombos|)"
      R"(Hämoglobin|Hämatokrit|Kreatinin|Harnstoff|Harnsäure|Kalium|Natrium|Kalzium|Calcium|Magnesium|Phosphat|)"
      R"(Chlorid|Glukose|Glucose|Blutzucker|Laktat|Lactat|Bilirubin|Albumin|Ferritin|Procalcitonin|Troponin|)"
      R"(Lipase|Amylase|Cholesterin|Triglyzeride|Eisen|Quick|pH|Temperatur|Körpertemperatur)(?-i:(?![\p{L}\x{345}]))))"
      R"((?=\s+([a-zäöüß]{3,}|\d+)(?-i:(?![\p{L}\p{N}\x{345}]))(?![,.]\d)))",
      kIgnoreCase);
  std::string out;
  std::size_t last = 0;
  for (const auto& m : pattern.allMatches(input)) {
    if (m.start() < last) continue;
    const bool abbreviation = isAllCapitals(m[1]);
    const std::string word = text::lowercased(m[2]);
    // "ein" and "eine" are articles here ("im CT eine Raumforderung"), not a score.
    if (word == "ein" || word == "eine") continue;
    const bool digits = isNumericOnly(word);
    std::optional<long long> value;
    if (digits) {
      value = asciiInteger(word);
    } else if (const auto v = numberWord(word)) {
      value = *v;
    }
    if (!value) continue;
    const DecimalTail tail = decimalTail(input.substr(m.end(2)));
    if (tail.kind == DecimalTail::unclear) continue;
    if (tail.kind == DecimalTail::none) {
      // Whole numbers only after an abbreviation in capitals, and only spoken ones.
      if (!abbreviation || digits || *value < 1) continue;
      out.append(input.substr(last, m.start() - last));
      out += std::string(m[1]) + " " + std::to_string(*value);
      last = m.end(2);
      continue;
    }
    out.append(input.substr(last, m.start() - last));
    out += std::string(m[1]) + " " + std::to_string(*value) + "," + tail.digits;
    last = m.end(2) + tail.length;
  }
  out.append(input.substr(last));
  return out;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& medicalUnits() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"Milligramm pro Kilogramm", "mg/kg"},
      {"Mikrogramm", "µg"},
      {"Milligramm", "mg"},
      {"Kilogramm", "kg"},
      {"Gramm", "g"},
      {"Milligram", "mg"},
      {"Mikrogram", "µg"},
      {"Milliliter", "ml"},
      {"Liter", "l"},
      {"internationale Einheiten", "I.E."},
      {"Millimol", "mmol"},
      {"Millimeter Quecksilbersäule", "mmHg"},
  };
  return table;
}

std::optional<std::string> dosageDigit(std::string_view element) {
  const std::string lower = text::lowercased(element);
  if (lower == "halb" || lower == "½") return std::string("½");
  if (lower == "ein") return std::string("1");
  const auto number = numberText(element);
  if (!number) return std::nullopt;
  const auto value = asciiInteger(*number);
  if (!value || *value < 0 || *value > 9) return std::nullopt;
  return std::to_string(*value);
}

std::optional<std::string> dosageSchedule(const std::vector<std::string>& elements) {
  std::string out;
  int kept = 0;
  for (const auto& element : elements) {
    if (element.empty()) continue;
    const auto digit = dosageDigit(element);
    if (!digit) return std::nullopt;
    if (kept++ > 0) out += '-';
    out += *digit;
  }
  if (kept < 3) return std::nullopt;
  return out;
}

std::string germanMedical(std::string_view input, const std::vector<std::string>& drugNames) {
  auto unitsPattern = [](const std::string& number) {
    return Regex(R"((?-i:(?<![\p{L}\p{N}\x{345}]))()" + number + R"()\s+()" + unitAlternatives() +
                     R"()(?-i:(?![\p{L}\x{345}])))",
                 kIgnoreCase);
  };
  static const Regex units = unitsPattern(numberBody(false));
  static const Regex unitsInParts = unitsPattern(numberBody(true));
  // A dose spoken from its decimal comma ("komma fünf Milligramm").
  static const Regex unitsFromComma = unitsPattern(leadingCommaBody());
  static const Regex separated(dosageWithSeparators(), kIgnoreCase);
  static const Regex spoken(spokenDosage(), kIgnoreCase);
  static const Regex unitDigits(
      R"((?-i:(?<![\p{L}\x{345}]))(mg|µg|g|ml|I\.E\.|Tabletten?|Tbl\.|Hub|Hübe|Tropfen)\s+([0-3])([0-3])([0-3])([0-3])?(?![\p{N}]|[,.]\p{N}))" +
          followingUnitGuard(),
      kIgnoreCase);
  // A blood pressure is two whole numbers: written decimals are captured
  // only to be refused, never cut into a reading.
  auto bloodPressureStart = [](bool inParts, bool capture) {
    const std::string open = capture ? "(" : "(?:";
    return R"((?-i:(?<![\p{L}\x{345}]))(Blutdruck|RR)\s+(?:von\s+|bei\s+)?)" + open + wholeNumberBody(inParts) +
           R"()\s*(?:zu|/|:)\s*)" + open + wholeNumberBody(inParts) + ")";
  };
  auto bloodPressurePattern = [&](bool inParts) {
    return bloodPressureStart(inParts, true) + R"((?:\s*mmHg)?(?-i:(?![\p{L}\p{N}\x{345}])))";
  };
  static const std::string bloodPressure = bloodPressurePattern(false);
  static const std::string bloodPressureInParts = bloodPressurePattern(true);
  // A "komma" right after a reading is the sentence's comma.
  auto commaAfterReading = [&](bool inParts) {
    return Regex(bloodPressureStart(inParts, true) + R"((\s+komma)(?-i:(?![\p{L}\x{345}])))", kIgnoreCase);
  };
  static const Regex readingThenComma = commaAfterReading(false);
  static const Regex readingInPartsThenComma = commaAfterReading(true);
  static const Regex zustandNach(R"((?-i:(?<![\p{L}\x{345}]))Zustand\s+nach(?-i:(?![\p{L}\x{345}])))", kIgnoreCase);
  static const Regex verdachtAuf(R"((?-i:(?<![\p{L}\x{345}]))Verdacht\s+auf(?-i:(?![\p{L}\x{345}])))", kIgnoreCase);

  auto wholeReading = [](std::string_view spoken) -> std::optional<std::string> {
    auto number = numberText(spoken);
    if (!number || number->find(',') != std::string::npos) return std::nullopt;
    return number;
  };

  RuleText text(input);
  if (text.mayContain({"blutdruck", "rr"}) && text.mayContain({"komma"})) {
    const std::string& source = text.str();
    const Regex& pattern = text.mayHoldNumberInParts() ? readingInPartsThenComma : readingThenComma;
    text.set(pattern.replace(source, [&](const text::Match& m) -> std::optional<std::string> {
      if (!wholeReading(m[2]) || !wholeReading(m[3])) return std::nullopt;
      return std::string(source.substr(m.start(), m.start(4) - m.start())) + ",";
    }));
  }
  if (text.mayContain({"gram", "liter", "einheiten", "millimol", "quecksilbers"})) {
    if (text.mayContain({"komma"})) {
      const std::string& source = text.str();
      text.set(unitsFromComma.replace(source, [&](const text::Match& m) {
        return unitReplacement(source, m, drugNames);
      }));
    }
    const std::string& source = text.str();
    text.set((text.mayHoldNumberInParts() ? unitsInParts : units).replace(source, [&](const text::Match& m) {
      return unitReplacement(source, m, drugNames);
    }));
  }
  if (text.mayContain({"-", "–", "minus", "strich"})) {
    text.set(replaceMatches(separated, text.str(), [](const Groups& g) { return dosageSchedule(elementGroups(g)); }));
  }
  // Only a schedule with a spoken "null" is converted.
  if (text.mayContain({"null"})) text.set(replaceMatches(spoken, text.str(), spokenDosageReplacement));
  if (hasThreeLowDigits(text.str())) {
    text.set(replaceMatches(unitDigits, text.str(), [](const Groups& g) -> std::optional<std::string> {
      std::string out = g[1] + " ";
      for (std::size_t i = 2; i <= 5; ++i) {
        if (g[i].empty()) continue;
        if (i > 2) out += '-';
        out += g[i];
      }
      return out;
    }));
  }
  if (text.mayContain({"blutdruck", "rr"})) {
    text.set(replaceBloodPressure(text.mayHoldNumberInParts() ? bloodPressureInParts : bloodPressure, text.str(),
                                  /*caseSensitive=*/false, wholeReading));
  }
  if (hasCapitalPair(text.str()) || text.mayContain({"komma"})) text.set(replaceAbbreviationScore(text.str()));
  if (text.mayContain({"zustand"})) text.set(zustandNach.replaceAllLiteral(text.str(), "Z. n."));
  if (text.mayContain({"verdacht"})) text.set(verdachtAuf.replaceAllLiteral(text.str(), "V. a."));
  return text.take();
}

}  // namespace talvenor::SpokenDigits
