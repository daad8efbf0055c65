#include "text/text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <mutex>

namespace talvenor::text {

namespace {

icu::UnicodeString toIcu(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

bool isAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool asciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// ICU break iterators are costly to make and not thread-safe: each thread
// keeps its own, one per kind and locale.
enum class BreakKind { character, sentence };

icu::BreakIterator* threadBreakIterator(BreakKind kind, std::string_view locale) {
  thread_local std::map<std::pair<int, std::string>, std::unique_ptr<icu::BreakIterator>> iterators;
  const auto key = std::make_pair(static_cast<int>(kind), std::string(locale));
  auto it = iterators.find(key);
  if (it != iterators.end()) return it->second.get();
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale loc = locale.empty() ? icu::Locale::getRoot() : icu::Locale(std::string(locale).c_str());
  std::unique_ptr<icu::BreakIterator> made(kind == BreakKind::character
                                               ? icu::BreakIterator::createCharacterInstance(loc, status)
                                               : icu::BreakIterator::createSentenceInstance(loc, status));
  if (U_FAILURE(status)) made.reset();
  return iterators.emplace(key, std::move(made)).first->second.get();
}

// Boundaries of a break iterator over UTF-8, as byte offsets (0 and size included).
std::vector<std::size_t> breakOffsets(std::string_view text, BreakKind kind, std::string_view locale,
                                      std::size_t maxBoundaries = static_cast<std::size_t>(-1)) {
  std::vector<std::size_t> offsets;
  icu::BreakIterator* bi = threadBreakIterator(kind, locale);
  UErrorCode status = U_ZERO_ERROR;
  UText storage = UTEXT_INITIALIZER;
  UText* ut = utext_openUTF8(&storage, text.empty() ? "" : text.data(), static_cast<int64_t>(text.size()), &status);
  if (!bi || U_FAILURE(status)) {
    offsets = {0, text.size()};
    if (text.empty()) offsets.pop_back();
    if (ut) utext_close(ut);
    return offsets;
  }
  bi->setText(ut, status);
  if (U_SUCCESS(status)) {
    for (int32_t b = bi->first(); b != icu::BreakIterator::DONE && offsets.size() < maxBoundaries;
         b = bi->next()) {
      offsets.push_back(static_cast<std::size_t>(b));
    }
  }
  // Detach from our text before it goes away.
  UText empty = UTEXT_INITIALIZER;
  UErrorCode ignored = U_ZERO_ERROR;
  UText* e = utext_openUTF8(&empty, "", 0, &ignored);
  bi->setText(e, ignored);
  utext_close(e);
  utext_close(ut);
  return offsets;
}

// Whether a code point takes part in the grapheme rules beyond "a base
// followed by its marks": prepended marks, Hangul jamo, emoji joiners and
// flag pairs. Texts without them are split by a plain scan.
bool needsFullGraphemeRules(UChar32 c) {
  switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_PREPEND:
    case U_GCB_ZWJ:
    case U_GCB_REGIONAL_INDICATOR:
    case U_GCB_L:
    case U_GCB_V:
    case U_GCB_T:
    case U_GCB_LV:
    case U_GCB_LVT:
      return true;
    default:
      return false;
  }
}

template <typename Visit>
void forEachGrapheme(std::string_view text, Visit&& visit) {
  if (text.empty()) return;
  bool simple = true;
  bool ascii = true;
  for (std::size_t pos = 0; pos < text.size() && simple;) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    ascii = false;
    simple = !needsFullGraphemeRules(static_cast<UChar32>(nextCodePoint(text, pos)));
  }
  if (ascii) {
    // In ASCII every byte is a character of its own, except "\r\n".
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t len = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      visit(text.substr(i, len));
      i += len;
    }
    return;
  }
  if (simple) {
    // A character is a base code point with the marks that follow it
    // (GB9, GB9a); controls take no marks (GB4, GB5) and CR LF stays whole.
    std::size_t start = 0;
    bool control = false;
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t here = pos;
      const auto c = static_cast<UChar32>(nextCodePoint(text, pos));
      const auto gcb = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
      const bool extends = gcb == U_GCB_EXTEND || gcb == U_GCB_SPACING_MARK;
      const bool crlf = c == '\n' && here > 0 && text[here - 1] == '\r';
      if (here > 0 && !crlf && (control || !extends)) {
        visit(text.substr(start, here - start));
        start = here;
      }
      control = gcb == U_GCB_CONTROL || gcb == U_GCB_CR || gcb == U_GCB_LF;
    }
    visit(text.substr(start));
    return;
  }
  const std::vector<std::size_t> b = breakOffsets(text, BreakKind::character, "");
  for (std::size_t k = 1; k < b.size(); ++k) visit(text.substr(b[k - 1], b[k] - b[k - 1]));
}

char32_t firstCodePoint(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t pos = 0;
  return nextCodePoint(s, pos);
}

bool inChars(char32_t cp, std::string_view chars) {
  for (std::size_t pos = 0; pos < chars.size();) {
    if (nextCodePoint(chars, pos) == cp) return true;
  }
  return false;
}

uint64_t mixHash(uint64_t h, uint32_t v) {
  h ^= v;
  h *= 0x100000001b3ULL;
  h ^= h >> 29;
  return h;
}

uint64_t finishHash(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h == 0 ? 1 : h;  // 0 marks a free slot
}

// Calls `emit(hash)` for every run of letters and numbers of the text's
// full case folding. Runs are cut in the folded text, as caseless matching
// compares folded text: "J\u030C" and "ǰ" both fold to "j" + a mark.
template <typename Emit>
void forEachFoldedRun(std::string_view text, Emit&& emit) {
  constexpr uint64_t kSeed = 0xcbf29ce484222325ULL;
  uint64_t h = kSeed;
  bool inRun = false;
  auto take = [&](char32_t folded, bool wordChar) {
    if (wordChar) {
      h = mixHash(h, static_cast<uint32_t>(folded));
      inRun = true;
    } else if (inRun) {
      emit(finishHash(h));
      h = kSeed;
      inRun = false;
    }
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      ++pos;
      take((byte >= 'A' && byte <= 'Z') ? byte + 32u : byte, asciiAlnum(byte));
      continue;
    }
    icu::UnicodeString one(static_cast<UChar32>(nextCodePoint(text, pos)));
    one.foldCase(U_FOLD_CASE_DEFAULT);
    for (int32_t i = 0; i < one.length();) {
      const UChar32 f = one.char32At(i);
      take(static_cast<char32_t>(f), isLetterOrNumber(static_cast<char32_t>(f)));
      i += U16_LENGTH(f);
    }
  }
  if (inRun) emit(finishHash(h));
}

}  // namespace

// --- Code points ---------------------------------------------------------

char32_t nextCodePoint(std::string_view text, std::size_t& pos) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto b = s[pos];
  if (b < 0x80) {
    ++pos;
    return b;
  }
  // ICU's macro works on 32-bit indexes; decode within a small window.
  const int32_t window = static_cast<int32_t>(std::min<std::size_t>(4, text.size() - pos));
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT_OR_FFFD(s + pos, i, window, c);
  pos += static_cast<std::size_t>(i);
  return static_cast<char32_t>(c);
}

void appendCodePoint(std::string& out, char32_t cp) {
  uint8_t buf[4];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(buf, len, 4, static_cast<UChar32>(cp), error);
  if (error) {
    out.append("\xEF\xBF\xBD");
    return;
  }
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
}

bool isLetter(char32_t cp) { return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_L_MASK) != 0; }
bool isNumber(char32_t cp) { return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_N_MASK) != 0; }
bool isLetterOrNumber(char32_t cp) {
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}
bool isWhitespace(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }
bool isLowercaseLetter(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_LOWERCASE_LETTER; }
bool isUppercaseLetter(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_UPPERCASE_LETTER; }
bool isPunctuationOrSymbol(char32_t cp) {
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

// --- Characters ----------------------------------------------------------

std::size_t graphemeCount(std::string_view text) {
  std::size_t n = 0;
  forEachGrapheme(text, [&](std::string_view) { ++n; });
  return n;
}

std::vector<std::string_view> graphemes(std::string_view text) {
  std::vector<std::string_view> out;
  forEachGrapheme(text, [&](std::string_view g) { out.push_back(g); });
  return out;
}

bool isLetterCharacter(std::string_view character) {
  return !character.empty() && u_hasBinaryProperty(static_cast<UChar32>(firstCodePoint(character)), UCHAR_ALPHABETIC);
}

bool isNumberCharacter(std::string_view character) {
  return !character.empty() &&
         u_getIntPropertyValue(static_cast<UChar32>(firstCodePoint(character)), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhitespaceCharacter(std::string_view character) {
  return !character.empty() && isWhitespace(firstCodePoint(character));
}

bool isUppercaseCharacter(std::string_view character) {
  if (character.empty()) return false;
  std::size_t pos = 0;
  const char32_t first = nextCodePoint(character, pos);
  if (pos == character.size()) return u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_UPPERCASE);
  return uppercased(character) == character && lowercased(character) != character;
}

// --- Equality, normalisation, case ---------------------------------------

std::string nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || isAscii(text)) return std::string(text);
  const icu::UnicodeString s = toIcu(text);
  if (n->isNormalized(s, status) && U_SUCCESS(status)) return std::string(text);
  status = U_ZERO_ERROR;
  const icu::UnicodeString out = n->normalize(s, status);
  return U_SUCCESS(status) ? toUtf8(out) : std::string(text);
}

std::string nfd(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || isAscii(text)) return std::string(text);
  const icu::UnicodeString out = n->normalize(toIcu(text), status);
  return U_SUCCESS(status) ? toUtf8(out) : std::string(text);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isAscii(a) && isAscii(b)) return false;
  return nfc(a) == nfc(b);
}

std::string lowercased(std::string_view text) {
  if (isAscii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
  }
  icu::UnicodeString s = toIcu(text);
  s.toLower(icu::Locale::getRoot());
  return toUtf8(s);
}

std::string uppercased(std::string_view text) {
  if (isAscii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return out;
  }
  icu::UnicodeString s = toIcu(text);
  s.toUpper(icu::Locale::getRoot());
  return toUtf8(s);
}

std::string uppercasedFirst(std::string_view text) {
  if (text.empty()) return {};
  std::size_t firstLen = 0;
  if (static_cast<unsigned char>(text[0]) < 0x80 && (text.size() == 1 || static_cast<unsigned char>(text[1]) < 0x80)) {
    firstLen = (text[0] == '\r' && text.size() > 1 && text[1] == '\n') ? 2 : 1;
  } else {
    const std::vector<std::size_t> b = breakOffsets(text, BreakKind::character, "", 2);
    firstLen = b.size() > 1 ? b[1] : text.size();
  }
  return uppercased(text.substr(0, firstLen)) + std::string(text.substr(firstLen));
}

std::string caseFolded(std::string_view text) {
  if (isAscii(text)) return lowercased(text);
  icu::UnicodeString s = toIcu(text);
  s.foldCase(U_FOLD_CASE_DEFAULT);
  return toUtf8(s);
}

std::string diacriticFolded(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfdN = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfcN = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::UnicodeString decomposed = nfdN->normalize(toIcu(text), status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString stripped;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
    i += U16_LENGTH(c);
  }
  const icu::UnicodeString out = nfcN->normalize(stripped, status);
  return U_SUCCESS(status) ? toUtf8(out) : toUtf8(stripped);
}

std::string folded(std::string_view text) { return caseFolded(diacriticFolded(text)); }

// --- Splitting and trimming ----------------------------------------------

std::vector<std::string_view> words(std::string_view text, std::size_t maxSplits, bool omitEmpty) {
  std::vector<std::string_view> pieces;
  if (maxSplits == 0 || text.empty()) {
    if (!(omitEmpty && text.empty())) pieces.push_back(text);
    return pieces;
  }
  std::size_t pieceStart = 0;
  std::size_t pos = 0;
  bool done = false;
  forEachGrapheme(text, [&](std::string_view g) {
    const std::size_t gStart = pos;
    pos += g.size();
    if (done || !isWhitespaceCharacter(g)) return;
    const bool append = !(omitEmpty && gStart == pieceStart);
    if (append) pieces.push_back(text.substr(pieceStart, gStart - pieceStart));
    pieceStart = pos;
    // The rest, white space and all, becomes the last piece.
    if (append && pieces.size() == maxSplits) done = true;
  });
  if (pieceStart != text.size() || !omitEmpty) pieces.push_back(text.substr(pieceStart));
  return pieces;
}

std::vector<std::string_view> letterNumberRuns(std::string_view text) {
  std::vector<std::string_view> runs;
  std::size_t pos = 0;
  std::size_t runStart = std::string_view::npos;
  forEachGrapheme(text, [&](std::string_view g) {
    const bool inWord = isLetterCharacter(g) || isNumberCharacter(g);
    if (inWord && runStart == std::string_view::npos) runStart = pos;
    if (!inWord && runStart != std::string_view::npos) {
      runs.push_back(text.substr(runStart, pos - runStart));
      runStart = std::string_view::npos;
    }
    pos += g.size();
  });
  if (runStart != std::string_view::npos) runs.push_back(text.substr(runStart));
  return runs;
}

std::vector<std::pair<std::size_t, std::size_t>> sentenceRanges(std::string_view text, std::string_view locale) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const std::vector<std::size_t> b = breakOffsets(text, BreakKind::sentence, locale);
  for (std::size_t k = 1; k < b.size(); ++k) out.emplace_back(b[k - 1], b[k]);
  return out;
}

std::size_t previousCodePointStart(std::string_view text, std::size_t end) {
  if (end == 0) return 0;
  std::size_t p = std::min(end, text.size()) - 1;
  std::size_t steps = 0;
  while (p > 0 && steps < 3 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) {
    --p;
    ++steps;
  }
  return p;
}

namespace {

// Removes the code points for which `drop` holds at both ends.
template <typename Drop>
std::string_view trimmedBy(std::string_view text, const Drop& drop) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!drop(nextCodePoint(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Never step back past `begin`, even over stray continuation bytes.
    const std::size_t start = std::max(begin, previousCodePointStart(text, end));
    std::size_t p = start;
    if (!drop(nextCodePoint(text, p))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

std::string_view trimmed(std::string_view text) { return trimmedBy(text, isWhitespace); }

std::string_view trimmedOf(std::string_view text, std::string_view chars) {
  return trimmedBy(text, [chars](char32_t cp) { return inChars(cp, chars); });
}

std::string_view trimmedWhere(std::string_view text, bool (*drop)(char32_t)) { return trimmedBy(text, drop); }

// --- Literal replacement --------------------------------------------------

std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t last = 0;
  for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, last)) {
    out.append(text.substr(last, hit - last));
    out.append(to);
    last = hit + from.size();
  }
  out.append(text.substr(last));
  return out;
}

// --- Case-folded token index ----------------------------------------------

void FoldedTokenSet::add(std::string_view text) {
  forEachFoldedRun(text, [&](uint64_t h) { insert(h); });
}

void FoldedTokenSet::grow() {
  std::vector<uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
  count_ = 0;
  for (const uint64_t h : old) {
    if (h != 0) insert(h);
  }
}

void FoldedTokenSet::insert(uint64_t hash) {
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    if (slots_[i] == hash) return;
    if (slots_[i] == 0) {
      slots_[i] = hash;
      ++count_;
      return;
    }
  }
}

bool FoldedTokenSet::contains(uint64_t hash) const {
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    if (slots_[i] == hash) return true;
    if (slots_[i] == 0) return false;
  }
}

bool FoldedTokenSet::containsAll(const std::vector<uint64_t>& hashes) const {
  return std::all_of(hashes.begin(), hashes.end(), [&](uint64_t h) { return contains(h); });
}

std::vector<uint64_t> FoldedTokenSet::tokenHashes(std::string_view phrase) {
  std::vector<uint64_t> out;
  forEachFoldedRun(phrase, [&](uint64_t h) {
    if (std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
  });
  return out;
}

}  // namespace talvenor::text
