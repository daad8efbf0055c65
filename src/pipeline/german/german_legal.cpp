// German legal writing rules: citations of sections and articles, margin and
// file numbers, amounts and percentages.
#include <set>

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

constexpr std::string_view kSubReferences =
    R"(((?:\s+(?:Absatz|Abs\.)\s+\S+|\s+(?:Satz|S\.)\s+\S+|\s+(?:Nummer|Nr\.)\s+\S+)*))";

std::string lawAlternatives() {
  std::string out;
  auto add = [&out](std::string_view alternative) {
    if (!out.empty()) out += '|';
    out += alternative;
  };
  for (const auto& [spoken, abbreviation] : lawNames()) add(text::escapedPattern(spoken));
  for (const auto& abbreviation : lawAbbreviations()) add(abbreviation);
  for (const auto& [wrong, right] : lawCorrections()) add(wrong);
  // Spelled letters: "b g b".
  for (const auto& abbreviation : lawAbbreviations()) {
    std::string spelled;
    for (const char c : text::uppercased(abbreviation)) {
      if (!spelled.empty()) spelled += R"(\s)";
      spelled += c;
    }
    add(spelled);
  }
  return out;
}

std::string lawGroup() { return R"((?:\s+()" + lawAlternatives() + R"())?)"; }

std::string bareLaws() {
  std::string out;
  for (const auto& abbreviation : lawAbbreviations()) {
    if (abbreviation == "GG" || abbreviation == "DSGVO" || abbreviation == "WEG") continue;
    if (!out.empty()) out += '|';
    out += abbreviation;
  }
  for (const auto& [wrong, right] : lawCorrections()) out += "|" + wrong;
  return out;
}

std::string withoutSpaces(std::string_view s) {
  std::string out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    const char32_t cp = text::nextCodePoint(s, pos);
    if (!text::isWhitespace(cp)) out.append(s.substr(start, pos - start));
  }
  return out;
}

// "b v r" -> "BvR", "o" -> "O"; longer registers stay as spoken.
std::string registerLetters(std::string_view spoken) {
  const std::string letters = withoutSpaces(spoken);
  if (letters.size() == 3 && text::uppercased(letters).substr(0, 2) == "BV") {
    return "Bv" + text::uppercased(letters.substr(2));
  }
  if (letters.size() == 1) return text::uppercased(letters);
  return letters;
}

// A section or article number: a spoken or written number, or digits with
// a letter as written ("1a", "20a").
std::optional<std::string> citedNumber(std::string_view spoken) {
  static const Regex withLetter(R"(\d+[a-z])", kIgnoreCase);
  if (withLetter.fullMatch(spoken)) return std::string(spoken);
  return numberText(spoken);
}

std::optional<std::string> sectionReplacement(const Groups& g) {
  const auto number = citedNumber(g[2]);
  const auto references = subReferences(g[3]);
  if (!number || !references) return std::nullopt;
  const std::string suffix = text::lowercased(text::trimmed(g[4]));
  const std::string word = text::lowercased(g[1]);
  const bool plural = (word.size() >= 2 && word.compare(word.size() - 2, 2, "en") == 0) || g[1] == "§§" ||
                      suffix == "folgende" || suffix == "ff.";
  std::string out = (plural ? "§§ " : "§ ") + *number + *references;
  if (suffix == "folgende" || suffix == "ff.") out += " ff.";
  if (suffix == "folgender" || suffix == "f.") out += " f.";
  return out + lawAbbreviation(g[5]);
}

// The word before a number that makes the number no section: a citation
// word that run 1 left as spoken ("Paragraph fünf Absatz 2a BGB"), or a
// page, margin number, note, volume or part ("Seite 3 BGB" cites a page).
bool citesNoSection(std::string_view before) {
  static const std::set<std::string, std::less<>> words = {
      "paragraph", "paragraf", "paragraphen", "paragrafen", "seite", "seiten", "bl.", "blatt", "band", "bd.",
      "buch", "rn.", "randnummer", "fn.", "fußnote", "kapitel", "kap.", "teil", "anlage", "anl.", "zeile",
      "auflage", "aufl.", "ziffer", "ziff."};
  std::size_t end = before.size();
  while (end > 0 && (before[end - 1] == ' ' || before[end - 1] == '\t' || before[end - 1] == '\n')) --end;
  std::size_t start = end;
  while (start > 0 && before[start - 1] != ' ' && before[start - 1] != '\t' && before[start - 1] != '\n') --start;
  return words.count(text::lowercased(before.substr(start, end - start))) > 0;
}

// A rule pattern in its two forms: for numbers of one word, and for
// numbers spoken in parts, which only a text that may hold one pays for.
struct NumberRule {
  Regex one;
  Regex inParts;
  const Regex& forText(RuleText& text) const { return text.mayHoldNumberInParts() ? inParts : one; }
};

template <typename Build>
NumberRule numberRule(Build build) {
  return {Regex(build(false), kIgnoreCase), Regex(build(true), kIgnoreCase)};
}

std::optional<std::string> fileNumberReplacement(const Groups& g) {
  const auto chamber = numberText(g[1]);
  const auto running = numberText(g[3]);
  const auto year = numberText(g[4]);
  if (!chamber || !running || !year || text::graphemeCount(*year) != 2) return std::nullopt;
  return "Az. " + *chamber + " " + registerLetters(g[2]) + " " + *running + "/" + *year;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& lawNames() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"Bürgerlichen Gesetzbuchs", "BGB"},
      {"Bürgerlichen Gesetzbuches", "BGB"},
      {"Bürgerliches Gesetzbuch", "BGB"},
      {"Zivilprozessordnung", "ZPO"},
      {"Strafgesetzbuchs", "StGB"},
      {"Strafgesetzbuch", "StGB"},
      {"Strafprozessordnung", "StPO"},
      {"Handelsgesetzbuchs", "HGB"},
      {"Handelsgesetzbuch", "HGB"},
      {"Grundgesetzes", "GG"},
      {"Grundgesetz", "GG"},
      {"Abgabenordnung", "AO"},
      {"Einkommensteuergesetzes", "EStG"},
      {"Einkommensteuergesetz", "EStG"},
      {"Umsatzsteuergesetzes", "UStG"},
      {"Umsatzsteuergesetz", "UStG"},
      {"Körperschaftsteuergesetz", "KStG"},
      {"Gewerbesteuergesetz", "GewStG"},
      {"Insolvenzordnung", "InsO"},
      {"Verwaltungsgerichtsordnung", "VwGO"},
  };
  return table;
}

const std::vector<std::string>& lawAbbreviations() {
  static const std::vector<std::string> table = {
      "BGB",  "ZPO",   "StGB",  "StPO", "HGB",  "GG",     "AO",   "EStG", "UStG", "KStG",
      "GewStG", "InsO", "VwGO", "VwVfG", "AktG", "GmbHG", "FamFG", "GVG", "ArbGG", "KSchG",
      "BetrVG", "UWG", "BDSG", "DSGVO", "RVG",  "GKG",    "WEG",  "SGB",  "ErbStG", "GrEStG"};
  return table;
}

const std::vector<std::pair<std::string, std::string>>& lawCorrections() {
  static const std::vector<std::pair<std::string, std::string>> table = {{"StBG", "StGB"}};
  return table;
}

std::optional<std::string> subReferences(std::string_view input) {
  const auto pieces = text::words(input);
  if (pieces.size() < 2) return std::string();
  std::string out;
  for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
    const std::string keyword = text::lowercased(pieces[i]);
    std::string_view written;
    if (keyword == "absatz" || keyword == "abs.") {
      written = "Abs.";
    } else if (keyword == "satz" || keyword == "s.") {
      written = "S.";
    } else if (keyword == "nummer" || keyword == "nr.") {
      written = "Nr.";
    } else {
      return std::nullopt;
    }
    const auto value = numberText(pieces[i + 1]);
    if (!value) return std::nullopt;
    out += " ";
    out += written;
    out += " ";
    out += *value;
  }
  return out;
}

std::string lawAbbreviation(std::string_view law) {
  if (law.empty()) return {};
  for (const auto& [spoken, abbreviation] : lawNames()) {
    if (law == spoken) return " " + abbreviation;
  }
  const std::string compact = text::uppercased(withoutSpaces(law));
  for (const auto& abbreviation : lawAbbreviations()) {
    if (compact == text::uppercased(abbreviation)) return " " + abbreviation;
  }
  for (const auto& [wrong, right] : lawCorrections()) {
    if (compact == text::uppercased(wrong)) return " " + right;
  }
  std::string out = " ";  // not `" " + std::string(law)`: GCC 12 warns falsely (-Wrestrict)
  out += law;
  return out;
}

std::string groupThousands(std::string_view digits) {
  if (digits.find(',') != std::string_view::npos || text::graphemeCount(digits) <= 3) return std::string(digits);
  const auto value = asciiInteger(digits);
  if (!value) return std::string(digits);
  std::string plain = std::to_string(*value < 0 ? -*value : *value);
  std::string out;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (i > 0 && (plain.size() - i) % 3 == 0) out += '.';
    out += plain[i];
  }
  return *value < 0 ? "-" + out : out;
}

std::string germanLegal(std::string_view input) {
  auto citedNumberGroup = [](bool inParts) {
    return R"((\d+[a-z](?-i:(?![\p{L}\x{345}]))|)" + numberBody(inParts) + ")";
  };
  static const NumberRule sections = numberRule([&](bool inParts) {
    return R"((?-i:(?<![\p{L}\x{345}]))(Paragra(?:f|ph)(?:en)?|§§?)\s*)" + citedNumberGroup(inParts) +
           std::string(kSubReferences) + R"((\s+(?:folgende|folgender|ff\.|f\.))?)" + lawGroup() +
           R"((?-i:(?![\p{L}\x{345}])))";
  });
  // A law that is the first part of a compound ("die 3 ZPO-Verfahren")
  // cites nothing.
  static const Regex bareSection(
      R"((?-i:(?<![\p{L}\p{N}\x{345}§./,-]))(?<!§ )(?<!Art\. )(?<!Artikel )(?<!Abs\. )(?<!Absatz )(?<!Nr\. )(?<!S\. )(?<!Satz )(\d+[a-z]?)\s+()" +
          bareLaws() + R"()(?-i:(?![\p{L}\x{345}-])))",
      kIgnoreCase);
  static const NumberRule articles = numberRule([&](bool inParts) {
    return R"((?-i:(?<![\p{L}\x{345}]))(?:Artikel|Art\.)\s+)" + citedNumberGroup(inParts) +
           std::string(kSubReferences) + lawGroup() + R"((?-i:(?![\p{L}\x{345}])))";
  });
  static const NumberRule marginNumbers = numberRule([](bool inParts) {
    return R"((?-i:(?<![\p{L}\x{345}]))Rand\s?[Nn]ummer\s+)" + numberGroup(inParts) + R"((?-i:(?![\p{L}\x{345}])))";
  });
  static const NumberRule spokenFileNumbers = numberRule([](bool inParts) {
    const std::string& number = numberGroup(inParts);
    return R"((?-i:(?<![\p{L}\x{345}]))Aktenzeichen\s+)" + number +
           R"(\s+((?:[A-Za-z]\s+){0,3}[A-Za-z]|[A-Z][A-Za-z]{0,3})\s+)" + number +
           R"(\s*(?:/|Strich|Schrägstrich)?\s*)" + number + R"((?-i:(?![\p{L}\p{N}\x{345}])))";
  });
  static const NumberRule amounts = numberRule([](bool inParts) {
    return R"((?-i:(?<![\p{L}\p{N}\x{345}])))" + numberGroup(inParts) +
           R"(\s+(Euro|EUR|€|Cent)(?-i:(?![\p{L}\x{345}-])))";
  });
  // A year after a "/" or "Strich" further on means the running number
  // ends here: it is never cut into a number and a year.
  static const Regex writtenFileNumbers(
      R"((?-i:(?<![\p{L}\x{345}]))Aktenzeichen\s+(\d+)\s+([A-Za-z]{1,4})\s+(\d{3,6})(?-i:(?![\p{L}\p{N}\x{345}/])))"
      R"((?!\s*(?:/|Strich|Schrägstrich)))",
      kIgnoreCase);
  auto percentPattern = [](const std::string& number) {
    return R"((?-i:(?<![\p{L}\p{N}\x{345}]))()" + number + R"()\s*(?:Prozent|%)(?-i:(?![\p{L}\x{345}])))";
  };
  static const NumberRule percentages =
      numberRule([&](bool inParts) { return percentPattern(numberBody(inParts)); });
  // A percentage spoken from its decimal comma ("komma fünf Prozent").
  static const Regex percentFromComma(percentPattern(leadingCommaBody()), kIgnoreCase);

  static const std::vector<std::string> foldedBareLaws = [] {
    std::vector<std::string> out;
    for (const auto& law : lawAbbreviations()) out.push_back(text::caseFolded(law));
    for (const auto& [wrong, right] : lawCorrections()) out.push_back(text::caseFolded(wrong));
    return out;
  }();

  RuleText text(input);
  if (text.mayContain({"paragra", "§"})) {
    const std::string& source = text.str();
    text.set(sections.forText(text).replace(source, [&source](const text::Match& m) -> std::optional<std::string> {
      // "Paragraphen fünf und zwanzig": two sections, or one, cannot be told.
      const std::string word = text::lowercased(m[1]);
      const bool several = word.size() >= 2 && word.compare(word.size() - 2, 2, "en") == 0;
      if (hasSpacedUnd(m[2]) && (several || m[1] == "§§" || undJoinsTwoNumbers(source, m.start(), m.end()))) {
        return std::nullopt;
      }
      return sectionReplacement(m.groups());
    }));
  }
  if (text.mayContain(foldedBareLaws)) {
    const std::string& source = text.str();
    text.set(bareSection.replace(source, [&source](const text::Match& m) -> std::optional<std::string> {
      if (citesNoSection(std::string_view(source).substr(0, m.start()))) return std::nullopt;
      return "§ " + std::string(m[1]) + " " + std::string(text::trimmed(lawAbbreviation(text::trimmed(m[2]))));
    }));
  }
  if (text.mayContain({"art"})) {
    text.set(replaceMatches(articles.forText(text), text.str(), [](const Groups& g) -> std::optional<std::string> {
      // "Artikel eins und zwanzig" names one article or two (the word is
      // the same in both): it stays as spoken.
      if (hasSpacedUnd(g[1])) return std::nullopt;
      const auto value = citedNumber(g[1]);
      const auto references = subReferences(g[2]);
      if (!value || !references) return std::nullopt;
      return "Art. " + *value + *references + lawAbbreviation(g[3]);
    }));
  }
  if (text.mayContain({"rand"})) {
    text.set(replaceMatches(marginNumbers.forText(text), text.str(), [](const Groups& g) -> std::optional<std::string> {
      const auto value = numberText(g[1]);
      if (!value) return std::nullopt;
      return "Rn. " + *value;
    }));
  }
  if (text.mayContain({"aktenzeichen"})) text.set(replaceMatches(spokenFileNumbers.forText(text), text.str(), fileNumberReplacement));
  if (text.mayContain({"eur", "€", "cent"})) {
    const std::string& source = text.str();
    text.set(amounts.forText(text).replace(source, [&source](const text::Match& m) -> std::optional<std::string> {
      const auto value = quantityInText(source, m.start(), m.end(), m[1], CommaLead::never);
      if (!value) return std::nullopt;
      return value->kept + groupThousands(value->number) + " " + std::string(m[2]);
    }));
  }
  if (text.mayContain({"aktenzeichen"})) {
    text.set(replaceMatches(writtenFileNumbers, text.str(), [](const Groups& g) -> std::optional<std::string> {
      // The last two digits are the year; digits need not be ASCII bytes.
      const std::string_view running = g[3];
      const auto digits = text::graphemes(running);
      const std::size_t yearStart = static_cast<std::size_t>(digits[digits.size() - 2].data() - running.data());
      return "Az. " + g[1] + " " + registerLetters(g[2]) + " " + std::string(running.substr(0, yearStart)) + "/" +
             std::string(running.substr(yearStart));
    }));
  }
  if (text.mayContain({"prozent", "%"})) {
    auto percent = [](std::string_view source, const text::Match& m) -> std::optional<std::string> {
      const auto value = quantityInText(source, m.start(), m.end(), m[1], CommaLead::percentage);
      if (!value) return std::nullopt;
      return value->kept + value->number + " %";
    };
    if (text.mayContain({"komma"})) {
      const std::string& source = text.str();
      text.set(percentFromComma.replace(source, [&](const text::Match& m) { return percent(source, m); }));
    }
    const std::string& source = text.str();
    text.set(percentages.forText(text).replace(source, [&](const text::Match& m) { return percent(source, m); }));
  }
  return text.take();
}

}  // namespace talvenor::SpokenDigits
