#include "pipeline/english/number_readers.h"

#include <array>
#include <map>
#include <utility>

#include "pipeline/english/english_numbers.h"

namespace talvenor::number_readers {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::optional<std::int64_t> unitValue(std::string_view word) {
  static const std::array<std::pair<std::string_view, int>, 12> kUnits{{{"null", 0},
                                                                        {"eins", 1},
                                                                        {"eine", 1},
                                                                        {"ein", 1},
                                                                        {"zwei", 2},
                                                                        {"drei", 3},
                                                                        {"vier", 4},
                                                                        {"fünf", 5},
                                                                        {"sechs", 6},
                                                                        {"sieben", 7},
                                                                        {"acht", 8},
                                                                        {"neun", 9}}};
  for (const auto& [unit, value] : kUnits) {
    if (unit == word) return value;
  }
  return std::nullopt;
}

std::optional<std::int64_t> belowHundred(std::string_view word) {
  static const std::array<std::pair<std::string_view, int>, 10> kTeens{{{"zehn", 10},
                                                                        {"elf", 11},
                                                                        {"zwölf", 12},
                                                                        {"dreizehn", 13},
                                                                        {"vierzehn", 14},
                                                                        {"fünfzehn", 15},
                                                                        {"sechzehn", 16},
                                                                        {"siebzehn", 17},
                                                                        {"achtzehn", 18},
                                                                        {"neunzehn", 19}}};
  static const std::array<std::pair<std::string_view, int>, 9> kTens{{{"zwanzig", 20},
                                                                      {"dreißig", 30},
                                                                      {"dreissig", 30},
                                                                      {"vierzig", 40},
                                                                      {"fünfzig", 50},
                                                                      {"sechzig", 60},
                                                                      {"siebzig", 70},
                                                                      {"achtzig", 80},
                                                                      {"neunzig", 90}}};
  for (const auto& [teen, value] : kTeens) {
    if (teen == word) return value;
  }
  for (const auto& [tens, value] : kTens) {
    if (tens == word) return value;
  }
  for (const auto& [tens, value] : kTens) {
    if (!endsWith(word, tens) || !endsWith(word.substr(0, word.size() - tens.size()), "und")) continue;
    const auto unit = unitValue(word.substr(0, word.size() - tens.size() - 3));
    if (unit && *unit > 0) return *unit + value;
  }
  return unitValue(word);
}

std::optional<std::int64_t> hundreds(std::string_view word) {
  const auto at = word.find("hundert");
  if (at == std::string_view::npos) return belowHundred(word);
  const std::string_view before = word.substr(0, at);
  std::string_view after = word.substr(at + 7);
  const auto multiplier = before.empty() ? std::optional<std::int64_t>(1) : unitValue(before);
  if (!multiplier || *multiplier < 1) return std::nullopt;
  std::optional<std::int64_t> rest = 0;
  if (!after.empty()) {
    if (after.substr(0, 3) == "und") after.remove_prefix(3);
    rest = belowHundred(after);
  }
  if (!rest) return std::nullopt;
  return *multiplier * 100 + *rest;
}

}  // namespace

std::optional<std::int64_t> germanNumberWord(std::string_view word) {
  if (word.empty()) return std::nullopt;
  if (word == "null") return 0;
  const auto at = word.find("tausend");
  if (at == std::string_view::npos) return hundreds(word);
  const std::string_view before = word.substr(0, at);
  std::string_view after = word.substr(at + 7);
  const auto multiplier = before.empty() ? std::optional<std::int64_t>(1) : hundreds(before);
  std::optional<std::int64_t> rest = 0;
  if (!after.empty()) {
    if (after.substr(0, 3) == "und") after.remove_prefix(3);
    rest = hundreds(after);
  }
  if (!multiplier || !rest || *multiplier <= 0) return std::nullopt;
  return *multiplier * 1000 + *rest;
}

std::optional<int> germanDayOrdinal(std::string_view word) {
  static const std::map<std::string_view, int> kExceptions{
      {"ersten", 1},  {"erster", 1},  {"erste", 1},  {"dritten", 3}, {"dritter", 3}, {"dritte", 3},
      {"siebten", 7}, {"siebter", 7}, {"siebte", 7}, {"achten", 8},  {"achter", 8},  {"achte", 8}};
  static const std::array<std::string_view, 6> kEndings{"sten", "ster", "ste", "ten", "ter", "te"};
  const std::string lower = talvenor::english_detail::lowercased(word);
  if (const auto it = kExceptions.find(lower); it != kExceptions.end()) return it->second;
  for (const auto ending : kEndings) {
    if (!endsWith(lower, ending)) continue;
    const auto value = germanNumberWord(std::string_view(lower).substr(0, lower.size() - ending.size()));
    if (value && *value >= 1 && *value <= 31) return static_cast<int>(*value);
  }
  return std::nullopt;
}

const std::vector<std::string>& germanMonthNames() {
  static const std::vector<std::string> kMonths{"Januar",    "Februar", "März",     "April",    "Mai",
                                                "Juni",      "Juli",    "August",   "September", "Oktober",
                                                "November",  "Dezember", "Jänner"};
  return kMonths;
}

std::optional<std::string_view> digitWord(std::string_view word) {
  static const std::map<std::string_view, std::string_view> kDigits{
      {"null", "0"}, {"eins", "1"}, {"zwei", "2"},  {"zwo", "2"},   {"drei", "3"},  {"vier", "4"},
      {"fünf", "5"}, {"sechs", "6"}, {"sieben", "7"}, {"acht", "8"}, {"neun", "9"},  {"zero", "0"},
      {"oh", "0"},   {"o", "0"},    {"one", "1"},   {"two", "2"},   {"three", "3"}, {"four", "4"},
      {"five", "5"}, {"six", "6"},  {"seven", "7"}, {"eight", "8"}, {"nine", "9"}};
  const auto it = kDigits.find(word);
  if (it == kDigits.end()) return std::nullopt;
  return it->second;
}

std::optional<int> multiplier(std::string_view word) {
  if (word == "double") return 2;
  if (word == "triple") return 3;
  return std::nullopt;
}

const std::set<std::string, std::less<>>& correctionWords(bool english) {
  static const std::set<std::string, std::less<>> kEnglish{"sorry",      "actually", "mean",   "wait",
                                                           "correction", "scratch",  "rather", "pardon"};
  static const std::set<std::string, std::less<>> kGerman{"nein",   "sorry", "moment", "korrektur",
                                                          "korrigiere", "quatsch", "meine", "pardon",
                                                          "no",     "actually", "mean", "wait"};
  return english ? kEnglish : kGerman;
}

}  // namespace talvenor::number_readers
