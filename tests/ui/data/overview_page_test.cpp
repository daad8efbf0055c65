// The overview page offscreen over the real statistics store: the empty
// state, the cards once numbers exist, the typing-speed menu and the device
// choice.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base/settings_file.h"
#include "records/usage_stats.h"
#include "support/interface_language.h"
#include "support/temp_home.h"
#include "ui/data/data_views.h"
#include "records/history_store.h"
#include "ui/data/history_page.h"
#include "ui/data/overview_page.h"
#include "ui/kit/appearance.h"

namespace talvenor::testing {
namespace {

using namespace std::chrono;

class OverviewPageTest : public ::testing::Test {
 public:
  OverviewPageTest() {
    static int argc = 1;
    static char name[] = "overview_page_test";
    static char* argv[] = {name, nullptr};
    if (!qApp) new QApplication(argc, argv);
    context.stats = &stats;
    context.settings = &settings;
    context.wallClock = &clock;
  }
  InterfaceLanguage english{AppLanguage::en};
  TempHome home;
  SettingsFile settings{SettingsFile::defaultPath()};
  Calendar utc{"UTC"};
  ManualWallClock clock{utc.startOfDay(2026, 12, 16) + hours(15)};
  UsageStatsStore stats{settings, home.path() / "data", {[] { return std::string("LOCAL"); },
                                                          [] { return std::string("Laptop"); }, utc}};
  UiContext context;

  void dictate(TimePoint when, std::int64_t words, double audio) {
    DictationStatsEvent e;
    e.date = when;
    e.words = words;
    e.audioSeconds = audio;
    e.app = "org.gnome.TextEditor";
    e.appName = "Text Editor";
    stats.record(e);
  }
};

TEST_F(OverviewPageTest, EmptyStateGivesWayToCardsAndTheTypingSpeedRecomputesTimeSaved) {
  OverviewPage page(context);
  page.resize(900, 700);
  page.show();
  EXPECT_TRUE(page.emptyState()->isVisible());
  EXPECT_FALSE(page.body()->isVisible());
  EXPECT_FALSE(page.devicePicker()->isVisible());

  dictate(clock.now() - hours(2), 400, 60);  // 600 s to type at 40 WPM, 60 s spoken
  ASSERT_TRUE(page.body()->isVisible()) << "a recorded dictation redraws the page";
  EXPECT_FALSE(page.emptyState()->isVisible());
  const QStringList texts = page.cardTexts();
  EXPECT_TRUE(texts.contains("400")) << texts.join("|").toStdString();
  EXPECT_TRUE(texts.contains("9 min")) << texts.join("|").toStdString();
  EXPECT_TRUE(texts.contains("400 WPM")) << texts.join("|").toStdString();

  ASSERT_NE(page.typingSpeedMenu(), nullptr);
  EXPECT_EQ(page.typingSpeedMenu()->text(), "vs. typing at 40 WPM");
  QAction* sixty = nullptr;
  for (QAction* a : page.typingSpeedMenu()->menu()->actions())
    if (a->text() == "60 words per minute") sixty = a;
  ASSERT_NE(sixty, nullptr);
  sixty->trigger();
  EXPECT_EQ(stats.typingWPM(), 60);
  EXPECT_EQ(page.typingSpeedMenu()->text(), "vs. typing at 60 WPM");
  EXPECT_TRUE(page.cardTexts().contains("5 min")) << page.cardTexts().join("|").toStdString();
}

// At the main window's smallest size in German the cards keep the same
// room to the right as to the left: the longest card title ("Verwendete
// Textbausteine") wraps rather than pushing its column into the scroll bar.
TEST_F(OverviewPageTest, TheCardsKeepTheirMarginsAtTheSmallestWindowInGerman) {
  InterfaceLanguage german(AppLanguage::de);
  for (int day = 0; day < 5; ++day) dictate(clock.now() - hours(24 * day + 1), 1200 + 130 * day, 400);
  OverviewPage page(context);
  page.resize(820 - 220 - 1, 560 - 40);
  page.show();
  QApplication::processEvents();
  ASSERT_TRUE(page.body()->isVisible());
  QWidget* content = page.widget();
  EXPECT_LE(content->width(), page.viewport()->width()) << "nothing runs under the scroll bar";
  const QRect body(page.body()->mapTo(content, QPoint(0, 0)), page.body()->size());
  const int left = body.left();
  const int right = content->width() - body.right() - 1;
  EXPECT_NEAR(right, left, 2) << "left " << left << ", right " << right;
  for (QWidget* card : page.body()->findChildren<QWidget*>()) {
    if (!card->isVisibleTo(&page)) continue;
    const QRect r(card->mapTo(page.viewport(), QPoint(0, 0)), card->size());
    EXPECT_LE(r.right(), page.viewport()->width() - left + 1) << card->metaObject()->className();
  }
}

// The heat map's hours stand under their own columns: 18 under 18, not at
// the row's end under 23.
TEST_F(OverviewPageTest, TheHeatMapsHoursStandUnderTheirColumns) {
  HeatmapView heatmap;
  heatmap.setData(HeatmapGrid{}, {"M", "T", "W", "T", "F", "S", "S"});
  heatmap.resize(340, heatmap.sizeHint().height());
  const QImage image = heatmap.grab().toImage();
  const QColor ground = image.pixelColor(0, image.height() - 1);
  // The columns of the axis line with ink in them, grouped into labels.
  std::vector<std::pair<int, int>> labels;
  for (int x = 0; x < image.width(); ++x) {
    bool ink = false;
    for (int y = 7 * 15 + 1; y < image.height() && !ink; ++y) ink = image.pixelColor(x, y) != ground;
    if (!ink) continue;
    if (!labels.empty() && x - labels.back().second <= 3) labels.back().second = x;
    else labels.push_back({x, x});
  }
  ASSERT_EQ(labels.size(), 4u) << "0, 6, 12 and 18";
  // The cells: 17 for the weekday, then 24 columns 3 apart.
  const double cell = (340 - 17 - 23 * 3.0) / 24.0;
  const auto columnOf = [&](int x) { return static_cast<int>(std::lround((x - 17) / (cell + 3.0))); };
  EXPECT_EQ(columnOf(labels[1].first), 6);
  EXPECT_EQ(columnOf(labels[2].first), 12);
  EXPECT_EQ(columnOf(labels[3].first), 18) << "18 starts at x " << labels[3].first;
}

TEST_F(OverviewPageTest, TheDeviceChoiceAppearsWithASecondDeviceAndCountsThisComputerAlone) {
  dictate(clock.now() - hours(1), 40, 20);
  OverviewPage page(context);
  page.show();
  DeviceStats other;
  other.deviceID = "OTHER";
  other.deviceName = "Desktop";
  DayStats day(dayKey(clock.now(), utc));
  day.words = 60;
  day.dictations = 1;
  other.days[day.day] = day;
  stats.setRemote({other});
  ASSERT_TRUE(page.devicePicker()->isVisible());
  EXPECT_TRUE(page.cardTexts().contains("100"));
  QTest::mouseClick(qobject_cast<QAbstractButton*>(page.devicePicker()->findChildren<QAbstractButton*>()[0]),
                    Qt::LeftButton);
  EXPECT_FALSE(page.model().allDevices());
  EXPECT_TRUE(page.cardTexts().contains("40"));
  EXPECT_FALSE(page.cardTexts().contains("100"));

  // Another period is stored for the next visit.
  QTest::mouseClick(page.periodButtons()->button(0), Qt::LeftButton);
  EXPECT_EQ(settings.readString(OverviewModel::kPeriodKey).value, "today");
}

// Counters at the top of their range, in this computer's own file and from
// two other computers in one sync pass: the page opens and draws, and every
// figure stops at the limit instead of wrapping round.
TEST_F(OverviewPageTest, CountersAtTheirLimitOpenThePageAndStopThere) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const std::string today = dayKey(clock.now(), utc);
  auto full = [&](const std::string& id) {
    DayStats d(today);
    for (auto* counter : {&d.dictations, &d.words, &d.processingMs, &d.transcribeMs, &d.cleanupMs, &d.aiChangedWords,
                          &d.dictionaryHits, &d.snippets, &d.commands, &d.userCorrections})
      *counter = kMax;
    d.audioSeconds = 60;
    d.wordsByApp["org.gnome.TextEditor"] = kMax;
    d.wordsByHour.assign(DayStats::kHours, kMax);
    return DeviceStats{id, id, {{today, d}}, {}};
  };
  TempDir folder;
  writeFile(folder / UsageStatsStore::kFileName, deviceStatsToJson(full("LOCAL")).dump());
  UsageStatsStore limited(settings, folder.path(), {[] { return std::string("LOCAL"); },
                                                    [] { return std::string("Laptop"); }, utc});
  UiContext limitedContext = context;
  limitedContext.stats = &limited;
  const std::string largest = "9,223,372,036,854,775,807";
  const struct {
    const char* label;
    std::vector<DeviceStats> others;
  } cases[] = {
      {"this computer's file alone", {}},
      {"two other computers as well", {full("OTHER-1"), full("OTHER-2")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    limited.setRemote(c.others);
    for (const StatsPeriod period : {StatsPeriod::today, StatsPeriod::week, StatsPeriod::all}) {
      OverviewPage page(limitedContext);
      page.model().setPeriod(period);
      page.resize(900, 1500);
      page.show();
      ASSERT_FALSE(page.grab().isNull());
      const QStringList texts = page.cardTexts();
      const auto at = texts.indexOf("Corrections");
      ASSERT_GE(at, 0) << texts.join("|").toStdString();
      ASSERT_LT(at + 1, texts.size());
      EXPECT_EQ(texts[at + 1].toStdString(), largest) << texts.join("|").toStdString();
      EXPECT_EQ(texts[texts.indexOf("Words dictated") + 1].toStdString(), largest);
      for (const QString& text : texts) EXPECT_FALSE(text.startsWith("-")) << "wrapped round: " << text.toStdString();
    }
  }
}

// Pictures for review of what the preview's data cannot show (the empty
// states and a second device); scripts/snapshots.sh names the folder.
TEST_F(OverviewPageTest, Pictures) {
  const char* folder = std::getenv("TALVENOR_DATA_PICTURES");
  if (!folder) GTEST_SKIP() << "TALVENOR_DATA_PICTURES names no folder";
  const char* appearance = std::getenv("TALVENOR_APPEARANCE");
  const bool dark = appearance && std::string(appearance) == "dark";
  applyAppearance(dark ? Appearance::dark : Appearance::light);
  const char* only = std::getenv("TALVENOR_DATA_PICTURE_LANGUAGE");
  const bool german = only && std::string(only) == "de";
  InterfaceLanguage language(german ? AppLanguage::de : AppLanguage::en);
  const std::string suffix = std::string("-") + (german ? "de" : "en") + (dark ? "-dark" : "-light");
  auto save = [&](QWidget& page, const std::string& name) {
    // Tall enough for the whole overview.
    page.resize(760, name.find("overview") != std::string::npos ? 1500 : 640);
    page.show();
    QApplication::processEvents();
    const auto path = std::string(folder) + "/" + name + suffix + ".png";
    EXPECT_TRUE(page.grab().toImage().save(QString::fromStdString(path))) << path;
  };
  {
    OverviewPage page(context);
    save(page, "data-overview-empty");
  }
  // One device: the overview as most users see it.
  for (int d = 0; d < 6; ++d) {
    dictate(utc.addingDays(clock.now(), -d) - hours(d + 1), 120 + 40 * d, 50);
    dictate(utc.addingDays(clock.now(), -d) - hours(5), 60, 25);
  }
  {
    OverviewPage page(context);
    save(page, "data-overview-one-device");
  }
  DeviceStats other;
  other.deviceID = "OTHER";
  other.deviceName = "Desktop";
  for (int d = 0; d < 4; ++d) {
    DayStats day(dayKey(utc.addingDays(clock.now(), -d), utc));
    day.words = 300;
    day.dictations = 3;
    day.audioSeconds = 110;
    day.wordsByHour[8 + d] = 300;
    day.wordsByApp["org.mozilla.firefox"] = 300;
    other.days[day.day] = day;
  }
  other.appNames["org.mozilla.firefox"] = "Firefox";
  stats.setRemote({other});
  {
    OverviewPage page(context);
    save(page, "data-overview-two-devices");
  }
  ManualQueue queue;
  HistoryStore history{settings, home.path() / "history", clock};
  UiContext historyContext;
  historyContext.history = &history;
  historyContext.wallClock = &clock;
  historyContext.queue = &queue;
  {
    HistoryPage page(historyContext);
    save(page, "data-history-empty");
  }
  history.setEnabled(false);
  {
    HistoryPage page(historyContext);
    save(page, "data-history-off");
  }
  history.setEnabled(true);
  const std::pair<const char*, const char*> texts[] = {
      {"Hi Anna,\n\nthanks for the update. I will review the draft by Thursday.",
       "hi anna thanks for the update i will review the draft by thursday"},
      {"Der Patient erhält morgens 5 mg Ramipril.", "der patient erhält morgens fünf milligramm ramipril"},
      {"git status", "git status"},
      {"Sounds good, let's meet at three.", "sounds good lets meet at three"},
      {"Gemäß § 13 Abs. 2 BGB", "gemäß paragraph dreizehn absatz zwei bgb"},
  };
  std::vector<HistoryItem> items;
  for (int i = 0; i < 5; ++i) {
    HistoryItem item;
    item.id = Uuid::random();
    item.date = item.modifiedAt = clock.now() - hours(9 * i + 1);
    item.finalText = texts[i].first;
    item.rawText = texts[i].second;
    item.appName = i % 2 ? "Text Editor" : "Thunderbird";
    item.bundleID = i % 2 ? "org.gnome.TextEditor" : "org.mozilla.Thunderbird";
    item.kind = i == 2 ? DictationKind::command : DictationKind::dictation;
    item.audioSeconds = 4.2 + i;
    item.transcribeMs = 310 + 20 * i;
    item.usedLLM = i != 2;
    item.cleanupMs = item.usedLLM ? 640 : 0;
    if (item.usedLLM) item.backend = "mlx";
    item.aiChangedWords = item.usedLLM ? 3 : 0;
    item.languageCode = i == 1 || i == 4 ? "de" : "en";
    items.push_back(item);
  }
  history.replaceAll(items);
  {
    HistoryPage page(historyContext);
    save(page, "data-history-list");
    page.model().setSelection({items[0].id, items[1].id, items[3].id});
    page.model().setSearch("");  // redraws with the selection
    page.model().setPeriod(HistoryPeriod::week);
    save(page, "data-history-summary");
  }
  applyAppearance(std::nullopt);
}

}  // namespace
}  // namespace talvenor::testing
