#pragma once
// Spaces and tabs as the records trim them: the Unicode space separators and
// U+0009, not line breaks.
#include <string_view>

namespace talvenor {

bool isBlank(char32_t cp);
std::string_view trimBlanks(std::string_view text);

}  // namespace talvenor
