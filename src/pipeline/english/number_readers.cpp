#include "pipeline/english/number_readers.h"

#include <map>

#include "pipeline/checks/invented_terms.h"
#include "pipeline/german/german_rules.h"

namespace talvenor::number_readers {

std::optional<std::int64_t> germanNumberWord(std::string_view word) {
  const auto value = SpokenDigits::numberWord(word);
  if (!value) return std::nullopt;
  return *value;
}

std::optional<int> germanDayOrdinal(std::string_view word) { return SpokenDigits::dayOrdinal(word); }

const std::vector<std::string>& germanMonthNames() { return SpokenDigits::monthNames(); }

std::optional<std::string_view> digitWord(std::string_view word) {
  // Asked for nearly every token of a text: the table as a map, built once.
  static const std::map<std::string, std::string, std::less<>> digits(SpokenDigits::digitWords().begin(),
                                                                      SpokenDigits::digitWords().end());
  const auto it = digits.find(word);
  if (it == digits.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::optional<int> multiplier(std::string_view word) {
  for (const auto& [spoken, times] : SpokenDigits::multipliers()) {
    if (spoken == word) return times;
  }
  return std::nullopt;
}

const std::unordered_set<std::string>& correctionWords(bool english) {
  return SpokenDigits::correctionWords(english ? "en" : "de");
}

}  // namespace talvenor::number_readers
