#pragma once
// Fakes of what the application state owns and calls. Each writes what it is
// asked to do into one shared journal, so tests can check the order of calls
// across objects.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/main_queue.h"
#include "core/base/settings_file.h"
#include "state/app_state.h"
#include "services/phase.h"
#include "services/services.h"
#include "platform/signature/fake_code_identity.h"

namespace talvenor::testing {

using Journal = std::vector<std::string>;

// A wall clock that moves with the manual queue.
class QueueWallClock final : public WallClock {
 public:
  explicit QueueWallClock(const ManualQueue& queue) : queue_(queue) {}
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50)) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(queue_.now());
  }

 private:
  const ManualQueue& queue_;
};

class FakeRecorder final : public RecorderControl {
 public:
  FakeRecorder(Journal& journal, const ManualQueue& queue) : journal_(journal), queue_(queue) {}

  bool isRecording() const override { return recording; }
  bool isBusy() const override { return busy; }
  float level() const override { return recording ? liveLevel : 0.0f; }
  void setInputDevice(std::optional<std::uint32_t> id) override {
    inputDevice = id;
    journal_.push_back("recorder.inputDevice " + (id ? std::to_string(*id) : std::string("default")));
  }
  void markNeedsRebuild() override { journal_.push_back("recorder.markNeedsRebuild"); }
  void rebuildEngine() override { journal_.push_back("recorder.rebuildEngine"); }
  void setOnInterrupted(std::function<void()> handler) override {
    onInterrupted = std::move(handler);
    journal_.push_back("recorder.onInterrupted");
  }
  EngineOutcome start(FirstAudio onFirstAudio) override {
    journal_.push_back("recorder.start");
    ++starts;
    // A skipped start runs nothing, so it keeps no callback either.
    if (startOutcome.kind == EngineOutcome::Kind::skipped) return startOutcome;
    firstAudio = std::move(onFirstAudio);
    if (duringStart) {
      busy = true;
      duringStart();
      busy = false;
    }
    if (startOutcome.kind == EngineOutcome::Kind::failed) return startOutcome;
    recording = true;
    startedAt = queue_.now();
    pausedTotal = {};
    pauseStart.reset();
    delivered = deliversAudio;
    return startOutcome;
  }
  EngineOutcome restart(FirstAudio onFirstAudio) override {
    journal_.push_back("recorder.restart");
    firstAudio = std::move(onFirstAudio);
    // As the real one: the old engine is gone and the buffer starts afresh.
    if (restartOutcome.kind == EngineOutcome::Kind::failed) {
      recording = false;
      samplesOnStop = 0;
    }
    return restartOutcome;
  }
  EngineOutcome continueAfterRouteChange() override {
    journal_.push_back("recorder.continueAfterRouteChange");
    // A failed continuation leaves no engine running, but the recording stays
    // open with what it captured, as in the real recorder.
    if (continueOutcome.kind == EngineOutcome::Kind::failed) recording = false;
    return continueOutcome;
  }
  // Like the real recorder: nothing unless a recording is open (started and
  // not yet stopped); a recording whose engine failed on a new route is open.
  std::vector<float> stop() override {
    journal_.push_back("recorder.stop");
    const bool open = recording || startedAt.has_value();
    recording = false;
    startedAt.reset();
    pauseStart.reset();
    if (!open) return {};
    return std::vector<float>(samplesOnStop, 0.1f);
  }
  void pause() override {
    journal_.push_back("recorder.pause");
    if (!pauseStart) pauseStart = queue_.now();
  }
  void resume() override {
    journal_.push_back("recorder.resume");
    if (pauseStart) pausedTotal += queue_.now() - *pauseStart;
    pauseStart.reset();
    samplesOnStop += 4800;
  }
  double duration() const override {
    if (!startedAt) return 0;
    MonoTime d = queue_.now() - *startedAt - pausedTotal;
    if (pauseStart) d -= queue_.now() - *pauseStart;
    return std::chrono::duration<double>(d).count();
  }
  bool firstAudioDelivered() const override { return delivered; }
  // Like the real buffer: what was recorded so far, nothing when nothing records.
  std::vector<float> samplesSoFar() const override {
    if (!startedAt) return {};
    return std::vector<float>(samplesOnStop, 0.1f);
  }

  // Test controls.
  bool recording = false;
  bool busy = false;
  float liveLevel = 0.0f;
  bool delivered = false;
  bool deliversAudio = true;  // the first audio counts as reported at the start
  std::size_t samplesOnStop = 16000;
  int starts = 0;
  EngineOutcome startOutcome = EngineOutcome::done();
  EngineOutcome restartOutcome = EngineOutcome::done();
  EngineOutcome continueOutcome = EngineOutcome::done();
  std::function<void()> duringStart;
  std::function<void()> onInterrupted;
  FirstAudio firstAudio;
  std::optional<std::uint32_t> inputDevice;

 private:
  Journal& journal_;
  const ManualQueue& queue_;
  std::optional<MonoTime> startedAt;
  std::optional<MonoTime> pauseStart;
  MonoTime pausedTotal{0};
};

class FakeSounds final : public SoundEffects {
 public:
  explicit FakeSounds(Journal& journal) : journal_(journal) {}
  void setOutputDevice(std::optional<std::string> uid) override {
    journal_.push_back("sounds.outputDevice " + uid.value_or("default"));
  }
  void prepare(StartSound sound) override { journal_.push_back("sounds.prepare " + std::string(toString(sound))); }
  void playStart(StartSound sound, bool louder) override {
    journal_.push_back("sounds.playStart " + std::string(toString(sound)) + (louder ? " louder" : ""));
  }
  void playStop() override { journal_.push_back("sounds.playStop"); }

 private:
  Journal& journal_;
};

class FakeDevices final : public AudioDeviceMonitor {
 public:
  explicit FakeDevices(Journal& journal) : journal_(journal) {}
  void start() override { journal_.push_back("devices.start"); }
  void setOnChange(std::function<void()> onChange) override { changed = std::move(onChange); }
  std::optional<AudioDevice> defaultInput() const override { return defaultIn; }
  std::optional<AudioDevice> defaultOutput() const override { return defaultOut; }
  std::optional<AudioDevice> firstAvailableInput(const std::vector<std::string>& uids) const override {
    for (const auto& uid : uids)
      for (const auto& d : inputs)
        if (d.uid == uid) return d;
    return std::nullopt;
  }
  std::optional<AudioDevice> output(const std::optional<std::string>& uid) const override {
    if (!uid) return std::nullopt;
    for (const auto& d : outputs)
      if (d.uid == *uid) return d;
    return std::nullopt;
  }

  std::vector<AudioDevice> inputs, outputs;
  std::optional<AudioDevice> defaultIn, defaultOut;
  std::function<void()> changed;

 private:
  Journal& journal_;
};

class FakeHotkey final : public HotkeyMonitor {
 public:
  explicit FakeHotkey(Journal& journal) : journal_(journal) {}
  void setBindings(std::map<TriggerKey, KeyRole> b) override { bindingsValue = std::move(b); }
  std::map<TriggerKey, KeyRole> bindings() const override { return bindingsValue; }
  void setOnEvent(std::function<void(const HotkeyEvent&)> f) override { onEvent = std::move(f); }
  void setConsumesEscape(std::function<bool()> f) override { consumesEscape = std::move(f); }
  double now() const override { return clock; }
  double releasedAt() const override { return released; }
  double lastHold() const override { return hold; }
  bool canSwallow() const override { return running && filtering; }
  bool start(bool f) override {
    journal_.push_back(std::string("hotkey.start ") + (f ? "filtering" : "listening"));
    running = startSucceeds;
    filtering = f;
    return startSucceeds;
  }
  void stop() override {
    journal_.push_back("hotkey.stop");
    running = false;
  }
  // Keys held: the callbacks wait for `letGo`.
  void whenKeysReleased(std::function<void()> then) override {
    if (keysHeld) keysUpWaiters.push_back(std::move(then));
    else then();
  }
  bool anyKeyHeld() const override { return keysHeld; }
  void letGo() {
    keysHeld = false;
    runWaiters();
  }
  // The real monitor's limit for the wait passes with the keys still down.
  void waitLimitPasses() { runWaiters(); }
  void runWaiters() {
    auto waiters = std::move(keysUpWaiters);
    keysUpWaiters.clear();
    for (auto& then : waiters) then();
  }

  std::map<TriggerKey, KeyRole> bindingsValue{{TriggerKey::fn, KeyRole::dictation}};
  bool keysHeld = false;
  std::vector<std::function<void()>> keysUpWaiters;
  std::function<void(const HotkeyEvent&)> onEvent;
  std::function<bool()> consumesEscape;
  double clock = 100, released = 100, hold = 0;
  bool running = false, filtering = false, startSucceeds = true;

 private:
  Journal& journal_;
};

class FakeMuter final : public SystemAudioMuter {
 public:
  explicit FakeMuter(Journal& journal) : journal_(journal) {}
  void lowerOutput() override {
    journal_.push_back("muter.lower");
    lowered = true;
  }
  void restoreOutput() override {
    journal_.push_back("muter.restore");
    lowered = false;
  }
  void restoreAfterUnfinishedRecording() override { journal_.push_back("muter.restoreAfterUnfinishedRecording"); }
  bool isLowered() const override { return lowered; }
  bool lowered = false;

 private:
  Journal& journal_;
};

class FakeEngine final : public SpeechEngineControl, public CleanupEngineControl {
 public:
  FakeEngine(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
  std::string displayName() const override { return name_; }
  std::shared_ptr<TranscriptionEngine> recognizer() const override { return speech; }
  std::shared_ptr<CleanupEngine> generator() const override { return cleaner; }
  void load(LoadProgress progress, LoadDone done) override {
    journal_.push_back(name_ + ".load");
    ++loads;
    lastProgress = std::move(progress);
    lastDone = std::move(done);
    if (finishAtOnce) lastDone(std::nullopt);
  }
  bool finishAtOnce = true;
  int loads = 0;
  std::shared_ptr<TranscriptionEngine> speech;  // what the pipeline recognises with
  std::shared_ptr<CleanupEngine> cleaner;       // what the pipeline cleans up with
  LoadProgress lastProgress;
  LoadDone lastDone;

 private:
  Journal& journal_;
  std::string name_;
};

class FakeCorrections final : public CorrectionObserver {
 public:
  explicit FakeCorrections(Journal& journal) : journal_(journal) {}
  void setOnFinding(OnFinding callback) override { onFinding = std::move(callback); }
  void watch(const std::string& text, const std::optional<Uuid>& historyID, const std::string& appName,
             bool mayEnableAccessibility) override {
    journal_.push_back("corrections.watch " + text + " | " + appName + (mayEnableAccessibility ? " | enable" : ""));
    watchedHistoryID = historyID;
  }
  void finish(const std::string& reason) override { journal_.push_back("corrections.finish " + reason); }
  OnFinding onFinding;
  std::optional<Uuid> watchedHistoryID;

 private:
  Journal& journal_;
};

class FakeHistory final : public HistoryControl {
 public:
  explicit FakeHistory(Journal& journal) : journal_(journal) {}
  std::optional<SecrecyPolicy> secrecy() const override { return policy; }
  void setSecrecy(std::optional<SecrecyPolicy> p) override {
    journal_.push_back("history.setSecrecy");
    policy = p;
  }
  std::optional<std::string> newestLanguageCode() const override { return newestLanguage; }
  void addUserCorrections(const Uuid& id, int count) override {
    journal_.push_back("history.addUserCorrections " + id.string() + " " + std::to_string(count));
  }
  std::optional<SecrecyPolicy> policy;
  std::optional<std::string> newestLanguage;

 private:
  Journal& journal_;
};

class FakeNetwork final : public NetworkPathMonitor {
 public:
  explicit FakeNetwork(Journal& journal) : journal_(journal) {}
  void start(std::function<void(bool)> update) override {
    journal_.push_back("network.start");
    this->update = std::move(update);
  }
  std::function<void(bool)> update;

 private:
  Journal& journal_;
};

class FakeIndicator final : public RecordingIndicator {
 public:
  FakeIndicator(Journal& journal, AppState& state) : state_(state) {
    journal.push_back("make indicator");
    id_ = state_.addObserver([this](StateField f) {
      if (f == StateField::phase) phases.push_back(describe(state_.phase()));
    });
  }
  ~FakeIndicator() override { state_.removeObserver(id_); }
  std::vector<std::string> phases;

 private:
  AppState& state_;
  int id_ = 0;
};

// The code identity of the platform fakes, noting when it is read.
class JournalingIdentity final : public FakeCodeIdentity {
 public:
  explicit JournalingIdentity(Journal& journal) : journal_(journal) {}
  std::optional<std::string> designatedRequirement() override {
    journal_.push_back("identity.designatedRequirement");
    return FakeCodeIdentity::designatedRequirement();
  }

 private:
  Journal& journal_;
};

class FakeThermal final : public ThermalMonitor {
 public:
  int state() const override { return value; }
  void observe(std::function<void()> f) override { changed = std::move(f); }
  int value = 0;
  std::function<void()> changed;
};

class FakeConflicts final : public KeyConflictDetector {
 public:
  explicit FakeConflicts(Journal& journal) : journal_(journal) {}
  std::vector<KeyConflict> detect() override {
    journal_.push_back("conflicts.detect");
    return conflicts;
  }
  std::vector<KeyConflict> conflicts;

 private:
  Journal& journal_;
};

class FakeShortcuts final : public ShortcutCenter {
 public:
  explicit FakeShortcuts(Journal& journal) : journal_(journal) {}
  void setOnAction(std::function<void(ShortcutAction)> f) override { onAction = std::move(f); }
  void apply(const std::map<ShortcutAction, KeyShortcut>& s) override {
    journal_.push_back("shortcuts.apply " + std::to_string(s.size()));
  }
  std::function<void(ShortcutAction)> onAction;

 private:
  Journal& journal_;
};

class FakePacks final : public PackControl {
 public:
  explicit FakePacks(Journal& journal) : journal_(journal) {}
  std::optional<SecrecyPolicy> secrecyPolicy() const override { return policy; }
  bool hasTrustedKeys() const override { return true; }
  void refreshIfDue() override { journal_.push_back("packs.refreshIfDue"); }
  void watchOnce(std::function<void()> changed) override { watcher = std::move(changed); }
  bool isPackageOn(const std::string& package) const override { return packagesOn.contains(package); }
  bool packageRulesApply(const std::string& package) const override {
    return packagesOn.contains(package) && !rulesOff.contains(package);
  }
  EnglishVariant englishVariant() const override { return variant; }
  std::map<std::string, PackLexiconRef> lexicons() const override { return lexiconsByKey; }
  bool hasTerms() const override { return withTerms; }
  std::set<std::string> remotePaste() const override { return remotePasteApps; }
  std::optional<SecrecyPolicy> policy;
  std::function<void()> watcher;
  std::set<std::string> packagesOn, rulesOff, remotePasteApps;
  EnglishVariant variant = EnglishVariant::us;
  std::map<std::string, PackLexiconRef> lexiconsByKey;
  bool withTerms = false;

 private:
  Journal& journal_;
};

// Builds the state's parts as fakes, journaling the order of creation, and
// keeps pointers to them for the test.
class FakeFactory final : public AppState::Factory {
 public:
  FakeFactory(Journal& journal, ManualQueue& queue, SettingsFile& settings, std::filesystem::path dataFolder)
      : journal_(journal), queue_(queue), settings_(settings), dataFolder_(std::move(dataFolder)) {}

  std::unique_ptr<PersonalizationStore> makeStore() override {
    journal_.push_back("make store");
    return std::make_unique<PersonalizationStore>(settings_, dataFolder_);
  }
  std::unique_ptr<HistoryControl> makeHistory() override {
    journal_.push_back("make history");
    auto p = std::make_unique<FakeHistory>(journal_);
    history = p.get();
    return p;
  }
  std::unique_ptr<RecorderControl> makeRecorder() override {
    journal_.push_back("make recorder");
    if (realRecorder) return realRecorder();
    auto p = std::make_unique<FakeRecorder>(journal_, queue_);
    recorder = p.get();
    return p;
  }
  std::unique_ptr<SoundEffects> makeSounds() override {
    journal_.push_back("make sounds");
    auto p = std::make_unique<FakeSounds>(journal_);
    sounds = p.get();
    return p;
  }
  std::unique_ptr<AudioDeviceMonitor> makeDeviceMonitor() override {
    journal_.push_back("make devices");
    auto p = std::make_unique<FakeDevices>(journal_);
    devices = p.get();
    return p;
  }
  std::unique_ptr<HotkeyMonitor> makeHotkeyMonitor() override {
    journal_.push_back("make hotkey");
    auto p = std::make_unique<FakeHotkey>(journal_);
    hotkey = p.get();
    return p;
  }
  std::unique_ptr<CorrectionObserver> makeCorrections() override {
    journal_.push_back("make corrections");
    auto p = std::make_unique<FakeCorrections>(journal_);
    corrections = p.get();
    return p;
  }
  std::unique_ptr<SystemAudioMuter> makeMuter() override {
    journal_.push_back("make muter");
    auto p = std::make_unique<FakeMuter>(journal_);
    muter = p.get();
    return p;
  }
  std::unique_ptr<SpeechEngineControl> makeTranscriber() override {
    journal_.push_back("make transcriber");
    auto p = std::make_unique<FakeEngine>(journal_, "speech");
    speech = p.get();
    return p;
  }
  std::unique_ptr<CleanupEngineControl> makeLocalCleaner() override {
    journal_.push_back("make local cleaner");
    auto p = std::make_unique<FakeEngine>(journal_, "local");
    local = p.get();
    return p;
  }
  std::unique_ptr<CleanupEngineControl> makeSystemCleaner() override {
    journal_.push_back("make system cleaner");
    auto p = std::make_unique<FakeEngine>(journal_, "system");
    system = p.get();
    return p;
  }
  std::unique_ptr<NetworkPathMonitor> makeNetworkMonitor() override {
    journal_.push_back("make network");
    auto p = std::make_unique<FakeNetwork>(journal_);
    network = p.get();
    return p;
  }
  std::unique_ptr<RecordingIndicator> makeIndicator(AppState& state) override {
    auto p = std::make_unique<FakeIndicator>(journal_, state);
    indicator = p.get();
    return p;
  }

  // Set to run the state on a recorder of the program's own instead of the fake.
  std::function<std::unique_ptr<RecorderControl>()> realRecorder;

  FakeHistory* history = nullptr;
  FakeCorrections* corrections = nullptr;
  FakeRecorder* recorder = nullptr;
  FakeSounds* sounds = nullptr;
  FakeDevices* devices = nullptr;
  FakeHotkey* hotkey = nullptr;
  FakeMuter* muter = nullptr;
  FakeEngine* speech = nullptr;
  FakeEngine* local = nullptr;
  FakeEngine* system = nullptr;
  FakeNetwork* network = nullptr;
  FakeIndicator* indicator = nullptr;

 private:
  Journal& journal_;
  ManualQueue& queue_;
  SettingsFile& settings_;
  std::filesystem::path dataFolder_;
};

}  // namespace talvenor::testing
