#pragma once
// Helpers shared by the German rule passes; not part of their interface.
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/text/regex.h"

namespace talvenor::SpokenDigits {

// The German number group of the rule patterns: digits with an optional
// decimal comma, or one word optionally followed by "komma" and its digits.
inline constexpr std::string_view kNumberGroup =
    R"((\d+(?:,\d+)?|[a-zäöüß]+(?:\s+[Kk]omma\s+(?:\d+|[a-zäöüß]+(?:\s+[a-zäöüß]+)?))?))";

// Non-empty and made of numeric characters only ("42", "½").
bool isNumericOnly(std::string_view s);
// ASCII digits read as an integer; nothing on any other text or on overflow.
std::optional<long long> asciiInteger(std::string_view s);

using NumberParser = std::optional<std::string> (*)(std::string_view);

// Group 1 the spoken label, groups 2 and 3 the two values: "RR 120/80 mmHg".
// A match with a value the parser cannot read stays.
std::string replaceBloodPressure(const text::Regex& pattern, std::string_view text, NumberParser parse);
// Group 1 the number: the parsed value followed by `suffix`.
std::string replacePercent(const text::Regex& pattern, std::string_view text, NumberParser parse,
                           std::string_view suffix);

}  // namespace talvenor::SpokenDigits
