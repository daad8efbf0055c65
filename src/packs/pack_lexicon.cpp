#include "packs/pack_lexicon.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <deque>
#include <set>

#include "text/text_keys.h"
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

namespace {

// A polynomial hash over the bytes, so that the hash of a text with one
// stretch removed follows from the hashes of what stands before and after it.
constexpr std::uint64_t kBase = 0x100000001b3ULL;

std::uint32_t finish(std::uint64_t h) { return static_cast<std::uint32_t>((h * 0x9E3779B97F4A7C15ULL) >> 32); }

std::uint32_t hashOf(std::string_view text) {
  std::uint64_t h = 0;
  for (const char c : text) h = h * kBase + static_cast<unsigned char>(c) + 1;
  return finish(h);
}

// The hash of each text made by removing one character (each text once).
template <class F>
void forEachDeletionHash(std::string_view text, F&& visit) {
  const std::size_t n = text.size();
  thread_local std::vector<std::uint64_t> prefix;
  thread_local std::vector<std::uint64_t> suffix;
  thread_local std::vector<std::uint64_t> power;
  prefix.assign(n + 1, 0);
  suffix.assign(n + 1, 0);
  power.resize(n + 1);
  power[0] = 1;
  for (std::size_t i = 0; i < n; ++i) {
    power[i + 1] = power[i] * kBase;
    prefix[i + 1] = prefix[i] * kBase + static_cast<unsigned char>(text[i]) + 1;
  }
  for (std::size_t j = n; j-- > 0;) suffix[j] = (static_cast<unsigned char>(text[j]) + 1) * power[n - 1 - j] + suffix[j + 1];
  const auto removed = [&](std::size_t begin, std::size_t end) {
    visit(finish(prefix[begin] * power[n - end] + suffix[end]));
  };
  if (isAscii(text)) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0 && text[i] == text[i - 1]) continue;
      removed(i, i + 1);
    }
    return;
  }
  const auto chars = characters(text);
  for (std::size_t k = 0; k < chars.size(); ++k) {
    if (k > 0 && chars[k] == chars[k - 1]) continue;
    const auto begin = static_cast<std::size_t>(chars[k].data() - text.data());
    removed(begin, begin + chars[k].size());
  }
}

// Whether removing one character of `form` gives `deletion`.
bool isSingleDeletion(std::string_view form, std::string_view deletion) {
  if (isAscii(form) && isAscii(deletion)) {
    if (form.size() != deletion.size() + 1) return false;
    std::size_t i = 0;
    while (i < deletion.size() && form[i] == deletion[i]) ++i;
    return form.substr(i + 1) == deletion.substr(i);
  }
  const auto deletions = singleDeletions(form);
  return std::find(deletions.begin(), deletions.end(), deletion) != deletions.end();
}

// Whether two texts of the same character count differ in at most one position.
bool differInAtMostOnePlace(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) {
    if (a.size() != b.size()) return false;
    std::size_t differences = 0;
    for (std::size_t i = 0; i < a.size() && differences <= 1; ++i) differences += a[i] != b[i];
    return differences <= 1;
  }
  const auto ca = characters(a);
  const auto cb = characters(b);
  if (ca.size() != cb.size()) return false;
  std::size_t differences = 0;
  for (std::size_t i = 0; i < ca.size() && differences <= 1; ++i) differences += ca[i] != cb[i];
  return differences <= 1;
}

// Calls `visit` with each text made by removing one character, each once,
// in one reused buffer.
template <class F>
void forEachSingleDeletion(std::string_view text, F&& visit) {
  thread_local std::string buffer;
  if (isAscii(text)) {
    for (std::size_t skip = 0; skip < text.size(); ++skip) {
      if (skip > 0 && text[skip] == text[skip - 1]) continue;
      buffer.assign(text.substr(0, skip));
      buffer.append(text.substr(skip + 1));
      visit(std::string_view(buffer));
    }
    return;
  }
  for (const auto& d : singleDeletions(text)) visit(std::string_view(d));
}

}  // namespace

DeletionIndex::DeletionIndex(const DeletionIndex& other)
    : forms_(other.forms_), entries_(other.entries_), starts_(other.starts_), sorted_(other.sorted_) {
  for (std::size_t id = 0; id < forms_.size(); ++id) ids_.emplace(forms_[id], static_cast<std::uint32_t>(id));
}

DeletionIndex& DeletionIndex::operator=(const DeletionIndex& other) {
  if (this != &other) *this = DeletionIndex(other);
  return *this;
}

void DeletionIndex::insert(const std::string& form) {
  const auto id = static_cast<std::uint32_t>(forms_.size());
  if (ids_.count(form)) return;
  starts_.clear();  // an insert after sealing unseals
  ids_.emplace(forms_.emplace_back(form), id);
  forEachDeletionHash(form, [&](std::uint32_t hash) {
    const std::uint64_t entry = (static_cast<std::uint64_t>(hash) << 32) | id;
    if (sorted_ && !entries_.empty() && entry < entries_.back()) sorted_ = false;
    entries_.push_back(entry);
  });
}

void DeletionIndex::seal() {
  if (!sorted_) sortEntries();
  sorted_ = true;
  starts_.clear();
  if (entries_.size() < 4096) return;
  starts_.assign(65537, 0);
  for (const auto entry : entries_) ++starts_[(entry >> 48) + 1];
  for (std::size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
}

void DeletionIndex::sortEntries() {
  // A stable radix sort on the hash in two passes of 16 bits; the forms of one
  // hash stay in insertion order, and it is several times quicker than a
  // comparison sort on the index of a large lexicon.
  std::vector<std::uint64_t> buffer(entries_.size());
  for (const int shift : {32, 48}) {
    std::vector<std::size_t> counts(65537, 0);
    for (const auto entry : entries_) ++counts[((entry >> shift) & 0xFFFF) + 1];
    for (std::size_t i = 1; i < counts.size(); ++i) counts[i] += counts[i - 1];
    for (const auto entry : entries_) buffer[counts[(entry >> shift) & 0xFFFF]++] = entry;
    entries_.swap(buffer);
  }
}

template <class F>
void DeletionIndex::forEachFiled(std::string_view deletion, F&& visit) const {
  const std::uint64_t hash = hashOf(deletion);
  if (sorted_) {
    auto first = entries_.begin();
    auto last = entries_.end();
    if (!starts_.empty()) {
      first = entries_.begin() + starts_[hash >> 16];
      last = entries_.begin() + starts_[(hash >> 16) + 1];
    }
    for (auto it = std::lower_bound(first, last, hash << 32); it != last && (*it >> 32) == hash; ++it) {
      visit(forms_[*it & 0xFFFFFFFFu]);
    }
    return;
  }
  // Not sealed yet: the same answer by a scan, in insertion order.
  std::vector<std::uint32_t> ids;
  for (const auto entry : entries_) {
    if ((entry >> 32) == hash) ids.push_back(static_cast<std::uint32_t>(entry & 0xFFFFFFFFu));
  }
  std::sort(ids.begin(), ids.end());
  for (const auto id : ids) visit(forms_[id]);
}

std::vector<std::string> DeletionIndex::formsWithDeletion(std::string_view deletion) const {
  std::vector<std::string> out;
  forEachFiled(deletion, [&](const std::string& form) {
    if (isSingleDeletion(form, deletion)) out.push_back(form);
  });
  return out;
}

void DeletionIndex::forEachNearby(std::string_view word, const std::function<void(const std::string&)>& take) const {
  // Few forms come back: a short list is the cheapest way to take each once.
  std::vector<const std::string*> taken;
  const auto once = [&](const std::string& form) {
    if (std::find(taken.begin(), taken.end(), &form) != taken.end()) return;
    taken.push_back(&form);
    take(form);
  };
  if (const auto it = ids_.find(word); it != ids_.end()) once(forms_[it->second]);
  forEachFiled(word, [&](const std::string& form) {
    if (isSingleDeletion(form, word)) once(form);
  });
  forEachSingleDeletion(word, [&](std::string_view d) {
    if (const auto it = ids_.find(d); it != ids_.end()) once(forms_[it->second]);
    forEachFiled(d, [&](const std::string& form) {
      if (differInAtMostOnePlace(form, word)) once(form);
    });
  });
}

std::vector<std::string> DeletionIndex::nearby(std::string_view word) const {
  std::vector<std::string> out;
  forEachNearby(word, [&](const std::string& form) { out.push_back(form); });
  return out;
}

// ---------------------------------------------------------------------------
// Building

PackLexicon::PackLexicon(const std::vector<WordPack>& packs) {
  buildBritishTables(*this, packs);

  std::size_t entries = 0;
  std::size_t termBytes = 0;
  for (const auto& pack : packs) {
    entries += pack.entries.size();
    for (const auto& entry : pack.entries) termBytes += entry.term.size();
  }
  // The terms taken so far, as views of the packs' own texts (or of their
  // composed forms, kept here while building).
  std::unordered_set<std::string_view> taken;
  std::deque<std::string> composed;
  taken.reserve(entries);
  compact.reserve(entries);
  nearby.reserve(termBytes);
  for (const auto& pack : packs) {
    const bool german = pack.language == "de";
    for (const auto& entry : pack.entries) {
      if (entry.term.empty()) continue;
      std::string_view term = entry.term;
      if (!isAscii(term)) {
        std::string normal = text::nfc(term);
        if (normal != term) term = composed.emplace_back(std::move(normal));
      }
      if (!taken.insert(term).second) continue;
      ++termCount;

      if (entry.aliases) {
        for (const auto& alias : *entry.aliases) {
          const auto aliasWordsOf = words(alias);
          if (aliasWordsOf.size() > static_cast<std::size_t>(kMaxAliasWords)) continue;
          std::string key = aliasKey(aliasWordsOf, 0, aliasWordsOf.size());
          if (key.empty()) continue;
          if (aliases.try_emplace(std::move(key), term).second) {
            aliasWords = std::max<std::int64_t>(aliasWords, static_cast<std::int64_t>(aliasWordsOf.size()));
          }
        }
      }

      // Terms such as "@channel", "#include" or ".NET" are found through their aliases only.
      if (term[0] == '@' || term[0] == '#' || term[0] == '.') continue;

      std::string c = packs::compactKey(term);
      const std::size_t length = characterCount(c);
      if (length < 2) continue;
      auto [slot, firstWithKey] = compact.try_emplace(c);
      slot->second.emplace_back(term);

      if (length <= 4 && !hasLowercaseCharacter(term)) {
        capitals.emplace(term);
        continue;
      }
      // A key's length decides these steps, so its first term takes them for all.
      if (firstWithKey && length >= 5) nearby.insert(c);
      if (firstWithKey && length >= 10) longKeys[bucketKey(c, length)].push_back(c);
      if (german && length >= 4) {
        std::string p = packs::colognePhonetic(c);
        if (characterCount(p) >= 2) phonetic[std::move(p)].emplace_back(term);
      }
    }
  }
  nearby.seal();
}

const PackLexicon& PackLexicon::empty() {
  static const PackLexicon lexicon;
  return lexicon;
}

namespace {

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Byte ranges of the words of a text made only of ASCII letters, digits,
// blanks and hyphens, where the word rules come down to runs of letters and
// digits; nothing for any other text.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> plainWordRanges(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (isAsciiAlnum(c)) {
      if (start == std::string_view::npos) start = i;
      continue;
    }
    if (c != ' ' && c != '-') return std::nullopt;
    if (start != std::string_view::npos) out.emplace_back(start, i);
    start = std::string_view::npos;
  }
  return out;
}

}  // namespace

std::vector<PackLexicon::Word> PackLexicon::words(std::string_view text) {
  std::vector<Word> out;
  const auto plain = plainWordRanges(text);
  for (const auto& [begin, end] : plain ? *plain : text::wordRanges(text)) {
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
  // Views of the lexicon's own strings, which outlive the call.
  std::unordered_map<std::string_view, int> levels;
  auto record = [&](const std::string& term, int level) {
    auto [it, inserted] = levels.emplace(term, level);
    if (!inserted) it->second = std::max(it->second, level);
  };

  // What steps 2 to 6 find depends only on the window's key, on whether it is
  // one word and (then) on its lower-case letters: a repeated window is looked up once.
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < ws.size(); ++i) {
    std::string k;
    for (std::size_t n = 1; n <= 3 && i + n <= ws.size(); ++n) {
      const Word& last = ws[i + n - 1];
      k += last.compact;
      if (const auto* term = find(aliases, aliasKey(ws, i, i + n))) record(*term, 4);
      const std::size_t length = characterCount(k);
      if (length < 2) continue;
      const char shape = n > 1 ? 'w' : (last.hasLowercase ? 'l' : 'u');
      if (!seen.insert(k + shape).second) continue;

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
        nearby.forEachNearby(k, [&](const std::string& form) {
          const auto* terms = find(compact, form);
          if (!terms) return;
          for (const auto& term : *terms) {
            // One part of a hyphenated term does not bring in the whole term.
            if (!isPartOf(term, k)) record(term, 1);
          }
        });
      }
    }
  }

  std::vector<std::pair<std::string_view, int>> ranked(levels.begin(), levels.end());
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;  // NFC UTF-8 bytes sort as the scalar values
  });
  if (ranked.size() > limit) ranked.resize(limit);
  std::vector<std::string> out;
  out.reserve(ranked.size());
  for (const auto& [term, level] : ranked) out.emplace_back(term);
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
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > 2) return false;
  // Equal beginnings and endings cost nothing.
  while (!a.empty() && !b.empty() && a.front() == b.front()) {
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  while (!a.empty() && !b.empty() && a.back() == b.back()) {
    a.remove_suffix(1);
    b.remove_suffix(1);
  }
  const std::size_t m = a.size();
  const std::size_t n = b.size();
  // Row by row, two rows; only the cells within two of the diagonal can hold
  // a value below 3. Each row leaves a 3 just outside its band, which is all
  // the next row reads beyond it.
  constexpr std::size_t kBand = 2;
  constexpr std::size_t kFar = 3;
  thread_local std::vector<std::size_t> previous;
  thread_local std::vector<std::size_t> current;
  previous.resize(n + 2);
  current.resize(n + 2);
  for (std::size_t j = 0; j <= std::min(n, kBand + 1); ++j) previous[j] = std::min(j, kFar);
  for (std::size_t i = 1; i <= m; ++i) {
    const std::size_t from = i > kBand ? i - kBand : 0;
    const std::size_t to = std::min(n, i + kBand);
    std::size_t best = kFar;
    if (from == 0) {
      current[0] = std::min(i, kFar);
      best = current[0];
    } else {
      current[from - 1] = kFar;
    }
    for (std::size_t j = std::max<std::size_t>(from, 1); j <= to; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost, kFar});
      best = std::min(best, current[j]);
    }
    current[to + 1] = kFar;
    if (best >= kFar) return false;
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
