#include "text/text_keys.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "text/text.h"

namespace talvenor::packs {

bool isAlphanumeric(char32_t cp) {
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string compactForm(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = text::nextCodePoint(text, pos);
    if (isAlphanumeric(cp)) {
      // Copy the bytes as they stood; ill-formed input decodes to U+FFFD (So) and is dropped.
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string compactKey(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // ASCII has nothing to fold or compose: its letters lower-cased and its digits.
    std::string key;
    key.reserve(text.size());
    for (const char c : text) {
      if (c >= 'A' && c <= 'Z') key += static_cast<char>(c + 32);
      else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
    }
    return key;
  }
  std::string folded = text::diacriticFolded(text::lowercased(text));
  return text::nfc(compactForm(text::replacingAll(folded, "ß", "ss")));
}

namespace {

bool oneOf(char32_t c, std::u32string_view set) { return c != 0 && set.find(c) != std::u32string_view::npos; }

// The code of one letter given its neighbours (0 = none); "" is the empty code.
std::string letterCode(char32_t before, char32_t c, char32_t after) {
  switch (c) {
    case U'a': case U'e': case U'i': case U'j': case U'o': case U'u': case U'y':
      return "0";
    case U'h':
      return "";
    case U'b':
      return "1";
    case U'p':
      return after == U'h' ? "3" : "1";
    case U'd': case U't':
      return oneOf(after, U"csz") ? "8" : "2";
    case U'f': case U'v': case U'w':
      return "3";
    case U'g': case U'k': case U'q':
      return "4";
    case U'c':
      if (before == 0) return oneOf(after, U"ahkloqrux") ? "4" : "8";
      if (oneOf(before, U"sz")) return "8";
      return oneOf(after, U"ahkoqux") ? "4" : "8";
    case U'x':
      return oneOf(before, U"ckq") ? "8" : "48";
    case U'l':
      return "5";
    case U'm': case U'n':
      return "6";
    case U'r':
      return "7";
    case U's': case U'z':
      return "8";
    default:
      return "";
  }
}

}  // namespace

namespace {

// The same rules over ASCII without allocations: the lexicon asks for the key
// of every window of a dictation.
std::string asciiColognePhonetic(std::string_view word) {
  struct Code {
    char text[2];
    std::uint8_t size;
    bool operator==(const Code& other) const {
      return size == other.size && std::string_view(text, size) == std::string_view(other.text, other.size);
    }
  };
  auto lower = [&](std::size_t i) -> char32_t {
    if (i >= word.size()) return 0;
    const char c = word[i];
    return static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  };
  std::string key;
  Code previous{};
  bool first = true;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char32_t c = lower(i);
    Code code{};
    if (c >= U'0' && c <= U'9') {
      code = {{static_cast<char>(c), 0}, 1};
    } else {
      const std::string letter = letterCode(i > 0 ? lower(i - 1) : 0, c, lower(i + 1));
      code.size = static_cast<std::uint8_t>(letter.size());
      for (std::size_t k = 0; k < letter.size(); ++k) code.text[k] = letter[k];
    }
    if (!first && code == previous) continue;
    // A "0" stays only as the very first code kept.
    const bool zero = code.size == 1 && code.text[0] == '0';
    if (!zero || first) key.append(code.text, code.size);
    previous = code;
    first = false;
  }
  return key;
}

}  // namespace

std::string colognePhonetic(std::string_view word) {
  if (std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return asciiColognePhonetic(word);
  }
  std::string lower = text::nfc(text::lowercased(word));
  lower = text::replacingAll(lower, "ä", "a");
  lower = text::replacingAll(lower, "ö", "o");
  lower = text::replacingAll(lower, "ü", "u");
  lower = text::replacingAll(lower, "ß", "s");

  std::vector<char32_t> chars;
  std::vector<std::string_view> spelled;  // the bytes of each code point, for digits
  for (std::size_t pos = 0; pos < lower.size();) {
    const std::size_t start = pos;
    chars.push_back(text::nextCodePoint(lower, pos));
    spelled.push_back(std::string_view(lower).substr(start, pos - start));
  }

  std::vector<std::string> codes;
  codes.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t before = i > 0 ? chars[i - 1] : 0;
    const char32_t after = i + 1 < chars.size() ? chars[i + 1] : 0;
    if (text::isNumberCharacter(spelled[i])) {
      codes.emplace_back(spelled[i]);
    } else {
      codes.push_back(letterCode(before, chars[i], after));
    }
  }

  // Collapse repeats (the empty code counts as a code), then drop every "0"
  // but a leading one.
  std::vector<std::string> kept;
  for (std::string& code : codes) {
    if (!kept.empty() && kept.back() == code) continue;
    kept.push_back(std::move(code));
  }
  std::string key;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] == "0" && i != 0) continue;
    key += kept[i];
  }
  return key;
}

}  // namespace talvenor::packs
