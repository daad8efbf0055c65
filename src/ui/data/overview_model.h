#pragma once
// The overview page's rules without a window: the period and device choice,
// the six number cards with their changes, the words chart's bars, the
// activity heat map, the top applications and the corrections card.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/settings_file.h"
#include "records/calendar.h"
#include "records/stats_summary.h"
#include "ui/kit/tint.h"

namespace talvenor {

class UsageStatsStore;

// "+25 %", "−100 %", "+0 %": no fraction digits, the sign always shown.
std::string formatChange(double change);
// (current − previous) ÷ previous; none when there is nothing to compare
// with (no previous period, or less than 1 before).
std::optional<double> relativeChange(std::int64_t current, std::optional<std::int64_t> previous);
// "0 s", "59 s", "9 min", "1 hr, 5 min" in the interface language.
std::string formatTimeSaved(double seconds);
// "150 WPM", or "–" without audio.
std::string speakingSpeedText(const DayStats& totals);
// A figure computed in floating point as a whole number, stopping at the
// limits of a 64-bit counter (none for not-a-number: 0).
std::int64_t wholeNumberWithin(double value);
// A whole number with the grouping of the interface language ("12,345", "12.345").
std::string formatCount(std::int64_t value);

struct StatCardData {
  std::string title;
  std::string value;
  std::string symbol;
  Tint tint = Tint::blue;
  std::optional<double> change;
  std::string changeLabel;
  bool hasTypingSpeedMenu = false;
};
std::vector<StatCardData> statCards(const StatsSummary& current, const std::optional<StatsSummary>& previous,
                                    StatsPeriod period, std::int64_t typingWPM);

// One bar of the words chart. For `today` the bars are the 24 hours of the
// day, by their slot (a day of 23 or 25 hours keeps its hour labels right);
// otherwise days, or weeks when a long period has more than 60 days.
struct ChartBar {
  TimePoint start;       // first moment the bar covers
  int hour = -1;         // 0…23 for the hours of today, else -1
  std::int64_t words = 0;
};
struct WordsChartData {
  enum class Unit { hour, day, week };
  Unit unit = Unit::day;
  std::string title;  // "Words per hour" / "Words per day"
  std::vector<ChartBar> bars;
};
WordsChartData wordsChart(const StatsSummary& summary, StatsPeriod period, TimePoint now, const Calendar& calendar,
                          int firstWeekday);

// 1 = Sunday … 7 = Saturday, as calendars count weekdays.
int weekdayOf(TimePoint date, const Calendar& calendar);
// The system's first weekday in that count (1 Sunday, 2 Monday).
int systemFirstWeekday();
using HeatmapGrid = std::array<std::array<std::int64_t, 24>, 7>;
// Rows begin with the first weekday; days of several weeks add up.
HeatmapGrid heatmapGrid(const std::vector<DayStats>& days, const Calendar& calendar, int firstWeekday);
// 0 for an empty cell (drawn faint), else 0.25 … 1 of the accent colour.
double heatmapOpacity(std::int64_t words, const HeatmapGrid& grid);
// The very short weekday names in row order ("M", "T", … or "S", "M", …).
std::vector<std::string> weekdayLabels(int firstWeekday);

struct TopAppRow {
  std::string key;
  std::string name;
  std::int64_t words = 0;
  std::optional<std::string> symbol;  // phone and notes sources
  double share = 0;                   // of the first row, 0…1
};
// The six with the most words.
std::vector<TopAppRow> topApps(const StatsSummary& summary, const std::map<std::string, std::string>& appNames);
// The name a top-applications row shows; an installed application's name
// loses a trailing ".app".
std::string topAppDisplayName(const std::string& key, const std::map<std::string, std::string>& appNames);
std::string withoutAppSuffix(const std::string& name);
// The bar's width: its share of the width, at least 4.
double topAppBarWidth(double share, double available);

struct CorrectionsData {
  std::int64_t byAI = 0;
  std::int64_t byDictionary = 0;
  std::int64_t byUser = 0;
  bool showsAverages = false;
  std::int64_t recognitionAverageMs = 0;
  std::int64_t cleanupAverageMs = 0;
};
CorrectionsData corrections(const DayStats& totals);

class OverviewModel {
 public:
  static constexpr const char* kPeriodKey = "dashboardPeriod";
  static constexpr const char* kAllDevicesKey = "dashboardAllDevices";
  static constexpr std::array<int, 7> kTypingSpeeds{20, 30, 40, 50, 60, 80, 100};

  OverviewModel(UsageStatsStore& stats, SettingsFile& settings, const WallClock& clock);
  ~OverviewModel();
  OverviewModel(const OverviewModel&) = delete;
  OverviewModel& operator=(const OverviewModel&) = delete;

  // After any change of what the page shows.
  std::function<void()> onChange;

  StatsPeriod period() const;
  void setPeriod(StatsPeriod period);
  bool allDevices() const;
  void setAllDevices(bool all);
  bool showsDevicePicker() const;
  bool statisticsOff() const;
  bool showsEmptyState();
  std::int64_t typingWPM() const;
  void setTypingWPM(std::int64_t wpm);

  // Worked out for the current period and devices at this moment.
  const StatsSummary& summary();
  const std::optional<StatsSummary>& previousSummary();
  std::vector<StatCardData> cards();
  WordsChartData chart();
  HeatmapGrid heatmap();
  std::vector<TopAppRow> apps();
  CorrectionsData correctionsCard();
  const Calendar& calendar() const;
  int firstWeekday() const { return firstWeekday_; }
  void setFirstWeekday(int weekday) { firstWeekday_ = weekday; }

 private:
  void invalidate();

  UsageStatsStore& stats_;
  SettingsFile& settings_;
  const WallClock& clock_;
  int observer_ = 0;
  int firstWeekday_;
  bool valid_ = false;
  StatsSummary summary_;
  std::optional<StatsSummary> previous_;
};

}  // namespace talvenor
