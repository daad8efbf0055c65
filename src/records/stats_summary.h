#pragma once
// The dashboard's periods and their exact date ranges, the sums of a period
// over this device or all devices, the top applications, and the names and
// symbols under which application keys are shown. Pure computations.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop/desktop_entries.h"
#include "records/calendar.h"
#include "records/usage_stats.h"

namespace talvenor {

enum class StatsPeriod { today, week, month, year, all };
inline constexpr std::array<StatsPeriod, 5> kAllStatsPeriods{StatsPeriod::today, StatsPeriod::week,
                                                             StatsPeriod::month, StatsPeriod::year, StatsPeriod::all};
std::string_view toString(StatsPeriod period);
std::optional<StatsPeriod> statsPeriodFromString(std::string_view raw);
// "Today", "7 days", "30 days", "Year", "All" in the interface language.
std::string periodTitle(StatsPeriod period);
// "vs. yesterday" ...; empty for `all`.
std::string comparisonCaption(StatsPeriod period);
// Days per period; none for `all`.
std::optional<int> periodDays(StatsPeriod period);

struct PeriodIntervals {
  DateInterval current;
  std::optional<DateInterval> previous;  // none for `all`
};
// Whole calendar days ending with today (days of 23 or 25 hours count as
// one), and as many days before them.
PeriodIntervals intervals(StatsPeriod period, TimePoint now, const Calendar& calendar);

// The earliest date the program holds; where `all` begins.
TimePoint distantPast();

struct StatsSummary {
  DayStats totals;              // every selected day added up; day key ""
  std::vector<DayStats> days;   // one per day key with numbers, ascending

  // Sums the devices' days whose key lies from the interval's start day to
  // the day of its last second.
  static StatsSummary make(const std::vector<const DeviceStats*>& devices, const DateInterval& interval,
                           const Calendar& calendar);

  // The applications by words, most first.
  std::vector<std::pair<std::string, std::int64_t>> topApps() const;

  friend bool operator==(const StatsSummary&, const StatsSummary&) = default;
};

// The name an application key is shown under: the phone and notes sources'
// own names, else a recorded name, else (given the installed applications)
// the name of the key's desktop file, else the last part of a dotted key.
std::string appDisplayName(std::string_view key, const std::map<std::string, std::string>& names,
                           const DesktopEntries* installed = nullptr);
// The symbol of the phone and notes sources ("keyboard", "note.text", ...);
// none for every other key.
std::optional<std::string> sourceSymbol(std::string_view key);
// The icon an application key is drawn with: the icon-theme name standing
// for a source's symbol, else the icon of the key's desktop file; none when
// the key names no installed application (the caller shows a generic one).
std::optional<std::string> appIconName(std::string_view key, const DesktopEntries& installed);
// The date of "2024-03-07" at the start of that day; none unless the key
// holds exactly three whole numbers.
std::optional<TimePoint> dateFromDayKey(std::string_view key, const Calendar& calendar);

// Seconds saved against typing the words at the user's speed: words ÷ wpm ×
// 60 − audio − processing, never below 0; 0 for a speed below 1.
double timeSavedSeconds(const DayStats& totals, std::int64_t typingWPM);

}  // namespace talvenor
