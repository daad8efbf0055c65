// German number words, day ordinals and the date pass.
#include <charconv>

#include "pipeline/german/german_rules.h"
#include "pipeline/german/german_rules_internal.h"
#include "pipeline/replace_matches.h"
#include "text/regex.h"
#include "text/text.h"

namespace talvenor::SpokenDigits {

namespace {

struct WordValue {
  std::string_view word;
  int value;
};

constexpr WordValue kUnits[] = {{"null", 0}, {"eins", 1}, {"eine", 1},  {"ein", 1},
                                {"zwei", 2}, {"drei", 3}, {"vier", 4},  {"fünf", 5},
                                {"sechs", 6}, {"sieben", 7}, {"acht", 8}, {"neun", 9}};

constexpr WordValue kTeens[] = {{"zehn", 10},     {"elf", 11},      {"zwölf", 12},    {"dreizehn", 13},
                                {"vierzehn", 14}, {"fünfzehn", 15}, {"sechzehn", 16}, {"siebzehn", 17},
                                {"achtzehn", 18}, {"neunzehn", 19}};

// Both spellings of thirty; the order decides which "und…" ending is tried first.
constexpr WordValue kTens[] = {{"zwanzig", 20}, {"dreißig", 30}, {"dreissig", 30},
                               {"vierzig", 40}, {"fünfzig", 50}, {"sechzig", 60},
                               {"siebzig", 70}, {"achtzig", 80}, {"neunzig", 90}};

constexpr WordValue kDayExceptions[] = {{"ersten", 1}, {"erster", 1}, {"erste", 1},   {"dritten", 3},
                                        {"dritter", 3}, {"dritte", 3}, {"siebten", 7}, {"siebter", 7},
                                        {"siebte", 7},  {"achten", 8}, {"achter", 8},  {"achte", 8}};

constexpr std::string_view kOrdinalEndings[] = {"sten", "ster", "ste", "ten", "ter", "te"};

template <std::size_t N>
std::optional<int> lookup(const WordValue (&table)[N], std::string_view word) {
  for (const auto& row : table) {
    if (row.word == word) return row.value;
  }
  return std::nullopt;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "hunderttausend": the parts before and after the first `separator`.
std::optional<std::pair<std::string_view, std::string_view>> splitAt(std::string_view word,
                                                                     std::string_view separator) {
  const auto at = word.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  return std::make_pair(word.substr(0, at), word.substr(at + separator.size()));
}

std::string_view withoutLeadingUnd(std::string_view rest) {
  return startsWith(rest, "und") ? rest.substr(3) : rest;
}

const text::Regex& kommaPattern() {
  static const text::Regex re(R"(\s+komma\s+)", text::RegexOption::caseInsensitive);
  return re;
}

std::string monthAlternatives() {
  std::string out = "(";
  for (const auto& m : monthNames()) {
    if (out.size() > 1) out += '|';
    out += m;
  }
  return out + ")";
}

constexpr std::string_view kTensAlternatives =
    "(?:zwanzig|dreißig|dreissig|vierzig|fünfzig|sechzig|siebzig|achtzig|neunzig)";

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool isTensWord(std::string_view word) { return lookup(kTens, word).has_value(); }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Words before a decimal comma that make "Komma" the punctuation mark's name.
bool isDeterminer(std::string_view lowerWord) {
  static constexpr std::string_view kWords[] = {"das",    "dem",    "des",    "kein",   "keinem", "keines",
                                                "jedes",  "jedem",  "dieses", "diesem", "ohne",   "mit"};
  for (const auto w : kWords) {
    if (w == lowerWord) return true;
  }
  return false;
}

}  // namespace

// A word made only of the pieces German number words are built from.
constexpr std::string_view kNumberPieces =
    "(?:null|eins|eine|ein|zwei|drei|vier|fünf|sechs|sech|sieben|sieb|acht|neun|zehn|elf|zwölf|zwanzig|zig|ßig|"
    "ssig|hundert|tausend|und)+";

const std::string& numberBody(bool inParts) {
  static const std::string kDecimals = "(?:\\s+[Kk]omma\\s+(?:\\d+|[a-zäöüß]+(?:\\s+[a-zäöüß]+)?))?";
  static const std::string one = "\\d+(?:,\\d+)?|[a-zäöüß]+" + kDecimals;
  static const std::string parts = [] {
    const std::string part = std::string(kNumberPieces) + "(?![a-zäöüß])";
    // Further parts only after a word that ends in "hundert" or "tausend",
    // before one that begins with it, or at "und" between a unit and a tens word.
    const std::string joint = "(?:(?<=hundert|tausend)\\s+(?:und\\s+)?" + part + "|\\s+(?=hundert|tausend)" + part +
                              "|(?<=ein|eins|eine|zwei|drei|vier|fünf|sechs|sieben|acht|neun)\\s+und\\s+" +
                              std::string(kTensAlternatives) + "(?![a-zäöüß]))";
    return "\\d+(?:,\\d+)?|(?:[a-zäöüß]++(?:" + joint + ")+|[a-zäöüß]+)" + kDecimals;
  }();
  return inParts ? parts : one;
}

const std::string& numberGroup(bool inParts) {
  static const std::string one = "(" + numberBody(false) + ")";
  static const std::string parts = "(" + numberBody(true) + ")";
  return inParts ? parts : one;
}

const std::string& leadingCommaBody() {
  static const std::string body = "[Kk]omma\\s+(?:\\d+|[a-zäöüß]+(?:\\s+[a-zäöüß]+)?)";
  return body;
}

std::optional<std::string> joinedNumberWords(std::string_view lowerParts) {
  const auto parts = text::words(lowerParts);
  if (parts.empty() || parts.front() == "und" || parts.back() == "und") return std::nullopt;
  auto afterScale = [](std::string_view part) { return endsWith(part, "hundert") || endsWith(part, "tausend"); };
  std::string joined(parts[0]);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string_view before = parts[i - 1];
    const std::string_view part = parts[i];
    bool joins = false;
    if (part == "und") {
      joins = afterScale(before) || isTensWord(parts[i + 1]);
    } else if (before == "und") {
      joins = afterScale(parts[i - 2]) || isTensWord(part);
    } else {
      joins = afterScale(before) || startsWith(part, "hundert") || startsWith(part, "tausend");
    }
    if (!joins) return std::nullopt;
    joined += part;
  }
  return joined;
}

bool commaStartsNumberAfter(std::string_view before) {
  std::size_t end = before.size();
  while (end > 0 && isBlank(before[end - 1])) --end;
  std::size_t start = end;
  while (start > 0) {
    const std::size_t previous = text::previousCodePointStart(before, start);
    std::size_t pos = previous;
    const char32_t cp = text::nextCodePoint(before, pos);
    if (!text::isLetter(cp) && !text::isNumber(cp)) break;
    start = previous;
  }
  if (start == end) return true;
  static const text::Regex numberLike(
      "(?:null|ein|zwei|zwo|drei|vier|fünf|sechs|sieb|acht|neun|zehn|elf|zwölf|zwanzig|hundert|tausend|\\p{N}).*");
  const std::string word = text::lowercased(before.substr(start, end - start));
  return !numberLike.fullMatch(word) && !isDeterminer(word);
}

std::optional<Quantity> readQuantity(std::string_view spoken) {
  spoken = text::trimmed(spoken);
  if (auto number = numberText(spoken)) return Quantity{{}, std::move(*number)};
  static const text::Regex comma(R"(^(?:(\S+)(\s+))?komma\s+(.+)$)", text::RegexOption::caseInsensitive);
  if (const auto m = comma.firstMatch(spoken)) {
    const auto decimals = fractionDigits((*m)[3]);
    if (!decimals) return std::nullopt;
    if (!m->matched(1)) return Quantity{{}, "0," + *decimals};
    // A number before the comma that cannot be read ("zwölfe") is no leading zero.
    if (!commaStartsNumberAfter((*m)[1])) return std::nullopt;
    return Quantity{std::string((*m)[1]) + std::string((*m)[2]), "0," + *decimals};
  }
  // Words before the number that are no number at all ("Einnahme hundert")
  // stay as spoken; a number word there makes the whole unreadable.
  static const text::Regex pieces(kNumberPieces, text::RegexOption::caseInsensitive);
  for (const auto word : text::words(spoken)) {
    if (pieces.fullMatch(word) && text::lowercased(word) != "und") {
      const std::size_t start = static_cast<std::size_t>(word.data() - spoken.data());
      if (start == 0) return std::nullopt;
      auto number = numberText(spoken.substr(start));
      if (!number) return std::nullopt;
      return Quantity{std::string(spoken.substr(0, start)), std::move(*number)};
    }
  }
  return std::nullopt;
}

std::optional<std::string> quantityText(std::string_view spoken) {
  auto quantity = readQuantity(spoken);
  if (!quantity) return std::nullopt;
  return quantity->kept + quantity->number;
}

bool isNumericOnly(std::string_view s) {
  if (s.empty()) return false;
  for (const auto g : text::graphemes(s)) {
    if (!text::isNumberCharacter(g)) return false;
  }
  return true;
}

std::optional<long long> asciiInteger(std::string_view s) {
  long long value = 0;
  if (s.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

void RuleText::set(std::string next) {
  if (next == text_) return;
  text_ = std::move(next);
  folded_.reset();
  numberInParts_.reset();
}

const std::string& RuleText::folded() {
  if (!folded_) folded_ = text::caseFolded(text_);
  return *folded_;
}

bool RuleText::mayContain(std::initializer_list<std::string_view> foldedWords) {
  const std::string& f = folded();
  for (const auto word : foldedWords) {
    if (f.find(word) != std::string::npos) return true;
  }
  return false;
}

namespace {

// Whether a (case-folded) number piece ends right before `end`, or begins at `start`.
bool pieceEndsAt(std::string_view s, std::size_t end) {
  static constexpr std::string_view kEndings[] = {"ein",  "eins", "eine", "zwei", "drei", "vier", "fünf",
                                                  "sechs", "sieben", "acht", "neun", "zehn", "elf",  "zwölf",
                                                  "zig",  "ssig", "hundert", "tausend"};
  for (const auto e : kEndings) {
    if (end >= e.size() && s.substr(end - e.size(), e.size()) == e) return true;
  }
  return false;
}

bool pieceStartsAt(std::string_view s, std::size_t start) {
  static constexpr std::string_view kStarts[] = {"ein",  "zwei", "drei", "vier", "fünf", "sech", "sieb",
                                                 "acht", "neun", "zehn", "elf",  "zwölf", "zwanzig", "hundert",
                                                 "tausend", "und"};
  for (const auto p : kStarts) {
    if (s.substr(start, p.size()) == p) return true;
  }
  return false;
}

bool holdsNumberInParts(std::string_view f) {
  // A blank between "hundert" or "tausend" and a number piece on either
  // side ("fünf hundert", "zweihundert fünfzig"), or "und" before a tens
  // word. Case-folded: "ß" reads "ss".
  for (const std::string_view scale : {std::string_view("hundert"), std::string_view("tausend")}) {
    for (std::size_t at = f.find(scale); at != std::string::npos; at = f.find(scale, at + 1)) {
      std::size_t before = at;
      while (before > 0 && isBlank(f[before - 1])) --before;
      if (before < at && pieceEndsAt(f, before)) return true;
      std::size_t after = at + scale.size();
      const std::size_t wordEnd = after;
      while (after < f.size() && isBlank(f[after])) ++after;
      if (after > wordEnd && pieceStartsAt(f, after)) return true;
    }
  }
  for (const auto tens : {"und zwanzig", "und dreissig", "und vierzig", "und fünfzig", "und sechzig", "und siebzig",
                          "und achtzig", "und neunzig"}) {
    if (f.find(tens) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool RuleText::mayHoldNumberInParts() {
  if (!numberInParts_) numberInParts_ = holdsNumberInParts(folded());
  return *numberInParts_;
}

bool RuleText::mayContain(const std::vector<std::string>& foldedWords) {
  const std::string& f = folded();
  for (const auto& word : foldedWords) {
    if (f.find(word) != std::string::npos) return true;
  }
  return false;
}

std::optional<int> unitValue(std::string_view word) { return lookup(kUnits, word); }

std::optional<int> belowHundred(std::string_view word) {
  if (auto v = lookup(kTeens, word)) return v;
  if (auto v = lookup(kTens, word)) return v;
  for (const auto& tens : kTens) {
    // "<unit>und<tens>", compared in place: this runs for every word of a text.
    const std::size_t ending = 3 + tens.word.size();
    if (word.size() > ending && word.substr(word.size() - tens.word.size()) == tens.word &&
        word.substr(word.size() - ending, 3) == "und") {
      const auto unit = unitValue(word.substr(0, word.size() - ending));
      if (unit && *unit > 0) return *unit + tens.value;
    }
  }
  return unitValue(word);
}

std::optional<int> hundreds(std::string_view word) {
  const auto parts = splitAt(word, "hundert");
  if (!parts) return belowHundred(word);
  const auto [before, after] = *parts;
  const std::optional<int> multiplier = before.empty() ? std::optional<int>(1) : unitValue(before);
  if (!multiplier) return std::nullopt;
  int rest = 0;
  if (!after.empty()) {
    const auto value = belowHundred(withoutLeadingUnd(after));
    if (!value) return std::nullopt;
    rest = *value;
  }
  if (*multiplier < 1) return std::nullopt;
  return *multiplier * 100 + rest;
}

std::optional<int> numberWord(std::string_view word) {
  if (word.empty()) return std::nullopt;
  if (word == "null") return 0;
  const auto parts = splitAt(word, "tausend");
  if (!parts) return hundreds(word);
  const auto [before, after] = *parts;
  const std::optional<int> multiplier = before.empty() ? std::optional<int>(1) : hundreds(before);
  const std::optional<int> rest = after.empty() ? std::optional<int>(0) : hundreds(withoutLeadingUnd(after));
  if (!multiplier || !rest || *multiplier <= 0) return std::nullopt;
  return *multiplier * 1000 + *rest;
}

std::optional<std::string> fractionDigits(std::string_view text) {
  if (isNumericOnly(text)) return std::string(text);
  const std::string lower = text::lowercased(text);
  std::vector<std::string_view> pieces;
  std::string_view rest = lower;
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    const auto piece = rest.substr(0, space);
    if (!piece.empty()) pieces.push_back(piece);
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  if (pieces.size() < 2) {
    const auto value = numberWord(lower);
    if (!value) return std::nullopt;
    return std::to_string(*value);
  }
  std::string digits;
  for (const auto piece : pieces) {
    const auto value = numberWord(piece);
    if (!value || *value >= 10) return std::nullopt;
    digits += static_cast<char>('0' + *value);
  }
  return digits;
}

std::optional<std::string> numberText(std::string_view input) {
  const std::string_view text = text::trimmed(input);
  if (const auto komma = kommaPattern().firstMatch(text)) {
    const auto integer = numberText(text.substr(0, komma->start()));
    const auto decimals = fractionDigits(text.substr(komma->end()));
    if (!integer || !decimals) return std::nullopt;
    return *integer + "," + *decimals;
  }
  if (text.empty()) return std::nullopt;
  if (isNumericOnly(text)) return std::string(text);
  static const text::Regex decimal(R"(\d+,\d+)");
  if (decimal.fullMatch(text)) return std::string(text);
  std::string lower = text::lowercased(text);
  if (text::words(lower).size() > 1) {
    auto joined = joinedNumberWords(lower);
    if (!joined) return std::nullopt;
    lower = std::move(*joined);
  }
  const auto value = numberWord(lower);
  if (!value) return std::nullopt;
  return std::to_string(*value);
}

std::optional<int> dayOrdinal(std::string_view spoken) {
  const std::string word = text::lowercased(spoken);
  if (auto v = lookup(kDayExceptions, word)) return v;
  for (const auto ending : kOrdinalEndings) {
    if (word.size() < ending.size() || word.compare(word.size() - ending.size(), ending.size(), ending) != 0) {
      continue;
    }
    const auto value = numberWord(std::string_view(word).substr(0, word.size() - ending.size()));
    if (value && *value >= 1 && *value <= 31) return value;
  }
  return std::nullopt;
}

const std::vector<std::string>& monthNames() {
  static const std::vector<std::string> names = {"Januar", "Februar", "März",     "April",   "Mai",
                                                 "Juni",   "Juli",    "August",   "September",
                                                 "Oktober", "November", "Dezember", "Jänner"};
  return names;
}

const std::vector<std::pair<std::string, std::string>>& digitWords() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"null", "0"},  {"eins", "1"},  {"zwei", "2"}, {"zwo", "2"},    {"drei", "3"},  {"vier", "4"},
      {"fünf", "5"},  {"sechs", "6"}, {"sieben", "7"}, {"acht", "8"}, {"neun", "9"},  {"zero", "0"},
      {"oh", "0"},    {"o", "0"},     {"one", "1"},  {"two", "2"},    {"three", "3"}, {"four", "4"},
      {"five", "5"},  {"six", "6"},   {"seven", "7"}, {"eight", "8"}, {"nine", "9"}};
  return table;
}

const std::vector<std::pair<std::string, int>>& multipliers() {
  static const std::vector<std::pair<std::string, int>> table = {{"double", 2}, {"triple", 3}};
  return table;
}

std::string germanDates(std::string_view input) {
  using text::Match;
  using Groups = std::vector<std::string>;
  using text::Regex;
  using text::RegexOption;
  static const Regex ranges(R"((?-i:(?<![\p{L}\x{345}]))([a-zäöüß]+)\s+bis\s+(?:zum\s+)?([a-zäöüß]+)\s+)" +
                                monthAlternatives() + R"((?-i:(?![\p{L}\x{345}])))",
                            RegexOption::caseInsensitive);
  static const Regex bisZum(R"(bis zum)", RegexOption::caseInsensitive);
  static const Regex dayMonth(R"((?-i:(?<![\p{L}\x{345}]))([a-zäöüß]+)\s+)" + monthAlternatives() + R"((?-i:(?![\p{L}\x{345}])))",
                              RegexOption::caseInsensitive);
  static const Regex afterPreposition(
      R"((?<![\p{L}])([Aa]m|[Vv]om|[Zz]um|[Bb]is zum|[Ss]eit dem|[Aa]b dem)\s+([a-zäöüßA-ZÄÖÜ][a-zäöüß]+)(?=\s*(?:[,.;:!?]|$)|\s+\p{Ll}))");

  static const std::vector<std::string> foldedMonths = [] {
    std::vector<std::string> out;
    for (const auto& m : monthNames()) out.push_back(text::caseFolded(m));
    return out;
  }();

  RuleText text(input);
  if (text.mayContain(foldedMonths)) {
    text.set(replaceMatches(ranges, text.str(), [](const Groups& g) -> std::optional<std::string> {
      const auto first = dayOrdinal(g[1]);
      const auto second = dayOrdinal(g[2]);
      if (!first || !second) return std::nullopt;
      const std::string_view joiner = bisZum.search(g[0]) ? "bis zum" : "bis";
      return std::to_string(*first) + ". " + std::string(joiner) + " " + std::to_string(*second) + ". " +
             std::string(g[3]);
    }));
    text.set(replaceMatches(dayMonth, text.str(), [](const Groups& g) -> std::optional<std::string> {
      const auto day = dayOrdinal(g[1]);
      if (!day) return std::nullopt;
      return std::to_string(*day) + ". " + std::string(g[2]);
    }));
  }
  const std::string& source = text.str();
  return afterPreposition.replace(source, [&source](const Match& m) -> std::optional<std::string> {
    const auto day = dayOrdinal(m[2]);
    if (!day) return std::nullopt;
    // A day that ends the sentence shares its point with the full stop.
    const bool fullStopFollows = m.end() < source.size() && source[m.end()] == '.';
    return std::string(m[1]) + " " + std::to_string(*day) + (fullStopFollows ? "" : ".");
  });
}

std::string applyGermanRules(std::string_view text, const std::set<std::string>& rules) {
  const bool medical = rules.count("medical") > 0;
  const bool legal = rules.count("legal") > 0;
  if (!medical && !legal) return std::string(text);
  std::string out = germanDates(text);
  if (medical) out = germanMedical(out);
  if (legal) out = germanLegal(out);
  return out;
}

}  // namespace talvenor::SpokenDigits
