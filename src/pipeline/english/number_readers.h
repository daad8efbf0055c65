#pragma once
// What the digit runs and the number facts read of the German number words,
// the spoken digit tables and the self-correction words: the German rules'
// readers and the rewrite checks' correction words, in the forms the readers
// here use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace talvenor::number_readers {

// One lower-case German number word (0 … 999,999): "dreiundzwanzig" 23.
std::optional<std::int64_t> germanNumberWord(std::string_view lowerWord);
// A spoken German day ordinal in any case (1 … 31): "dritten" 3.
std::optional<int> germanDayOrdinal(std::string_view word);
// "Januar" … "Dezember", then "Jänner".
const std::vector<std::string>& germanMonthNames();

// Spoken digits, German and English ("null" "0", "zwo" "2", "oh" "0", …).
std::optional<std::string_view> digitWord(std::string_view lowerWord);
// "double" 2, "triple" 3.
std::optional<int> multiplier(std::string_view lowerWord);

// The self-correction words after which a changed detail is excused: the
// English set for `english`, else the German one.
const std::unordered_set<std::string>& correctionWords(bool english);

}  // namespace talvenor::number_readers
