#pragma once
// "yesterday", "5 minutes ago", "vor 3 Tagen": a date relative to now, with
// named forms and written-out units, in the interface language.
#include <chrono>
#include <string>

#include "core/base/localization.h"

namespace talvenor {

std::string relativeDate(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                         AppLanguage language);
inline std::string relativeDate(std::chrono::system_clock::time_point date,
                                std::chrono::system_clock::time_point now) {
  return relativeDate(date, now, interfaceLanguage());
}

}  // namespace talvenor
