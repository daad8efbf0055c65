#pragma once
// Helpers shared by the German rule passes; not part of their interface.
#include <optional>
#include <string>
#include <string_view>

namespace talvenor::SpokenDigits {

// The German number group of the rule patterns: digits with an optional
// decimal comma, or one word optionally followed by "komma" and its digits.
inline constexpr std::string_view kNumberGroup =
    R"((\d+(?:,\d+)?|[a-zäöüß]+(?:\s+[Kk]omma\s+(?:\d+|[a-zäöüß]+(?:\s+[a-zäöüß]+)?))?))";

// Non-empty and made of numeric characters only ("42", "½").
bool isNumericOnly(std::string_view s);
// ASCII digits read as an integer; nothing on any other text or on overflow.
std::optional<long long> asciiInteger(std::string_view s);

}  // namespace talvenor::SpokenDigits
