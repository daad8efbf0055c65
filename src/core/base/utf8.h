#pragma once
#include <string>
#include <string_view>

namespace talvenor {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool isWellFormedUtf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD; the longest
// start of a sequence counts as one, as Unicode recommends.
std::string wellFormedUtf8(std::string_view text);

}  // namespace talvenor
