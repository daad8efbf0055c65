// The dashboard's periods and sums: exact day ranges across clock changes and
// month ends, one or all devices, top applications, names, symbols and the
// time saved.
#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "records/fixtures.h"
#include "records/stats_summary.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using testing::utc;

DayStats day(const std::string& key, std::int64_t words, std::map<std::string, std::int64_t> apps = {}) {
  DayStats d(key);
  d.dictations = 1;
  d.words = words;
  d.audioSeconds = 1.5;
  d.processingMs = 100;
  d.wordsByApp = std::move(apps);
  d.wordsByHour[9] = words;
  return d;
}

DeviceStats device(const std::string& id, std::vector<DayStats> days) {
  DeviceStats s;
  s.deviceID = id;
  s.deviceName = id;
  for (auto& d : days) s.days[d.day] = d;
  return s;
}

std::vector<std::string> keys(const StatsSummary& s) {
  std::vector<std::string> out;
  for (const auto& d : s.days) out.push_back(d.day);
  return out;
}

TEST(StatsPeriodTest, IntervalsAreWholeLocalDays) {
  Calendar berlin("Europe/Berlin");
  struct Case {
    const char* label;
    StatsPeriod period;
    TimePoint now;
    DateInterval current;
    std::optional<DateInterval> previous;
  } cases[] = {
      {"today at 10:00 on 15 March", StatsPeriod::today, utc(2024, 3, 15, 9), {utc(2024, 3, 14, 23), utc(2024, 3, 15, 23)},
       DateInterval{utc(2024, 3, 13, 23), utc(2024, 3, 14, 23)}},
      {"week: 9 to 15 March and 2 to 8 March", StatsPeriod::week, utc(2024, 3, 15, 9),
       {utc(2024, 3, 8, 23), utc(2024, 3, 15, 23)}, DateInterval{utc(2024, 3, 1, 23), utc(2024, 3, 8, 23)}},
      {"today on the spring change is 23 hours", StatsPeriod::today, utc(2024, 3, 31, 8),
       {utc(2024, 3, 30, 23), utc(2024, 3, 31, 22)}, DateInterval{utc(2024, 3, 29, 23), utc(2024, 3, 30, 23)}},
      {"the day after the autumn change", StatsPeriod::today, utc(2024, 10, 28, 8),
       {utc(2024, 10, 27, 23), utc(2024, 10, 28, 23)}, DateInterval{utc(2024, 10, 26, 22), utc(2024, 10, 27, 23)}},
      {"week across the month end and the change", StatsPeriod::week, utc(2024, 4, 2, 8),
       {utc(2024, 3, 26, 23), utc(2024, 4, 2, 22)}, DateInterval{utc(2024, 3, 19, 23), utc(2024, 3, 26, 23)}},
      {"30 days back from 1 March of a leap year", StatsPeriod::month, utc(2024, 3, 1, 8),
       {utc(2024, 1, 31, 23), utc(2024, 3, 1, 23)}, DateInterval{utc(2024, 1, 1, 23), utc(2024, 1, 31, 23)}},
      {"a year of 365 days", StatsPeriod::year, utc(2024, 12, 31, 12),
       {utc(2024, 1, 1, 23), utc(2024, 12, 31, 23)}, DateInterval{utc(2023, 1, 1, 23), utc(2024, 1, 1, 23)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto iv = intervals(c.period, c.now, berlin);
    EXPECT_EQ(iv.current, c.current);
    EXPECT_EQ(iv.previous, c.previous);
  }
  auto all = intervals(StatsPeriod::all, utc(2024, 3, 15, 9), berlin);
  EXPECT_FALSE(all.previous);
  EXPECT_EQ(all.current.start, distantPast());
  EXPECT_EQ(all.current.end, utc(2024, 3, 15, 23));
}

// Where midnight is skipped, the next day must not begin at 01:00 and pull
// in a day too many.
TEST(StatsPeriodTest, ADayWithoutMidnightStillEndsAtTheNextMidnight) {
  Calendar saoPaulo("America/Sao_Paulo");
  auto iv = intervals(StatsPeriod::today, utc(2018, 11, 4, 15), saoPaulo);
  EXPECT_EQ(iv.current.start, utc(2018, 11, 4, 3));
  EXPECT_EQ(iv.current.end, utc(2018, 11, 5, 2));
  DeviceStats d = device("me", {day("2018-11-03", 1), day("2018-11-04", 2), day("2018-11-05", 4)});
  EXPECT_EQ(keys(StatsSummary::make({&d}, iv.current, saoPaulo)), (std::vector<std::string>{"2018-11-04"}));
}

TEST(StatsPeriodTest, LabelsAndRawValues) {
  setInterfaceLanguage(AppLanguage::en);
  struct Case {
    StatsPeriod period;
    const char* raw;
    const char* title;
    const char* caption;
  } cases[] = {
      {StatsPeriod::today, "today", "Today", "vs. yesterday"},
      {StatsPeriod::week, "week", "7 days", "vs. previous 7 days"},
      {StatsPeriod::month, "month", "30 days", "vs. previous 30 days"},
      {StatsPeriod::year, "year", "Year", "vs. previous year"},
      {StatsPeriod::all, "all", "All", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toString(c.period), c.raw);
    EXPECT_EQ(statsPeriodFromString(c.raw), c.period);
    EXPECT_EQ(periodTitle(c.period), c.title);
    EXPECT_EQ(comparisonCaption(c.period), c.caption);
  }
  EXPECT_FALSE(statsPeriodFromString("decade"));
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(comparisonCaption(StatsPeriod::week), "ggü. vorherigen 7 Tagen");
  EXPECT_EQ(comparisonCaption(StatsPeriod::all), "");
  setInterfaceLanguage(AppLanguage::en);
}

class SummaryStoreTest : public ::testing::Test {
 protected:
  SummaryStoreTest() : settings(dir / "settings.json") {
    store = std::make_unique<UsageStatsStore>(settings, dir.path(),
                                              UsageStatsStore::Dependencies{[] { return std::string("ME"); }, {},
                                                                            Calendar("Europe/Berlin")});
  }
  testing::TempDir dir;
  SettingsFile settings;
  std::unique_ptr<UsageStatsStore> store;
};

TEST_F(SummaryStoreTest, ThePeriodTakesExactlyItsDaysFromOneOrAllDevices) {
  Calendar berlin("Europe/Berlin");
  // This device's numbers through the store, so that they are on its local days.
  for (auto [at, words] : std::vector<std::pair<TimePoint, std::int64_t>>{
           {utc(2024, 3, 30, 22, 30), 1},  // 23:30 on the 30th
           {utc(2024, 3, 30, 23, 30), 2},  // 00:30 on the 31st, the day of the change
           {utc(2024, 3, 31, 21, 59), 4},  // 23:59 on the 31st (summer time)
           {utc(2024, 3, 31, 22, 0), 8},   // 00:00 on 1 April
       }) {
    DictationStatsEvent e;
    e.date = at;
    e.words = words;
    e.app = "kate";
    store->record(e);
  }
  store->setRemote({device("OTHER", {day("2024-03-31", 100, {{"gedit", 100}}), day("2024-04-01", 1000)})});

  auto today = intervals(StatsPeriod::today, utc(2024, 3, 31, 10), berlin).current;
  auto local = store->summary(today, false);
  EXPECT_EQ(keys(local), (std::vector<std::string>{"2024-03-31"}));
  EXPECT_EQ(local.totals.words, 6);
  EXPECT_EQ(local.totals.day, "");
  auto all = store->summary(today, true);
  EXPECT_EQ(keys(all), (std::vector<std::string>{"2024-03-31"}));
  EXPECT_EQ(all.totals.words, 106);
  EXPECT_EQ(all.totals.dictations, 3);
  EXPECT_EQ(all.days[0].wordsByApp, (std::map<std::string, std::int64_t>{{"kate", 6}, {"gedit", 100}}));
  EXPECT_EQ(all.totals.wordsByHour[9], 100);
  EXPECT_EQ(all.totals.wordsByHour[0], 2);

  auto week = store->summary(intervals(StatsPeriod::week, utc(2024, 4, 1, 10), berlin).current, true);
  EXPECT_EQ(keys(week), (std::vector<std::string>{"2024-03-30", "2024-03-31", "2024-04-01"}));
  EXPECT_EQ(week.totals.words, 1115);
  auto everything = store->summary(intervals(StatsPeriod::all, utc(2030, 1, 1), berlin).current, false);
  EXPECT_EQ(everything.totals.words, 15);
}

TEST(StatsSummaryTest, AnEmptyPeriodIsZerosWithTwentyFourHours) {
  DeviceStats d = device("me", {day("2024-03-07", 5), day("2024-03-09", 5)});
  Calendar utcCal("UTC");
  auto s = StatsSummary::make({&d}, {utc(2024, 3, 8), utc(2024, 3, 9)}, utcCal);
  EXPECT_TRUE(s.days.empty());
  EXPECT_EQ(s.totals, DayStats(""));
  EXPECT_EQ(s.totals.wordsByHour, std::vector<std::int64_t>(24, 0));
  EXPECT_TRUE(s.topApps().empty());
}

TEST(StatsSummaryTest, DaysWithoutHourSlotsAddNothingToThem) {
  DayStats a("d");
  a.wordsByHour = {1, 2};
  DayStats into("d");
  into.add(a);
  a.wordsByHour.clear();
  into.add(a);
  EXPECT_EQ(into.wordsByHour[0], 1);
  EXPECT_EQ(into.wordsByHour[1], 2);
  EXPECT_EQ(into.wordsByHour.size(), 24u);
}

TEST(StatsSummaryTest, TopAppsByWordsMostFirst) {
  StatsSummary s;
  s.totals.wordsByApp = {{"a.idle", 0}, {"org.mozilla.firefox", 40}, {"kate", 300}, {"notes", 41}};
  auto top = s.topApps();
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(top[0], (std::pair<std::string, std::int64_t>{"kate", 300}));
  EXPECT_EQ(top[1], (std::pair<std::string, std::int64_t>{"notes", 41}));
  EXPECT_EQ(top[2], (std::pair<std::string, std::int64_t>{"org.mozilla.firefox", 40}));
  EXPECT_EQ(top[3], (std::pair<std::string, std::int64_t>{"a.idle", 0}));
}

TEST(AppNamesTest, DisplayNamesSymbolsAndIcons) {
  setInterfaceLanguage(AppLanguage::en);
  testing::TempDir apps;
  testing::writeFile(apps / "org.gnome.TextEditor.desktop",
                     "[Desktop Entry]\nType=Application\nName=Text Editor\nIcon=org.gnome.TextEditor\n");
  DesktopEntries installed({apps.path()});
  const std::map<std::string, std::string> names{{"notes", "Meine Notizen"}, {"kate", "Kate"}, {"blank", ""}};
  struct Case {
    std::string key;
    std::string name;
    std::optional<std::string> symbol;
    std::optional<std::string> icon;
  } cases[] = {
      {"ios.keyboard", "iPhone keyboard", "keyboard", "input-keyboard"},
      {"ios.action", "iPhone Action button", "button.horizontal.top.press", "input-tablet"},
      {"ios.notes", "iPhone notes", "note.text", "text-x-generic"},
      {"ios.app", "Talvenor on iPhone", "iphone", "phone"},
      {"notes", "Notes", "note.text", "text-x-generic"},
      {"kate", "Kate", std::nullopt, std::nullopt},
      {"com.example.editor", "Editor", std::nullopt, std::nullopt},
      {"org.gnome.TextEditor", "Text Editor", std::nullopt, "org.gnome.TextEditor"},
      {"blank", "blank", std::nullopt, std::nullopt},
      {"...", "...", std::nullopt, std::nullopt},
      {"net.ärzte.praxis", "Praxis", std::nullopt, std::nullopt},
      {"ios.other", "Other", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(appDisplayName(c.key, names, &installed), c.name);
    EXPECT_EQ(sourceSymbol(c.key), c.symbol);
    EXPECT_EQ(appIconName(c.key, installed), c.icon);
  }
  EXPECT_EQ(appDisplayName("org.gnome.TextEditor", names), "TextEditor") << "without the desktop files";
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(appDisplayName("notes", names), "Notizen");
  setInterfaceLanguage(AppLanguage::en);
}

TEST(DayKeyDates, ThreeWholeNumbersMakeADate) {
  Calendar berlin("Europe/Berlin");
  struct Case {
    const char* key;
    std::optional<TimePoint> date;
  } cases[] = {
      {"2024-03-07", utc(2024, 3, 6, 23)},
      {"2024-03", std::nullopt},
      {"2024-x-03-07", utc(2024, 3, 6, 23)},
      {"2024--03-07", utc(2024, 3, 6, 23)},
      {"2024-07-01", utc(2024, 6, 30, 22)},
      {"2024-03-07-01", std::nullopt},
      {"", std::nullopt},
      {"2024-03-7a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dateFromDayKey(c.key, berlin), c.date) << c.key;
}

TEST(TimeSaved, NeverDividesByASpeedBelowOne) {
  DayStats totals("");
  totals.words = 400;
  totals.audioSeconds = 120;
  totals.processingMs = 6000;
  struct Case {
    std::int64_t wpm;
    double saved;
  } cases[] = {{40, 600 - 120 - 6}, {0, 0}, {-20, 0}, {1, 24000 - 126}, {1000, 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(timeSavedSeconds(totals, c.wpm), c.saved) << c.wpm;
}

}  // namespace
}  // namespace talvenor
