#include "records/stats_summary.h"

#include <algorithm>
#include <chrono>

#include "core/base/localization.h"
#include "text/text.h"

namespace talvenor {

std::string_view toString(StatsPeriod period) {
  switch (period) {
    case StatsPeriod::today: return "today";
    case StatsPeriod::week: return "week";
    case StatsPeriod::month: return "month";
    case StatsPeriod::year: return "year";
    case StatsPeriod::all: return "all";
  }
  return "all";
}

std::optional<StatsPeriod> statsPeriodFromString(std::string_view raw) {
  for (auto p : kAllStatsPeriods)
    if (toString(p) == raw) return p;
  return std::nullopt;
}

std::string periodTitle(StatsPeriod period) {
  switch (period) {
    case StatsPeriod::today: return localized("Today");
    case StatsPeriod::week: return localized("7 days");
    case StatsPeriod::month: return localized("30 days");
    case StatsPeriod::year: return localized("Year");
    case StatsPeriod::all: return localized("All");
  }
  return {};
}

std::string comparisonCaption(StatsPeriod period) {
  switch (period) {
    case StatsPeriod::today: return localized("vs. yesterday");
    case StatsPeriod::week: return localized("vs. previous 7 days");
    case StatsPeriod::month: return localized("vs. previous 30 days");
    case StatsPeriod::year: return localized("vs. previous year");
    case StatsPeriod::all: return "";
  }
  return {};
}

std::optional<int> periodDays(StatsPeriod period) {
  switch (period) {
    case StatsPeriod::today: return 1;
    case StatsPeriod::week: return 7;
    case StatsPeriod::month: return 30;
    case StatsPeriod::year: return 365;
    case StatsPeriod::all: return std::nullopt;
  }
  return std::nullopt;
}

TimePoint distantPast() { return TimePoint::min(); }

PeriodIntervals intervals(StatsPeriod period, TimePoint now, const Calendar& calendar) {
  // Each step lands on the start of a day again: where a midnight is skipped
  // the day begins later, and the wall-clock time must not carry over.
  auto daysFrom = [&](TimePoint dayStart, int n) { return calendar.startOfDay(calendar.addingDays(dayStart, n)); };
  const TimePoint tomorrow = daysFrom(calendar.startOfDay(now), 1);
  auto days = periodDays(period);
  if (!days) return {DateInterval{distantPast(), tomorrow}, std::nullopt};
  const TimePoint start = daysFrom(tomorrow, -*days);
  const TimePoint previousStart = daysFrom(start, -*days);
  return {DateInterval{start, tomorrow}, DateInterval{previousStart, start}};
}

StatsSummary StatsSummary::make(const std::vector<const DeviceStats*>& devices, const DateInterval& interval,
                                const Calendar& calendar) {
  const std::string startKey = dayKey(interval.start, calendar);
  const std::string endKey = dayKey(interval.end - std::chrono::seconds(1), calendar);
  std::map<std::string, DayStats> running;
  for (const DeviceStats* device : devices) {
    if (!device) continue;
    for (auto it = device->days.lower_bound(startKey); it != device->days.end() && it->first <= endKey; ++it)
      running.try_emplace(it->first, DayStats(it->first)).first->second.add(it->second);
  }
  StatsSummary s;
  s.totals = DayStats("");
  s.days.reserve(running.size());
  for (auto& [key, day] : running) {
    s.totals.add(day);
    s.days.push_back(std::move(day));
  }
  return s;
}

std::vector<std::pair<std::string, std::int64_t>> StatsSummary::topApps() const {
  std::vector<std::pair<std::string, std::int64_t>> apps(totals.wordsByApp.begin(), totals.wordsByApp.end());
  std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return apps;
}

namespace {

struct Source {
  const char* key;
  const char* name;
  const char* symbol;
  const char* icon;  // the freedesktop icon name that stands for the symbol
};

constexpr Source kSources[] = {
    {"ios.keyboard", "iPhone keyboard", "keyboard", "input-keyboard"},
    {"ios.action", "iPhone Action button", "button.horizontal.top.press", "input-tablet"},
    {"ios.notes", "iPhone notes", "note.text", "text-x-generic"},
    {"ios.app", "Talvenor on iPhone", "iphone", "phone"},
    {"notes", "Notes", "note.text", "text-x-generic"},
};

const Source* source(std::string_view key) {
  for (const auto& s : kSources)
    if (key == s.key) return &s;
  return nullptr;
}

}  // namespace

std::string appDisplayName(std::string_view key, const std::map<std::string, std::string>& names,
                           const DesktopEntries* installed) {
  if (const Source* s = source(key)) return localized(s->name);
  if (auto it = names.find(std::string(key)); it != names.end() && !it->second.empty()) return it->second;
  if (installed)
    if (auto entry = installed->find(key)) return entry->name;
  if (key.find('.') != std::string_view::npos) {
    std::string_view last;
    size_t start = 0;
    while (start <= key.size()) {
      size_t dot = key.find('.', start);
      if (dot == std::string_view::npos) dot = key.size();
      if (dot > start) last = key.substr(start, dot - start);
      start = dot + 1;
    }
    if (last.empty()) return std::string(key);
    return text::uppercasedFirst(last);
  }
  return std::string(key);
}

std::optional<std::string> sourceSymbol(std::string_view key) {
  if (const Source* s = source(key)) return std::string(s->symbol);
  return std::nullopt;
}

std::optional<std::string> appIconName(std::string_view key, const DesktopEntries& installed) {
  if (const Source* s = source(key)) return std::string(s->icon);
  if (auto entry = installed.find(key); entry && !entry->icon.empty()) return entry->icon;
  return std::nullopt;
}

std::optional<TimePoint> dateFromDayKey(std::string_view key, const Calendar& calendar) {
  std::vector<int> numbers;
  size_t start = 0;
  while (start <= key.size()) {
    size_t dash = key.find('-', start);
    if (dash == std::string_view::npos) dash = key.size();
    std::string_view part = key.substr(start, dash - start);
    start = dash + 1;
    if (part.empty()) continue;
    std::string_view digits = part.front() == '+' ? part.substr(1) : part;
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    numbers.push_back(std::stoi(std::string(digits)));
  }
  if (numbers.size() != 3) return std::nullopt;
  return calendar.startOfDay(numbers[0], numbers[1], numbers[2]);
}

double timeSavedSeconds(const DayStats& totals, std::int64_t typingWPM) {
  if (typingWPM < 1) return 0;
  double saved = static_cast<double>(totals.words) / static_cast<double>(typingWPM) * 60.0 - totals.audioSeconds -
                 static_cast<double>(totals.processingMs) / 1000.0;
  return std::max(0.0, saved);
}

}  // namespace talvenor
