#include "pipeline/checks/invented_terms.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "text/text_keys.h"
#include "text/text.h"

namespace talvenor {

namespace {

using Chars = std::vector<std::string>;

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The characters of an NFC text. ASCII without "\r\n" is one character per byte.
Chars characters(std::string_view nfcText) {
  Chars out;
  if (isAscii(nfcText) && nfcText.find("\r\n") == std::string_view::npos) {
    out.reserve(nfcText.size());
    for (char c : nfcText) out.emplace_back(1, c);
    return out;
  }
  for (std::string_view g : text::graphemes(nfcText)) out.emplace_back(g);
  return out;
}

int distance(const Chars& a, const Chars& b, int cap) {
  const long la = static_cast<long>(a.size());
  const long lb = static_cast<long>(b.size());
  if (std::labs(la - lb) > cap) return cap + 1;
  if (la == 0 || lb == 0) return static_cast<int>(std::max(la, lb));
  std::vector<int> prev(static_cast<std::size_t>(lb) + 1);
  std::vector<int> cur(prev.size());
  for (long j = 0; j <= lb; ++j) prev[static_cast<std::size_t>(j)] = static_cast<int>(j);
  for (long i = 1; i <= la; ++i) {
    cur[0] = static_cast<int>(i);
    int rowMin = cur[0];
    for (long j = 1; j <= lb; ++j) {
      const auto uj = static_cast<std::size_t>(j);
      const int substitution = prev[uj - 1] + (a[static_cast<std::size_t>(i - 1)] == b[uj - 1] ? 0 : 1);
      cur[uj] = std::min({prev[uj] + 1, cur[uj - 1] + 1, substitution});
      rowMin = std::min(rowMin, cur[uj]);
    }
    if (rowMin > cap) return cap + 1;
    std::swap(prev, cur);
  }
  return prev[static_cast<std::size_t>(lb)];
}

// Whether some stretch of `text` is within `k` edits of `pattern`.
bool containsApproximately(const Chars& text, const Chars& pattern, int k) {
  if (pattern.empty()) return true;
  std::vector<int> prev(text.size() + 1, 0);
  std::vector<int> cur(prev.size());
  for (std::size_t i = 1; i <= pattern.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= text.size(); ++j) {
      const int substitution = prev[j - 1] + (pattern[i - 1] == text[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, substitution});
    }
    std::swap(prev, cur);
  }
  return *std::min_element(prev.begin(), prev.end()) <= k;
}

bool isSubsequence(const Chars& a, const Chars& b) {
  std::size_t i = 0;
  for (std::size_t j = 0; j < b.size() && i < a.size(); ++j) {
    if (a[i] == b[j]) ++i;
  }
  return i == a.size();
}

bool startsWith(const Chars& whole, const Chars& part) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}
bool endsWith(const Chars& whole, const Chars& part) {
  return part.size() <= whole.size() && std::equal(part.rbegin(), part.rend(), whole.rbegin());
}

bool allNumeric(const Chars& chars) {
  return !chars.empty() &&
         std::all_of(chars.begin(), chars.end(), [](const std::string& c) { return text::isNumberCharacter(c); });
}

}  // namespace

int editDistance(std::string_view a, std::string_view b, int cap) {
  return distance(characters(text::nfc(a)), characters(text::nfc(b)), cap);
}

}  // namespace talvenor

namespace talvenor::InventedTerms {

namespace {

const std::unordered_set<std::string>& stopWords() {
  static const std::unordered_set<std::string> set = {
      "der", "die", "das", "den", "dem", "des", "ein", "eine", "einen", "einem", "einer", "eines", "und", "oder",
      "aber", "sowie", "bzw", "beziehungsweise", "dass", "da", "wenn", "als", "wie", "ob", "weil", "mit",
      "ohne", "bei", "von", "vom", "zu", "zum", "zur", "im", "in", "ins", "am", "an", "ans", "auf", "aus",
      "fur", "nach", "vor", "uber", "unter", "durch", "gegen", "um", "seit", "bis", "ab", "pro", "je", "ist",
      "sind", "war", "waren", "wird", "werden", "wurde", "wurden", "hat", "haben", "hatte", "hatten", "sei",
      "seien", "es", "er", "sie", "ihr", "ihre", "ihren", "ihrem", "ihrer", "sein", "seine", "seinen",
      "seinem", "seiner", "wir", "ich", "du", "man", "sich", "so", "auch", "noch", "nur", "bitte", "dieser",
      "diese", "dieses", "diesen", "diesem", "welche", "welcher", "welches", "the", "a", "an", "and", "or",
      "but", "of", "to", "in", "on", "at", "for", "with", "by", "from", "as", "is", "are", "was", "were",
      "be", "been", "has", "have", "had", "it", "its", "he", "she", "his", "her", "they", "their", "we", "i",
      "you", "this", "that", "these", "those", "which", "also"};
  return set;
}

const std::unordered_map<std::string, std::string>& numberWords() {
  static const std::unordered_map<std::string, std::string> table = [] {
    std::unordered_map<std::string, std::string> t;
    const char* german[] = {"null", "eins", "zwei", "drei", "vier", "funf", "sechs",
                            "sieben", "acht", "neun", "zehn", "elf", "zwolf"};
    const char* english[] = {"zero", "one", "two", "three", "four", "five", "six",
                             "seven", "eight", "nine", "ten", "eleven", "twelve"};
    for (int i = 0; i <= 12; ++i) {
      t[german[i]] = std::to_string(i);
      t[english[i]] = std::to_string(i);
    }
    const char* ordinals[] = {"first", "second", "third", "fourth", "fifth", "sixth",
                              "seventh", "eighth", "ninth", "tenth", "eleventh", "twelfth"};
    for (int i = 0; i < 12; ++i) t[ordinals[i]] = std::to_string(i + 1);
    for (const auto& [word, digits] : std::initializer_list<std::pair<const char*, const char*>>{
             {"zwanzig", "20"}, {"dreissig", "30"}, {"vierzig", "40"}, {"funfzig", "50"}, {"hundert", "100"},
             {"tausend", "1000"}, {"twenty", "20"}, {"thirty", "30"}, {"forty", "40"}, {"fifty", "50"},
             {"hundred", "100"}, {"thousand", "1000"}}) {
      t[word] = digits;
    }
    return t;
  }();
  return table;
}

const std::vector<std::string>& numberSuffixes() {
  static const std::vector<std::string> list = {"st", "nd", "rd", "th", "te", "ten", "ter"};
  return list;
}

const std::unordered_map<std::string, std::vector<std::string>>& unitSymbols() {
  static const std::unordered_map<std::string, std::vector<std::string>> table = [] {
    std::unordered_map<std::string, std::vector<std::string>> t;
    const std::vector<std::pair<std::vector<const char*>, std::vector<std::string>>> rows = {
        {{"prozent", "percent"}, {"%"}},
        {{"euro", "euros"}, {"€", "eur"}},
        {{"dollar", "dollars"}, {"$", "usd"}},
        {{"grad", "degree", "degrees"}, {"°"}},
        {{"liter", "litre", "liters", "litres"}, {"l"}},
        {{"milliliter", "millilitre", "milliliters", "millilitres"}, {"ml"}},
        {{"gramm", "gram", "grams"}, {"g"}},
        {{"kilogramm", "kilogram", "kilograms", "kilo", "kilos"}, {"kg"}},
        {{"milligramm", "milligram", "milligrams"}, {"mg"}},
        {{"mikrogramm", "microgram", "micrograms"}, {"µg", "mcg", "ug"}},
        {{"meter", "metre", "meters", "metres"}, {"m"}},
        {{"zentimeter", "centimeter", "centimeters", "centimetre", "centimetres"}, {"cm"}},
        {{"millimeter", "millimeters", "millimetre", "millimetres"}, {"mm"}},
        {{"kilometer", "kilometers", "kilometre", "kilometres"}, {"km"}},
        {{"stunde", "stunden", "hour", "hours"}, {"h", "std"}},
        {{"minute", "minuten", "minutes"}, {"min"}},
        {{"sekunde", "sekunden", "second", "seconds"}, {"s", "sek", "sec"}},
    };
    for (const auto& [words, symbols] : rows) {
      for (const char* w : words) t[w] = symbols;
    }
    return t;
  }();
  return table;
}

bool isPackTerm(const std::string& word, const Dictation& d) {
  return d.lexicon != nullptr && d.lexicon->hasCompactKey(word);
}

// Separators of tokens besides white space.
bool isTokenSeparator(char32_t cp) {
  switch (cp) {
    case U',': case U';': case U':': case U'!': case U'?': case U'"':
    case U'\u201E': case U'\u201C': case U'\u201D': case U'\u00AB': case U'\u00BB':
      return true;
    default:
      return text::isWhitespace(cp);
  }
}

// The characters of a normalised word (NFC already).
Chars charsOf(const std::string& word) { return characters(word); }

int limitForAnyWord(std::size_t length) {
  if (length <= 4) return 1;
  if (length <= 8) return 2;
  return static_cast<int>(length / 4);
}

int limitForKnownTerm(std::size_t length) { return length < 3 ? 1 : static_cast<int>(length / 3); }

bool withinDistanceOfSomeForm(const Chars& word, const Dictation& d, int limit) {
  for (const Chars& form : d.formChars) {
    const long gap = static_cast<long>(form.size()) - static_cast<long>(word.size());
    if (std::labs(gap) > limit) continue;
    if (distance(word, form, limit) <= limit) return true;
  }
  return false;
}

bool phoneticMatch(const std::string& word, std::size_t length, const Dictation& d) {
  return d.german && length >= 4 && d.phonetic.count(packs::colognePhonetic(word)) != 0;
}

// Leading digits followed by an ordinal ending: ("21", "st").
bool splitDigitsAndSuffix(const Chars& chars, std::string& digits, std::string& rest) {
  std::size_t i = 0;
  while (i < chars.size() && text::isNumberCharacter(chars[i])) ++i;
  if (i == 0) return false;
  digits.clear();
  rest.clear();
  for (std::size_t k = 0; k < i; ++k) digits += chars[k];
  for (std::size_t k = i; k < chars.size(); ++k) rest += chars[k];
  return true;
}

}  // namespace

std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  auto take = [&](std::string_view piece) {
    // Trim everything but letters, marks and numbers.
    const std::string_view core =
        text::trimmedWhere(piece, [](char32_t cp) { return !packs::isAlphanumeric(cp); });
    if (!core.empty()) out.emplace_back(core);
  };
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t cp = text::nextCodePoint(text, pos);
    if (isTokenSeparator(cp)) {
      if (at > start) take(text.substr(start, at - start));
      start = pos;
    }
  }
  if (start < text.size()) take(text.substr(start));
  return out;
}

std::string normalizedForm(std::string_view text) { return packs::compactKey(text); }

Dictation makeDictation(std::string_view spoken, const std::vector<std::string>& terms, const CompactKeys* lexicon,
                        bool german) {
  Dictation d;
  d.german = german;
  d.lexicon = lexicon;
  for (const std::string& token : tokens(spoken)) {
    std::string form = normalizedForm(token);
    if (!form.empty()) d.words.push_back(std::move(form));
  }
  for (std::size_t i = 0; i < d.words.size(); ++i) {
    d.forms.insert(d.words[i]);
    if (i + 1 < d.words.size()) d.forms.insert(d.words[i] + d.words[i + 1]);
    if (i + 2 < d.words.size()) d.forms.insert(d.words[i] + d.words[i + 1] + d.words[i + 2]);
  }
  for (const std::string& form : d.forms) d.formChars.push_back(characters(form));
  for (const std::string& word : d.words) d.wordChars.push_back(characters(word));
  if (german) {
    for (std::size_t i = 0; i < d.formChars.size(); ++i) {
      if (d.formChars[i].size() <= 2) continue;
      std::string joined;
      for (const std::string& c : d.formChars[i]) joined += c;
      std::string key = packs::colognePhonetic(joined);
      if (text::graphemeCount(key) >= 2) d.phonetic.insert(std::move(key));
    }
  }
  for (const std::string& term : terms) {
    std::string form = normalizedForm(term);
    if (text::graphemeCount(form) >= 2) d.terms.insert(std::move(form));
  }
  // Digit runs of the raw transcript, cut at every non-numeric code point.
  std::string run;
  for (std::size_t pos = 0; pos < spoken.size();) {
    const std::size_t at = pos;
    const char32_t cp = text::nextCodePoint(spoken, pos);
    if (text::isNumber(cp)) {
      run.append(spoken.substr(at, pos - at));
    } else if (!run.empty()) {
      d.numbers.insert(std::move(run));
      run.clear();
    }
  }
  if (!run.empty()) d.numbers.insert(std::move(run));
  const auto& numbers = numberWords();
  for (const std::string& word : d.words) {
    const auto it = numbers.find(word);
    if (it != numbers.end()) d.numbers.insert(it->second);
  }
  d.source = text::lowercased(spoken);
  return d;
}

bool matchesSpokenTerm(const std::string& word, const Dictation& d) {
  const Chars chars = charsOf(word);
  if (chars.size() < 2) return false;
  if (d.terms.count(word) == 0 && !isPackTerm(word, d)) return false;
  const int limit = limitForKnownTerm(chars.size());
  if (withinDistanceOfSomeForm(chars, d, limit)) return true;
  if (chars.size() >= 6) {
    for (const Chars& form : d.formChars) {
      if (form.size() > chars.size() && containsApproximately(form, chars, limit)) return true;
    }
  }
  if (d.german && chars.size() >= 4) return phoneticMatch(word, chars.size(), d);
  return false;
}

bool abbreviatesSpoken(const std::string& word, const Dictation& d) {
  const Chars chars = charsOf(word);
  if (chars.size() > 5) return false;
  if (!std::all_of(chars.begin(), chars.end(), [](const std::string& c) { return text::isLetterCharacter(c); })) {
    return false;
  }
  if (chars.empty()) return false;
  for (std::size_t i = 0; i < d.wordChars.size(); ++i) {
    const Chars& w = d.wordChars[i];
    if (w.empty() || w.front() != chars.front()) continue;
    if (chars.size() >= 2 && d.wordChars.size() - i >= chars.size()) {
      bool spells = true;
      for (std::size_t k = 0; k < chars.size() && spells; ++k) {
        const Chars& next = d.wordChars[i + k];
        spells = !next.empty() && next.front() == chars[k];
      }
      if (spells) return true;
    }
    if (w.size() >= chars.size() + 2 && isSubsequence(chars, w)) return true;
  }
  return false;
}

bool hasSource(const std::string& word, const Dictation& d) {
  const Chars chars = charsOf(word);
  const std::size_t length = chars.size();
  if (length <= 1) return true;
  if (allNumeric(chars)) return true;
  if (stopWords().count(word) != 0) return true;
  if (d.forms.count(word) != 0) return true;
  const int limit = limitForAnyWord(length);
  if (withinDistanceOfSomeForm(chars, d, limit)) return true;
  if (phoneticMatch(word, length, d)) return true;
  if (length >= 6) {
    for (const Chars& entry : d.wordChars) {
      if (entry.size() > length && containsApproximately(entry, chars, limit)) return true;
    }
  }
  if (length >= 3) {
    for (const Chars& entry : d.wordChars) {
      if (entry.size() > length && (startsWith(entry, chars) || endsWith(entry, chars))) return true;
    }
  }
  const auto& numbers = numberWords();
  if (const auto it = numbers.find(word); it != numbers.end() && d.numbers.count(it->second) != 0) return true;
  std::string digits;
  std::string rest;
  if (splitDigitsAndSuffix(chars, digits, rest) && !rest.empty()) {
    const auto& suffixes = numberSuffixes();
    if (std::find(suffixes.begin(), suffixes.end(), rest) != suffixes.end() && d.numbers.count(digits) != 0) {
      return true;
    }
  }
  if (const auto it = unitSymbols().find(word); it != unitSymbols().end()) {
    for (const std::string& symbol : it->second) {
      std::size_t pos = 0;
      const bool letterFirst = text::isLetter(text::nextCodePoint(symbol, pos));
      const bool present = letterFirst ? std::find(d.words.begin(), d.words.end(), symbol) != d.words.end()
                                       : d.source.find(symbol) != std::string::npos;
      if (present) return true;
    }
  }
  if (matchesSpokenTerm(word, d)) return true;
  return abbreviatesSpoken(word, d);
}

std::vector<std::string> addedWords(std::string_view text, std::string_view spoken,
                                    const std::vector<std::string>& terms, const CompactKeys* lexicon,
                                    std::string_view language) {
  const Dictation d = makeDictation(spoken, terms, lexicon, language == "de");
  const std::vector<std::string> candidate = tokens(text);
  std::vector<std::string> forms;
  forms.reserve(candidate.size());
  for (const std::string& token : candidate) forms.push_back(normalizedForm(token));

  // A vocabulary term the rewrite wrote as two or three words covers them all.
  std::vector<bool> covered(candidate.size(), false);
  for (std::size_t i = 0; i < candidate.size(); ++i) {
    for (std::size_t n : {3u, 2u}) {
      if (i + n > candidate.size()) continue;
      std::string joined;
      for (std::size_t k = i; k < i + n; ++k) joined += forms[k];
      if (matchesSpokenTerm(joined, d)) std::fill(covered.begin() + static_cast<long>(i),
                                                  covered.begin() + static_cast<long>(i + n), true);
    }
  }

  std::vector<std::string> added;
  for (std::size_t i = 0; i < candidate.size(); ++i) {
    if (covered[i] || hasSource(forms[i], d)) continue;
    // E-Mail-Adresse: every piece sourced on its own is enough.
    std::vector<std::string> pieces;
    std::string_view token = candidate[i];
    std::size_t start = 0;
    for (std::size_t k = 0; k <= token.size(); ++k) {
      if (k == token.size() || token[k] == '-' || token[k] == '/') {
        if (k > start) pieces.push_back(normalizedForm(token.substr(start, k - start)));
        start = k + 1;
      }
    }
    const bool piecesSourced = pieces.size() >= 2 && std::all_of(pieces.begin(), pieces.end(), [&](const auto& p) {
                                 return hasSource(p, d);
                               });
    if (!piecesSourced) added.push_back(candidate[i]);
  }
  return added;
}

bool isAbbreviation(std::string_view token) {
  const std::string nfcToken = text::nfc(token);
  const Chars chars = characters(nfcToken);
  if (std::none_of(chars.begin(), chars.end(), [](const std::string& c) { return text::isLetterCharacter(c); })) {
    return false;
  }
  std::string digits;
  std::string rest;
  if (splitDigitsAndSuffix(chars, digits, rest)) {
    const std::string lower = text::lowercased(rest);
    if (lower == "st" || lower == "nd" || lower == "rd" || lower == "th") return false;
  }
  if (std::any_of(chars.begin(), chars.end(), [](const std::string& c) { return text::isNumberCharacter(c); })) {
    return true;
  }
  int capitals = 0;
  for (const std::string& c : chars) {
    if (c == "-" || c == "/") {
      capitals = 0;
      continue;
    }
    std::size_t pos = 0;
    if (text::isUppercaseLetter(text::nextCodePoint(c, pos)) && ++capitals >= 2) return true;
  }
  return false;
}

std::vector<std::string> changedAbbreviations(std::string_view text, std::string_view spoken,
                                              const std::vector<std::string>& terms, const CompactKeys* lexicon,
                                              std::string_view language) {
  const std::string whole = normalizedForm(text);
  std::unordered_set<std::string> candidateForms;
  for (const std::string& token : tokens(text)) candidateForms.insert(normalizedForm(token));
  std::unordered_set<std::string> termForms;
  for (const std::string& term : terms) termForms.insert(normalizedForm(term));
  auto isPack = [&](const std::string& form) { return lexicon != nullptr && lexicon->hasCompactKey(form); };

  std::unordered_set<std::string> known;
  for (const std::string& form : termForms) {
    if (candidateForms.count(form) != 0 || whole.find(form) != std::string::npos) known.insert(form);
  }
  for (const std::string& form : candidateForms) {
    if (termForms.count(form) != 0 || isPack(form)) known.insert(form);
  }
  std::vector<std::pair<std::string, std::size_t>> knownWithLength;
  for (const std::string& form : known) knownWithLength.emplace_back(form, text::graphemeCount(form));

  const auto& corrections = SpokenDigits::correctionWords(language);
  const std::vector<std::string> spokenTokens = tokens(spoken);
  std::vector<std::string> changed;
  for (std::size_t i = 0; i < spokenTokens.size(); ++i) {
    if (!isAbbreviation(spokenTokens[i])) continue;
    const std::string n = normalizedForm(spokenTokens[i]);
    if (whole.find(n) != std::string::npos) continue;
    // A spoken form that is itself a term may not be "corrected" to a shorter one.
    const bool spokenIsTerm = termForms.count(n) != 0 || isPack(n);
    const std::size_t length = text::graphemeCount(n);
    bool kept = false;
    for (const auto& [form, formLength] : knownWithLength) {
      if (spokenIsTerm && formLength < length) continue;
      if (editDistance(n, form, 1) <= 1) {
        kept = true;
        break;
      }
    }
    for (std::size_t k = i + 1; !kept && k <= i + 6 && k < spokenTokens.size(); ++k) {
      kept = corrections.count(normalizedForm(spokenTokens[k])) != 0;
    }
    if (!kept) changed.push_back(spokenTokens[i]);
  }
  return changed;
}

}  // namespace talvenor::InventedTerms

namespace talvenor::SpokenDigits {

const std::unordered_set<std::string>& correctionWords(std::string_view language) {
  static const std::unordered_set<std::string> english = {"sorry", "actually", "mean", "wait",
                                                          "correction", "scratch", "rather", "pardon"};
  static const std::unordered_set<std::string> german = {"nein", "sorry", "moment", "korrektur",
                                                         "korrigiere", "quatsch", "meine", "pardon",
                                                         "no", "actually", "mean", "wait"};
  return language == "en" ? english : german;
}

}  // namespace talvenor::SpokenDigits
