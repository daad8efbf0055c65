#include "ui/data/overview_model.h"

#include <QDate>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/localization.h"
#include "core/base/saturating.h"
#include "platform/desktop/desktop_entries.h"
#include "records/usage_stats.h"

namespace talvenor {
namespace {

QLocale interfaceLocale() {
  return interfaceLanguage() == AppLanguage::de ? QLocale(QLocale::German, QLocale::Germany)
                                                : QLocale(QLocale::English, QLocale::UnitedStates);
}

// Stored counters may stand at the limit (another computer, an edited file).
std::int64_t correctionsSum(const DayStats& t) {
  return saturatingAdd(saturatingAdd(t.aiChangedWords, t.dictionaryHits), t.userCorrections);
}

// Whole seconds saved, floored at 0.
std::int64_t wholeSecondsSaved(const DayStats& totals, std::int64_t wpm) {
  return wholeNumberWithin(std::floor(std::max(0.0, timeSavedSeconds(totals, wpm))));
}

}  // namespace

std::int64_t wholeNumberWithin(double value) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (std::isnan(value)) return 0;
  // 2^63 is the first double past the largest counter.
  if (value >= 9223372036854775808.0) return kMax;
  if (value <= -9223372036854775808.0) return kMin;
  return static_cast<std::int64_t>(value);
}

std::string formatCount(std::int64_t value) {
  return interfaceLocale().toString(static_cast<qlonglong>(value)).toStdString();
}

std::string formatChange(double change) {
  // Counters near the limit against a period of 1 give changes no long holds.
  const std::int64_t percent = wholeNumberWithin(std::round(std::clamp(change * 100.0, -1e15, 1e15)));
  const std::string sign = percent < 0 ? "\u2212" : "+";
  const std::string number = formatCount(percent < 0 ? -percent : percent);
  // German sets a blank before the percent sign, English does not.
  return sign + number + (interfaceLanguage() == AppLanguage::de ? "\u00a0%" : "%");
}

std::optional<double> relativeChange(std::int64_t current, std::optional<std::int64_t> previous) {
  if (!previous || *previous < 1) return std::nullopt;
  return (static_cast<double>(current) - static_cast<double>(*previous)) / static_cast<double>(*previous);
}

std::string formatTimeSaved(double seconds) {
  if (!(seconds > 0)) return "0 s";
  if (seconds < 60) return std::to_string(static_cast<std::int64_t>(seconds)) + " s";
  const std::int64_t whole = wholeNumberWithin(seconds);
  if (whole < 3600) return localizedFormat("%@ min", {formatCount(whole / 60)});
  const std::int64_t hours = whole / 3600;
  const std::int64_t minutes = (whole % 3600) / 60;
  if (minutes == 0) return localizedFormat("%@ hr", {formatCount(hours)});
  return localizedFormat("%@ hr, %@ min", {formatCount(hours), std::to_string(minutes)});
}

std::string speakingSpeedText(const DayStats& totals) {
  if (!(totals.audioSeconds > 0)) return "\u2013";
  const double speed = static_cast<double>(totals.words) / (totals.audioSeconds / 60.0);
  if (!(speed > 0)) return "\u2013";
  return localizedFormat("%@ WPM", {formatCount(wholeNumberWithin(std::round(speed)))});
}

std::vector<StatCardData> statCards(const StatsSummary& current, const std::optional<StatsSummary>& previous,
                                    StatsPeriod period, std::int64_t typingWPM) {
  const DayStats& c = current.totals;
  const std::string caption = comparisonCaption(period);
  auto prev = [&](auto pick) -> std::optional<std::int64_t> {
    if (!previous) return std::nullopt;
    return pick(previous->totals);
  };
  std::vector<StatCardData> cards;
  cards.push_back({localized("Words dictated"), formatCount(c.words), "text.word.spacing", Tint::blue,
                   relativeChange(c.words, prev([](const DayStats& t) { return t.words; })), caption});
  StatCardData saved{localized("Time saved"), formatTimeSaved(std::max(0.0, timeSavedSeconds(c, typingWPM))),
                     "hourglass", Tint::green,
                     relativeChange(wholeSecondsSaved(c, typingWPM),
                                    prev([&](const DayStats& t) { return wholeSecondsSaved(t, typingWPM); })),
                     caption};
  saved.hasTypingSpeedMenu = true;
  cards.push_back(saved);
  cards.push_back({localized("Dictations"), formatCount(c.dictations), "mic", Tint::orange,
                   relativeChange(c.dictations, prev([](const DayStats& t) { return t.dictations; })), caption});
  cards.push_back({localized("Speaking speed"), speakingSpeedText(c), "speedometer", Tint::purple, std::nullopt, {}});
  cards.push_back({localized("Corrections"), formatCount(correctionsSum(c)), "checkmark.bubble", Tint::teal,
                   relativeChange(correctionsSum(c), prev([](const DayStats& t) { return correctionsSum(t); })),
                   caption});
  cards.push_back({localized("Snippets used"), formatCount(c.snippets), "text.badge.plus", Tint::pink, std::nullopt, {}});
  // The change row of the period `all` has nothing to compare with.
  for (auto& card : cards)
    if (!previous) card.change.reset();
  return cards;
}

int weekdayOf(TimePoint date, const Calendar& calendar) {
  const auto p = calendar.parts(date);
  return QDate(p.year, p.month, p.day).dayOfWeek() % 7 + 1;  // Qt: Monday 1 … Sunday 7
}

int systemFirstWeekday() { return QLocale::system().firstDayOfWeek() % 7 + 1; }

WordsChartData wordsChart(const StatsSummary& summary, StatsPeriod period, TimePoint now, const Calendar& calendar,
                          int firstWeekday) {
  WordsChartData chart;
  chart.title = period == StatsPeriod::today ? localized("Words per hour") : localized("Words per day");
  if (period == StatsPeriod::today) {
    chart.unit = WordsChartData::Unit::hour;
    const TimePoint start = calendar.startOfDay(now);
    const auto& hours = summary.totals.wordsByHour;
    for (int h = 0; h < 24; ++h) {
      // A short slot list from elsewhere counts its missing hours as empty.
      const std::int64_t words = h < static_cast<int>(hours.size()) ? hours[static_cast<std::size_t>(h)] : 0;
      chart.bars.push_back({start, h, words});
    }
    return chart;
  }
  std::vector<ChartBar> days;
  for (const DayStats& day : summary.days)
    if (auto date = dateFromDayKey(day.day, calendar)) days.push_back({*date, -1, day.words});
  const bool weeks = (period == StatsPeriod::year || period == StatsPeriod::all) && days.size() > 60;
  if (!weeks) {
    chart.unit = WordsChartData::Unit::day;
    chart.bars = std::move(days);
    return chart;
  }
  chart.unit = WordsChartData::Unit::week;
  for (const ChartBar& day : days) {
    const int back = (weekdayOf(day.start, calendar) - firstWeekday + 7) % 7;
    const TimePoint weekStart = calendar.startOfDay(calendar.addingDays(day.start, -back));
    if (!chart.bars.empty() && chart.bars.back().start == weekStart)
      addSaturating(chart.bars.back().words, day.words);
    else
      chart.bars.push_back({weekStart, -1, day.words});
  }
  return chart;
}

HeatmapGrid heatmapGrid(const std::vector<DayStats>& days, const Calendar& calendar, int firstWeekday) {
  HeatmapGrid grid{};
  for (const DayStats& day : days) {
    const auto date = dateFromDayKey(day.day, calendar);
    if (!date) continue;
    const int row = (weekdayOf(*date, calendar) - firstWeekday + 7) % 7;
    const std::size_t slotCount = std::min<std::size_t>(day.wordsByHour.size(), 24);
    for (std::size_t h = 0; h < slotCount; ++h)
      addSaturating(grid[static_cast<std::size_t>(row)][h], day.wordsByHour[h]);
  }
  return grid;
}

double heatmapOpacity(std::int64_t words, const HeatmapGrid& grid) {
  if (words <= 0) return 0;
  std::int64_t maximum = 0;
  for (const auto& row : grid)
    for (std::int64_t cell : row) maximum = std::max(maximum, cell);
  if (maximum < 2) maximum = 1;
  return std::min(1.0, 0.25 + 0.75 * static_cast<double>(words) / static_cast<double>(maximum));
}

std::vector<std::string> weekdayLabels(int firstWeekday) {
  const QLocale locale = interfaceLocale();
  std::vector<std::string> labels;
  for (int i = 0; i < 7; ++i) {
    const int weekday = (i + firstWeekday - 1) % 7 + 1;  // 1 Sunday … 7 Saturday
    const int qtDay = weekday == 1 ? 7 : weekday - 1;
    labels.push_back(locale.standaloneDayName(qtDay, QLocale::NarrowFormat).toStdString());
  }
  return labels;
}

std::string withoutAppSuffix(const std::string& name) {
  static const std::string suffix = ".app";
  if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    return name.substr(0, name.size() - suffix.size());
  return name;
}

std::string topAppDisplayName(const std::string& key, const std::map<std::string, std::string>& appNames) {
  if (key.rfind("ios.", 0) == 0 || key == "notes") return appDisplayName(key, {});
  // Main thread only; asked once per key and run of the program.
  static std::map<std::string, std::string> cache;
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  std::string name = appDisplayName(key, appNames);
  if (auto entry = DesktopEntries::shared().find(key); entry && !entry->name.empty())
    name = withoutAppSuffix(entry->name);
  cache.emplace(key, name);
  return name;
}

std::vector<TopAppRow> topApps(const StatsSummary& summary, const std::map<std::string, std::string>& appNames) {
  std::vector<TopAppRow> rows;
  for (const auto& [key, words] : summary.topApps()) {
    if (rows.size() == 6) break;
    rows.push_back({key, topAppDisplayName(key, appNames), words, sourceSymbol(key), 0});
  }
  const double maximum = rows.empty() ? 1.0 : std::max<double>(1.0, static_cast<double>(rows.front().words));
  for (auto& row : rows) row.share = static_cast<double>(row.words) / maximum;
  return rows;
}

double topAppBarWidth(double share, double available) { return std::max(4.0, available * share); }

CorrectionsData corrections(const DayStats& totals) {
  CorrectionsData data;
  data.byAI = totals.aiChangedWords;
  data.byDictionary = totals.dictionaryHits;
  data.byUser = totals.userCorrections;
  data.showsAverages = totals.dictations >= 1;
  const std::int64_t divisor = std::max<std::int64_t>(1, totals.dictations);
  data.recognitionAverageMs = totals.transcribeMs / divisor;
  data.cleanupAverageMs = totals.cleanupMs / divisor;
  return data;
}

// ---- The page ----

OverviewModel::OverviewModel(UsageStatsStore& stats, SettingsFile& settings, const WallClock& clock)
    : stats_(stats), settings_(settings), clock_(clock), firstWeekday_(systemFirstWeekday()) {
  observer_ = stats_.addObserver([this](UsageStatsStore::Field) { invalidate(); });
}

OverviewModel::~OverviewModel() { stats_.removeObserver(observer_); }

void OverviewModel::invalidate() {
  valid_ = false;
  if (onChange) onChange();
}

StatsPeriod OverviewModel::period() const {
  const auto read = settings_.readString(kPeriodKey);
  if (read.present())
    if (auto period = statsPeriodFromString(read.value)) return *period;
  return StatsPeriod::week;
}

void OverviewModel::setPeriod(StatsPeriod period) {
  if (period == this->period() && settings_.contains(kPeriodKey)) return;
  settings_.set(kPeriodKey, std::string(toString(period)));
  invalidate();
}

bool OverviewModel::allDevices() const {
  const auto read = settings_.readBool(kAllDevicesKey);
  return read.valueOr(true);
}

void OverviewModel::setAllDevices(bool all) {
  settings_.set(kAllDevicesKey, all);
  invalidate();
}

bool OverviewModel::showsDevicePicker() const { return !stats_.remote().empty(); }
bool OverviewModel::statisticsOff() const { return !stats_.isEnabled(); }
std::int64_t OverviewModel::typingWPM() const { return stats_.typingWPM(); }
void OverviewModel::setTypingWPM(std::int64_t wpm) { stats_.setTypingWPM(wpm); }
const Calendar& OverviewModel::calendar() const { return stats_.calendar(); }

const StatsSummary& OverviewModel::summary() {
  if (!valid_) {
    const auto spans = intervals(period(), clock_.now(), calendar());
    summary_ = stats_.summary(spans.current, allDevices());
    previous_.reset();
    if (spans.previous) previous_ = stats_.summary(*spans.previous, allDevices());
    valid_ = true;
  }
  return summary_;
}

const std::optional<StatsSummary>& OverviewModel::previousSummary() {
  summary();
  return previous_;
}

bool OverviewModel::showsEmptyState() { return !(summary().totals.dictations > 0 || stats_.hasData()); }

std::vector<StatCardData> OverviewModel::cards() {
  return statCards(summary(), previousSummary(), period(), typingWPM());
}

WordsChartData OverviewModel::chart() {
  return wordsChart(summary(), period(), clock_.now(), calendar(), firstWeekday_);
}

HeatmapGrid OverviewModel::heatmap() { return heatmapGrid(summary().days, calendar(), firstWeekday_); }

std::vector<TopAppRow> OverviewModel::apps() { return topApps(summary(), stats_.allAppNames()); }

CorrectionsData OverviewModel::correctionsCard() { return corrections(summary().totals); }

}  // namespace talvenor
