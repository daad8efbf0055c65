// Passes of two or three computers over one folder: what travels, what wins,
// and the mends that keep data from being lost.
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_home.h"
#include "sync_computer.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::SyncComputer;
using testing::TempDir;
using std::chrono::hours;
using std::chrono::seconds;

const TimePoint kStart = fromReferenceDate(800000000);  // 9 May 2026

class SyncPassTest : public ::testing::Test {
 protected:
  SyncComputer& add(const std::string& id) {
    SyncComputer::Options o;
    o.deviceID = id;
    o.dataFolder = dir / ("data-" + id);
    o.chosenFolder = shared;
    o.now = now;
    o.queue = &queue;
    computers.push_back(std::make_unique<SyncComputer>(o));
    SyncComputer& c = *computers.back();
    if (computers.size() > 1) c.keychain().items = computers.front()->keychain().items;
    queue.runReady();
    return c;
  }
  void pass(SyncComputer& c) {
    c.engine().syncNow();
    queue.runReady();
    ASSERT_EQ(c.engine().status().kind, SyncStatus::Case::synced) << describe(c.engine().status());
  }
  void passAll(int rounds = 2) {
    for (int r = 0; r < rounds; ++r)
      for (auto& c : computers) pass(*c);
  }
  void later(std::chrono::seconds by) {
    now += by;
    for (auto& c : computers) c->clock().set(now);
  }
  fs::path ownFolder(const std::string& id) const { return shared / "Talvenor" / "devices" / id; }

  static HistoryItem dictation(const std::string& text, TimePoint at) {
    HistoryItem h;
    h.id = Uuid::random();
    h.date = h.modifiedAt = at;
    h.finalText = text;
    h.rawText = text;
    h.appName = "Mail";
    return h;
  }
  static std::vector<std::string> texts(const HistoryStore& history) {
    std::vector<std::string> out;
    for (const auto& h : history.items()) out.push_back(h.finalText);
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<std::string> terms(const PersonalizationStore& store) {
    std::vector<std::string> out;
    for (const auto& e : store.dictionary()) out.push_back(e.term);
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir dir;
  fs::path shared = [this] {
    fs::create_directories(dir / "Shared");
    return dir / "Shared";
  }();
  TimePoint now = kStart;
  ManualQueue queue;
  std::vector<std::unique_ptr<SyncComputer>> computers;
};

TEST_F(SyncPassTest, AloneItKeepsItsDataAndWritesAllItsFiles) {
  auto& a = add("A");
  a.engine().setSyncsHistory(true);
  a.store().editDictionary([](auto& d) { d.push_back(DictionaryEntry{Uuid::random(), "Stent", {"stand"}}); });
  a.history().add(dictation("Befund unauffällig", now));
  a.notes().add("Rückruf Dr. Weber");
  pass(a);
  EXPECT_EQ(terms(a.store()), std::vector<std::string>{"Stent"});
  EXPECT_EQ(a.history().items().size(), 1u);
  EXPECT_EQ(a.notes().notes().size(), 1u);
  for (const char* file : {"profile.tlvenc", "stats.tlvenc", "notes.tlvenc", "history-2026-05.tlvenc"})
    EXPECT_TRUE(fs::exists(ownFolder("A") / file)) << file;
  EXPECT_EQ(a.engine().devices().size(), 1u);
  // A pass with nothing new writes nothing.
  later(seconds(10));
  pass(a);
  EXPECT_EQ(a.engine().lastWrittenCount(), 0);
}

TEST_F(SyncPassTest, DictionaryEditsAndDeletionsTravelAndTheLaterChangeWins) {
  auto& a = add("A");
  auto& b = add("B");
  const Uuid stent = Uuid::random(), bypass = Uuid::random();
  a.store().setDictionary({DictionaryEntry{stent, "Stent", {}}, DictionaryEntry{bypass, "Bypass", {}}});
  passAll();
  EXPECT_EQ(terms(b.store()), (std::vector<std::string>{"Bypass", "Stent"}));

  later(seconds(60));
  a.store().editDictionary([](auto& d) { d[0].aliases = {"stand"}; });
  pass(a);
  later(seconds(60));
  b.store().editDictionary([](auto& d) {
    for (auto& e : d)
      if (e.term == "Stent") e.aliases = {"stent koronar"};
  });
  b.store().editDictionary([&](auto& d) { std::erase_if(d, [&](const auto& e) { return e.id == bypass; }); });
  passAll();
  for (auto* c : {&a, &b}) {
    ASSERT_EQ(c->store().dictionary().size(), 1u) << c->id();
    EXPECT_EQ(c->store().dictionary()[0].aliases, std::vector<std::string>{"stent koronar"}) << c->id();
  }
  // The deletion keeps travelling from both computers until 90 days after it.
  auto deletionOf = [&](SyncComputer& c) { return c.engine().ledger().dictionary.count(bypass); };
  EXPECT_EQ(deletionOf(a), 1u);
  later(hours(24 * 90));
  passAll();
  EXPECT_EQ(deletionOf(a), 0u);
  EXPECT_EQ(deletionOf(b), 0u);
}

TEST_F(SyncPassTest, TheSameTermOnTwoComputersBecomesOneEntry) {
  auto& a = add("A");
  auto& b = add("B");
  const Uuid low = *Uuid::parse("10000000-0000-4000-8000-000000000000");
  const Uuid high = *Uuid::parse("F0000000-0000-4000-8000-000000000000");
  a.store().setDictionary({DictionaryEntry{high, "Ramipril", {"rami pril"}}});
  b.store().setDictionary({DictionaryEntry{low, " ramipril", {"ramipill"}}});
  LogCapture log;
  passAll();
  for (auto* c : {&a, &b}) {
    ASSERT_EQ(c->store().dictionary().size(), 1u);
    EXPECT_EQ(c->store().dictionary()[0].id, low);
    EXPECT_EQ(c->store().dictionary()[0].aliases, (std::vector<std::string>{"ramipill", "rami pril"}));
  }
  EXPECT_TRUE(log.contains("sync: 1 dictionary entries with the same term folded"));
}

TEST_F(SyncPassTest, SnippetsWithTheSameTriggerKeepOnlyTheLatestAndSaySo) {
  auto& a = add("A");
  auto& b = add("B");
  a.store().setSnippets({Snippet{Uuid::random(), "mfg", "Mit freundlichen Grüßen"}});
  pass(a);
  later(seconds(30));
  b.store().setSnippets({Snippet{Uuid::random(), "MFG", "Mit besten Grüßen, Dr. Weber"}});
  LogCapture log;
  passAll();
  for (auto* c : {&a, &b}) {
    ASSERT_EQ(c->store().snippets().size(), 1u);
    EXPECT_EQ(c->store().snippets()[0].expansion, "Mit besten Grüßen, Dr. Weber");
  }
  EXPECT_TRUE(log.contains("sync: 1 snippets with the same trigger removed"));
  for (const auto& m : log.messages()) EXPECT_EQ(m.find("Grüßen"), std::string::npos);
}

TEST_F(SyncPassTest, ANewComputerTakesTheOthersSettingsInsteadOfPublishingItsDefaults) {
  auto& a = add("A");
  a.store().setLanguage(RecognitionLanguage::de);
  a.store().setTriggerKey(TriggerKey::rightOption);
  a.store().setCleanupBackend(CleanupBackend::off);
  pass(a);
  later(hours(2));
  auto& b = add("B");
  pass(b);
  EXPECT_EQ(b.store().language(), RecognitionLanguage::de);
  EXPECT_EQ(b.store().triggerKey(), TriggerKey::rightOption);
  EXPECT_EQ(b.cleanupModelLoads, 1);
  EXPECT_EQ(b.hotkeyApplies, 1);
  EXPECT_EQ(b.conflictRefreshes, 1);
  later(seconds(10));
  pass(a);
  EXPECT_EQ(a.store().language(), RecognitionLanguage::de);
  EXPECT_EQ(a.store().cleanupBackend(), CleanupBackend::off);
  // A later change on the new computer travels back.
  later(seconds(10));
  b.store().setLanguage(RecognitionLanguage::en);
  passAll();
  EXPECT_EQ(a.store().language(), RecognitionLanguage::en);
}

TEST_F(SyncPassTest, ALostLedgerDoesNotLetStaleCopiesWin) {
  auto& a = add("A");
  auto& b = add("B");
  const Uuid stent = Uuid::random(), bypass = Uuid::random();
  a.store().setDictionary({DictionaryEntry{stent, "Stent", {}}, DictionaryEntry{bypass, "Bypass", {}}});
  a.notes().add("Termin Montag");
  passAll();
  // B changes and deletes while A is away; A then loses its ledger.
  later(hours(1));
  b.store().editDictionary([&](auto& d) {
    std::erase_if(d, [&](const auto& e) { return e.id == bypass; });
    for (auto& e : d) e.aliases = {"stand"};
  });
  auto note = b.notes().notes()[0];
  note.text = "Termin Dienstag";
  b.notes().update(note);
  pass(b);
  later(hours(1));
  a.loseLedger();
  pass(a);
  ASSERT_EQ(a.store().dictionary().size(), 1u);
  EXPECT_EQ(a.store().dictionary()[0].aliases, std::vector<std::string>{"stand"});
  EXPECT_EQ(a.notes().notes()[0].text, "Termin Dienstag");
  pass(b);
  EXPECT_EQ(b.store().dictionary().size(), 1u);
  EXPECT_EQ(b.notes().notes()[0].text, "Termin Dienstag");
}

TEST_F(SyncPassTest, HistoryTravelsWithItsEditsAndDeletions) {
  auto& a = add("A");
  auto& b = add("B");
  a.engine().setSyncsHistory(true);
  b.engine().setSyncsHistory(true);
  HistoryItem first = dictation("Metoprolol 47,5 mg", now);
  HistoryItem second = dictation("Ramipril 5 mg", now + seconds(1));
  a.history().add(first);
  a.history().add(second);
  passAll();
  EXPECT_EQ(texts(b.history()), texts(a.history()));
  EXPECT_FALSE(fs::exists(ownFolder("B") / "history-2026-05.tlvenc"));  // B made none of them

  // B corrects A's dictation: it travels in B's edits file and A takes it in.
  later(seconds(30));
  for (auto h : b.history().items())
    if (h.id == first.id) {
      h.finalText = "Metoprolol 95 mg";
      b.history().update(h);
    }
  pass(b);
  EXPECT_TRUE(fs::exists(ownFolder("B") / "history-edits.tlvenc"));
  pass(a);
  EXPECT_EQ(texts(a.history()), (std::vector<std::string>{"Metoprolol 95 mg", "Ramipril 5 mg"}));

  // A deletes: the item leaves B too.
  later(seconds(30));
  a.history().deleteItems({second.id});
  passAll();
  EXPECT_EQ(texts(b.history()), std::vector<std::string>{"Metoprolol 95 mg"});
}

TEST_F(SyncPassTest, AHistorySwitchedOnElsewhereIsAdoptedAndReadAtOnce) {
  auto& a = add("A");
  auto& b = add("B");
  a.history().add(dictation("Befund", now));
  passAll();
  later(seconds(5));
  a.engine().setSyncsHistory(true);
  pass(a);
  LogCapture log;
  later(seconds(5));
  pass(b);
  EXPECT_TRUE(b.engine().syncsHistory());
  EXPECT_EQ(b.engine().syncsHistoryChangedAt(), a.engine().syncsHistoryChangedAt());
  EXPECT_TRUE(log.contains("sync: history switch true taken from another Mac"));
  EXPECT_TRUE(b.history().items().empty());  // not read in the pass that took the switch
  later(seconds(1));
  queue.advance(Seconds(1));  // the pass that follows a second later
  EXPECT_EQ(texts(b.history()), std::vector<std::string>{"Befund"});
}

TEST_F(SyncPassTest, StatisticsTravelUntilSwitchedOff) {
  auto& a = add("A");
  auto& b = add("B");
  DictationStatsEvent event;
  event.date = now;
  event.words = 12;
  event.app = "org.kde.kate";
  a.stats().record(event);
  passAll();
  ASSERT_EQ(b.stats().remote().count("A"), 1u);
  EXPECT_EQ(b.stats().remote().at("A"), a.stats().local());
  a.engine().setSyncsStatistics(false);
  b.engine().setSyncsStatistics(false);
  passAll();
  EXPECT_FALSE(fs::exists(ownFolder("A") / "stats.tlvenc"));
  EXPECT_TRUE(b.stats().remote().empty());
}

TEST_F(SyncPassTest, ARemovalByProfessionalSecrecyIsNoDeletionElsewhere) {
  auto& a = add("A");
  auto& b = add("B");
  a.engine().setSyncsHistory(true);
  b.engine().setSyncsHistory(true);
  a.history().add(dictation("old", now - hours(24 * 10)));
  a.history().add(dictation("new", now));
  passAll();
  ASSERT_EQ(texts(b.history()).size(), 2u);
  // Secrecy keeps only one day here; then it is turned off again.
  a.history().setSecrecy(SecrecyPolicy{true, 1});
  pass(a);
  a.history().setSecrecy(std::nullopt);
  later(seconds(10));
  passAll();
  // Only its maker publishes an item, so A does not get it back; but it
  // stays on B rather than being deleted there.
  EXPECT_EQ(texts(a.history()), std::vector<std::string>{"new"});
  EXPECT_EQ(texts(b.history()), (std::vector<std::string>{"new", "old"}));
  EXPECT_TRUE(a.engine().ledger().historyTombstones.empty());
}

TEST_F(SyncPassTest, ARemovalByTheItemCapIsNoDeletionElsewhere) {
  auto& a = add("A");
  a.engine().setSyncsHistory(true);
  a.history().setRetention(HistoryRetention::forever);
  std::vector<HistoryItem> full;
  for (size_t i = 0; i < HistoryStore::kMaximumItems; ++i)
    full.push_back(dictation("d" + std::to_string(i), now - seconds(static_cast<long>(i) * 60)));
  const Uuid oldest = full.back().id;
  a.history().replaceAll(full);
  pass(a);
  ASSERT_EQ(a.engine().ledger().historyKnown.count(oldest), 1u);
  a.history().add(dictation("one more", now + seconds(1)));
  ASSERT_EQ(a.history().items().size(), HistoryStore::kMaximumItems);
  later(seconds(10));
  pass(a);
  EXPECT_EQ(a.engine().ledger().historyTombstones.count(oldest.string()), 0u);
  EXPECT_TRUE(a.engine().ledger().historyTombstones.empty());
}

TEST_F(SyncPassTest, ARestoredHistoryItemIsNotDeletedAgain) {
  auto& a = add("A");
  auto& b = add("B");
  a.engine().setSyncsHistory(true);
  b.engine().setSyncsHistory(true);
  HistoryItem item = dictation("Arztbrief Müller", now);
  a.history().add(item);
  passAll();
  later(seconds(60));
  a.history().deleteItems({item.id});
  passAll();
  ASSERT_TRUE(b.history().items().empty());
  // The user restores a backup that holds the item.
  later(seconds(60));
  a.history().replaceAll({item});
  LogCapture log;
  passAll();
  EXPECT_EQ(texts(a.history()), std::vector<std::string>{"Arztbrief Müller"});
  EXPECT_EQ(texts(b.history()), std::vector<std::string>{"Arztbrief Müller"});
  EXPECT_TRUE(log.contains("sync: 1 restored history items are kept"));
}

TEST_F(SyncPassTest, HistorySwitchedOffBySyncedSettingsEmptiesItEverywhereAndSaysSo) {
  auto& a = add("A");
  auto& b = add("B");
  a.engine().setSyncsHistory(true);
  b.engine().setSyncsHistory(true);
  b.history().add(dictation("Befund 1", now));
  b.history().add(dictation("Befund 2", now));
  passAll();
  later(seconds(60));
  a.history().setEnabled(false);
  LogCapture log;
  passAll();
  EXPECT_FALSE(b.history().isEnabled());
  EXPECT_TRUE(b.history().items().empty());
  EXPECT_TRUE(log.contains("sync: another device switched the history off; 2 history items are removed here"));
}

TEST_F(SyncPassTest, AnUnchangedProfileIsRewrittenOnlyAfterAnHour) {
  auto& a = add("A");
  auto& b = add("B");
  passAll();
  const auto stamp = [&] { return b.engine().devices().at(1).updatedAt; };
  const TimePoint first = stamp();
  later(seconds(3600));
  passAll();
  EXPECT_EQ(stamp(), first);
  EXPECT_EQ(a.engine().lastWrittenCount(), 0);
  later(seconds(1));
  passAll();
  EXPECT_EQ(stamp(), first + seconds(3601));
}

TEST_F(SyncPassTest, DeviceListPutsThisComputerFirstThenTheNewest) {
  auto& a = add("A");
  auto& b = add("B");
  auto& c = add("C");
  pass(b);
  later(seconds(5));
  c.store().editDictionary([](auto& d) { d.push_back(DictionaryEntry{Uuid::random(), "Ramipril", {}}); });
  pass(c);  // a changed profile gets a new stamp
  later(seconds(5));
  pass(a);
  const auto& list = a.engine().devices();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, "A");
  EXPECT_TRUE(list[0].isThisMac);
  EXPECT_EQ(list[1].id, "C");
  EXPECT_EQ(list[2].id, "B");
  EXPECT_EQ(list[1].appVersion, "0.1.0");
  EXPECT_FALSE(list[1].isThisMac);
  (void)b;
  (void)c;
}

}  // namespace
}  // namespace talvenor
