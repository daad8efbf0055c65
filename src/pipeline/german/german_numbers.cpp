// German number words, day ordinals and the date pass.
#include <charconv>

#include "pipeline/german/german_rules.h"
#include "pipeline/german/german_rules_internal.h"
#include "pipeline/replace_matches.h"
#include "text/regex.h"
#include "text/text.h"

namespace talvenor::SpokenDigits {

namespace {

// Rows pair a lower-case UTF-8 spelling with its value. `lookup` compares them exactly, so callers
// lower-case their text first.
struct WordValue {
  std::string_view word;
  int value;
};

// "null" has the value 0, so a result from this table must be tested for presence and not for
// being non-zero. "ein" and "eine" are here because compounds use them, as in "einundzwanzig" and
// "eintausend".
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

// Day words whose stem is no number word once the ending is cut: "dritten" would leave "drit" and
// "achten" would leave "ach". `dayOrdinal` looks here before it cuts endings.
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

// `substr` clamps its length, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "hunderttausend": the parts before and after the first `separator`.
std::optional<std::pair<std::string_view, std::string_view>> splitAt(std::string_view word,
                                                                     std::string_view separator) {
  const auto at = word.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  return std::make_pair(word.substr(0, at), word.substr(at + separator.size()));
}

// Lets "hundertundfünf" read like "hundertfünf". A bare "und" becomes empty, which no table holds,
// so "hundertund" stays unreadable.
std::string_view withoutLeadingUnd(std::string_view rest) {
  return startsWith(rest, "und") ? rest.substr(3) : rest;
}

// Needs blanks on both sides of the word, so trimmed text that begins with "komma" does not match.
// That leading form is handled in `readQuantity`.
const text::Regex& kommaPattern() {
  static const text::Regex re(R"(\s+komma\s+)", text::RegexOption::caseInsensitive);
  return re;
}

// The brackets form a capturing group: the month is group 3 in the range pattern of `germanDates`
// and group 2 in its day and month pattern. Adding a group before it would shift those numbers.
std::string monthAlternatives() {
  std::string out = "(";
  for (const auto& m : monthNames()) {
    if (out.size() > 1) out += '|';
    out += m;
  }
  return out + ")";
}

// Must list the same words as `kTens`: the pattern uses this text to join "fünf und zwanzig", and
// `joinedNumberWords` checks the table for the same join.
constexpr std::string_view kTensAlternatives =
    "(?:zwanzig|dreißig|dreissig|vierzig|fünfzig|sechzig|siebzig|achtzig|neunzig)";

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool isTensWord(std::string_view word) { return lookup(kTens, word).has_value(); }

// Only ASCII blanks count, so testing single bytes cannot cut a multi-byte UTF-8 letter.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// A word made only of the pieces German number words are built from.
constexpr std::string_view kNumberPieces =
    "(?:null|eins|eine|ein|zwei|drei|vier|fünf|sechs|sech|sieben|sieb|acht|neun|zehn|elf|zwölf|zwanzig|zig|ßig|"
    "ssig|hundert|tausend|und)+";

namespace {

// The number words of the rule patterns, without decimals.
std::string numberWords(bool inParts) {
  // A single word may be any run of lower-case letters here. Whether it is a number is decided
  // later, when the matched text is read.
  if (!inParts) return "\\d+(?:,\\d+)?|[a-zäöüß]+";
  // The lookahead keeps a piece from ending inside a longer word: the "ein" of "einheiten" is not
  // taken as a further part of the number.
  const std::string part = std::string(kNumberPieces) + "(?![a-zäöüß])";
  // Further parts only after a word that ends in "hundert" or "tausend",
  // before one that begins with it, at "und" between a unit and a tens
  // word, or after "Million(en)", which a number below a million may follow.
  const std::string joint = "(?:(?<=hundert|tausend)\\s+(?:und\\s+)?" + part + "|\\s+(?=hundert|tausend)" + part +
                            "|(?<=ein|eins|eine|zwei|drei|vier|fünf|sechs|sieben|acht|neun)\\s+und\\s+" +
                            std::string(kTensAlternatives) + "(?![a-zäöüß])" +
                            "|\\s+million(?:en)?(?![a-zäöüß])(?:\\s+(?:und\\s+)?" + part + ")?)";
  // The first word is matched possessively, so it cannot be shortened to make a joint fit, and the
  // lookbehinds see its real end. The form in several parts comes first; otherwise "zwei hundert"
  // would already be satisfied by "zwei".
  return "\\d+(?:,\\d+)?|(?:[a-zäöüß]++(?:" + joint + ")+|[a-zäöüß]+)";
}

}  // namespace

// The result is a bare alternation, so a caller that adds anything around it must put it in a
// group first, as `numberGroup` does. Decimals are digits or up to two words, so "zwei komma null
// fünf" fits as a whole.
const std::string& numberBody(bool inParts) {
  static const std::string kDecimals = "(?:\\s+[Kk]omma\\s+(?:\\d+|[a-zäöüß]+(?:\\s+[a-zäöüß]+)?))?";
  static const std::string one = numberWords(false) + kDecimals;
  // Alternation binds last: the decimals belong to the words, not to the digits.
  static const std::string parts = numberWords(true) + kDecimals;
  return inParts ? parts : one;
}

// The same alternation without the "komma" part, and equally in need of a group around it when it
// is built into a larger pattern.
const std::string& wholeNumberBody(bool inParts) {
  static const std::string one = numberWords(false);
  static const std::string parts = numberWords(true);
  return inParts ? parts : one;
}

// Adds exactly one capturing group, which counts in the group numbers of the pattern it is put
// into.
const std::string& numberGroup(bool inParts) {
  static const std::string one = "(" + numberBody(false) + ")";
  static const std::string parts = "(" + numberBody(true) + ")";
  return inParts ? parts : one;
}

// Matches decimals without a number before them, such as "komma fünf". The pattern alone does not
// prove a decimal; `leadingCommaIsDecimal` judges that from the words before.
const std::string& leadingCommaBody() {
  static const std::string body = "[Kk]omma\\s+(?:\\d+|[a-zäöüß]+(?:\\s+[a-zäöüß]+)?)";
  return body;
}

// Glues the parts of one number into the single word that `numberWord` reads. "zwei hundert fünf
// und zwanzig" gives "zweihundertfünfundzwanzig", while "drei fünf" gives nothing because no rule
// joins two units. It checks only the joints, not that each part is a number. The input must be
// lower case.
std::optional<std::string> joinedNumberWords(std::string_view lowerParts) {
  const auto parts = text::words(lowerParts);
  // Refusing "und" at either end also keeps the loop in range: it reads `parts[i + 1]` when it
  // stands on "und" and `parts[i - 2]` when "und" came before.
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
      // Without "und", one of the two neighbours must carry the scale: "hundert fünf" joins
      // through the word before, "fünf hundert" through the word after.
      joins = afterScale(before) || startsWith(part, "hundert") || startsWith(part, "tausend");
    }
    if (!joins) return std::nullopt;
    joined += part;
  }
  return joined;
}

namespace {

// The last word of a text (letters, digits and inner full stops), without
// the blanks after it.
std::string_view lastWord(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0 && isBlank(s[end - 1])) --end;
  std::size_t start = end;
  while (start > 0) {
    // Steps back by whole code points, because a step by bytes could split an umlaut. Full stops
    // belong to the word so that "ca." and "mio." can be found in the word lists. Text ending in a
    // comma yields an empty word.
    const std::size_t previous = text::previousCodePointStart(s, start);
    std::size_t pos = previous;
    const char32_t cp = text::nextCodePoint(s, pos);
    if (!text::isLetter(cp) && !text::isNumber(cp) && cp != U'.') break;
    start = previous;
  }
  return s.substr(start, end - start);
}

// One digit word, digit words one by one, or one digit: the decimals a
// leading comma may have ("komma fünf", "komma zwei fünf", "komma 5").
bool isDigitByDigit(std::string_view fraction) {
  const auto words = text::words(fraction);
  if (words.empty()) return false;
  // One digit is accepted, but "25" is not: it is longer than one character and `unitValue` knows
  // only words.
  if (words.size() == 1 && words[0].size() == 1 && words[0][0] >= '0' && words[0][0] <= '9') return true;
  for (const auto word : words) {
    const std::string lower = text::lowercased(word);
    if (lower == "zwo") continue;
    const auto value = unitValue(lower);
    // "ein" and "eine" can be articles that open a new phrase after the comma, so they do not
    // count as digits, while "eins" does. "null" passes, because `!value` tests for a missing
    // value and not for zero.
    if (!value || lower == "ein" || lower == "eine") return false;
  }
  return true;
}

// Whether the text ends with one of the names, as whole words.
bool endsWithName(std::string_view before, const std::vector<std::string>& names) {
  // Blanks at the end are dropped before the comparison, since the text before a match usually
  // ends in one.
  std::size_t end = before.size();
  while (end > 0 && isBlank(before[end - 1])) --end;
  if (end == 0) return false;
  const std::string folded = text::caseFolded(before.substr(0, end));
  for (const auto& name : names) {
    // Folding can change the length of a text ("ß" becomes "ss"), so every offset below refers to
    // the folded text and not to `before`.
    const std::string foldedName = text::caseFolded(text::trimmed(name));
    // An empty name would match at the end of any text, so it is passed over.
    if (foldedName.empty() || foldedName.size() > folded.size()) continue;
    if (folded.compare(folded.size() - foldedName.size(), foldedName.size(), foldedName) != 0) continue;
    const std::size_t at = folded.size() - foldedName.size();
    if (at == 0) return true;
    // The character before the name must be neither letter nor number; otherwise a name would also
    // be found as the tail of a longer word.
    const std::size_t previous = text::previousCodePointStart(folded, at);
    std::size_t pos = previous;
    const char32_t cp = text::nextCodePoint(folded, pos);
    if (!text::isLetter(cp) && !text::isNumber(cp)) return true;
  }
  return false;
}

bool isPreposition(std::string_view lowerWord) {
  static constexpr std::string_view kWords[] = {"von", "vom", "bei", "beim", "mit", "um", "auf", "zu", "zum",
                                                "zur", "über", "unter", "bis", "ab", "ca.", "circa", "etwa", "rund"};
  for (const auto w : kWords) {
    if (w == lowerWord) return true;
  }
  return false;
}

}  // namespace

// Decides whether "komma fünf" means 0,5 or is a spoken punctuation mark. With nothing before it,
// it is a decimal. After a drug name only `CommaLead::dose` accepts it, and after other words only
// `CommaLead::percentage`, and then just behind a preposition: "auf komma fünf". The drug name is
// tested first, so `percentage` refuses a comma that follows one.
bool leadingCommaIsDecimal(std::string_view before, std::string_view fraction, CommaLead lead,
                           const std::vector<std::string>& drugNames) {
  if (lead == CommaLead::never || !isDigitByDigit(fraction)) return false;
  if (text::trimmed(before).empty()) return true;
  if (endsWithName(before, drugNames)) return lead == CommaLead::dose;
  return lead == CommaLead::percentage && isPreposition(text::lowercased(lastWord(before)));
}

// True when the number that follows is only the tail of a larger amount, as the "drei" in "zwei
// Milliarden drei". Callers then give up, so that the tail is not written as a number of its own.
bool continuesNumberBefore(std::string_view before) {
  static constexpr std::string_view kWords[] = {"komma",     "million", "millionen", "milliarde",
                                                "milliarden", "mio.",   "mio",       "mrd.",
                                                "mrd"};
  const std::string word = text::lowercased(lastWord(before));
  for (const auto w : kWords) {
    if (w == word) return true;
  }
  return false;
}

// Tries three readings in turn: the whole text as a number, a leading comma, and a number after
// ordinary words. The first member of the result holds the spoken words to keep in front,
// including their blanks, so joining both members loses no text. Nothing is returned when some
// part after the first number word cannot be read.
std::optional<Quantity> readQuantity(std::string_view spoken, std::string_view preceding, CommaLead lead,
                                     const std::vector<std::string>& drugNames) {
  spoken = text::trimmed(spoken);
  if (auto number = numberText(spoken)) return Quantity{{}, std::move(*number)};
  // Only reached when the whole text is no number, so "drei komma fünf" has already become "3,5".
  // At most one word may stand before "komma".
  static const text::Regex comma(R"(^(?:(\S+)(\s+))?komma\s+(.+)$)", text::RegexOption::caseInsensitive);
  if (const auto m = comma.firstMatch(spoken)) {
    const auto decimals = fractionDigits((*m)[3]);
    if (!decimals) return std::nullopt;
    std::string before(preceding);
    // The word caught by the match is added to the text before it, so a drug name of two words is
    // still recognised when only its second word lies inside the match.
    if (m->matched(1)) before += (*m)[1];
    if (!leadingCommaIsDecimal(before, (*m)[3], lead, drugNames)) return std::nullopt;
    if (!m->matched(1)) return Quantity{{}, "0," + *decimals};
    // "auf komma fünf" gives "auf " and "0,5": the word and its own blanks are handed back as they
    // were.
    return Quantity{std::string((*m)[1]) + std::string((*m)[2]), "0," + *decimals};
  }
  // Words before the number that are no number at all ("Einnahme hundert")
  // stay as spoken; a number word there makes the whole unreadable.
  static const text::Regex pieces(kNumberPieces, text::RegexOption::caseInsensitive);
  for (const auto word : text::words(spoken)) {
    // "und" is itself a number piece, but alone it is just a conjunction and must not mark the
    // start of the number.
    if (pieces.fullMatch(word) && text::lowercased(word) != "und") {
      // The offset is a pointer difference, so the words have to be views into `spoken` and not
      // copies.
      const std::size_t start = static_cast<std::size_t>(word.data() - spoken.data());
      // The number would start at the first word, and reading the whole text has already failed.
      if (start == 0) return std::nullopt;
      const std::string_view kept = spoken.substr(0, start);
      // "anderthalb Millionen fünfhunderttausend" is one amount, not two.
      if (continuesNumberBefore(kept)) return std::nullopt;
      // The rest must be readable to its end. "Einnahme hundert" gives "Einnahme " and "100", but
      // "Einnahme drei fünf" gives nothing.
      auto number = numberText(spoken.substr(start));
      if (!number) return std::nullopt;
      return Quantity{std::string(kept), std::move(*number)};
    }
  }
  return std::nullopt;
}

namespace {

// The clause around a match: from the last sentence or clause mark before
// it to the next one after it (commas do not end it: "zwischen, ähm, fünf").
std::pair<std::string_view, std::string_view> clauseAround(std::string_view source, std::size_t start,
                                                           std::size_t end) {
  // All marks are ASCII, so a byte test cannot hit the inside of a UTF-8 letter. A full stop in an
  // abbreviation ends the clause too.
  auto isMark = [](char c) {
    return c == '.' || c == '!' || c == '?' || c == ';' || c == ':' || c == '\n' || c == '\r';
  };
  std::size_t from = start;
  while (from > 0 && !isMark(source[from - 1])) --from;
  std::size_t to = end;
  while (to < source.size() && !isMark(source[to])) ++to;
  return {source.substr(from, start - from), source.substr(end, to - end)};
}

// Expects lower case. "µg" and "μg" look alike but are spelled with different code points, the
// micro sign and the Greek letter.
bool isUnitWord(std::string_view lowerWord) {
  static constexpr std::string_view kUnits[] = {
      "milligramm", "milligram", "mikrogramm", "mikrogram", "gramm", "kilogramm", "milliliter", "liter",
      "einheiten",  "millimol",  "mg",         "µg",        "μg",    "g",         "kg",         "ml",
      "l",          "mmol",      "i.e.",       "ie",        "prozent", "%",       "euro",       "eur",
      "€",          "cent"};
  for (const auto u : kUnits) {
    if (u == lowerWord) return true;
  }
  return false;
}

// Strips commas and closing brackets in any mix from the end, so "mg)," counts as "mg". Full stops
// stay on the word.
std::size_t unitWordCount(std::string_view s) {
  std::size_t count = 0;
  for (const auto word : text::words(s)) {
    std::string lower = text::lowercased(word);
    while (!lower.empty() && (lower.back() == ',' || lower.back() == ')')) lower.pop_back();
    if (isUnitWord(lower)) ++count;
  }
  return count;
}

}  // namespace

// Finds the ambiguous spelling: "fünf und zwanzig" may be 25 or 5 and 20, while "fünfundzwanzig"
// has no blanks and does not match.
bool hasSpacedUnd(std::string_view spoken) {
  static const text::Regex und(R"(\s+und\s+)", text::RegexOption::caseInsensitive);
  return und.search(spoken);
}

// True means that the "und" separates two numbers, false that it belongs to one. The clues come
// from the clause around the match; without any, "fünf und zwanzig" counts as 25.
bool undJoinsTwoNumbers(std::string_view source, std::size_t start, std::size_t end) {
  const auto [before, after] = clauseAround(source, start, end);
  // The lookarounds test for any letter, so "oder" inside a longer word such as "moderat" is not
  // taken for the conjunction.
  static const text::Regex rangeOrList(R"((?<![\p{L}])(?:zwischen|sowie|oder|bzw\.?|beziehungsweise)(?![\p{L}]))",
                                       text::RegexOption::caseInsensitive);
  if (rangeOrList.search(before) || rangeOrList.search(after)) return true;
  // "von fünf und zwanzig Milligramm bis …": from one number to another.
  static const text::Regex from(R"((?<![\p{L}])(?:von|vom|ab)\s+$)", text::RegexOption::caseInsensitive);
  static const text::Regex to(R"((?<![\p{L}])bis(?![\p{L}]))", text::RegexOption::caseInsensitive);
  // Both halves are needed: "von fünf und zwanzig Milligramm" without a later "bis" still names a
  // single amount.
  if (from.search(before) && to.search(after)) return true;
  // "drei, fünf und zwanzig": a number before this one makes a list.
  std::string_view previous = before;
  while (!previous.empty() && (isBlank(previous.back()) || previous.back() == ',')) previous.remove_suffix(1);
  // The comma must lie in the stretch just stripped and the word before it must read as a number.
  // "Tablette, fünf und zwanzig" therefore makes no list.
  if (previous.size() < before.size() && before.find(',', previous.size()) != std::string_view::npos &&
      numberText(lastWord(previous))) {
    return true;
  }
  // Two units in one clause: the match holds one, a second one speaks of two quantities.
  return unitWordCount(before) + unitWordCount(after) > 0 && unitWordCount(source.substr(start, end - start)) > 0;
}

std::optional<Quantity> quantityInText(std::string_view source, std::size_t start, std::size_t end,
                                       std::string_view spoken, CommaLead lead,
                                       const std::vector<std::string>& drugNames) {
  const std::string_view preceding = source.substr(0, start);
  // Tested before the "und" question, because the tail of a larger amount must stay as spoken in
  // either reading.
  if (continuesNumberBefore(preceding)) return std::nullopt;
  if (hasSpacedUnd(spoken) && undJoinsTwoNumbers(source, start, end)) {
    // The greedy start splits at the last "und". In "zwischen fünf und zwanzig" with the match
    // "fünf und zwanzig", "fünf und " is kept as spoken and only "20" becomes the number.
    static const text::Regex lastUnd(R"(^(.*\s+und\s+)(\S.*)$)", text::RegexOption::caseInsensitive);
    const auto m = lastUnd.firstMatch(spoken);
    if (!m) return std::nullopt;
    auto number = numberText((*m)[2]);
    if (!number) return std::nullopt;
    return Quantity{std::string((*m)[1]), std::move(*number)};
  }
  return readQuantity(spoken, preceding, lead, drugNames);
}

// Looks at whole graphemes. Empty text is refused first, since the loop would otherwise accept it.
bool isNumericOnly(std::string_view s) {
  if (s.empty()) return false;
  for (const auto g : text::graphemes(s)) {
    if (!text::isNumberCharacter(g)) return false;
  }
  return true;
}

// Refuses trailing characters such as in "12a", and values too large for `long long`, which
// `from_chars` reports as an error. Digits outside ASCII are not read either.
std::optional<long long> asciiInteger(std::string_view s) {
  long long value = 0;
  if (s.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Both cached values derive from the text, so each change has to come through here to drop them.
// When a rule changed nothing, they are kept and the text is not folded again.
void RuleText::set(std::string next) {
  if (next == text_) return;
  text_ = std::move(next);
  folded_.reset();
  numberInParts_.reset();
}

// Computed on first use. The reference is good only until `set` replaces the text.
const std::string& RuleText::folded() {
  if (!folded_) folded_ = text::caseFolded(text_);
  return *folded_;
}

// A plain substring search meant to skip costly patterns: true may come from inside a longer word,
// false rules the words out. The words must already be case-folded, so "dreissig" and not
// "dreißig".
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
  // Short endings stand for whole families: "zig" covers "zwanzig" to "neunzig", and "ssig" covers
  // folded "dreißig".
  static constexpr std::string_view kEndings[] = {"ein",  "eins", "eine", "zwei", "drei", "vier", "fünf",
                                                  "sechs", "sieben", "acht", "neun", "zehn", "elf",  "zwölf",
                                                  "zig",  "ssig", "hundert", "tausend"};
  for (const auto e : kEndings) {
    if (end >= e.size() && s.substr(end - e.size(), e.size()) == e) return true;
  }
  return false;
}

// Here the stems do the same: "sech" covers "sechs", "sechzehn" and "sechzig". `start` may equal
// the length of the text, which gives an empty piece and no match.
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
    // Moves on by one byte after each hit, so a later scale word is still examined when the first
    // has no blank beside it.
    for (std::size_t at = f.find(scale); at != std::string::npos; at = f.find(scale, at + 1)) {
      std::size_t before = at;
      while (before > 0 && isBlank(f[before - 1])) --before;
      // `before < at` demands a real blank: "zweihundert" is one word and needs no joining.
      if (before < at && pieceEndsAt(f, before)) return true;
      std::size_t after = at + scale.size();
      const std::size_t wordEnd = after;
      while (after < f.size() && isBlank(f[after])) ++after;
      if (after > wordEnd && pieceStartsAt(f, after)) return true;
    }
  }
  if (f.find("million") != std::string::npos) return true;
  for (const auto tens : {"und zwanzig", "und dreissig", "und vierzig", "und fünfzig", "und sechzig", "und siebzig",
                          "und achtzig", "und neunzig"}) {
    if (f.find(tens) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// The scan runs once per text. The optional tells "not yet computed" from a computed false.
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

// Reads 0 to 99. For "fünfundzwanzig" the ending "undzwanzig" takes 10 bytes, the rest "fünf"
// gives 5, and 5 + 20 is 25. Lengths are in bytes, which works because both sides are the same
// UTF-8 spelling.
std::optional<int> belowHundred(std::string_view word) {
  if (auto v = lookup(kTeens, word)) return v;
  if (auto v = lookup(kTens, word)) return v;
  for (const auto& tens : kTens) {
    // "<unit>und<tens>", compared in place: this runs for every word of a text.
    const std::size_t ending = 3 + tens.word.size();
    if (word.size() > ending && word.substr(word.size() - tens.word.size()) == tens.word &&
        word.substr(word.size() - ending, 3) == "und") {
      // A unit of zero is refused, so "nullundzwanzig" does not become 20.
      const auto unit = unitValue(word.substr(0, word.size() - ending));
      if (unit && *unit > 0) return *unit + tens.value;
    }
  }
  return unitValue(word);
}

// "zweihundertfünfundzwanzig" splits into "zwei" and "fünfundzwanzig": 2 * 100 + 25 = 225. A
// missing multiplier counts as one. It must be a single unit, so "zwölfhundert" is not read.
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

// Reads one lower-case word from 0 to 999999, with `hundreds` doing the work on both sides of
// "tausend".
std::optional<int> numberWord(std::string_view word) {
  if (word.empty()) return std::nullopt;
  if (word == "null") return 0;
  // "tausend" has to be split off before "hundert", because each side may hold its own hundreds:
  // "zweihunderttausenddreihundert" is 200 * 1000 + 300 = 200300.
  const auto parts = splitAt(word, "tausend");
  if (!parts) return hundreds(word);
  const auto [before, after] = *parts;
  const std::optional<int> multiplier = before.empty() ? std::optional<int>(1) : hundreds(before);
  const std::optional<int> rest = after.empty() ? std::optional<int>(0) : hundreds(withoutLeadingUnd(after));
  if (!multiplier || !rest || *multiplier <= 0) return std::nullopt;
  return *multiplier * 1000 + *rest;
}

// The result is text and not a number, because zeros in front count in decimals: "null fünf" gives
// "05". A single word is read as a whole, so "fünfundzwanzig" gives "25".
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
    // Several words must be one digit each. Otherwise "zwanzig fünf" would run together as "205".
    if (!value || *value >= 10) return std::nullopt;
    digits += static_cast<char>('0' + *value);
  }
  return digits;
}

namespace {

// One spoken number below a million, in one word or in parts.
std::optional<long long> belowMillion(std::string_view lowerWords) {
  // Does not enforce the upper limit itself: digits such as "1500000" pass through, and
  // `millionsText` checks the range.
  std::string word(lowerWords);
  if (text::words(word).size() > 1) {
    auto joined = joinedNumberWords(word);
    if (!joined) return std::nullopt;
    word = std::move(*joined);
  }
  if (isNumericOnly(word)) return asciiInteger(word);
  const auto value = numberWord(word);
  if (!value) return std::nullopt;
  return *value;
}

// "eine Million zweihunderttausend" -> "1200000": millions with the rest of
// the amount after them. A bare "zwei Millionen" is written as spoken, and
// so is anything whose parts cannot all be read: never half of the amount.
std::optional<std::string> millionsText(std::string_view lower) {
  if (lower.find("million") == std::string_view::npos) return std::nullopt;
  const auto words = text::words(lower);
  std::size_t at = 0;
  while (at < words.size() && words[at] != "million" && words[at] != "millionen") ++at;
  // Without a count before it, or when "million" only occurs inside another word, there is no
  // amount to build.
  if (at == 0 || at == words.size()) return std::nullopt;
  // As in `readQuantity`, the offset depends on the words being views into `lower`.
  const std::string_view before = lower.substr(0, static_cast<std::size_t>(words[at].data() - lower.data()));
  std::size_t restStart = at + 1;
  if (restStart < words.size() && words[restStart] == "und") ++restStart;
  if (restStart >= words.size()) return std::nullopt;
  const std::string_view rest = lower.substr(static_cast<std::size_t>(words[restStart].data() - lower.data()));
  // "von einer Million …": the dative article counts one.
  const std::string_view count = text::trimmed(before);
  const auto millions = count == "einer" ? std::optional<long long>(1) : belowMillion(count);
  const auto below = belowMillion(text::trimmed(rest));
  // The remainder must stay below a million, or "zwei Millionen 1500000" would spill into the
  // count and give 3500000.
  if (!millions || !below || *millions < 1 || *millions > 999 || *below < 1 || *below > 999999) return std::nullopt;
  return std::to_string(*millions * 1000000 + *below);
}

}  // namespace

// Turns a whole text into digits or returns nothing; it does not skip words it cannot read. Digits
// already written are returned unchanged, with any zeros in front.
std::optional<std::string> numberText(std::string_view input) {
  const std::string_view text = text::trimmed(input);
  if (const auto komma = kommaPattern().firstMatch(text)) {
    // "zwei komma fünf" is read on both sides of the first "komma" and gives "2,5". A second
    // "komma" lands in the decimals and makes the text unreadable.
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
  // Must come before the joining below, which knows no rule for "million" and would reject the
  // parts.
  if (auto millions = millionsText(lower)) return millions;
  if (text::words(lower).size() > 1) {
    auto joined = joinedNumberWords(lower);
    if (!joined) return std::nullopt;
    lower = std::move(*joined);
  }
  const auto value = numberWord(lower);
  if (!value) return std::nullopt;
  return std::to_string(*value);
}

// Cuts one ending after another until a number word is left. "sechsten" first loses "sten", and
// "sech" is no number; then "ten" leaves "sechs", which gives 6.
std::optional<int> dayOrdinal(std::string_view spoken) {
  const std::string word = text::lowercased(spoken);
  if (auto v = lookup(kDayExceptions, word)) return v;
  for (const auto ending : kOrdinalEndings) {
    if (word.size() < ending.size() || word.compare(word.size() - ending.size(), ending.size(), ending) != 0) {
      continue;
    }
    const auto value = numberWord(std::string_view(word).substr(0, word.size() - ending.size()));
    // Only days of a month count: "zweiunddreißigsten" reads as 32 and is refused.
    if (value && *value >= 1 && *value <= 31) return value;
  }
  return std::nullopt;
}

// The position in this list is no month number: "Jänner" stands at the end as a second name for
// January.
const std::vector<std::string>& monthNames() {
  static const std::vector<std::string> names = {"Januar", "Februar", "März",     "April",   "Mai",
                                                 "Juni",   "Juli",    "August",   "September",
                                                 "Oktober", "November", "Dezember", "Jänner"};
  return names;
}

// Lower-case words in German and English. The digits are strings, and unlike in `kUnits` the
// possible articles "ein" and "eine" are left out.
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

// Runs three passes: day ranges, a day before a month, and a day after a preposition without a
// month. Ranges come first, because the second pass would turn "dritten bis fünften Mai" into
// "dritten bis 5. Mai", where the range pattern no longer finds two words.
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
  // The day must be followed by punctuation, the end of the text or a word in lower case. "am
  // dritten wurde" is changed, but "am dritten Tag" is not, since the noun begins with a capital.
  // This pattern is case-sensitive, so the prepositions spell out both cases.
  static const Regex afterPreposition(
      R"((?<![\p{L}])([Aa]m|[Vv]om|[Zz]um|[Bb]is zum|[Ss]eit dem|[Aa]b dem)\s+([a-zäöüßA-ZÄÖÜ][a-zäöüß]+)(?=\s*(?:[,.;:!?]|$)|\s+\p{Ll}))");

  static const std::vector<std::string> foldedMonths = [] {
    std::vector<std::string> out;
    for (const auto& m : monthNames()) out.push_back(text::caseFolded(m));
    return out;
  }();

  RuleText text(input);
  // Both month patterns need a month name, so a text without one skips them.
  if (text.mayContain(foldedMonths)) {
    text.set(replaceMatches(ranges, text.str(), [](const Groups& g) -> std::optional<std::string> {
      // The pattern accepts any two words around "bis"; only when both are day ordinals is the
      // range rewritten. "ersten bis zum dritten Mai" becomes "1. bis zum 3. Mai".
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
  // The match offsets used below refer to this text, so `text` must not be changed while the
  // replacement runs.
  const std::string& source = text.str();
  return afterPreposition.replace(source, [&source](const Match& m) -> std::optional<std::string> {
    const auto day = dayOrdinal(m[2]);
    if (!day) return std::nullopt;
    // A day that ends the sentence shares its point with the full stop.
    const bool fullStopFollows = m.end() < source.size() && source[m.end()] == '.';
    return std::string(m[1]) + " " + std::to_string(*day) + (fullStopFollows ? "" : ".");
  });
}

// Without "medical" or "legal" the text is returned unchanged, dates included. Dates are written
// first, and with both rules set the legal pass works on the output of the medical one.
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
