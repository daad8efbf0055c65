// The history store: adding with the cap, retention and secrecy limits, the
// settings, the hook, the file with its failures, and a writer killed in
// the middle of a write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "core/base/localization.h"
#include "records/fixtures.h"
#include "records/history_store.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using testing::daysBefore;
using testing::historyItem;
using testing::utc;

class HistoryStoreTest : public ::testing::Test {
 protected:
  HistoryStoreTest() : settings(dir / "settings.json"), clock(utc(2026, 3, 15, 10)) {}

  std::unique_ptr<HistoryStore> open() {
    auto store = std::make_unique<HistoryStore>(settings, dir.path(), clock);
    store->onChange = [this] { ++hooks; };
    return store;
  }
  // The file as the next start would read it.
  std::vector<HistoryItem> onDisk(HistoryStore& store) {
    store.waitForWrites();
    auto items = decodeHistoryFile(testing::readFile(dir / "history.json"));
    EXPECT_TRUE(items) << "the file is readable";
    return items ? *items : std::vector<HistoryItem>{};
  }
  bool fileExists() { return std::filesystem::exists(dir / "history.json"); }
  std::vector<std::string> texts(const std::vector<HistoryItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.finalText);
    return out;
  }

  testing::TempDir dir;
  SettingsFile settings;
  ManualWallClock clock;
  int hooks = 0;
};

TEST_F(HistoryStoreTest, AddPutsTheNewestFirstSavesAndReports) {
  auto store = open();
  store->add(historyItem(daysBefore(clock.now(), 1), "first"));
  store->add(historyItem(clock.now(), "second"));
  EXPECT_EQ(texts(store->items()), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(hooks, 2);
  EXPECT_EQ(onDisk(*store), store->items());
  // The file is one compact array with numeric dates.
  std::string bytes = testing::readFile(dir / "history.json");
  EXPECT_EQ(bytes.front(), '[');
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  EXPECT_TRUE(Json::parse(bytes)[0]["date"].is_number());
  // A new start reads the same items in the same order.
  store.reset();
  EXPECT_EQ(texts(open()->items()), (std::vector<std::string>{"second", "first"}));
}

TEST_F(HistoryStoreTest, TheTwentyThousandAndFirstItemPushesOutTheOldest) {
  std::vector<HistoryItem> full;
  for (int i = 0; i < 20000; ++i) full.push_back(historyItem(daysBefore(clock.now(), 1 + i * 0.001), std::to_string(i)));
  testing::writeFile(dir / "history.json", encodeHistoryFile(full));
  auto store = open();
  ASSERT_EQ(store->items().size(), 20000u);
  store->add(historyItem(clock.now(), "new"));
  ASSERT_EQ(store->items().size(), 20000u);
  EXPECT_EQ(store->items().front().finalText, "new");
  EXPECT_EQ(store->items().back().finalText, "19998") << "the previously oldest is gone";
  auto disk = onDisk(*store);
  ASSERT_EQ(disk.size(), 20000u);
  EXPECT_EQ(disk.front().finalText, "new");
  EXPECT_EQ(disk.back().finalText, "19998");
}

// A file of more items than the cap (written before it held, or by another
// program), and a complete list handed over by sync: both keep the newest
// 20,000, whatever order they came in, and the file is cut at once.
TEST_F(HistoryStoreTest, AFileOrAListBeyondTheCapKeepsTheNewest) {
  std::vector<HistoryItem> many;
  for (int i = 0; i < 20005; ++i) many.push_back(historyItem(daysBefore(clock.now(), 1 + i * 0.001), std::to_string(i)));
  std::shuffle(many.begin(), many.end(), std::mt19937(7));
  const auto check = [&](const std::vector<HistoryItem>& items, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(items.size(), 20000u);
    EXPECT_EQ(items.front().finalText, "0");
    EXPECT_EQ(items.back().finalText, "19999");
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                               [](const HistoryItem& a, const HistoryItem& b) { return a.date > b.date; }));
  };
  testing::writeFile(dir / "history.json", encodeHistoryFile(many));
  {
    auto store = open();
    check(store->items(), "loaded");
    check(onDisk(*store), "the file after the start");
    store->clear();
  }
  auto store = open();
  std::vector<Uuid> pruned;
  store->onPruned = [&](const std::vector<Uuid>& ids) { pruned.insert(pruned.end(), ids.begin(), ids.end()); };
  store->replaceAll(many);
  check(store->items(), "replaced");
  EXPECT_EQ(pruned.size(), 5u) << "sync hears of the items the cap removed";
  check(onDisk(*store), "the file after the replacement");
}

TEST_F(HistoryStoreTest, NothingIsRecordedWhileOffOrUnderSecrecyWithoutKeeping) {
  struct Case {
    const char* label;
    bool enabled;
    std::optional<SecrecyPolicy> secrecy;
  } cases[] = {
      {"history off", false, std::nullopt},
      {"secrecy keeps nothing", true, SecrecyPolicy{false, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir own;
    SettingsFile s(own / "settings.json");
    s.set("historyEnabled", c.enabled);
    HistoryStore store(s, own.path(), clock);
    store.setSecrecy(c.secrecy);
    int calls = 0;
    store.onChange = [&] { ++calls; };
    store.add(historyItem(clock.now(), "secret"));
    store.waitForWrites();
    EXPECT_TRUE(store.items().empty());
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(std::filesystem::exists(own / "history.json"));
  }
}

TEST_F(HistoryStoreTest, PruneKeepsWhatTheStricterLimitAllows) {
  struct Case {
    const char* label;
    HistoryRetention retention;
    std::optional<SecrecyPolicy> secrecy;
    std::vector<double> ages;  // days before now
    std::vector<double> kept;
  } cases[] = {
      {"month with 14 secrecy days", HistoryRetention::month, SecrecyPolicy{true, 14},
       {-1, 0, 13.9, 14, 14.00001, 20, 31}, {-1, 0, 13.9, 14}},
      {"secrecy without keeping sets no age limit", HistoryRetention::week, SecrecyPolicy{false, 3},
       {2, 5, 7, 7.5, 100}, {2, 5, 7}},
      {"secrecy longer than the retention", HistoryRetention::week, SecrecyPolicy{true, 90}, {6, 8}, {6}},
      {"year at its boundary", HistoryRetention::year, std::nullopt, {364, 365, 365.001}, {364, 365}},
      {"forever and no secrecy", HistoryRetention::forever, std::nullopt, {1, 1000, 5000}, {1, 1000, 5000}},
      {"forever and secrecy without keeping", HistoryRetention::forever, SecrecyPolicy{false, 1}, {400}, {400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir own;
    SettingsFile s(own / "settings.json");
    s.set("historyRetention", std::string(toString(c.retention)));
    std::vector<HistoryItem> items;
    for (double age : c.ages) items.push_back(historyItem(daysBefore(clock.now(), age), std::to_string(age)));
    HistoryStore::sortNewestFirst(items);
    testing::writeFile(own / "history.json", encodeHistoryFile(items));
    const std::string before = testing::readFile(own / "history.json");
    HistoryStore store(s, own.path(), clock);  // prunes at creation by the retention
    store.setSecrecy(c.secrecy);
    std::vector<double> kept;
    for (const auto& i : store.items()) kept.push_back(std::stod(i.finalText));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, c.kept);
    store.waitForWrites();
    if (kept.size() == c.ages.size())
      EXPECT_EQ(testing::readFile(own / "history.json"), before) << "nothing removed, nothing written";
    else
      EXPECT_EQ(decodeHistoryFile(testing::readFile(own / "history.json"))->size(), kept.size());
  }
}

TEST_F(HistoryStoreTest, SettingTheSamePolicyAgainDoesNotPruneButTheSameRetentionDoes) {
  auto store = open();
  store->add(historyItem(clock.now(), "now"));
  hooks = 0;
  store->setSecrecy(SecrecyPolicy{true, 14});
  clock.advance(std::chrono::hours(24 * 20));
  store->setSecrecy(SecrecyPolicy{true, 14});
  EXPECT_EQ(store->items().size(), 1u) << "an unchanged policy does not prune";
  EXPECT_EQ(hooks, 0);
  store->setRetention(HistoryRetention::year);
  EXPECT_TRUE(store->items().empty()) << "the same retention again prunes, under the policy's 14 days";
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(settings.readString("historyRetention").value, "year");
}

TEST_F(HistoryStoreTest, SwitchingOffClearsEvenWhenAlreadyOff) {
  auto store = open();
  store->add(historyItem(clock.now(), "a"));
  store->setEnabled(false);
  EXPECT_TRUE(store->items().empty());
  EXPECT_EQ(hooks, 2);
  EXPECT_TRUE(onDisk(*store).empty());
  EXPECT_EQ(settings.readBool("historyEnabled").value, false);
  store->setEnabled(false);
  EXPECT_EQ(hooks, 3) << "an empty list is saved and reported again";
  store->setEnabled(true);
  EXPECT_EQ(hooks, 3);
  EXPECT_TRUE(settings.readBool("historyEnabled").value);
}

TEST_F(HistoryStoreTest, LimitsAndTheCapReportWhatTheyRemovedButUserDeletionsDoNot) {
  auto store = open();
  std::vector<std::vector<Uuid>> pruned;
  store->onPruned = [&](const std::vector<Uuid>& ids) { pruned.push_back(ids); };
  HistoryItem old = historyItem(daysBefore(clock.now(), 400), "old");
  HistoryItem week = historyItem(daysBefore(clock.now(), 8), "last week");
  HistoryItem today = historyItem(clock.now(), "today");
  store->replaceAll({old, week, today});
  EXPECT_EQ(pruned, std::vector<std::vector<Uuid>>{{old.id}});  // beyond the year kept by default
  store->setSecrecy(SecrecyPolicy{true, 7});
  EXPECT_EQ(pruned.back(), std::vector<Uuid>{week.id});
  store->deleteItems({today.id});
  store->clear();
  store->setEnabled(false);
  EXPECT_EQ(pruned.size(), 2u);

  store->setEnabled(true);
  store->setSecrecy(std::nullopt);
  std::vector<HistoryItem> full;
  for (size_t i = 0; i < HistoryStore::kMaximumItems; ++i)
    full.push_back(historyItem(clock.now() - std::chrono::seconds(static_cast<long>(i)), "d"));
  store->replaceAll(full);
  pruned.clear();
  store->add(historyItem(clock.now() + std::chrono::seconds(1), "newest"));
  EXPECT_EQ(pruned, std::vector<std::vector<Uuid>>{{full.back().id}});
}

TEST(HistoryRetentionTest, RawValuesDaysAndLabels) {
  struct Case {
    HistoryRetention retention;
    const char* raw;
    std::optional<std::int64_t> days;
    const char* en;
    const char* de;
  } cases[] = {
      {HistoryRetention::week, "week", 7, "7 days", "7 Tage"},
      {HistoryRetention::month, "month", 30, "30 days", "30 Tage"},
      {HistoryRetention::year, "year", 365, "1 year", "1 Jahr"},
      {HistoryRetention::forever, "forever", std::nullopt, "Forever", "Unbegrenzt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toString(c.retention), c.raw);
    EXPECT_EQ(historyRetentionFromString(c.raw), c.retention);
    EXPECT_EQ(retentionDays(c.retention), c.days);
    setInterfaceLanguage(AppLanguage::en);
    EXPECT_EQ(retentionTitle(c.retention), c.en);
    setInterfaceLanguage(AppLanguage::de);
    EXPECT_EQ(retentionTitle(c.retention), c.de);
  }
  setInterfaceLanguage(AppLanguage::en);
  EXPECT_FALSE(historyRetentionFromString("Year"));
}

TEST_F(HistoryStoreTest, SettingsFallBackWhenAbsentOrOfAnotherType) {
  struct Case {
    Json enabled;
    Json retention;
    bool isEnabled;
    HistoryRetention expected;
  } cases[] = {
      {nullptr, nullptr, true, HistoryRetention::year},
      {"no", "decade", true, HistoryRetention::year},
      {false, "week", false, HistoryRetention::week},
      {true, "forever", true, HistoryRetention::forever},
  };
  for (const auto& c : cases) {
    testing::TempDir own;
    SettingsFile s(own / "settings.json");
    if (!c.enabled.is_null()) s.set("historyEnabled", c.enabled);
    if (!c.retention.is_null()) s.set("historyRetention", c.retention);
    HistoryStore store(s, own.path(), clock);
    EXPECT_EQ(store.isEnabled(), c.isEnabled);
    EXPECT_EQ(store.retention(), c.expected);
  }
}

TEST_F(HistoryStoreTest, UpdateStampsInPlaceAndIgnoresUnknownIds) {
  auto store = open();
  store->add(historyItem(daysBefore(clock.now(), 2), "old"));
  store->add(historyItem(daysBefore(clock.now(), 1), "new"));
  hooks = 0;
  HistoryItem changed = store->items()[1];
  changed.finalText = "old, corrected";
  changed.userCorrections = 2;
  changed.date = clock.now();  // a later date does not move it
  clock.advance(std::chrono::seconds(30));
  store->update(changed);
  EXPECT_EQ(texts(store->items()), (std::vector<std::string>{"new", "old, corrected"}));
  EXPECT_EQ(store->items()[1].modifiedAt, clock.now());
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(onDisk(*store)[1].userCorrections, 2);

  store->update(historyItem(clock.now(), "stranger"));
  store->deleteItems({});
  EXPECT_EQ(hooks, 2) << "an unknown id does nothing; an empty delete still saves and reports";
  store->deleteItems({store->items()[0].id});
  EXPECT_EQ(texts(store->items()), (std::vector<std::string>{"old, corrected"}));
  EXPECT_EQ(onDisk(*store).size(), 1u);
}

TEST_F(HistoryStoreTest, AnEditIsDatedAfterTheVersionItReplacesEvenWithAClockBehind) {
  auto store = open();
  // A dictation from a computer whose clock runs two minutes ahead of this one.
  const TimePoint ahead = clock.now() + std::chrono::minutes(2) + std::chrono::milliseconds(300);
  HistoryItem item = historyItem(ahead, "Ramipril 5 mg");
  store->replaceAll({item});
  item.finalText = "Ramipril 2,5 mg";
  store->update(item);
  const TimePoint whole = std::chrono::floor<std::chrono::seconds>(ahead);
  EXPECT_EQ(store->items()[0].modifiedAt, whole + std::chrono::seconds(2));
  // A second edit in the same moment is dated a second later again.
  item.finalText = "Ramipril 2,5 mg 1-0-0";
  store->update(item);
  EXPECT_EQ(store->items()[0].modifiedAt, whole + std::chrono::seconds(3));
  // With the clock past those bounds, the edit is dated now.
  clock.advance(std::chrono::minutes(10));
  store->update(item);
  EXPECT_EQ(store->items()[0].modifiedAt, clock.now());
}

TEST_F(HistoryStoreTest, ReplaceAllSortsPrunesAndSavesWithoutTheHook) {
  auto store = open();
  store->setRetention(HistoryRetention::week);
  hooks = 0;
  auto a = historyItem(daysBefore(clock.now(), 3), "three");
  auto b = historyItem(daysBefore(clock.now(), 1), "one");
  auto c = historyItem(daysBefore(clock.now(), 30), "thirty");
  auto d = historyItem(daysBefore(clock.now(), 1), "one again");  // same date as b: order kept
  store->replaceAll({a, b, c, d});
  EXPECT_EQ(texts(store->items()), (std::vector<std::string>{"one", "one again", "three"}));
  EXPECT_EQ(hooks, 0);
  EXPECT_EQ(texts(onDisk(*store)), texts(store->items()));
}

TEST_F(HistoryStoreTest, LastTextComesFromTheHistoryOrTheFallback) {
  struct Case {
    const char* label;
    bool enabled;
    std::optional<SecrecyPolicy> secrecy;
    std::optional<std::string> newest;  // none: empty history
    std::optional<std::string> fallback;
    std::optional<std::string> expected;
  } cases[] = {
      {"newest item", true, std::nullopt, "from history", "fallback", "from history"},
      {"newest item empty", true, std::nullopt, "", "fallback", std::nullopt},
      {"empty history", true, std::nullopt, std::nullopt, "fallback", "fallback"},
      {"history off", false, std::nullopt, "in history", "fallback", "fallback"},
      {"history off, empty fallback", false, std::nullopt, std::nullopt, "", std::nullopt},
      {"secrecy without keeping", true, SecrecyPolicy{false, 7}, "kept", "fallback", "fallback"},
      {"secrecy keeping", true, SecrecyPolicy{true, 7}, "kept", "fallback", "kept"},
      {"nothing at all", true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir own;
    SettingsFile s(own / "settings.json");
    HistoryStore store(s, own.path(), clock);
    if (c.newest) store.add(historyItem(clock.now(), *c.newest));
    store.setSecrecy(c.secrecy);
    if (!c.enabled) {
      std::vector<HistoryItem> keep = store.items();
      store.setEnabled(false);
      store.setItems(keep);  // what a sync could leave while it is off
    }
    EXPECT_EQ(store.lastText(c.fallback), c.expected);
  }
}

TEST_F(HistoryStoreTest, AnUndecodableFileIsLoggedKeptAsideAndReplacedOnTheNextChange) {
  const std::string broken = R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","date":1,"rawText":"Befund Müller"}])";
  testing::writeFile(dir / "history.json", broken);
  testing::LogCapture log;
  auto store = open();
  EXPECT_TRUE(store->items().empty());
  EXPECT_EQ(log.messages(LogLevel::error),
            (std::vector<std::string>{"history could not be read: item 0: key \"finalText\" is missing"}));
  store->waitForWrites();
  EXPECT_EQ(testing::readFile(dir / "history.json"), broken) << "untouched until a change";

  store->add(historyItem(clock.now(), "after"));
  EXPECT_EQ(texts(onDisk(*store)), (std::vector<std::string>{"after"}));
  std::vector<std::filesystem::path> aside;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().starts_with("history.unreadable-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing::readFile(aside[0]), broken);
  EXPECT_TRUE(log.contains("kept unreadable history.json aside as " + aside[0].filename().string()));
  for (const auto& m : log.messages()) EXPECT_EQ(m.find("Müller"), std::string::npos) << m;
}

TEST_F(HistoryStoreTest, AFailedSaveIsLoggedKeepsTheChangeAndStillReports) {
  testing::writeFile(dir / "blocker", "a file where the data folder should be");
  SettingsFile s(dir / "settings.json");
  HistoryStore store(s, dir / "blocker", clock);
  int calls = 0;
  store.onChange = [&] { ++calls; };
  testing::LogCapture log;
  store.add(historyItem(clock.now(), "kept in memory"));
  store.waitForWrites();
  EXPECT_EQ(store.items().size(), 1u);
  EXPECT_EQ(calls, 1);
  auto errors = log.messages(LogLevel::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("history could not be saved: ", 0), 0u) << errors[0];
}

TEST_F(HistoryStoreTest, ObserversHearOnlyRealChanges) {
  auto store = open();
  std::vector<HistoryStore::Field> heard;
  store->addObserver([&](HistoryStore::Field f) { heard.push_back(f); });
  store->setSecrecy(std::nullopt);
  store->setRetention(HistoryRetention::year);
  store->deleteItems({});
  store->setItems({});
  EXPECT_TRUE(heard.empty());
  store->add(historyItem(clock.now(), "x"));
  store->setRetention(HistoryRetention::week);
  store->setSecrecy(SecrecyPolicy{true, 3});
  EXPECT_EQ(heard, (std::vector<HistoryStore::Field>{HistoryStore::Field::items, HistoryStore::Field::retention,
                                                     HistoryStore::Field::secrecy}));
}

// A program killed during a write leaves the last complete file: the old one
// or the new one, never a mix.
TEST(HistoryStoreCrash, KilledDuringAWriteLeavesACompleteFile) {
  testing::TempDir dir;
  ManualWallClock clock(utc(2026, 3, 15, 10));
  {
    std::vector<HistoryItem> items;
    // A few hundred kilobytes, so that a write takes a while.
    for (int i = 0; i < 300; ++i)
      items.push_back(historyItem(daysBefore(clock.now(), 1 + i * 0.01), std::string(1200, 'x') + std::to_string(i)));
    testing::writeFile(dir / "history.json", encodeHistoryFile(items));
  }
  std::mt19937 rng(23);
  for (int round = 0; round < 6; ++round) {
    const size_t before = decodeHistoryFile(testing::readFile(dir / "history.json"))->size();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SettingsFile settings(dir / "settings.json");
      HistoryStore store(settings, dir.path(), clock);
      for (int i = 0;; ++i) {
        store.add(historyItem(clock.now(), "child " + std::to_string(i)));
        store.waitForWrites();
        if (i == 0 && ::write(ready[1], "w", 1) != 1) ::_exit(2);
      }
    }
    // Killed at some moment after the first complete write, mostly within a later one.
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ::usleep(rng() % 40000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string why;
    auto items = decodeHistoryFile(testing::readFile(dir / "history.json"), &why);
    ASSERT_TRUE(items) << "torn file in round " << round << ": " << why;
    EXPECT_GT(items->size(), before) << "the child's writes reached the file";
    EXPECT_EQ(items->front().finalText.rfind("child ", 0), 0u);
  }
}

}  // namespace
}  // namespace talvenor
