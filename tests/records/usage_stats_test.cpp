// Usage statistics: counting a dictation on its local day and hour, user
// corrections, the file and its old app keys, other devices, the settings
// and the device identifier.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "records/device.h"
#include "records/fixtures.h"
#include "records/stats_summary.h"
#include "records/usage_stats.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using testing::utc;

DictationStatsEvent event(TimePoint at, std::int64_t words, std::string app,
                          std::optional<std::string> appName = std::nullopt) {
  DictationStatsEvent e;
  e.date = at;
  e.words = words;
  e.audioSeconds = 4.5;
  e.transcribeMs = 300;
  e.cleanupMs = 700;
  e.aiChangedWords = 2;
  e.dictionaryHits = 1;
  e.app = std::move(app);
  e.appName = std::move(appName);
  return e;
}

class UsageStatsTest : public ::testing::Test {
 protected:
  UsageStatsTest() : settings(dir / "settings.json") {}

  std::unique_ptr<UsageStatsStore> open() {
    auto store = std::make_unique<UsageStatsStore>(
        settings, dir.path(),
        UsageStatsStore::Dependencies{[] { return std::string("THIS-DEVICE"); }, [] { return std::string("Werkbank"); },
                                      Calendar("Europe/Berlin")});
    store->onChange = [this] { ++hooks; };
    return store;
  }
  Json file() { return Json::parse(testing::readFile(dir / "stats.json")); }

  testing::TempDir dir;
  SettingsFile settings;
  int hooks = 0;
};

TEST_F(UsageStatsTest, ADictationCountsOnItsLocalDayAndHour) {
  auto store = open();
  auto late = event(utc(2026, 3, 15, 22, 59, 59), 12, "org.mozilla.Thunderbird", "Thunderbird");  // 23:59:59 in Berlin
  late.snippetUsed = true;
  store->record(late);
  auto midnight = event(utc(2026, 3, 15, 23), 5, "org.mozilla.Thunderbird", "Thunderbird");  // 00:00 on the 16th
  midnight.isCommand = true;
  store->record(midnight);
  ASSERT_EQ(store->local().days.size(), 2u);
  const DayStats& d15 = store->local().days.at("2026-03-15");
  EXPECT_EQ(d15.day, "2026-03-15");
  EXPECT_EQ(d15.dictations, 1);
  EXPECT_EQ(d15.words, 12);
  EXPECT_EQ(d15.audioSeconds, 4.5);
  EXPECT_EQ(d15.transcribeMs, 300);
  EXPECT_EQ(d15.cleanupMs, 700);
  EXPECT_EQ(d15.processingMs, 1000);
  EXPECT_EQ(d15.aiChangedWords, 2);
  EXPECT_EQ(d15.dictionaryHits, 1);
  EXPECT_EQ(d15.snippets, 1);
  EXPECT_EQ(d15.commands, 0);
  EXPECT_EQ(d15.wordsByApp, (std::map<std::string, std::int64_t>{{"org.mozilla.Thunderbird", 12}}));
  ASSERT_EQ(d15.wordsByHour.size(), 24u);
  EXPECT_EQ(d15.wordsByHour[23], 12);
  const DayStats& d16 = store->local().days.at("2026-03-16");
  EXPECT_EQ(d16.commands, 1);
  EXPECT_EQ(d16.wordsByHour[0], 5);
  EXPECT_EQ(hooks, 2);
  EXPECT_EQ(file()["days"]["2026-03-16"]["words"], 5);
}

TEST_F(UsageStatsTest, AppNamesAreRememberedOnlyForRealApplications) {
  struct Case {
    const char* label;
    std::string app;
    std::optional<std::string> appName;
    std::optional<std::string> remembered;
  } cases[] = {
      {"a named application", "org.gnome.TextEditor", "Text Editor", "Text Editor"},
      {"a note", "notes", std::nullopt, std::nullopt},
      {"a note with a name", "notes", "Notizen", std::nullopt},
      {"a phone source", "ios.keyboard", "Tastatur", std::nullopt},
      {"an empty name", "kate", "", std::nullopt},
      {"a name equal to the key", "kate", "kate", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DeviceStats stats;
    stats.add(event(utc(2026, 3, 15, 12), 0, c.app, c.appName), Calendar("UTC"));
    auto it = stats.appNames.find(c.app);
    EXPECT_EQ(it == stats.appNames.end() ? std::nullopt : std::optional(it->second), c.remembered);
    EXPECT_EQ(stats.days.at("2026-03-15").wordsByApp.at(c.app), 0) << "an app with no words still has its entry";
    EXPECT_EQ(stats.days.at("2026-03-15").dictations, 1);
  }
  DeviceStats stats;
  stats.add(event(utc(2026, 3, 15, 12), 1, "kate", "Kate"), Calendar("UTC"));
  stats.add(event(utc(2026, 3, 15, 13), 1, "kate", "KWrite"), Calendar("UTC"));
  EXPECT_EQ(stats.appNames.at("kate"), "KWrite") << "the latest name wins";
}

TEST_F(UsageStatsTest, NothingIsCountedWhileOff) {
  settings.set("statsEnabled", false);
  auto store = open();
  store->record(event(utc(2026, 3, 15, 12), 10, "kate"));
  store->addUserCorrections(3, utc(2026, 3, 15, 12));
  EXPECT_TRUE(store->local().days.empty());
  EXPECT_EQ(hooks, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "stats.json"));
}

TEST_F(UsageStatsTest, CorrectionsAddToTheirDayOnly) {
  auto store = open();
  store->addUserCorrections(0, utc(2026, 3, 15, 12));
  store->addUserCorrections(-2, utc(2026, 3, 15, 12));
  EXPECT_EQ(hooks, 0);
  store->addUserCorrections(4, utc(2026, 3, 14, 23, 30));  // 00:30 on the 15th in Berlin
  ASSERT_EQ(store->local().days.size(), 1u);
  DayStats expected("2026-03-15");
  expected.userCorrections = 4;
  EXPECT_EQ(store->local().days.at("2026-03-15"), expected);
  EXPECT_EQ(hooks, 1);
}

TEST_F(UsageStatsTest, TheFileIsCompactWithSortedKeys) {
  auto store = open();
  store->record(event(utc(2026, 3, 15, 12), 3, "zeta", "Zeta App"));
  store->record(event(utc(2026, 3, 15, 12), 2, "alpha"));
  const std::string bytes = testing::readFile(dir / "stats.json");
  EXPECT_EQ(bytes.rfind("{\"appNames\":{\"zeta\":\"Zeta App\"},\"days\":{\"2026-03-15\":{\"aiChangedWords\":4,", 0), 0u)
      << bytes;
  EXPECT_NE(bytes.find("\"wordsByApp\":{\"alpha\":2,\"zeta\":3},\"wordsByHour\":[0,"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("\"deviceID\":\"THIS-DEVICE\",\"deviceName\":\"Werkbank\"}"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  // A new start reads the same numbers.
  auto again = open();
  EXPECT_EQ(again->local(), store->local());
}

TEST_F(UsageStatsTest, LoadingRewritesOldAppKeysAndSavesAtOnce) {
  testing::writeFile(dir / "stats.json", R"({"deviceID":"OLD-ID","deviceName":"Old name","days":{
    "2026-03-01":{"day":"2026-03-01","words":21,"wordsByApp":{"Keyboard":10,"Tastatur":5,"ios.keyboard":1,"Aktionstaste":2,"Action button":1,"Talvenor":2}},
    "2026-03-02":{"day":"2026-03-02","wordsByApp":{"Notes":3,"notes":2,"Notizen":1,"kate":7},"wordsByHour":[1,2,3,4,5]},
    "2026-03-03":{"day":"2026-03-03","wordsByHour":[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,9,9,9,9,9,9]}}})");
  auto store = open();
  const auto& days = store->local().days;
  EXPECT_EQ(days.at("2026-03-01").wordsByApp,
            (std::map<std::string, std::int64_t>{{"ios.keyboard", 16}, {"ios.action", 3}, {"ios.app", 2}}));
  EXPECT_EQ(days.at("2026-03-02").wordsByApp, (std::map<std::string, std::int64_t>{{"notes", 6}, {"kate", 7}}));
  EXPECT_EQ(days.at("2026-03-02").wordsByHour,
            (std::vector<std::int64_t>{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(days.at("2026-03-03").wordsByHour, std::vector<std::int64_t>(24, 1));
  EXPECT_EQ(days.at("2026-03-03").wordsByApp.size(), 0u);
  EXPECT_EQ(store->local().deviceID, "OLD-ID") << "the stored identifier stays";
  EXPECT_EQ(store->local().deviceName, "Werkbank") << "the name is this computer's";
  EXPECT_EQ(hooks, 0) << "the hook is set after loading";
  EXPECT_EQ(file()["days"]["2026-03-01"]["wordsByApp"]["ios.keyboard"], 16) << "written again at once";

  DeviceStats phone;
  phone.days["d"] = DayStats("d");
  phone.days["d"].wordsByApp = {{"Notes", 1}, {"Notizen", 2}};
  EXPECT_TRUE(phone.normalizeAppKeys(true));
  EXPECT_EQ(phone.days["d"].wordsByApp, (std::map<std::string, std::int64_t>{{"ios.notes", 3}}));
  EXPECT_FALSE(phone.normalizeAppKeys(true)) << "nothing left to change";
}

TEST_F(UsageStatsTest, AnUndecodableFileStartsFreshAndIsKeptAsideOnTheFirstSave) {
  struct Case {
    const char* label;
    std::string file;
  } cases[] = {
      {"a day without its key", R"({"deviceID":"X","deviceName":"Y","days":{"2026-03-01":{"words":1}}})"},
      {"no days", R"({"deviceID":"X","deviceName":"Y"})"},
      {"a count of the wrong type", R"({"deviceID":"X","deviceName":"Y","days":{"d":{"day":"d","words":"many"}}})"},
      {"not JSON", "{\"deviceID\":"},
      // Numbers no counter can hold.
      {"an hour count of 1e300", R"({"deviceID":"X","deviceName":"Y","days":{"d":{"day":"d","wordsByHour":[1e300]}}})"},
      {"a count above the largest", R"({"deviceID":"X","deviceName":"Y","days":{"d":{"day":"d","words":9.3e18}}})"},
      {"an app count of 2^64", R"({"deviceID":"X","deviceName":"Y","days":{"d":{"day":"d","wordsByApp":{"kate":18446744073709551615}}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir own;
    testing::writeFile(own / "stats.json", c.file);
    testing::LogCapture log;
    UsageStatsStore store(settings, own.path(),
                          {[] { return std::string("FRESH"); }, [] { return std::string("Werkbank"); }, Calendar("UTC")});
    EXPECT_TRUE(store.local().days.empty());
    EXPECT_EQ(store.local().deviceID, "FRESH");
    EXPECT_TRUE(log.messages().empty()) << "nothing is said at start";
    EXPECT_EQ(testing::readFile(own / "stats.json"), c.file) << "nothing is written at start";
    store.record(event(utc(2026, 3, 15, 12), 1, "kate"));
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(own.path()))
      if (e.path().filename().string().starts_with("stats.unreadable-")) {
        ++aside;
        EXPECT_EQ(testing::readFile(e.path()), c.file);
      }
    EXPECT_EQ(aside, 1);
    EXPECT_EQ(log.messages(LogLevel::error).size(), 1u) << "the keeping aside is logged";
  }
}

TEST_F(UsageStatsTest, OtherDevicesComeFromSyncAndNeverFromThisDevice) {
  auto store = open();
  store->record(event(utc(2026, 3, 15, 12), 1, "kate", "Kate"));
  DeviceStats self{"THIS-DEVICE", "echo", {{"x", DayStats("x")}}, {}};
  DeviceStats a{"A", "first A", {}, {{"kate", "Kate on A"}, {"gedit", "Gedit"}}};
  DeviceStats a2{"A", "second A", {}, {}};
  DeviceStats b{"B", "B", {}, {}};
  const int before = hooks;
  store->setRemote({self, a, a2, b});
  EXPECT_EQ(store->remote().size(), 2u);
  EXPECT_EQ(store->remote().at("A").deviceName, "first A");
  EXPECT_EQ(hooks, before) << "no hook and no save";
  EXPECT_EQ(store->allAppNames(), (std::map<std::string, std::string>{{"kate", "Kate"}, {"gedit", "Gedit"}}));

  store->reset();
  EXPECT_TRUE(store->local().days.empty());
  EXPECT_EQ(store->local().appNames.at("kate"), "Kate");
  EXPECT_EQ(store->remote().size(), 2u);
  EXPECT_FALSE(store->hasData());
  store->setRemote({DeviceStats{"C", "C", {{"2026-01-01", DayStats("2026-01-01")}}, {}}});
  EXPECT_TRUE(store->hasData());
  store->setRemote({});
  EXPECT_TRUE(store->remote().empty());
}

// Every counter of a day set to one value, as another computer (or an edited
// file) may hand it in.
DayStats dayOf(std::string key, std::int64_t value) {
  DayStats d(std::move(key));
  for (auto* counter : {&d.dictations, &d.words, &d.processingMs, &d.transcribeMs, &d.cleanupMs, &d.aiChangedWords,
                        &d.dictionaryHits, &d.snippets, &d.commands, &d.userCorrections})
    *counter = value;
  d.wordsByApp["kate"] = value;
  d.wordsByHour.assign(DayStats::kHours, value);
  return d;
}

TEST_F(UsageStatsTest, SumsOfHugeCountersStopAtTheLimits) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const DateInterval march15{utc(2026, 3, 14, 23), utc(2026, 3, 15, 23)};  // the 15th in Berlin
  struct Case {
    const char* label;
    std::int64_t local, first, second, expected;
  } cases[] = {
      {"the largest number from two computers", 1, kMax, kMax, kMax},
      {"the smallest number from two computers", -1, kMin, kMin, kMin},
      {"ordinary counts still add up", 1, 20, 300, 321},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir folder;
    DeviceStats stored{"THIS-DEVICE", "Werkbank", {{"2026-03-15", dayOf("2026-03-15", c.local)}}, {}};
    testing::writeFile(folder / "stats.json", deviceStatsToJson(stored).dump());
    UsageStatsStore store(settings, folder.path(),
                          UsageStatsStore::Dependencies{[] { return std::string("THIS-DEVICE"); },
                                                        [] { return std::string("Werkbank"); },
                                                        Calendar("Europe/Berlin")});
    store.setRemote({DeviceStats{"A", "A", {{"2026-03-15", dayOf("2026-03-15", c.first)}}, {}},
                     DeviceStats{"B", "B", {{"2026-03-15", dayOf("2026-03-15", c.second)}}, {}}});
    const StatsSummary all = store.summary(march15, true);
    DayStats expected = dayOf("", c.expected);
    expected.audioSeconds = all.totals.audioSeconds;
    EXPECT_EQ(all.totals, expected);
  }

  // A stored day at the largest count takes a further dictation and correction.
  testing::TempDir folder;
  DeviceStats stored{"THIS-DEVICE", "Werkbank", {{"2026-03-15", dayOf("2026-03-15", kMax)}}, {}};
  testing::writeFile(folder / "stats.json", deviceStatsToJson(stored).dump());
  UsageStatsStore store(settings, folder.path(),
                        UsageStatsStore::Dependencies{[] { return std::string("THIS-DEVICE"); },
                                                      [] { return std::string("Werkbank"); },
                                                      Calendar("Europe/Berlin")});
  store.record(event(utc(2026, 3, 15, 12), 12, "kate", "Kate"));
  store.addUserCorrections(3, utc(2026, 3, 15, 12));
  DayStats expected = dayOf("2026-03-15", kMax);
  expected.audioSeconds = 4.5;
  EXPECT_EQ(store.local().days.at("2026-03-15"), expected);
}

TEST_F(UsageStatsTest, SettingsFallBackAndSettersWriteWithoutTheHook) {
  struct Case {
    Json enabled;
    Json wpm;
    bool isEnabled;
    std::int64_t typingWPM;
  } cases[] = {
      {nullptr, nullptr, true, 40}, {"yes", 0, true, 40}, {false, -3, false, 40}, {true, 65, true, 65},
      {true, "fast", true, 40},
  };
  for (const auto& c : cases) {
    testing::TempDir own;
    SettingsFile s(own / "settings.json");
    if (!c.enabled.is_null()) s.set("statsEnabled", c.enabled);
    if (!c.wpm.is_null()) s.set("typingWPM", c.wpm);
    UsageStatsStore store(s, own.path(), {});
    EXPECT_EQ(store.isEnabled(), c.isEnabled);
    EXPECT_EQ(store.typingWPM(), c.typingWPM);
  }
  auto store = open();
  store->setTypingWPM(0);
  store->setEnabled(false);
  EXPECT_EQ(store->typingWPM(), 0) << "stored without bounds";
  EXPECT_EQ(settings.readInt("typingWPM").value, 0);
  EXPECT_FALSE(settings.readBool("statsEnabled").value);
  EXPECT_EQ(hooks, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "stats.json"));
}

class ScopedDeviceEnv {
 public:
  explicit ScopedDeviceEnv(const char* value) {
    if (const char* old = std::getenv("TALVENOR_DEVICE_ID")) saved_ = old;
    if (value) ::setenv("TALVENOR_DEVICE_ID", value, 1);
    else ::unsetenv("TALVENOR_DEVICE_ID");
  }
  ~ScopedDeviceEnv() {
    if (saved_) ::setenv("TALVENOR_DEVICE_ID", saved_->c_str(), 1);
    else ::unsetenv("TALVENOR_DEVICE_ID");
  }

 private:
  std::optional<std::string> saved_;
};

TEST(DeviceIdentifier, EnvironmentThenStoredThenANewStoredOne) {
  struct Case {
    const char* label;
    const char* env;
    std::optional<std::string> stored;
    std::optional<std::string> expected;  // none: a new identifier
    std::optional<std::string> storedAfter;
  } cases[] = {
      {"environment wins and is not stored", "FROM-ENV", std::nullopt, "FROM-ENV", std::nullopt},
      {"empty environment falls through", "", "STORED", "STORED", "STORED"},
      {"stored empty value is used as it is", nullptr, "", "", ""},
      {"nothing: a new one is stored", nullptr, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    SettingsFile s(dir / "settings.json");
    if (c.stored) s.set("deviceID", *c.stored);
    ScopedDeviceEnv env(c.env);
    std::string id = resolveDeviceID(s);
    if (c.expected) {
      EXPECT_EQ(id, *c.expected);
      auto stored = s.readString("deviceID");
      EXPECT_EQ(stored.present() ? std::optional(stored.value) : std::nullopt, c.storedAfter);
    } else {
      auto parsed = Uuid::parse(id);
      ASSERT_TRUE(parsed);
      EXPECT_EQ(parsed->string(), id) << "upper case";
      EXPECT_EQ(s.readString("deviceID").value, id);
      EXPECT_EQ(resolveDeviceID(s), id) << "the same on the next start";
    }
  }
}

}  // namespace
}  // namespace talvenor
