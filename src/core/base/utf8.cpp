#include "core/base/utf8.h"

namespace talvenor {
namespace {

// Length of the well-formed sequence at text[i], or how many of its bytes
// form the longest valid start (0 for a byte that starts nothing).
struct Sequence {
  std::size_t length;  // the sequence's full length, 0 when the lead is invalid
  std::size_t good;    // bytes that belong to it
};

Sequence sequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0x80) length = 1;
  else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;       // no overlong forms
    else if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    else if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  }
  std::size_t good = length == 0 ? 0 : 1;
  while (good > 0 && good < length && i + good < text.size()) {
    const unsigned char next = byte(i + good);
    if (good == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) break;
    ++good;
  }
  return {length, good};
}

}  // namespace

bool isWellFormedUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Sequence s = sequenceAt(text, i);
    if (s.length == 0 || s.good != s.length) return false;
    i += s.length;
  }
  return true;
}

std::string wellFormedUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Sequence s = sequenceAt(text, i);
    if (s.length > 0 && s.good == s.length) {
      out.append(text.substr(i, s.length));
      i += s.length;
    } else {
      out += "\xEF\xBF\xBD";
      i += s.good > 0 ? s.good : 1;  // the longest start of a sequence counts as one
    }
  }
  return out;
}

}  // namespace talvenor
