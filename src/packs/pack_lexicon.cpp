#include "packs/pack_lexicon.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <set>

#include "packs/text_keys.h"
#include "pipeline/replace_matches.h"
#include "text/text.h"

namespace talvenor {

namespace {

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The characters of a text; in ASCII every byte is one (a compact key holds
// no "\r\n").
std::vector<std::string_view> characters(std::string_view s) {
  if (isAscii(s)) {
    std::vector<std::string_view> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) out.push_back(s.substr(i, 1));
    return out;
  }
  return text::graphemes(s);
}

std::size_t characterCount(std::string_view s) { return isAscii(s) ? s.size() : text::graphemeCount(s); }

// A character is lower case when its one scalar has the Lowercase property;
// one of several scalars when lower-casing leaves it as it is and it is cased.
bool isLowercaseCharacter(std::string_view character) {
  std::size_t pos = 0;
  const char32_t cp = text::nextCodePoint(character, pos);
  if (pos == character.size()) return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_LOWERCASE);
  return text::lowercased(character) == character && text::uppercased(character) != character;
}

bool isUppercaseCharacter(std::string_view character) {
  std::size_t pos = 0;
  const char32_t cp = text::nextCodePoint(character, pos);
  if (pos == character.size()) return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_UPPERCASE);
  return text::uppercased(character) == character && text::lowercased(character) != character;
}

bool hasLowercaseCharacter(std::string_view s) {
  if (isAscii(s)) return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  for (const std::string_view c : text::graphemes(s)) {
    if (isLowercaseCharacter(c)) return true;
  }
  return false;
}

bool hasUppercaseCharacter(std::string_view s) {
  if (isAscii(s)) return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  for (const std::string_view c : text::graphemes(s)) {
    if (isUppercaseCharacter(c)) return true;
  }
  return false;
}

std::string lowerNormalized(std::string_view s) { return text::nfc(text::lowercased(s)); }

std::string aliasKey(const std::vector<PackLexicon::Word>& words, std::size_t first, std::size_t end) {
  std::string key;
  for (std::size_t i = first; i < end; ++i) {
    if (i > first) key += ' ';
    key += words[i].normalized;
  }
  return key;
}

// "k" followed by the character count: the bucket of the long compact keys.
std::string bucketKey(std::string_view compactKey, std::size_t count) {
  const auto chars = characters(compactKey);
  return std::string(chars.empty() ? std::string_view() : chars.front()) + std::to_string(count);
}

template <class Map>
const typename Map::mapped_type* find(const Map& map, const std::string& key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// ---- British tables ----

std::vector<std::string> splitEnglishWords(const std::string& lower) {
  std::vector<std::string> out;
  std::string current;
  for (const char c : lower) {
    if (c == ' ' || c == '-') {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

void buildBritishTables(PackLexicon& lexicon, const std::vector<WordPack>& packs) {
  // Sorted, so that the stems of equal length always come in the same order.
  std::set<std::string> words;
  for (const auto& pack : packs) {
    if (pack.language.rfind("en", 0) != 0 || pack.package == "coding") continue;
    for (const auto& entry : pack.entries) {
      for (auto& word : splitEnglishWords(lowerNormalized(entry.term))) words.insert(std::move(word));
    }
  }
  for (const auto& british : words) {
    if (british.find("ae") == std::string::npos && british.find("oe") == std::string::npos) continue;
    const std::string american = text::replacingAll(text::replacingAll(british, "ae", "e"), "oe", "e");
    if (american == british || !words.count(american)) continue;
    lexicon.britishSpelling[american] = british;
    const auto usChars = characters(american);
    if (usChars.size() < 8) continue;
    const auto ukChars = characters(british);
    std::string us;
    std::string uk;
    for (std::size_t i = 0; i + 3 < usChars.size(); ++i) us += usChars[i];
    for (std::size_t i = 0; i + 3 < ukChars.size(); ++i) uk += ukChars[i];
    lexicon.britishStems.emplace_back(std::move(us), std::move(uk));
  }
  std::stable_sort(lexicon.britishStems.begin(), lexicon.britishStems.end(), [](const auto& a, const auto& b) {
    return characterCount(a.first) > characterCount(b.first);
  });
  for (const auto& [american, british] : lexicon.britishSpelling) lexicon.americanSpelling[british] = american;
}

// Whether one of the hyphen-separated parts of the term has the compact key.
bool isPartOf(const std::string& term, const std::string& compactKey) {
  if (term.find('-') == std::string::npos) return false;
  std::size_t start = 0;
  while (start <= term.size()) {
    const std::size_t hyphen = std::min(term.find('-', start), term.size());
    if (hyphen > start && packs::compactKey(std::string_view(term).substr(start, hyphen - start)) == compactKey) {
      return true;
    }
    start = hyphen + 1;
  }
  return false;
}

// ---- Sentence starts ----

// Words after whose full stop a sentence goes on ("z. B. arterielle ...").
bool isAbbreviation(std::string_view word) {
  static const std::unordered_set<std::string> abbreviations{
      "bzw", "ca", "evtl", "ggf", "inkl", "usw", "vgl", "etc", "sog", "bspw", "insb", "dr", "prof", "med",
      "nr",  "vs", "e.g",  "i.e", "z.b", "d.h", "u.a", "z.t", "o.ä", "mr",   "mrs",  "ms", "st"};
  return characterCount(word) == 1 || abbreviations.count(lowerNormalized(word)) > 0;
}

// Whether a term put at `position` of the text begins a sentence: at the
// start, on a new line, or after a sentence's closing mark.
bool beginsSentence(std::string_view text, std::size_t position) {
  std::size_t end = position;
  bool newLine = false;
  while (end > 0) {
    const std::size_t start = text::previousCodePointStart(text, end);
    std::size_t pos = start;
    const char32_t cp = text::nextCodePoint(text, pos);
    if (!text::isWhitespace(cp)) break;
    if (cp == U'\n' || cp == U'\r' || cp == 0x2028 || cp == 0x2029) newLine = true;
    end = start;
  }
  if (end == 0 || newLine) return true;
  if (end == position) return false;  // no white space before it
  const char last = text[end - 1];
  if (last == '!' || last == '?') return true;
  if (last != '.') return false;
  // The word that the full stop closes.
  std::size_t wordStart = end - 1;
  while (wordStart > 0) {
    const std::size_t start = text::previousCodePointStart(text, wordStart);
    std::size_t pos = start;
    const char32_t cp = text::nextCodePoint(text, pos);
    if (!text::isLetterOrNumber(cp) && cp != U'.') break;
    wordStart = start;
  }
  const std::string_view word = text.substr(wordStart, end - 1 - wordStart);
  return word.empty() || !isAbbreviation(word);
}

// A term whose first word is written in lower case only ("arterielle
// Hypertonie") starts a sentence with a capital; one with capitals of its own
// ("iOS", "pH-Wert") stays as stored.
std::string termAt(std::string_view text, std::size_t position, const std::string& term) {
  const std::string_view firstWord = std::string_view(term).substr(0, term.find(' '));
  if (hasUppercaseCharacter(firstWord) || !beginsSentence(text, position)) return term;
  const auto chars = text::graphemes(term);
  if (chars.empty() || !isLowercaseCharacter(chars.front())) return term;
  return text::uppercasedFirst(term);
}

}  // namespace

// ---------------------------------------------------------------------------
// Deletion index

void DeletionIndex::insert(const std::string& form) {
  if (!forms.insert(form).second) return;
  for (auto& deletion : singleDeletions(form)) deletions[std::move(deletion)].push_back(form);
}

std::vector<std::string> DeletionIndex::nearby(const std::string& word) const {
  std::vector<std::string> out;
  std::unordered_set<std::string> taken;
  auto take = [&](const std::string& form) {
    if (taken.insert(form).second) out.push_back(form);
  };
  if (forms.count(word)) take(word);
  if (const auto* longer = find(deletions, word)) {
    for (const auto& form : *longer) take(form);
  }
  const auto wordChars = characters(word);
  for (const auto& d : singleDeletions(word)) {
    if (forms.count(d)) take(d);
    const auto* sameLength = find(deletions, d);
    if (!sameLength) continue;
    for (const auto& form : *sameLength) {
      if (taken.count(form)) continue;
      const auto formChars = characters(form);
      if (formChars.size() != wordChars.size()) continue;
      std::size_t differences = 0;
      for (std::size_t i = 0; i < formChars.size() && differences <= 1; ++i) {
        if (formChars[i] != wordChars[i]) ++differences;
      }
      if (differences <= 1) take(form);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Building

PackLexicon::PackLexicon(const std::vector<WordPack>& packs) {
  buildBritishTables(*this, packs);

  std::unordered_set<std::string> taken;
  for (const auto& pack : packs) {
    const bool german = pack.language == "de";
    for (const auto& entry : pack.entries) {
      if (entry.term.empty()) continue;
      const std::string term = text::nfc(entry.term);
      if (!taken.insert(term).second) continue;
      ++termCount;

      if (entry.aliases) {
        for (const auto& alias : *entry.aliases) {
          const auto aliasWordsOf = words(alias);
          std::string key = aliasKey(aliasWordsOf, 0, aliasWordsOf.size());
          if (key.empty() || aliases.count(key)) continue;
          aliases.emplace(std::move(key), term);
          aliasWords = std::max<std::int64_t>(aliasWords, static_cast<std::int64_t>(aliasWordsOf.size()));
        }
      }

      // Terms such as "@channel", "#include" or ".NET" are found through their aliases only.
      if (term[0] == '@' || term[0] == '#' || term[0] == '.') continue;

      const std::string c = packs::compactKey(term);
      const std::size_t length = characterCount(c);
      if (length < 2) continue;
      compact[c].push_back(term);

      if (length <= 4 && !hasLowercaseCharacter(term)) {
        capitals.insert(term);
        continue;
      }
      if (length >= 5) nearby.insert(c);
      if (length >= 10) {
        auto& bucket = longKeys[bucketKey(c, length)];
        if (std::find(bucket.begin(), bucket.end(), c) == bucket.end()) bucket.push_back(c);
      }
      if (german && length >= 4) {
        const std::string p = packs::colognePhonetic(c);
        if (characterCount(p) >= 2) phonetic[p].push_back(term);
      }
    }
  }
}

const PackLexicon& PackLexicon::empty() {
  static const PackLexicon lexicon;
  return lexicon;
}

std::vector<PackLexicon::Word> PackLexicon::words(std::string_view text) {
  std::vector<Word> out;
  for (const auto& [begin, end] : text::wordRanges(text)) {
    const std::string_view word = text.substr(begin, end - begin);
    Word w;
    w.begin = begin;
    w.end = end;
    w.normalized = lowerNormalized(word);
    w.compact = packs::compactKey(word);
    w.hasLowercase = hasLowercaseCharacter(word);
    out.push_back(std::move(w));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Matching

bool hasPlainGaps(const std::vector<PackLexicon::Word>& words, std::size_t first, std::size_t end,
                  std::string_view text) {
  for (std::size_t i = first; i + 1 < end; ++i) {
    const bool initial = characterCount(words[i].normalized) == 1;
    for (std::size_t k = words[i].end; k < words[i + 1].begin; ++k) {
      const char c = text[k];
      if (c == ' ' || c == '-' || (c == '.' && initial)) continue;
      return false;
    }
  }
  return true;
}

std::pair<std::string, std::int64_t> PackLexicon::correct(std::string_view text) const {
  if (aliases.empty()) return {std::string(text), 0};
  const auto ws = words(text);
  struct Replacement {
    std::size_t begin;
    std::size_t end;
    std::string term;
  };
  std::vector<Replacement> replacements;
  std::size_t i = 0;
  while (i < ws.size()) {
    std::size_t matched = 0;
    for (std::size_t n = std::min<std::size_t>(ws.size() - i, static_cast<std::size_t>(aliasWords)); n >= 1; --n) {
      const auto* term = find(aliases, aliasKey(ws, i, i + n));
      if (!term || !hasPlainGaps(ws, i, i + n, text)) continue;
      const std::size_t begin = ws[i].begin;
      std::size_t end = ws[i + n - 1].end;
      // Spoken initials keep their last full stop outside the words: a term
      // that ends in one takes it in, so that "i. v." gives "i.v.", not "i.v..".
      if (term->back() == '.' && end < text.size() && text[end] == '.') ++end;
      std::string written = termAt(text, begin, *term);
      if (!text::canonicallyEqual(text.substr(begin, end - begin), written)) {
        replacements.push_back({begin, end, std::move(written)});
      }
      matched = n;
      break;
    }
    i += matched > 0 ? matched : 1;
  }
  std::string out(text);
  for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
    out.replace(it->begin, it->end - it->begin, it->term);
  }
  return {std::move(out), static_cast<std::int64_t>(replacements.size())};
}

bool PackLexicon::isMostlyTerms(std::string_view text) const {
  const auto ws = words(text);
  std::size_t hits = 0;
  for (const auto& w : ws) {
    if (characterCount(w.compact) < 3) continue;
    if (aliases.count(w.normalized) || compact.count(w.compact)) ++hits;
  }
  return hits >= 2 && hits * 3 >= ws.size();
}

std::vector<std::string> PackLexicon::likelyTerms(std::string_view text, std::size_t limit) const {
  if (termCount == 0 || limit == 0) return {};
  const auto ws = words(text);
  std::unordered_map<std::string, int> levels;
  auto record = [&](const std::string& term, int level) {
    auto [it, inserted] = levels.emplace(term, level);
    if (!inserted) it->second = std::max(it->second, level);
  };

  for (std::size_t i = 0; i < ws.size(); ++i) {
    std::string k;
    for (std::size_t n = 1; n <= 3 && i + n <= ws.size(); ++n) {
      const Word& last = ws[i + n - 1];
      k += last.compact;
      if (const auto* term = find(aliases, aliasKey(ws, i, i + n))) record(*term, 4);
      const std::size_t length = characterCount(k);
      if (length < 2) continue;

      if (const auto* terms = find(compact, k)) {
        const bool lowerWord = n == 1 && last.hasLowercase;
        for (const auto& term : *terms) {
          if (lowerWord && capitals.count(term)) continue;
          record(term, 3);
        }
      }
      if (length >= 4) {
        if (const auto* terms = find(phonetic, packs::colognePhonetic(k))) {
          for (const auto& term : *terms) record(term, 2);
        }
      }
      if (n == 1 && length >= 10) {
        const std::string first(characters(k).front());
        for (std::size_t l = length - 2; l <= length + 2; ++l) {
          const auto* bucket = find(longKeys, first + std::to_string(l));
          if (!bucket) continue;
          for (const auto& key : *bucket) {
            if (!withinTwoEdits(k, key)) continue;
            if (const auto* terms = find(compact, key)) {
              for (const auto& term : *terms) record(term, 1);
            }
          }
        }
      }
      if (length >= 5) {
        for (const auto& form : nearby.nearby(k)) {
          const auto* terms = find(compact, form);
          if (!terms) continue;
          for (const auto& term : *terms) {
            // One part of a hyphenated term does not bring in the whole term.
            if (!isPartOf(term, k)) record(term, 1);
          }
        }
      }
    }
  }

  std::vector<std::pair<std::string, int>> ranked(levels.begin(), levels.end());
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;  // NFC UTF-8 bytes sort as the scalar values
  });
  if (ranked.size() > limit) ranked.resize(limit);
  std::vector<std::string> out;
  out.reserve(ranked.size());
  for (auto& [term, level] : ranked) out.push_back(std::move(term));
  return out;
}

std::vector<std::string> singleDeletions(std::string_view text) {
  const auto chars = characters(text);
  std::vector<std::string> out;
  out.reserve(chars.size());
  for (std::size_t skip = 0; skip < chars.size(); ++skip) {
    // Removing either of two equal neighbours gives the same text.
    if (skip > 0 && chars[skip] == chars[skip - 1]) continue;
    const auto at = static_cast<std::size_t>(chars[skip].data() - text.data());
    std::string d;
    d.reserve(text.size());
    d.append(text.substr(0, at));
    d.append(text.substr(at + chars[skip].size()));
    out.push_back(std::move(d));
  }
  return out;
}

bool withinTwoEdits(std::string_view a, std::string_view b) {
  const std::size_t m = a.size();
  const std::size_t n = b.size();
  if ((m > n ? m - n : n - m) > 2) return false;
  std::vector<std::size_t> previous(n + 1);
  std::vector<std::size_t> current(n + 1);
  for (std::size_t j = 0; j <= n; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= m; ++i) {
    current[0] = i;
    std::size_t best = current[0];
    for (std::size_t j = 1; j <= n; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      best = std::min(best, current[j]);
    }
    if (best >= 3) return false;
    std::swap(previous, current);
  }
  return previous[n] <= 2;
}

// ---------------------------------------------------------------------------
// Case of terms

std::string restoreTermCase(std::string_view input, const std::vector<std::string>& terms) {
  std::string text(input);
  for (const auto& term : terms) {
    if (term.find(' ') == std::string::npos) continue;
    const auto chars = text::graphemes(term);
    if (chars.empty() || !isLowercaseCharacter(chars.front())) continue;
    const std::string variant = text::uppercasedFirst(term);
    std::size_t from = 0;
    for (;;) {
      const std::size_t at = text.find(variant, from);
      if (at == std::string::npos) break;
      bool midSentence = false;
      std::size_t end = at;
      while (end > 0) {
        const std::size_t start = text::previousCodePointStart(text, end);
        std::size_t pos = start;
        if (!text::isWhitespace(text::nextCodePoint(text, pos))) break;
        end = start;
      }
      if (end > 0 && end < at) {
        const std::size_t start = text::previousCodePointStart(text, end);
        std::size_t pos = start;
        const char32_t before = text::nextCodePoint(text, pos);
        // A letter, a number, "," or ";" before the blank: the sentence goes on.
        const std::string_view beforeChar = std::string_view(text).substr(start, end - start);
        midSentence = text::isLetter(before) || text::isNumberCharacter(beforeChar) || before == U',' ||
                      before == U';';
      }
      const std::size_t after = at + variant.size();
      if (midSentence && after < text.size()) {
        std::size_t pos = after;
        midSentence = !text::isLetter(text::nextCodePoint(text, pos));
      }
      if (midSentence) {
        text.replace(at, variant.size(), term);
        from = at + term.size();
      } else {
        from = at + variant.size();
      }
    }
  }
  return text;
}

// ---------------------------------------------------------------------------
// British spelling

std::optional<std::string> respellWord(std::string_view match,
                                       const std::unordered_map<std::string, std::string>& wordMap,
                                       const std::vector<std::pair<std::string, std::string>>& stemPairs) {
  const std::string lower = lowerNormalized(match);
  std::optional<std::string> spelling;
  if (const auto* mapped = find(wordMap, lower)) {
    spelling = *mapped;
  } else {
    for (const auto& [from, to] : stemPairs) {
      if (lower.rfind(from, 0) == 0 && lower.rfind(to, 0) != 0) {
        spelling = to + lower.substr(from.size());
        break;
      }
    }
  }
  if (!spelling) return std::nullopt;
  const auto chars = text::graphemes(match);
  if (!chars.empty() && isUppercaseCharacter(chars.front())) return text::uppercasedFirst(*spelling);
  return spelling;
}

std::string PackLexicon::convertSpelling(std::string_view text, bool toBritish) const {
  if (britishSpelling.empty()) return std::string(text);
  const auto& wordMap = toBritish ? britishSpelling : americanSpelling;
  std::vector<std::pair<std::string, std::string>> turned;
  if (!toBritish) {
    for (const auto& [us, uk] : britishStems) turned.emplace_back(uk, us);
  }
  const auto& stems = toBritish ? britishStems : turned;
  return replaceMatches("\\p{L}+", text, true, [&](const std::vector<std::string>& groups) {
    return respellWord(groups[0], wordMap, stems);
  });
}

}  // namespace talvenor
