// The engine's schedule and the steps around a pass, on a virtual queue and
// clock with the folder work run inline (or held back where a test needs a
// pass in flight).
#include "sync/sync_engine.h"

#include <gtest/gtest.h>

#include <deque>

#include "support/log_capture.h"
#include "support/temp_home.h"
#include "sync_computer.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::SyncComputer;
using testing::TempDir;

// A fixed start for the virtual clocks, so that a pass can be checked by its exact time: one that
// ends 9 s into a test gives kStart plus 9 s.
const TimePoint kStart = fromReferenceDate(800000000);

// Folder work that waits until the test lets it run.
class HeldFileWork final : public SyncFileWork {
 public:
  // Nothing runs here; the pass that handed the job over stays in flight until the test drains the
  // deque.
  void run(std::function<void()> job) override { jobs.push_back(std::move(job)); }
  // Jobs run in the order they came. Each is taken off before it runs, so a job may hand over
  // another one meanwhile, and the loop goes on until that one has run too.
  void runAll() {
    while (!jobs.empty()) {
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }
  std::deque<std::function<void()>> jobs;
};

// Several computers live in one process: each has a data folder of its own, while the chosen
// folder and the virtual queue are shared, so one advance of the queue drives all their engines.
// The TempDir comes before the path built from it because members are initialised in the order
// they are declared.
class SyncEngineTest : public ::testing::Test {
 protected:
  // The engine is built but its first pass waits for the queue, so a test can still change the
  // keychain or the settings between this call and runReady. The ID also names the data folder:
  // "A" gives data-A.
  std::unique_ptr<SyncComputer> computer(const std::string& id, bool enabled = true, SyncFileWork* files = nullptr) {
    SyncComputer::Options o;
    o.deviceID = id;
    o.dataFolder = dir / ("data-" + id);
    o.chosenFolder = shared;
    o.now = kStart;
    o.queue = &queue;
    o.files = files;
    o.enableSync = enabled;
    return std::make_unique<SyncComputer>(o);
  }
  // Everything due now, and the clocks of the given computers moved along.
  void advance(double seconds, std::initializer_list<SyncComputer*> computers = {}) {
    // The clocks move before the queue, so a pass that falls due during the step reads the time at
    // its end: one due after 5 s is stamped 60 s if a test advances by 60 at once. Tests that
    // check an exact time therefore advance in small steps. A computer left out of the list keeps
    // its old time.
    for (auto* c : computers) c->clock().advance(Seconds(seconds));
    queue.advance(Seconds(seconds));
  }
  // The engine works in this subfolder; the chosen folder around it belongs to the user and may
  // hold other files.
  fs::path folder() const { return shared / "Talvenor"; }

  TempDir dir;
  fs::path shared = dir / "Shared";
  ManualQueue queue;
};

TEST_F(SyncEngineTest, ANewEngineIsOffUntilItsFirstPass) {
  fs::create_directories(shared);
  auto a = computer("A", false);
  EXPECT_EQ(a->engine().status(), SyncStatus::off());
  EXPECT_TRUE(a->engine().devices().empty());
  a->settings().set(SyncEngine::kEnabledKey, true);
  // Writing the flag into the settings and building a new engine follows the path of a launch with
  // sync already on, not that of setEnabled.
  a->restartEngine();
  // Enabled at creation: still off until the queue runs the first pass.
  EXPECT_EQ(a->engine().status(), SyncStatus::off());
  queue.runReady();
  EXPECT_EQ(a->engine().status().kind, SyncStatus::Case::synced);
  // Once a pass has run the list holds this computer itself, even with no other computer in the
  // folder.
  ASSERT_EQ(a->engine().devices().size(), 1u);
  EXPECT_TRUE(a->engine().devices()[0].isThisMac);
  EXPECT_EQ(a->engine().devices()[0].name, "Computer A");
}

// With an empty folder and no stored key, the first pass makes a key, stores it in the keychain,
// writes a vault that names the key by its identifier, and writes the device's own files.
TEST_F(SyncEngineTest, TheFirstComputerCreatesTheVaultWithANewKey) {
  fs::create_directories(shared);
  LogCapture log;
  auto a = computer("A");
  queue.runReady();
  EXPECT_EQ(a->engine().status(), SyncStatus::synced(kStart));
  ASSERT_TRUE(a->engine().key());
  EXPECT_TRUE(log.contains("sync vault created, key in iCloud Keychain: false"));
  EXPECT_FALSE(a->engine().keyIsInICloudKeychain());
  auto vault = readVault(folder());
  ASSERT_TRUE(vault);
  EXPECT_EQ(vault->keyID, SyncCrypto::keyIdentifier(*a->engine().key()));
  EXPECT_EQ(a->keychain().items.size(), 1u);
  EXPECT_TRUE(fs::exists(folder() / "devices" / "A" / "profile.tlvenc"));
  EXPECT_TRUE(fs::exists(folder() / "devices" / "A" / "stats.tlvenc"));
  EXPECT_TRUE(fs::exists(folder() / "devices" / "A" / "notes.tlvenc"));
  // Neither the key nor its recovery code is ever logged.
  const std::string code = SyncCrypto::recoveryCode(*a->engine().key());
  const std::string raw(a->engine().key()->begin(), a->engine().key()->end());
  for (const auto& m : log.messages()) {
    // Fourteen characters are three groups of four with their two hyphens, as in AAAA-BBBB-CCCC,
    // so a log line that holds just the start of the code is caught as well.
    EXPECT_EQ(m.find(code.substr(0, 14)), std::string::npos);
    EXPECT_EQ(m.find(raw), std::string::npos);
  }
}

TEST_F(SyncEngineTest, WithoutTheChosenFolderSyncIsUnavailableUntilItAppears) {
  auto a = computer("A");
  queue.runReady();
  EXPECT_EQ(a->engine().status(), SyncStatus::unavailable());
  EXPECT_FALSE(a->engine().location());
  // The folder appears (the file-sync program was set up): the poll finds it,
  // sees files it has not seen and runs a pass.
  fs::create_directories(shared);
  auto b = computer("B");
  // Time has not moved, so A's poll is not due and B alone runs a pass here. B finds no vault and
  // creates one with a key of its own.
  queue.runReady();
  ASSERT_EQ(b->engine().status().kind, SyncStatus::Case::synced);
  ASSERT_TRUE(b->engine().key());
  a->keychain().items = b->keychain().items;  // the key arrives
  // The poll comes round after 60 s. A has the key by then, so its pass can end in synced instead
  // of asking for the code.
  advance(60, {a.get(), b.get()});
  EXPECT_EQ(a->engine().status().kind, SyncStatus::Case::synced);
  EXPECT_EQ(a->engine().location(), folder());
  EXPECT_EQ(a->engine().devices().size(), 2u);
}

// Times are counted from kStart. Changes at 0, 2 and 4 s give one pass at 9 s, because each new
// change starts the 5 s over. A pass at 5 s would mean that the first timer had been left running.
TEST_F(SyncEngineTest, StoreChangesAreCoalesced) {
  fs::create_directories(shared);
  auto a = computer("A");
  queue.runReady();
  // The date is that of the last finished pass, so an unchanged date shows that no pass has ended
  // since.
  const auto synced = [&] { return a->engine().status().date; };
  TimePoint first = synced();
  for (int i = 0; i < 3; ++i) {
    // The value alternates so that consecutive calls differ and each later one is a real change.
    a->store().setPlaySounds(i % 2 == 0);
    advance(2, {a.get()});
  }
  // Three changes 2 s apart: nothing yet 4 s after the third ...
  advance(2, {a.get()});
  EXPECT_EQ(synced(), first);
  // ... and one pass 5 s after it.
  advance(1, {a.get()});
  EXPECT_EQ(synced(), kStart + std::chrono::seconds(9));
  // A statistics change, then a dictionary change within 30 s: one pass, 5 s after the latter.
  a->stats().save();
  advance(10, {a.get()});
  a->store().editDictionary([](auto& d) { d.push_back(DictionaryEntry{Uuid::random(), "Stent", {}}); });
  advance(4, {a.get()});
  EXPECT_EQ(synced(), kStart + std::chrono::seconds(9));
  advance(1, {a.get()});
  EXPECT_EQ(synced(), kStart + std::chrono::seconds(24));
  // This goes on to 54 s, past the 39 s at which a 30 s timer from the statistics change would
  // end, so a second pass left over from it would show.
  advance(30, {a.get()});
  EXPECT_EQ(synced(), kStart + std::chrono::seconds(24));
}

TEST_F(SyncEngineTest, ACallDuringAPassGivesExactlyOneMorePassASecondLater) {
  fs::create_directories(shared);
  // Declared before the computer so that it outlives the engine, which is given a pointer to it.
  HeldFileWork held;
  auto a = computer("A", true, &held);
  queue.runReady();  // the pass starts and waits for its folder work
  ASSERT_TRUE(a->engine().isRunning());
  EXPECT_EQ(a->engine().status(), SyncStatus::syncing());
  int returned = 0;
  // A call during a pass does not wait for it: the completion is called at once and so says
  // nothing about how the pass ends. The three calls are folded into one request for a further
  // pass.
  for (int i = 0; i < 3; ++i) a->engine().syncNow([&] { ++returned; });
  EXPECT_EQ(returned, 3);  // they return at once
  // A pass goes back and forth between folder work and the queue, so both are run in turn until it
  // ends. The limit of 20 rounds turns a pass that never ends into a failed assertion instead of a
  // hang.
  for (int i = 0; i < 20 && a->engine().isRunning(); ++i) {
    held.runAll();
    queue.runReady();
  }
  ASSERT_FALSE(a->engine().isRunning());
  EXPECT_EQ(a->engine().status(), SyncStatus::synced(kStart));
  // The clock takes the whole second first and the queue follows in two parts, which pins the
  // start of the second pass: nothing at 0.99 s, running at 1 s.
  a->clock().advance(Seconds(1));
  queue.advance(Seconds(0.99));
  EXPECT_FALSE(a->engine().isRunning());
  queue.advance(Seconds(0.01));
  EXPECT_TRUE(a->engine().isRunning());
  for (int i = 0; i < 20 && a->engine().isRunning(); ++i) {
    held.runAll();
    queue.runReady();
  }
  EXPECT_EQ(a->engine().status(), SyncStatus::synced(kStart + std::chrono::seconds(1)));
  // Long enough for another pass to start, had the three calls been counted one by one.
  queue.advance(Seconds(5));
  held.runAll();
  queue.runReady();
  EXPECT_FALSE(a->engine().isRunning());  // no third pass
  EXPECT_EQ(a->engine().status(), SyncStatus::synced(kStart + std::chrono::seconds(1)));
}

TEST_F(SyncEngineTest, SwitchingOffStopsThePassesAndThePoll) {
  fs::create_directories(shared);
  auto a = computer("A");
  queue.runReady();
  std::vector<SyncEngine::Field> heard;
  // The observer stays registered while sync goes off and on, so heard is cleared before each
  // later check to keep just the notices of the calls that follow.
  a->engine().addObserver([&](SyncEngine::Field f) { heard.push_back(f); });
  a->store().setPlaySounds(false);  // a pass is pending
  a->engine().setEnabled(false);
  EXPECT_EQ(a->engine().status(), SyncStatus::off());
  EXPECT_TRUE(a->engine().devices().empty());
  // Both the pass waiting for the changed setting and the next poll are gone; a timer left on the
  // queue would start work for an engine that is off.
  EXPECT_EQ(queue.pendingCount(), 0u);
  // The name is written out instead of using kEnabledKey, so a renamed setting, which would lose
  // the choice a user has stored, fails here.
  EXPECT_EQ(a->settings().readBool("syncEnabled").value, false);
  // Setting a switch to its value writes it and schedules a pass, silently.
  heard.clear();
  a->engine().setEnabled(true);
  // Notes are on already, so observers are not told, but the value is still stored explicitly.
  a->engine().setSyncsNotes(true);
  EXPECT_EQ(a->settings().readBool("syncNotes").value, true);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), SyncEngine::Field::syncsNotes), 0);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), SyncEngine::Field::isEnabled), 1);
  heard.clear();
  a->engine().setEnabled(true);  // again: a pass at once and a new poll, no notice of the switch
  EXPECT_EQ(std::count(heard.begin(), heard.end(), SyncEngine::Field::isEnabled), 0);
  queue.runReady();
  EXPECT_EQ(a->engine().status().kind, SyncStatus::Case::synced);
}

// Every file below a folder with its size and time: what a pass wrote shows.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> filesBelow(const fs::path& root) {
  // Paths are relative to the root, so listings taken at different moments compare directly. A
  // rewrite with the same content still shows through the time.
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> out;
  // A folder that does not exist gives an empty map; the directory iterator would throw for it.
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = {e.file_size(), e.last_write_time()};
  return out;
}

TEST_F(SyncEngineTest, SwitchingOffDuringAPassEndsItAtItsNextStepAndNothingIsWrittenAfter) {
  // A second computer joins a folder that another has filled: its pass
  // reads, merges, writes and saves its ledger in steps of folder work.
  const auto prepare = [&](const fs::path& where) {
    // A fills the folder with a dictionary entry and a trigger key, so B's pass has two kinds of
    // data to merge. Each run gets a folder of its own and sees nothing an earlier run left.
    fs::create_directories(where / "Shared");
    SyncComputer::Options o;
    o.deviceID = "A";
    o.dataFolder = where / "data-A";
    o.chosenFolder = where / "Shared";
    o.now = kStart;
    o.queue = &queue;
    auto a = std::make_unique<SyncComputer>(o);
    a->store().editDictionary([](auto& d) { d.push_back(DictionaryEntry{Uuid::random(), "Metoprolol", {}}); });
    a->store().setTriggerKey(TriggerKey::rightOption);
    queue.runReady();
    // A second pass is asked for directly, because the queue is run here but not advanced, and the
    // 5 s after a store change would not go by.
    a->engine().syncNow();
    queue.runReady();
    EXPECT_EQ(a->engine().status().kind, SyncStatus::Case::synced);
    return a;
  };
  HeldFileWork held;
  const auto joining = [&](const fs::path& where, const std::unique_ptr<SyncComputer>& a) {
    SyncComputer::Options o;
    o.deviceID = "B";
    o.dataFolder = where / "data-B";
    o.chosenFolder = where / "Shared";
    o.now = kStart + std::chrono::seconds(60);
    o.queue = &queue;
    o.files = &held;
    // Sync starts off so that the key can be put into the keychain first; the caller then begins
    // the pass with setEnabled at a moment of its choice.
    o.enableSync = false;
    auto b = std::make_unique<SyncComputer>(o);
    b->keychain().items = a->keychain().items;
    return b;
  };
  // One step is one held job and whatever it makes due on the queue. False means that no folder
  // work is left, which ends the loops below.
  const auto step = [&] {
    if (held.jobs.empty()) return false;
    auto job = std::move(held.jobs.front());
    held.jobs.pop_front();
    job();
    queue.runReady();
    return true;
  };

  // The whole pass, counted in steps.
  int steps = 0;
  {
    // An undisturbed pass is counted first; the runs below then switch off at each point before
    // one of its steps.
    TempDir where;
    auto a = prepare(where.path());
    auto b = joining(where.path(), a);
    b->engine().setEnabled(true);
    queue.runReady();
    while (step()) ++steps;
    ASSERT_EQ(b->engine().status().kind, SyncStatus::Case::synced) << describe(b->engine().status());
    // The trigger key from A shows that the counted pass did merge, so its steps include a real
    // change to B's store.
    ASSERT_EQ(b->store().triggerKey(), TriggerKey::rightOption);
    ASSERT_GE(steps, 4);
  }

  // The switch falls from 0, with the first job still held, to steps - 1, with one job left: a
  // pass of 5 steps is stopped after 0, 1, 2, 3 and 4 of them. After the last step there would be
  // no running pass to stop.
  for (int offAfter = 0; offAfter < steps; ++offAfter) {
    SCOPED_TRACE("switched off after step " + std::to_string(offAfter));
    TempDir where;
    auto a = prepare(where.path());
    auto b = joining(where.path(), a);
    LogCapture log;
    b->engine().setEnabled(true);
    queue.runReady();
    for (int i = 0; i < offAfter; ++i) ASSERT_TRUE(step());
    ASSERT_TRUE(b->engine().isRunning());

    b->engine().setEnabled(false);
    // The state is taken after the switch and not before it, because setEnabled itself stores the
    // flag and changes the status. From here on nothing may change.
    const auto folderAtOff = filesBelow(where.path() / "Shared");
    const auto ownAtOff = filesBelow(where.path() / "data-B");
    const auto dictionaryAtOff = b->store().dictionary().size();
    const auto keyAtOff = b->store().triggerKey();
    const int appliesAtOff = b->hotkeyApplies;
    std::vector<SyncEngine::Field> heard;
    b->engine().addObserver([&](SyncEngine::Field f) { heard.push_back(f); });
    // Jobs already handed over still run, as they would on another thread, and each has to end
    // without leaving a trace. Draining them also leaves the shared deque empty for the next run.
    while (step()) {
    }
    // Two minutes cover the delayed pass and the poll, so a timer that survived the switch would
    // show. The drain after it runs any folder work such a timer had handed over.
    queue.advance(Seconds(120));
    while (step()) {
    }

    EXPECT_FALSE(b->engine().isRunning());
    EXPECT_EQ(b->engine().status(), SyncStatus::off());
    EXPECT_TRUE(b->engine().devices().empty());
    // The message is evaluated on failure only, so front() is not called on an empty vector.
    EXPECT_TRUE(heard.empty()) << "first change heard: " << static_cast<int>(heard.front());
    EXPECT_EQ(filesBelow(where.path() / "Shared"), folderAtOff) << "the sync folder is left as it was";
    EXPECT_EQ(filesBelow(where.path() / "data-B"), ownAtOff) << "no ledger or store file is written";
    EXPECT_EQ(b->store().dictionary().size(), dictionaryAtOff) << "nothing more is merged";
    EXPECT_EQ(b->store().triggerKey(), keyAtOff);
    EXPECT_EQ(b->hotkeyApplies, appliesAtOff);
    EXPECT_TRUE(log.contains("sync: switched off during a pass, the pass ends"));
  }
}

TEST_F(SyncEngineTest, SwitchesReadTheirStoredValuesAndDefaults) {
  auto a = computer("A", false);
  // With nothing stored the defaults apply: the dictionary is synced and the history is not.
  EXPECT_TRUE(a->engine().syncsDictionary());
  EXPECT_FALSE(a->engine().syncsHistory());
  a->settings().set("syncDictionary", "yes");  // not a flag: counts as absent
  a->settings().set("syncStatistics", false);
  a->settings().set("syncHistory", true);
  a->restartEngine();
  EXPECT_TRUE(a->engine().syncsDictionary());
  EXPECT_FALSE(a->engine().syncsStatistics());
  EXPECT_TRUE(a->engine().syncsHistory());
  // A flag put straight into the settings carries no time of change; the setter below records it.
  EXPECT_FALSE(a->engine().syncsHistoryChangedAt());
  a->engine().setSyncsHistory(false);
  EXPECT_EQ(a->engine().syncsHistoryChangedAt(), kStart);
  // A new engine reads the time back, so it was stored and not just held in memory.
  a->restartEngine();
  EXPECT_EQ(a->engine().syncsHistoryChangedAt(), kStart);
}

TEST_F(SyncEngineTest, ASecondComputerNeedsTheKeyAndTakesTheRecoveryCode) {
  fs::create_directories(shared);
  auto a = computer("A");
  queue.runReady();
  // B starts after A's pass and so finds a vault without having its key. It has to ask, since a
  // key of its own would not open what A wrote.
  auto b = computer("B");
  queue.runReady();
  EXPECT_EQ(b->engine().status(), SyncStatus::needsKey());
  EXPECT_FALSE(b->engine().key());
  const std::string code = SyncCrypto::recoveryCode(*a->engine().key());

  // Empty until a completion has been called, so an answer that never comes is not taken for a
  // refusal.
  std::optional<bool> result;
  b->engine().useRecoveryCode("AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-GGGG-HHHH-IIII-JJJJ-KKKK-LLLL-MMMM",
                              [&](bool ok) { result = ok; });
  queue.runReady();
  EXPECT_EQ(result, false);
  EXPECT_FALSE(b->engine().key());
  // A refused code leaves nothing behind: no key in the keychain, and the status still asks.
  EXPECT_TRUE(b->keychain().items.empty());
  EXPECT_EQ(b->engine().status(), SyncStatus::needsKey());
  b->engine().useRecoveryCode("too short", [&](bool ok) { result = ok; });
  EXPECT_EQ(result, false);

  // The right code is enough: the key is stored and a pass follows without a call to syncNow.
  b->engine().useRecoveryCode(code, [&](bool ok) { result = ok; });
  queue.runReady();
  EXPECT_EQ(result, true);
  EXPECT_EQ(b->engine().key(), a->engine().key());
  EXPECT_EQ(b->engine().status().kind, SyncStatus::Case::synced);
  EXPECT_EQ(b->engine().devices().size(), 2u);
  EXPECT_EQ(b->keychain().items.size(), 1u);
}

TEST_F(SyncEngineTest, ACodeEnteredWithoutFolderDoesNotReplaceTheStoredKeyUnchecked) {
  fs::create_directories(shared);
  auto a = computer("A");
  queue.runReady();
  const auto rightKey = *a->engine().key();
  // B has a key of its own, and no folder at the moment.
  auto b = computer("B");
  // The folder is changed before the queue runs, so B's first pass finds no folder and does not
  // see A's vault.
  b->settings().set(kSyncFolderSettingKey, (dir / "unplugged").string());
  SyncCrypto::Key ownKey{};
  ownKey.fill(7);
  // The stored key is 32 bytes of 7, the wrong code stands for bytes of 9 and the right one for
  // A's key, so a look at the data tells which key is in the keychain.
  b->keychain().items[{SyncKeyStore::serviceName(), "sync-key"}] = {"Talvenor Sync", std::string(32, '\x07')};
  std::optional<bool> result;
  SyncCrypto::Key wrongKey{};
  wrongKey.fill(9);
  b->engine().useRecoveryCode(SyncCrypto::recoveryCode(wrongKey), [&](bool ok) { result = ok; });
  queue.runReady();
  EXPECT_EQ(result, true);  // taken, to be checked later
  // There was no vault to compare the code with, so it is held beside the stored key instead of
  // replacing it. A wrong code would otherwise overwrite a key that may be the right one.
  EXPECT_EQ(b->keychain().items.begin()->second.data, std::string(32, '\x07'));
  EXPECT_EQ(b->engine().status(), SyncStatus::unavailable());
  // The folder is back: the code does not fit the vault and the stored key stays.
  b->engine().setFolder(shared);
  queue.runReady();
  EXPECT_EQ(b->keychain().items.begin()->second.data, std::string(32, '\x07'));
  // Neither the 9s from the code nor the stored 7s fit A's vault, so B still has no usable key.
  EXPECT_EQ(b->engine().status(), SyncStatus::needsKey());

  // A fitting code entered without the folder replaces the key once the folder checks it.
  b->engine().setFolder(dir / "unplugged");
  queue.runReady();
  b->engine().useRecoveryCode(SyncCrypto::recoveryCode(rightKey), [&](bool ok) { result = ok; });
  queue.runReady();
  EXPECT_EQ(b->keychain().items.begin()->second.data, std::string(32, '\x07'));
  b->engine().setFolder(shared);
  queue.runReady();
  EXPECT_EQ(b->engine().key(), rightKey);
  EXPECT_EQ(b->keychain().items.begin()->second.data, std::string(rightKey.begin(), rightKey.end()));
  EXPECT_EQ(b->engine().status().kind, SyncStatus::Case::synced);
}

TEST_F(SyncEngineTest, ACodeOnAComputerWithoutKeyIsTakenWithoutFolder) {
  // The chosen folder is not created in this test. With no stored key there is nothing to lose, so
  // unlike in the test above the key goes into the keychain before a vault has confirmed it.
  auto b = computer("B");
  SyncCrypto::Key key{};
  key.fill(3);
  std::optional<bool> result;
  b->engine().useRecoveryCode(SyncCrypto::recoveryCode(key), [&](bool ok) { result = ok; });
  queue.runReady();
  EXPECT_EQ(result, true);
  EXPECT_EQ(b->engine().key(), key);
  EXPECT_EQ(b->keychain().items.size(), 1u);
}

TEST_F(SyncEngineTest, NoNewKeyWhileOtherComputersFilesWaitForTheirVault) {
  fs::create_directories(shared);
  auto a = computer("A");
  queue.runReady();
  // The vault has not reached this copy of the folder yet.
  fs::remove(folder() / "vault.json");
  auto b = computer("B");
  queue.runReady();
  EXPECT_EQ(b->engine().status(), SyncStatus::needsKey());
  EXPECT_FALSE(b->engine().key());
  EXPECT_FALSE(fs::exists(folder() / "vault.json"));
  // The first computer, whose key opens the files, puts the vault back.
  a->engine().syncNow();
  queue.runReady();
  EXPECT_TRUE(fs::exists(folder() / "vault.json"));
  EXPECT_EQ(a->engine().status().kind, SyncStatus::Case::synced);
}

TEST_F(SyncEngineTest, AKeyThatDoesNotOpenTheVaultNeedsTheCode) {
  fs::create_directories(shared);
  auto a = computer("A");
  queue.runReady();
  auto b = computer("B");
  // Put into the keychain after the engine is built but in time for its first pass.
  b->keychain().items[{SyncKeyStore::serviceName(), "sync-key"}] = {"Talvenor Sync", std::string(32, '\x05')};
  queue.runReady();
  EXPECT_EQ(b->engine().status(), SyncStatus::needsKey());
  // The key is checked against the vault before the device folder is made, so no files sealed with
  // the wrong key reach the other computers.
  EXPECT_FALSE(fs::exists(folder() / "devices" / "B"));
}

TEST_F(SyncEngineTest, AnUnreadableVaultAsksForTheCode) {
  fs::create_directories(shared);
  auto a = computer("A");
  queue.runReady();
  // The JSON lacks its closing brace, like a file copied in part. A computer with the key puts a
  // missing vault back, but a damaged one is not treated as missing: the pass ends in needsKey
  // although A still holds its key.
  testing::writeFile(folder() / "vault.json", "{\"format\": \"talvenor.vault\"");
  LogCapture log;
  a->engine().syncNow();
  queue.runReady();
  EXPECT_EQ(a->engine().status(), SyncStatus::needsKey());
  EXPECT_TRUE(log.contains("sync: vault.json could not be read"));
}

TEST_F(SyncEngineTest, FilesOfAComputerWithAnotherKeyAreLeftOutNotFatal) {
  fs::create_directories(shared);
  auto a = computer("A");
  queue.runReady();
  // Another computer's profile, sealed with a key of its own.
  SyncCrypto::Key other{};
  other.fill(4);
  DeviceProfile p;
  p.deviceID = "C";
  p.deviceName = "Stranger";
  p.updatedAt = kStart;
  testing::writeFile(folder() / "devices" / "C" / "profile.tlvenc", SyncCrypto::sealSyncFile(encodeSyncFile(p), other));
  LogCapture log;
  a->engine().syncNow();
  queue.runReady();
  // The pass completes, but the status asks for the recovery code instead of saying all is well.
  EXPECT_EQ(a->engine().status().kind, SyncStatus::Case::needsKey);
  // C is left out because its profile did not open, so A alone remains in the list.
  EXPECT_EQ(a->engine().devices().size(), 1u);
  EXPECT_TRUE(fs::exists(folder() / "devices" / "A" / "profile.tlvenc"));
  EXPECT_TRUE(log.contains("sync: profile.tlvenc of C could not be read: The data in the sync folder was encrypted "
                           "with a different key. Enter the recovery code of your first computer."));
}

TEST_F(SyncEngineTest, AnUnusableDeviceIDFailsThePassWithAMessage) {
  fs::create_directories(shared);
  LogCapture log;
  // Joined to the devices folder, this name would climb out of it, so the pass has to fail before
  // it makes a folder.
  auto a = computer("../escape");
  queue.runReady();
  const std::string message = "This computer's device ID cannot name a folder in the sync folder.";
  EXPECT_EQ(a->engine().status(), SyncStatus::failed(message));
  EXPECT_TRUE(log.contains("sync failed: " + message));
  EXPECT_FALSE(fs::exists(shared / "escape"));
  // The ID is checked before the vault is created, so the failed pass leaves no vault behind.
  EXPECT_FALSE(fs::exists(folder() / "vault.json"));
}

TEST_F(SyncEngineTest, AWriteFailureIsReportedAndTheNextPassWritesAgain) {
  fs::create_directories(shared);
  auto a = computer("A");
  queue.runReady();
  LogCapture log;
  // A file in the place of the device folder blocks every write.
  fs::remove_all(folder() / "devices" / "A");
  testing::writeFile(folder() / "devices" / "A", "in the way");
  a->store().setPlaySounds(false);
  advance(5, {a.get()});
  EXPECT_EQ(a->engine().status().kind, SyncStatus::Case::failed);
  // Searching backwards from position 0 matches at the start of the message only; what follows the
  // colon depends on the failure and is left open.
  EXPECT_EQ(a->engine().status().message.rfind("The sync folder could not be written: ", 0), 0u);
  // The device folder takes several files, yet the failed pass logs a single error.
  EXPECT_EQ(log.messages(LogLevel::error).size(), 1u);
  fs::remove(folder() / "devices" / "A");
  a->engine().syncNow();
  queue.runReady();
  EXPECT_EQ(a->engine().status().kind, SyncStatus::Case::synced);
  EXPECT_TRUE(fs::exists(folder() / "devices" / "A" / "profile.tlvenc"));
}

TEST_F(SyncEngineTest, DeletingEverythingRemovesOnlyTheTalvenorFolder) {
  fs::create_directories(shared);
  testing::writeFile(shared / "holiday.jpg", "photo");
  auto a = computer("A");
  queue.runReady();
  // The edit leaves a delayed pass waiting when the deletion is asked for, and gives the store an
  // entry that has to survive it.
  a->store().editDictionary([](auto& d) { d.push_back(DictionaryEntry{Uuid::random(), "Stent", {}}); });
  std::optional<SyncDeletion> deleted;
  a->engine().deleteAllInICloud([&](SyncDeletion d) { deleted = d; });
  queue.runReady();
  EXPECT_EQ(deleted, SyncDeletion::deleted);
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_EQ(testing::readFile(shared / "holiday.jpg"), "photo");
  EXPECT_FALSE(a->engine().key());
  EXPECT_TRUE(a->keychain().items.empty());
  EXPECT_FALSE(a->engine().isEnabled());
  EXPECT_EQ(a->engine().status(), SyncStatus::off());
  // The ledger is emptied both in memory and on disk; otherwise a later start would compare with
  // files that are gone.
  EXPECT_EQ(a->engine().ledger(), SyncLedger{});
  EXPECT_EQ(loadLedger(a->dataFolder() / "sync-ledger.json"), SyncLedger{});
  EXPECT_EQ(a->store().dictionary().size(), 1u);  // this computer's data stay
}

TEST_F(SyncEngineTest, DeletingWithoutFolderDoesNothing) {
  auto a = computer("A");
  queue.runReady();
  std::optional<SyncDeletion> deleted;
  a->engine().deleteAllInICloud([&](SyncDeletion d) { deleted = d; });
  queue.runReady();
  EXPECT_EQ(deleted, SyncDeletion::noFolder) << "the caller can say that nothing was deleted";
  // Sync is switched off after a deletion that succeeded; without a folder, as after a partial
  // removal, it stays on.
  EXPECT_TRUE(a->engine().isEnabled());
  EXPECT_EQ(a->engine().status(), SyncStatus::unavailable());
}

TEST_F(SyncEngineTest, AFolderPartlyLeftKeepsTheKeyAndSyncOn) {
  fs::create_directories(shared);
  bool removalFails = true;
  // The options are filled in by hand because the removal has to be replaced. removalFails is
  // declared first, since the lambda refers to it for as long as the computer lives.
  SyncComputer::Options o;
  o.deviceID = "A";
  o.dataFolder = dir / "data-A";
  o.chosenFolder = shared;
  o.now = kStart;
  o.queue = &queue;
  // As a folder the user may not change: the devices' files go, the vault stays.
  o.removeFolder = [&removalFails](const fs::path& folder) {
    if (!removalFails) return removeSyncFolder(folder);
    fs::remove_all(folder / "devices");
    return false;
  };
  SyncComputer a(o);
  queue.runReady();
  ASSERT_EQ(a.engine().status().kind, SyncStatus::Case::synced);
  // Kept for comparison, since a failed removal must leave the ledger as it was.
  const SyncLedger ledger = a.engine().ledger();
  LogCapture log;

  std::optional<SyncDeletion> deleted;
  a.engine().deleteAllInICloud([&](SyncDeletion d) { deleted = d; });
  queue.runReady();
  EXPECT_EQ(deleted, SyncDeletion::failed);
  EXPECT_TRUE(fs::exists(folder() / "vault.json"));
  EXPECT_TRUE(a.engine().key()) << "the files left open only with it";
  EXPECT_FALSE(a.keychain().items.empty());
  EXPECT_TRUE(a.engine().isEnabled());
  EXPECT_EQ(a.engine().ledger(), ledger);
  EXPECT_EQ(log.messages(LogLevel::error), (std::vector<std::string>{"sync: the sync folder could not be removed completely"}));

  // Once the folder may be changed, trying again deletes everything.
  removalFails = false;
  a.engine().deleteAllInICloud([&](SyncDeletion d) { deleted = d; });
  queue.runReady();
  EXPECT_EQ(deleted, SyncDeletion::deleted);
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_FALSE(a.engine().key());
  EXPECT_FALSE(a.engine().isEnabled());
}

TEST_F(SyncEngineTest, ThePollRunsAPassOnlyWhenOtherComputersWroteSomething) {
  fs::create_directories(shared);
  auto a = computer("A");
  queue.runReady();
  auto b = computer("B", false);
  // B gets the key before it is switched on, so its first pass can join A's vault at once.
  b->keychain().items = a->keychain().items;
  b->engine().setEnabled(true);
  queue.runReady();
  ASSERT_EQ(b->engine().status().kind, SyncStatus::Case::synced);
  const TimePoint before = a->engine().status().date;
  // Nothing new in B's folder: the poll of A finds nothing and runs no pass.
  advance(60, {a.get(), b.get()});
  queue.runReady();
  EXPECT_NE(a->engine().status().date, before);  // B's folder was new to A at its first pass
  const TimePoint second = a->engine().status().date;
  // Counted from kStart, A passed at 60 s and has now seen B's files, so its poll at 120 s leaves
  // the date alone.
  advance(60, {a.get(), b.get()});
  EXPECT_EQ(a->engine().status().date, second);
  // B writes: A's next poll notices and passes.
  b->store().editDictionary([](auto& d) { d.push_back(DictionaryEntry{Uuid::random(), "Ramipril", {}}); });
  // The time is 120 s. B's delayed pass writes at 125 s and A's poll at 180 s picks the entry up.
  // The step is split so that B's pass is stamped with its own time.
  advance(5, {a.get(), b.get()});
  advance(55, {a.get(), b.get()});
  EXPECT_NE(a->engine().status().date, second);
  ASSERT_EQ(a->store().dictionary().size(), 1u);
  EXPECT_EQ(a->store().dictionary()[0].term, "Ramipril");
}

TEST_F(SyncEngineTest, RevealShowsTheFolderOnlyOnceKnown) {
  fs::create_directories(shared);
  auto a = computer("A", false);
  // With sync off the engine has no location yet, so the call does nothing; revealed records what
  // the computer was asked to show.
  a->engine().showInFinder();
  EXPECT_TRUE(a->revealed.empty());
  a->engine().setEnabled(true);
  queue.runReady();
  a->engine().showInFinder();
  EXPECT_EQ(a->revealed, std::vector<fs::path>{folder()});
}

}  // namespace
}  // namespace talvenor
