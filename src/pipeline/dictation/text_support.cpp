#include "pipeline/dictation/text_support.h"

#include <unicode/uchar.h>

#include "text/text.h"

namespace talvenor::dictation_text {

LoweredText::LoweredText(std::string_view original) {
  lowered_.reserve(original.size());
  map_.reserve(original.size() + 1);
  std::size_t pos = 0;
  while (pos < original.size()) {
    const std::size_t start = pos;
    const unsigned char c = static_cast<unsigned char>(original[pos]);
    if (c < 0x80) {
      lowered_ += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      map_.push_back(start);
      ++pos;
      continue;
    }
    text::nextCodePoint(original, pos);
    // One code point at a time, so that every lowered piece maps back to the
    // code point it came from (the context-free mappings are all we need here).
    const std::string piece = text::lowercased(original.substr(start, pos - start));
    for (std::size_t k = 0; k < piece.size(); ++k) map_.push_back(start);
    lowered_ += piece;
  }
  map_.push_back(original.size());
}

std::size_t LoweredText::original(std::size_t loweredOffset) const {
  if (loweredOffset >= map_.size()) return map_.back();
  return map_[loweredOffset];
}

char32_t codePointAt(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  return text::nextCodePoint(text, pos);
}

bool letterAt(std::string_view text, std::size_t pos) {
  return pos < text.size() && text::isLetter(codePointAt(text, pos));
}

bool isCombiningMark(char32_t cp) {
  const auto type = u_charType(static_cast<UChar32>(cp));
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool isPunctuation(char32_t cp) { return u_ispunct(static_cast<UChar32>(cp)) != 0; }

std::string_view trimPunctuation(std::string_view text) { return text::trimmedWhere(text, isPunctuation); }

std::string_view trimSpaces(std::string_view text) { return text::trimmedOf(text, " \t"); }

std::vector<std::string_view> splitSingleSpaces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace talvenor::dictation_text
