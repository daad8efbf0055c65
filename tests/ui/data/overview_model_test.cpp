// The overview page's figures: the cards and their changes, the chart's
// bars, the heat map, the top applications and the corrections card, with
// the real statistics store in a temporary folder where the page reads it.
#include <gtest/gtest.h>

#include "core/base/settings_file.h"
#include "records/usage_stats.h"
#include "support/interface_language.h"
#include "support/temp_home.h"
#include "ui/data/overview_model.h"

namespace talvenor::testing {
namespace {

using namespace std::chrono;

DayStats day(std::string key, std::int64_t words, std::int64_t dictations = 1) {
  DayStats d(std::move(key));
  d.words = words;
  d.dictations = dictations;
  return d;
}

TEST(OverviewFigures, ChangesAndTheirText) {
  InterfaceLanguage english(AppLanguage::en);
  struct Case {
    std::int64_t current;
    std::optional<std::int64_t> previous;
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {125, 100, "+25%"}, {100, 100, "+0%"}, {0, 7, "\u2212100%"}, {5, std::nullopt, std::nullopt},
      {5, 0, std::nullopt}, {2, 3, "\u221233%"}, {3000, 1, "+299,900%"},
  };
  for (const Case& c : cases) {
    const auto change = relativeChange(c.current, c.previous);
    EXPECT_EQ(change ? std::optional<std::string>(formatChange(*change)) : std::nullopt, c.shown)
        << c.current << " after " << c.previous.value_or(-1);
  }
  InterfaceLanguage german(AppLanguage::de);
  EXPECT_EQ(formatChange(0), "+0\u00a0%");
  EXPECT_EQ(formatChange(-1), "\u2212100\u00a0%");
}

TEST(OverviewFigures, TimeSavedAndSpeakingSpeed) {
  InterfaceLanguage english(AppLanguage::en);
  DayStats t;
  t.words = 400;
  t.audioSeconds = 60;
  t.processingMs = 5000;
  EXPECT_DOUBLE_EQ(timeSavedSeconds(t, 40), 535);
  const std::pair<double, std::string> shown[] = {
      {0, "0 s"}, {-12, "0 s"}, {59.9, "59 s"}, {60, "1 min"}, {535, "8 min"}, {3599, "59 min"},
      {3600, "1 hr"}, {3900, "1 hr, 5 min"}, {90061, "25 hr, 1 min"},
  };
  for (const auto& [seconds, text] : shown) EXPECT_EQ(formatTimeSaved(seconds), text) << seconds;

  DayStats speech;
  speech.words = 150;
  speech.audioSeconds = 60;
  EXPECT_EQ(speakingSpeedText(speech), "150 WPM");
  speech.words = 101;
  speech.audioSeconds = 40;  // 151.5 rounds away from zero
  EXPECT_EQ(speakingSpeedText(speech), "152 WPM");
  speech.audioSeconds = 0;
  EXPECT_EQ(speakingSpeedText(speech), "\u2013");
  speech.audioSeconds = 10;
  speech.words = 0;
  EXPECT_EQ(speakingSpeedText(speech), "\u2013");

  InterfaceLanguage german(AppLanguage::de);
  EXPECT_EQ(formatTimeSaved(3900), "1 Std., 5 Min.");
}

TEST(OverviewFigures, CardsOfAnEmptyPeriodAfterABusyOne) {
  InterfaceLanguage english(AppLanguage::en);
  StatsSummary now;
  StatsSummary before;
  before.totals.words = 800;
  before.totals.dictations = 9;
  before.totals.aiChangedWords = 3;
  before.totals.audioSeconds = 60;
  auto cards = statCards(now, before, StatsPeriod::week, 40);
  ASSERT_EQ(cards.size(), 6u);
  const std::vector<std::string> values = {"0", "0 s", "0", "\u2013", "0", "0"};
  const std::vector<std::string> titles = {"Words dictated", "Time saved",     "Dictations",
                                           "Speaking speed", "Corrections",    "Snippets used"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(cards[i].title, titles[i]);
    EXPECT_EQ(cards[i].value, values[i]) << titles[i];
  }
  EXPECT_EQ(cards[0].change, -1.0);
  EXPECT_EQ(cards[0].changeLabel, "vs. previous 7 days");
  EXPECT_EQ(cards[1].change, -1.0) << "1140 s saved before";
  EXPECT_EQ(cards[2].change, -1.0);
  EXPECT_EQ(cards[3].change, std::nullopt);
  EXPECT_EQ(cards[4].change, -1.0);
  EXPECT_EQ(cards[5].change, std::nullopt);
  EXPECT_TRUE(cards[1].hasTypingSpeedMenu);

  for (const auto& card : statCards(before, std::nullopt, StatsPeriod::all, 40))
    EXPECT_EQ(card.change, std::nullopt) << card.title << ": nothing to compare with for all time";
  // A previous period that saved nothing (it spoke faster than it typed) shows no change.
  StatsSummary slow;
  slow.totals.words = 10;
  slow.totals.audioSeconds = 600;
  EXPECT_EQ(statCards(before, slow, StatsPeriod::week, 40)[1].change, std::nullopt);
}

TEST(OverviewFigures, TodaysChartHasTwentyFourHoursAlsoFromAShortSlotList) {
  const Calendar berlin("Europe/Berlin");
  // The day summer time begins has 23 hours; the bars still name hours 0 to 23.
  const TimePoint now = berlin.startOfDay(2026, 3, 29) + hours(15);
  StatsSummary summary;
  summary.totals.wordsByHour = {5, 0, 0, 7};  // foreign data with four slots
  const auto chart = wordsChart(summary, StatsPeriod::today, now, berlin, 2);
  EXPECT_EQ(chart.unit, WordsChartData::Unit::hour);
  ASSERT_EQ(chart.bars.size(), 24u);
  for (int h = 0; h < 24; ++h) EXPECT_EQ(chart.bars[static_cast<std::size_t>(h)].hour, h);
  EXPECT_EQ(chart.bars[0].words, 5);
  EXPECT_EQ(chart.bars[3].words, 7);
  EXPECT_EQ(chart.bars[23].words, 0);
}

TEST(OverviewFigures, LongPeriodsBinIntoWeeksFromSixtyOneDays) {
  const Calendar utc("UTC");
  auto daysFrom = [&](int count) {
    StatsSummary summary;
    for (int i = 0; i < count; ++i) {
      const TimePoint d = utc.addingDays(utc.startOfDay(2026, 1, 5), i);  // a Monday
      summary.days.push_back(day(dayKey(d, utc), 10));
    }
    summary.days.push_back(day("not a day", 99));
    return summary;
  };
  const TimePoint now = utc.startOfDay(2026, 12, 1);
  EXPECT_EQ(wordsChart(daysFrom(60), StatsPeriod::year, now, utc, 2).unit, WordsChartData::Unit::day);
  EXPECT_EQ(wordsChart(daysFrom(60), StatsPeriod::year, now, utc, 2).bars.size(), 60u) << "the bad key is skipped";
  const auto weeks = wordsChart(daysFrom(61), StatsPeriod::all, now, utc, 2);
  EXPECT_EQ(weeks.unit, WordsChartData::Unit::week);
  ASSERT_EQ(weeks.bars.size(), 9u);  // eight full weeks and five days
  EXPECT_EQ(weeks.bars[0].start, utc.startOfDay(2026, 1, 5));
  EXPECT_EQ(weeks.bars[0].words, 70);
  EXPECT_EQ(weeks.bars[8].words, 50);
  EXPECT_EQ(wordsChart(daysFrom(61), StatsPeriod::month, now, utc, 2).unit, WordsChartData::Unit::day);
  EXPECT_EQ(weeks.title, "Words per day");
}

TEST(OverviewFigures, HeatMapRowsFollowTheFirstWeekdayAndShortSlotsAreSafe) {
  InterfaceLanguage english(AppLanguage::en);
  const Calendar utc("UTC");
  DayStats monday = day("2026-12-14", 30);  // a Monday
  monday.wordsByHour[9] = 20;
  DayStats nextMonday = day("2026-12-21", 10);
  nextMonday.wordsByHour[9] = 80;
  DayStats sunday = day("2026-12-20", 5);
  sunday.wordsByHour = {1, 2};  // short: only its two slots count
  const std::vector<DayStats> days = {monday, nextMonday, sunday, day("bogus", 3)};

  const HeatmapGrid mondayFirst = heatmapGrid(days, utc, 2);
  EXPECT_EQ(mondayFirst[0][9], 100) << "two Mondays add up";
  EXPECT_EQ(mondayFirst[6][1], 2) << "Sunday is the last row";
  const HeatmapGrid sundayFirst = heatmapGrid(days, utc, 1);
  EXPECT_EQ(sundayFirst[0][0], 1);
  EXPECT_EQ(sundayFirst[1][9], 100);
  EXPECT_EQ(weekdayLabels(2).front(), "M");
  EXPECT_EQ(weekdayLabels(1).front(), "S");
  EXPECT_EQ(weekdayLabels(2).back(), "S");

  EXPECT_DOUBLE_EQ(heatmapOpacity(20, mondayFirst), 0.4);
  EXPECT_DOUBLE_EQ(heatmapOpacity(100, mondayFirst), 1.0);
  EXPECT_DOUBLE_EQ(heatmapOpacity(0, mondayFirst), 0.0);
  HeatmapGrid single{};
  single[3][4] = 1;
  EXPECT_DOUBLE_EQ(heatmapOpacity(1, single), 1.0);
}

TEST(OverviewFigures, TopSixWithBarsAndNames) {
  StatsSummary summary;
  const std::pair<const char*, std::int64_t> apps[] = {{"a.one", 700}, {"b.two", 600}, {"c.three", 500},
                                                       {"d.four", 400}, {"e.five", 300}, {"f.six", 7},
                                                       {"g.seven", 1}};
  for (const auto& [key, words] : apps) summary.totals.wordsByApp[key] = words;
  const auto rows = topApps(summary, {{"b.two", "Second App"}});
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].key, "a.one");
  EXPECT_EQ(rows[0].name, "One");
  EXPECT_EQ(rows[1].name, "Second App");
  EXPECT_EQ(rows[5].key, "f.six");
  EXPECT_DOUBLE_EQ(topAppBarWidth(rows[0].share, 200), 200);
  EXPECT_DOUBLE_EQ(topAppBarWidth(rows[5].share, 200), 4) << "a tiny share still shows";
  EXPECT_TRUE(topApps(StatsSummary{}, {}).empty());

  EXPECT_EQ(withoutAppSuffix("Preview.app"), "Preview");
  EXPECT_EQ(withoutAppSuffix("My.application"), "My.application") << "only a trailing .app goes";
  EXPECT_EQ(withoutAppSuffix("Word.app.backup"), "Word.app.backup");
  EXPECT_EQ(withoutAppSuffix(".app"), ".app");
}

TEST(OverviewFigures, CorrectionsAverages) {
  DayStats t;
  t.dictations = 3;
  t.transcribeMs = 1000;
  t.cleanupMs = 500;
  t.aiChangedWords = 4;
  const auto c = corrections(t);
  EXPECT_TRUE(c.showsAverages);
  EXPECT_EQ(c.recognitionAverageMs, 333);
  EXPECT_EQ(c.cleanupAverageMs, 166);
  EXPECT_EQ(c.byAI, 4);
  EXPECT_FALSE(corrections(DayStats{}).showsAverages);
}

class OverviewModelTest : public ::testing::Test {
 public:
  InterfaceLanguage english{AppLanguage::en};
  TempHome home;
  SettingsFile settings{SettingsFile::defaultPath()};
  Calendar utc{"UTC"};
  ManualWallClock clock{utc.startOfDay(2026, 12, 16) + hours(15)};
  UsageStatsStore stats{settings, home.path() / "data", {[] { return std::string("LOCAL"); },
                                                          [] { return std::string("Laptop"); }, utc}};

  void dictate(TimePoint when, std::int64_t words, const std::string& app) {
    DictationStatsEvent e;
    e.date = when;
    e.words = words;
    e.audioSeconds = 10;
    e.app = app;
    stats.record(e);
  }
};

TEST_F(OverviewModelTest, SettingsDevicesAndTheEmptyState) {
  settings.set(OverviewModel::kPeriodKey, "fortnight");
  OverviewModel model(stats, settings, clock);
  int changes = 0;
  model.onChange = [&] { ++changes; };
  EXPECT_EQ(model.period(), StatsPeriod::week) << "an unknown stored period reads as a week";
  EXPECT_TRUE(model.allDevices());
  EXPECT_TRUE(model.showsEmptyState());
  EXPECT_FALSE(model.showsDevicePicker());

  dictate(clock.now() - hours(1), 40, "org.gnome.TextEditor");
  EXPECT_GE(changes, 1);
  EXPECT_FALSE(model.showsEmptyState());
  EXPECT_EQ(model.cards()[0].value, "40");

  DeviceStats other;
  other.deviceID = "OTHER";
  other.deviceName = "Desktop";
  DayStats d = day(dayKey(clock.now(), utc), 60);
  d.wordsByHour[14] = 60;
  other.days[d.day] = d;
  stats.setRemote({other});
  EXPECT_TRUE(model.showsDevicePicker());
  EXPECT_EQ(model.cards()[0].value, "100");
  model.setAllDevices(false);
  EXPECT_EQ(model.cards()[0].value, "40") << "this computer alone";
  EXPECT_EQ(settings.readBool(OverviewModel::kAllDevicesKey).value, false);

  model.setPeriod(StatsPeriod::today);
  EXPECT_EQ(settings.readString(OverviewModel::kPeriodKey).value, "today");
  model.setTypingWPM(60);
  EXPECT_EQ(stats.typingWPM(), 60);
}

}  // namespace
}  // namespace talvenor::testing
