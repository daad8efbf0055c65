// Passes of two or three computers over one folder: what travels, what wins,
// and the mends that keep data from being lost.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/base/json_io.h"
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
  // A pass that may end in another status than "synced".
  void passAnyway(SyncComputer& c) {
    c.engine().syncNow();
    queue.runReady();
  }
  fs::path ownFolder(const std::string& id) const { return shared / "Talvenor" / "devices" / id; }
  // Every computer, its data and the shared folder gone: the next case of a table starts afresh.
  void startOver() {
    computers.clear();
    queue.runReady();
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    fs::create_directories(shared);
  }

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

// A term no editor or import takes (longer than 500 characters) is not
// taken from another computer either: an older version there, or another
// writer of the folder, cannot put it into every prompt here.
TEST_F(SyncPassTest, TermsLongerThanATermDoNotArriveBySync) {
  auto& a = add("A");
  auto& b = add("B");
  const std::string tooLong(501, 'x');
  a.store().setDictionary({DictionaryEntry{Uuid::random(), "Stent", {}}, DictionaryEntry{Uuid::random(), tooLong, {}},
                           DictionaryEntry{Uuid::random(), "Bypass", {std::string(500, 'y') + "y"}}});
  a.store().setSnippets({Snippet{Uuid::random(), "mfg", "Mit freundlichen Grüßen"},
                         Snippet{Uuid::random(), tooLong, std::string(5000, 'z')}});
  LogCapture log;
  passAll();
  EXPECT_EQ(terms(b.store()), (std::vector<std::string>{"Stent"}));
  ASSERT_EQ(b.store().snippets().size(), 1u);
  EXPECT_EQ(b.store().snippets()[0].trigger, "mfg");
  EXPECT_TRUE(log.contains("sync: 2 entries with a term longer than 500 characters left out"));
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
  // It stays on B rather than being deleted there; with the policy lifted,
  // B publishes the dictation that A no longer does, and A has it again.
  EXPECT_EQ(texts(b.history()), (std::vector<std::string>{"new", "old"}));
  EXPECT_EQ(texts(a.history()), (std::vector<std::string>{"new", "old"}));
  EXPECT_TRUE(a.engine().ledger().historyTombstones.empty());
}

// A shorter retention here (the other computer does not take the settings)
// removes a dictation the other computer keeps and, since its maker no longer
// does, publishes again: it stays away here, and the passes settle instead of
// taking it in and removing it each time.
TEST_F(SyncPassTest, WhatAShorterRetentionRemovedStaysOnTheOthersAndAwayHere) {
  auto& a = add("A");
  auto& b = add("B");
  b.engine().setSyncsSettings(false);
  for (auto* c : {&a, &b}) {
    c->engine().setSyncsHistory(true);
    c->history().setRetention(HistoryRetention::forever);
  }
  a.history().add(dictation("old", now - hours(24 * 10)));
  a.history().add(dictation("new", now));
  passAll();
  ASSERT_EQ(texts(b.history()), (std::vector<std::string>{"new", "old"}));
  a.history().setRetention(HistoryRetention::week);
  later(seconds(10));
  passAll(3);
  EXPECT_EQ(texts(a.history()), std::vector<std::string>{"new"});
  EXPECT_EQ(texts(b.history()), (std::vector<std::string>{"new", "old"}));
  EXPECT_TRUE(a.engine().ledger().historyTombstones.empty());
  later(seconds(10));
  for (auto* c : {&a, &b}) {
    pass(*c);
    EXPECT_EQ(c->engine().lastWrittenCount(), 0) << c->id();
  }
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

// ---- Faults found by hostile folders and skewed clocks ----

TEST_F(SyncPassTest, AStoreThatCouldNotBeLoadedPublishesNothingAndDeletesNothing) {
  auto& a = add("A");
  auto& b = add("B");
  for (auto* c : {&a, &b}) c->engine().setSyncsHistory(true);
  a.store().setDictionary({DictionaryEntry{Uuid::random(), "Stent", {}}, DictionaryEntry{Uuid::random(), "Bypass", {}}});
  a.history().add(dictation("Befund Müller", now));
  b.history().add(dictation("Arztbrief Weber", now));
  passAll();
  ASSERT_EQ(terms(b.store()), (std::vector<std::string>{"Bypass", "Stent"}));

  // A's files cannot be decoded when the program starts again.
  // The history saves on a thread of its own: that write ends first, not after the broken file.
  a.history().waitForWrites();
  writeFileAtomically(a.dataFolder() / "dictionary.json", R"([{"term": 5}])");
  writeFileAtomically(a.dataFolder() / "history.json", R"([{"id": 5}])");
  a.restart();
  ASSERT_TRUE(a.store().dictionary().empty());
  ASSERT_TRUE(a.history().items().empty());
  LogCapture log;
  later(seconds(60));
  passAll();
  EXPECT_EQ(terms(b.store()), (std::vector<std::string>{"Bypass", "Stent"}));
  EXPECT_EQ(texts(b.history()), (std::vector<std::string>{"Arztbrief Weber", "Befund Müller"}));
  EXPECT_EQ(a.engine().heldBack(), (std::vector<std::string>{"dictionary.json", "history.json"}));
  EXPECT_TRUE(a.store().dictionary().empty());  // the unreadable file stays for the user
  EXPECT_TRUE(fs::exists(ownFolder("A") / "history-2026-05.tlvenc"));
  EXPECT_TRUE(log.contains("sync: dictionary.json could not be read; its data is not synced until it can be"));

  // Once the user works with them again, the others' data and A's own
  // published dictations come back, and nothing was deleted anywhere.
  later(seconds(60));
  a.store().editDictionary([](auto& d) { d.push_back(DictionaryEntry{Uuid::random(), "Ramipril", {}}); });
  a.history().add(dictation("Rezept Ramipril", now));
  passAll();
  EXPECT_TRUE(a.engine().heldBack().empty());
  for (auto* c : {&a, &b}) {
    EXPECT_EQ(terms(c->store()), (std::vector<std::string>{"Bypass", "Ramipril", "Stent"})) << c->id();
    EXPECT_EQ(texts(c->history()), (std::vector<std::string>{"Arztbrief Weber", "Befund Müller", "Rezept Ramipril"}))
        << c->id();
  }
}

TEST_F(SyncPassTest, AHistoryDeletionBeatsTheVersionFromAClockAhead) {
  auto& a = add("A");
  auto& b = add("B");
  for (auto* c : {&a, &b}) c->engine().setSyncsHistory(true);
  b.clock().set(now + seconds(300));
  const HistoryItem item = dictation("Befund Müller", b.clock().now());
  b.history().add(item);
  pass(b);
  pass(a);
  ASSERT_EQ(texts(a.history()), std::vector<std::string>{"Befund Müller"});
  a.clock().set(now + seconds(60));
  b.clock().set(now + seconds(360));
  a.history().deleteItems({item.id});
  pass(a);
  EXPECT_TRUE(a.history().items().empty());
  pass(b);
  pass(a);
  EXPECT_TRUE(a.history().items().empty());
  EXPECT_TRUE(b.history().items().empty());
}

TEST_F(SyncPassTest, AComputerThatTakesAnotherKeySealsAllItsFilesAgain) {
  auto& a = add("A");
  a.store().setDictionary({DictionaryEntry{Uuid::random(), "Stent", {}}});
  pass(a);
  // B set up sync on its own before the two folders met: its vault lost, its files stayed.
  SyncComputer::Options o;
  o.deviceID = "B";
  o.dataFolder = dir / "data-B";
  o.chosenFolder = dir / "B-alone";
  o.now = now;
  o.queue = &queue;
  fs::create_directories(o.chosenFolder);
  computers.push_back(std::make_unique<SyncComputer>(o));
  SyncComputer& b = *computers.back();
  b.store().setDictionary({DictionaryEntry{Uuid::random(), "Ramipril", {}}});
  pass(b);
  ASSERT_NE(b.engine().key(), a.engine().key());
  fs::copy(o.chosenFolder / "Talvenor" / "devices" / "B", ownFolder("B"), fs::copy_options::recursive);
  later(seconds(60));

  // A cannot open B's files: it says so instead of "Up to date".
  passAnyway(a);
  EXPECT_EQ(a.engine().status().kind, SyncStatus::Case::needsKey);
  ASSERT_FALSE(a.engine().remoteProblems().empty());
  EXPECT_TRUE(a.engine().remoteProblems().front().wrongKey);

  b.engine().setFolder(shared);
  passAnyway(b);
  EXPECT_EQ(b.engine().status().kind, SyncStatus::Case::needsKey);
  bool taken = false;
  b.engine().useRecoveryCode(SyncCrypto::recoveryCode(*a.engine().key()), [&](bool ok) { taken = ok; });
  queue.runReady();
  ASSERT_TRUE(taken);
  ASSERT_EQ(b.engine().status().kind, SyncStatus::Case::synced) << describe(b.engine().status());
  later(seconds(60));
  pass(a);
  EXPECT_TRUE(a.engine().remoteProblems().empty());
  EXPECT_EQ(terms(a.store()), (std::vector<std::string>{"Ramipril", "Stent"}));
  ASSERT_EQ(a.engine().devices().size(), 2u);
  EXPECT_EQ(a.stats().remote().count("B"), 1u);
}

TEST_F(SyncPassTest, LinksAndFifosInAnotherComputersFolderAreSkippedAndShown) {
  auto& a = add("A");
  auto& b = add("B");
  for (auto* c : {&a, &b}) c->engine().setSyncsHistory(true);
  b.history().add(dictation("Befund Müller", now));
  passAll();
  fs::create_symlink("/dev/zero", ownFolder("B") / "history-2026-01.tlvenc");
  fs::create_directories(ownFolder("C"));
  ASSERT_EQ(::mkfifo((ownFolder("C") / "profile.tlvenc").c_str(), 0600), 0);
  later(seconds(60));
  b.history().add(dictation("Arztbrief Weber", now));
  pass(b);
  pass(a);
  EXPECT_EQ(texts(a.history()), (std::vector<std::string>{"Arztbrief Weber", "Befund Müller"}));
  std::vector<std::string> skipped;
  for (const auto& p : a.engine().remoteProblems()) skipped.push_back(p.device + "/" + p.file);
  EXPECT_EQ(skipped, (std::vector<std::string>{"B/history-2026-01.tlvenc", "C/profile.tlvenc"}));
  // The poll goes on: another change of B's is read by the next pass.
  later(seconds(60));
  b.history().add(dictation("Rezept", now));
  pass(b);
  pass(a);
  EXPECT_EQ(a.history().items().size(), 3u);
}

TEST_F(SyncPassTest, ARecordCarryingAnotherEntrysIdRemovesNothing) {
  auto& a = add("A");
  auto& b = add("B");
  const DictionaryEntry stent{Uuid::random(), "Stent", {}};
  a.store().setDictionary({stent, DictionaryEntry{Uuid::random(), "Bypass", {}}});
  passAll();
  // A profile sealed with the right key whose new record carries Stent's id inside.
  DeviceProfile hostile;
  hostile.deviceID = "C";
  hostile.deviceName = "Computer C";
  hostile.updatedAt = now + seconds(30);
  hostile.dictionary = std::vector<DictionaryRecord>{
      DictionaryRecord{Uuid::random(), now + seconds(30), DictionaryEntry{stent.id, "stent", {"x"}}}};
  writeFileAtomically(ownFolder("C") / "profile.tlvenc",
                      SyncCrypto::sealSyncFile(encodeSyncFile(hostile), *a.engine().key()));
  later(seconds(60));
  passAll();
  for (auto* c : {&a, &b}) {
    EXPECT_EQ(terms(c->store()), (std::vector<std::string>{"Bypass", "Stent"})) << c->id();
    ASSERT_EQ(c->engine().remoteProblems().size(), 1u) << c->id();
    EXPECT_EQ(c->engine().remoteProblems()[0].device, "C");
  }
}

TEST_F(SyncPassTest, AnOwnFileCutShortInTheFolderIsWrittenAgain) {
  auto& a = add("A");
  auto& b = add("B");
  for (auto* c : {&a, &b}) c->engine().setSyncsHistory(true);
  a.history().add(dictation("Befund Müller", now));
  pass(a);
  const fs::path month = ownFolder("A") / "history-2026-05.tlvenc";
  fs::resize_file(month, 20);
  later(seconds(60));
  pass(a);
  EXPECT_GT(fs::file_size(month), 20u);
  pass(b);
  EXPECT_EQ(texts(b.history()), std::vector<std::string>{"Befund Müller"});
  EXPECT_TRUE(b.engine().remoteProblems().empty());
}

// A computer that lost its ledger still holds a dictation another computer
// has deleted since: its old copy is no restore and must not come back.
TEST_F(SyncPassTest, AfterALostLedgerAStaleDictationDoesNotUndoItsDeletion) {
  auto& a = add("A");
  auto& b = add("B");
  for (auto* c : {&a, &b}) c->engine().setSyncsHistory(true);
  const HistoryItem item = dictation("Befund Müller: Warfarin 5 mg", now);
  a.history().add(item);
  a.history().add(dictation("Arztbrief Weber", now + seconds(1)));
  passAll();
  ASSERT_EQ(b.history().items().size(), 2u);

  later(seconds(60));
  a.history().deleteItems({item.id});
  pass(a);
  later(seconds(30));
  b.loseLedger();
  pass(b);
  later(seconds(60));
  passAll();
  for (auto* c : {&a, &b}) EXPECT_EQ(texts(c->history()), std::vector<std::string>{"Arztbrief Weber"}) << c->id();
}

// A dictation made elsewhere that no file carries any more counts as
// restored here (and is published again) only when all of its maker's files
// were read: behind an unreadable profile it is simply not visible, and
// taking it for restored would date it over the maker's later correction.
TEST_F(SyncPassTest, ADictationIsNotTakenForRestoredWhileItsMakersFilesCannotBeRead) {
  auto& a = add("A");
  auto& b = add("B");
  for (auto* c : {&a, &b}) c->engine().setSyncsHistory(true);
  HistoryItem item = dictation("Befund Müller: Warfarin 5 mg", now);
  a.history().add(item);
  passAll();
  later(seconds(600));
  b.loseLedger();
  fs::resize_file(ownFolder("A") / "profile.tlvenc", 20);
  pass(b);
  // A, whose clock is five minutes behind, corrects the dose.
  later(seconds(60));
  a.clock().set(now - seconds(300));
  item = a.history().items().front();
  item.finalText = "Befund Müller: Warfarin 2,5 mg";
  a.history().update(item);
  passAll();
  for (auto* c : {&a, &b})
    EXPECT_EQ(texts(c->history()), std::vector<std::string>{"Befund Müller: Warfarin 2,5 mg"}) << c->id();
}

// While its history.json cannot be read, a computer's month files stay in
// the folder for the others, but without the dictations deleted elsewhere:
// once those deletions expire, a frozen file would hand them back.
TEST_F(SyncPassTest, AHeldBackHistoryDoesNotBringBackWhatWasDeletedElsewhere) {
  auto& a = add("A");
  auto& b = add("B");
  for (auto* c : {&a, &b}) c->engine().setSyncsHistory(true);
  const HistoryItem deleted = dictation("Befund Müller: Warfarin 5 mg", now);
  a.history().add(deleted);
  a.history().add(dictation("Arztbrief Weber", now + seconds(1)));
  passAll();
  a.history().waitForWrites();
  writeFileAtomically(a.dataFolder() / "history.json", R"([{"id": 5}])");
  a.restart();
  later(seconds(60));
  b.history().deleteItems({deleted.id});
  passAll();
  ASSERT_EQ(a.engine().heldBack(), std::vector<std::string>{"history.json"});
  EXPECT_EQ(texts(b.history()), std::vector<std::string>{"Arztbrief Weber"});

  // The deletion expires; A's file must not bring the dictation back, and a
  // computer that joins now still receives what A made and kept.
  later(hours(24 * 91));
  passAll();
  auto& c = add("C");
  c.engine().setSyncsHistory(true);
  passAll();
  for (auto* pc : {&b, &c}) EXPECT_EQ(texts(pc->history()), std::vector<std::string>{"Arztbrief Weber"}) << pc->id();
  // Once A works with its history again, it holds the same.
  a.history().add(dictation("Rezept Ramipril", now));
  passAll();
  for (auto* pc : {&a, &b, &c})
    EXPECT_EQ(texts(pc->history()), (std::vector<std::string>{"Arztbrief Weber", "Rezept Ramipril"})) << pc->id();
}

// A computer reads its own files back after its history.json could not be
// read; its profile damaged in the folder at the same time must not hide its
// month files, or it would publish them again without its old dictations.
TEST_F(SyncPassTest, ADamagedOwnProfileDoesNotHideTheDictationsReadBack) {
  auto& a = add("A");
  auto& b = add("B");
  for (auto* c : {&a, &b}) c->engine().setSyncsHistory(true);
  a.history().add(dictation("Befund Müller: Warfarin 5 mg", now));
  passAll();
  a.history().waitForWrites();
  writeFileAtomically(a.dataFolder() / "history.json", R"([{"id": 5}])");
  a.restart();
  fs::resize_file(ownFolder("A") / "profile.tlvenc", 20);
  later(seconds(60));
  a.history().add(dictation("Rezept Ramipril", now));
  passAll();
  auto& c = add("C");
  c.engine().setSyncsHistory(true);
  passAll();
  for (auto* pc : {&a, &b, &c})
    EXPECT_EQ(texts(pc->history()), (std::vector<std::string>{"Befund Müller: Warfarin 5 mg", "Rezept Ramipril"}))
        << pc->id();
}

// Dictionary entries, snippets and notes a computer had published before
// their store became unreadable stay in its files for the others, at their
// latest version: what nobody else had read yet still arrives, and an entry
// deleted elsewhere does not come back once the deletion expires.
TEST_F(SyncPassTest, RecordsPublishedBeforeAStoreBecameUnreadableStayAtTheirLatestVersion) {
  auto& a = add("A");
  auto& b = add("B");
  const Uuid bypass = Uuid::random();
  a.store().setDictionary({DictionaryEntry{Uuid::random(), "Stent", {}}, DictionaryEntry{bypass, "Bypass", {}}});
  passAll();
  a.store().editSnippets([](auto& list) { list.push_back(Snippet{Uuid::random(), "/mtp", "Metoprolol 47,5 mg"}); });
  a.notes().add("Rückruf Dr. Weber wegen INR 3,4");
  pass(a);
  // The notes save on a thread of their own: that write ends first, not after the broken file.
  a.notes().waitForWrites();
  writeFileAtomically(a.dataFolder() / "dictionary.json", R"([{"term": 5}])");
  writeFileAtomically(a.dataFolder() / "snippets.json", R"([{"id": 5}])");
  writeFileAtomically(a.dataFolder() / "notes.json", R"([{"id": 5}])");
  a.restart();
  later(seconds(60));
  b.store().editDictionary([&](auto& d) { std::erase_if(d, [&](const auto& e) { return e.id == bypass; }); });
  passAll();
  ASSERT_EQ(a.engine().heldBack(), (std::vector<std::string>{"dictionary.json", "snippets.json", "notes.json"}));
  ASSERT_EQ(b.store().snippets().size(), 1u);
  EXPECT_EQ(b.store().snippets()[0].expansion, "Metoprolol 47,5 mg");
  ASSERT_EQ(b.notes().notes().size(), 1u);
  EXPECT_EQ(b.notes().notes()[0].text, "Rückruf Dr. Weber wegen INR 3,4");

  later(hours(24 * 91));
  passAll();
  EXPECT_EQ(terms(b.store()), std::vector<std::string>{"Stent"});
  // Once A works with both again, it holds what the others hold.
  a.store().editDictionary([](auto& d) { d.push_back(DictionaryEntry{Uuid::random(), "Ramipril", {}}); });
  a.store().editSnippets([](auto& list) { list.push_back(Snippet{Uuid::random(), "/rr", "Ramipril 5 mg"}); });
  a.notes().add("Termin Montag");
  passAll();
  for (auto* c : {&a, &b}) {
    EXPECT_EQ(terms(c->store()), (std::vector<std::string>{"Ramipril", "Stent"})) << c->id();
    EXPECT_EQ(c->store().snippets().size(), 2u) << c->id();
    EXPECT_EQ(c->notes().notes().size(), 2u) << c->id();
  }
}

// A dictation of another computer brought back here from a backup after its
// deletion expired is published again, but only once its maker's files can
// be read. While one cannot, the question waits (also over a restart)
// instead of being answered "no" for good, which left the dictation on this
// computer alone.
TEST_F(SyncPassTest, ARestoreMetByAnUnreadableMakerFileIsDecidedOnceItCanBeRead) {
  auto& a = add("A");
  auto& b = add("B");
  for (auto* c : {&a, &b}) c->engine().setSyncsHistory(true);
  const HistoryItem item = dictation("Befund Müller: Warfarin 5 mg", now);
  a.history().add(item);
  a.history().add(dictation("Arztbrief Weber", now + seconds(1)));
  passAll();
  // The backup holds the dictation as B had it: made by A.
  const auto backup = b.history().items();
  ASSERT_EQ(backup.size(), 2u);
  ASSERT_EQ(backup[0].deviceID, std::optional<std::string>("A"));
  later(seconds(60));
  b.history().deleteItems({item.id});
  passAll();
  ASSERT_EQ(texts(a.history()), std::vector<std::string>{"Arztbrief Weber"});
  later(hours(24 * 91));
  passAll();

  fs::resize_file(ownFolder("A") / "profile.tlvenc", 20);
  b.history().replaceAll(backup);
  pass(b);
  b.restartEngine();
  later(seconds(60));
  passAll();
  const std::vector<std::string> both{"Arztbrief Weber", "Befund Müller: Warfarin 5 mg"};
  for (auto* c : {&a, &b}) EXPECT_EQ(texts(c->history()), both) << c->id();
  // Decided: a later deletion here is one like any other.
  later(seconds(60));
  b.history().deleteItems({item.id});
  passAll();
  for (auto* c : {&a, &b}) EXPECT_EQ(texts(c->history()), std::vector<std::string>{"Arztbrief Weber"}) << c->id();
}

// A deletion made just before history.json turned unreadable may have
// reached nobody: the passes that hold the history back go on publishing it.
TEST_F(SyncPassTest, ADeletionMadeJustBeforeTheHistoryBecameUnreadableStillReachesTheOthers) {
  auto& a = add("A");
  auto& b = add("B");
  for (auto* c : {&a, &b}) c->engine().setSyncsHistory(true);
  const HistoryItem item = dictation("Befund Müller: Warfarin 5 mg", now);
  a.history().add(item);
  a.history().add(dictation("Arztbrief Weber", now + seconds(1)));
  passAll();
  later(seconds(60));
  a.history().deleteItems({item.id});
  pass(a);
  a.history().waitForWrites();
  writeFileAtomically(a.dataFolder() / "history.json", R"([{"id": 5}])");
  a.restart();
  pass(a);
  ASSERT_EQ(a.engine().heldBack(), std::vector<std::string>{"history.json"});
  later(seconds(60));
  passAll();
  EXPECT_EQ(texts(b.history()), std::vector<std::string>{"Arztbrief Weber"});
  // Once A works with its history again, everyone holds the same.
  a.history().add(dictation("Rezept Ramipril", now));
  later(seconds(60));
  passAll();
  for (auto* c : {&a, &b})
    EXPECT_EQ(texts(c->history()), (std::vector<std::string>{"Arztbrief Weber", "Rezept Ramipril"})) << c->id();
}

// After a lost ledger, the maker's month file without a dictation deleted
// since may arrive before the maker's profile with the deletion: the stale
// copy here is no restore and must not be published over the deletion.
TEST_F(SyncPassTest, AfterALostLedgerADeletionWhoseProfileArrivesLateStillHolds) {
  auto& a = add("A");
  auto& b = add("B");
  for (auto* c : {&a, &b}) c->engine().setSyncsHistory(true);
  const HistoryItem item = dictation("Befund Müller: Warfarin 5 mg", now);
  a.history().add(item);
  a.history().add(dictation("Arztbrief Weber", now + seconds(1)));
  passAll();
  const auto profileBefore = readWholeFile(ownFolder("A") / "profile.tlvenc");
  ASSERT_TRUE(profileBefore);
  later(seconds(60));
  a.history().deleteItems({item.id});
  pass(a);
  // The file-sync program has brought A's month file to B's copy, not yet its profile.
  const auto profileAfter = readWholeFile(ownFolder("A") / "profile.tlvenc");
  ASSERT_TRUE(profileAfter);
  writeFileAtomically(ownFolder("A") / "profile.tlvenc", *profileBefore);
  later(seconds(30));
  b.loseLedger();
  pass(b);
  writeFileAtomically(ownFolder("A") / "profile.tlvenc", *profileAfter);
  later(seconds(60));
  passAll();
  for (auto* c : {&a, &b}) EXPECT_EQ(texts(c->history()), std::vector<std::string>{"Arztbrief Weber"}) << c->id();
}

// A dictation deleted here and brought back from an older backup before the
// next pass is a change made here: it holds against the newer version the
// other computer still has, and against an old deletion mark of it alike.
TEST_F(SyncPassTest, ADictationBroughtBackAtAnOlderVersionBetweenTwoPassesHolds) {
  const struct {
    const char* label;
    bool deletedBefore;  // deleted and restored once already: an old mark of it travels
  } cases[] = {{"against a newer version elsewhere", false}, {"against an old deletion mark", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    startOver();
    auto& a = add("A");
    auto& b = add("B");
    for (auto* pc : {&a, &b}) pc->engine().setSyncsHistory(true);
    const HistoryItem backup = dictation("Befund Müller: Warfarin 5 mg", now);
    a.history().add(backup);
    passAll();
    auto bringBack = [&](SyncComputer& pc) {
      pc.history().deleteItems({backup.id});
      auto items = pc.history().items();
      items.push_back(backup);
      pc.history().replaceAll(items);
    };
    later(seconds(60));
    if (c.deletedBefore) {
      a.history().deleteItems({backup.id});
      passAll();
      ASSERT_TRUE(b.history().items().empty());
      later(seconds(60));
      auto items = a.history().items();
      items.push_back(backup);
      a.history().replaceAll(items);
      passAll();
    } else {
      HistoryItem edited = b.history().items().at(0);
      edited.finalText = "Befund Müller: Warfarin 7,5 mg";
      b.history().update(edited);
      passAll();
    }
    ASSERT_EQ(texts(a.history()), texts(b.history()));
    ASSERT_EQ(a.history().items().size(), 1u);
    later(seconds(60));
    bringBack(a);
    passAll();
    for (auto* pc : {&a, &b})
      EXPECT_EQ(texts(pc->history()), std::vector<std::string>{"Befund Müller: Warfarin 5 mg"}) << pc->id();
  }
}

// After a lost ledger the maker's month file without a dictation deleted
// since may arrive passes before the maker's profile with the deletion. The
// copy here, which no file carries any more, is published again, but dated
// so early that the deletion still wins once its mark arrives.
TEST_F(SyncPassTest, AfterALostLedgerADeletionWhoseProfileArrivesPassesLaterStillHolds) {
  for (const int passesBefore : {1, 2, 4}) {
    SCOPED_TRACE(std::to_string(passesBefore) + " passes before the profile arrives");
    startOver();
    auto& a = add("A");
    auto& b = add("B");
    for (auto* c : {&a, &b}) c->engine().setSyncsHistory(true);
    const HistoryItem item = dictation("Befund Müller: Warfarin 5 mg", now);
    a.history().add(item);
    a.history().add(dictation("Arztbrief Weber", now + seconds(1)));
    passAll();
    const auto profileBefore = readWholeFile(ownFolder("A") / "profile.tlvenc");
    ASSERT_TRUE(profileBefore);
    later(seconds(60));
    a.history().deleteItems({item.id});
    pass(a);
    // The file-sync program has brought A's month file to B's copy, not yet its profile.
    const auto profileAfter = readWholeFile(ownFolder("A") / "profile.tlvenc");
    ASSERT_TRUE(profileAfter);
    writeFileAtomically(ownFolder("A") / "profile.tlvenc", *profileBefore);
    later(seconds(30));
    b.loseLedger();
    for (int i = 0; i < passesBefore; ++i) {
      pass(b);
      later(seconds(30));
    }
    writeFileAtomically(ownFolder("A") / "profile.tlvenc", *profileAfter);
    later(seconds(60));
    passAll();
    for (auto* c : {&a, &b}) EXPECT_EQ(texts(c->history()), std::vector<std::string>{"Arztbrief Weber"}) << c->id();
  }
}

// A computer that lost a dictation of its own with both its store and its
// month file (an unreadable history.json replaced, the file damaged) gets it
// back from the computers that still hold it; no computer keeps a dictation
// the others lack.
TEST_F(SyncPassTest, ADictationItsMakerLostWithStoreAndFileReturnsFromTheOthers) {
  auto& a = add("A");
  auto& b = add("B");
  for (auto* c : {&a, &b}) c->engine().setSyncsHistory(true);
  a.history().add(dictation("Befund Müller: Warfarin 5 mg", now));
  passAll();
  ASSERT_EQ(texts(b.history()), std::vector<std::string>{"Befund Müller: Warfarin 5 mg"});
  later(seconds(60));
  a.history().waitForWrites();
  writeFileAtomically(a.dataFolder() / "history.json", R"([{"id": 5}])");
  a.restart();
  pass(a);
  // The user dictates on, which replaces the unreadable file; the month file is cut short meanwhile.
  a.history().add(dictation("Rezept Ramipril", now));
  fs::resize_file(ownFolder("A") / "history-2026-05.tlvenc", 20);
  later(seconds(60));
  passAll(3);
  const std::vector<std::string> both{"Befund Müller: Warfarin 5 mg", "Rezept Ramipril"};
  for (auto* c : {&a, &b}) EXPECT_EQ(texts(c->history()), both) << c->id();
  // Once back, it is A's again: a deletion there holds everywhere.
  later(seconds(60));
  for (const auto& h : a.history().items())
    if (h.finalText == "Rezept Ramipril") a.history().deleteItems({h.id});
  for (const auto& h : a.history().items())
    if (h.finalText != "Rezept Ramipril") a.history().deleteItems({h.id});
  passAll();
  for (auto* c : {&a, &b}) EXPECT_TRUE(c->history().items().empty()) << c->id();
}

}  // namespace
}  // namespace talvenor
