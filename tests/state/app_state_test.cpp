// Creation, the start sequence, the banner, hands-free pauses and the timers
// of the application state.
#include <gmock/gmock.h>

#include "core/base/localization.h"
#include "state/state_fixture.h"
#include "state/thermal.h"

namespace talvenor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using StateTest = StateFixture;

// ---- Creation ----

TEST_F(StateTest, CreatesItsPartsInOrderAndStartsNothing) {
  // ElementsAre compares the whole journal, so a part built twice, built in another order, or
  // already called on while the state is constructed fails here.
  make();
  EXPECT_THAT(journal, ElementsAre("make store", "make history", "make recorder", "make sounds", "make devices",
                                   "make hotkey", "make corrections", "make muter", "make transcriber",
                                   "make local cleaner", "make system cleaner", "make network", "make indicator"));
  EXPECT_EQ(state->phase(), Phase::idle());
  EXPECT_EQ(state->speechModel(), ModelState::notLoaded());
  EXPECT_EQ(state->cleanupModel(), ModelState::notLoaded());
  EXPECT_FALSE(state->hotkeyActive());
  EXPECT_TRUE(state->keyConflicts().empty());
  EXPECT_EQ(state->routeChangesInRecording(), 0);
  EXPECT_EQ(AppState::commandModifierWindow, 1.0);
  EXPECT_EQ(AppState::chunkingStart, 8.0);
  // An empty queue shows that construction alone sets no timer and posts no work; that is left to
  // start().
  EXPECT_EQ(queue.pendingCount(), 0u);
  EXPECT_TRUE(log.messages().empty());
}

// Escape belongs to the app in the holding, second-tap and paused phases, and to the system while
// idle, showing a banner or processing. isBusy() draws a different line: processing counts as busy
// although Escape is not swallowed there.
TEST_F(StateTest, EscapeIsSwallowedOnlyWhileRecording) {
  makeReady();
  // An assertion, not an expectation: the lines below call this function, so the test has to end
  // here if the state did not install it.
  ASSERT_TRUE(hotkey().consumesEscape);
  EXPECT_FALSE(hotkey().consumesEscape());
  toMessage();
  EXPECT_FALSE(hotkey().consumesEscape());
  toHolding();
  EXPECT_TRUE(hotkey().consumesEscape());
  EXPECT_TRUE(state->isBusy());
  advance(0.1);
  release(0.1);
  EXPECT_TRUE(hotkey().consumesEscape());
  EXPECT_TRUE(state->isBusy());  // awaiting a second tap counts as busy
  press();
  release(0.05);
  // The second press within the window has turned the hold into a hands-free recording, and there
  // a cancel pauses instead of discarding.
  send(HotkeyEvent::cancel());
  EXPECT_EQ(state->phase(), Phase::recording(RecordingMode::paused));
  EXPECT_TRUE(hotkey().consumesEscape());
  // The first press resumes the paused recording and the second one ends it, so it takes two to
  // get from paused to processing.
  press();
  press();  // stops: processing
  EXPECT_TRUE(state->phase().isProcessing());
  EXPECT_FALSE(hotkey().consumesEscape());
  EXPECT_TRUE(state->isBusy());
  // A banner takes the place of the processing phase, and a banner does not count as busy.
  state->showMessage("x", false, 2.5);
  EXPECT_FALSE(state->isBusy());
  // The monitor's callbacks stop acting once the state is gone.
  auto escape = hotkey().consumesEscape;
  // Both callbacks are copied out first, so that they can still be called after the reset below.
  // The Escape question then has to answer false, and the key event has to come to nothing without
  // touching the destroyed state.
  auto onEvent = hotkey().onEvent;
  state.reset();
  EXPECT_FALSE(escape());
  onEvent(HotkeyEvent::pressed(false));
}

// Phase and model state notify on a changed value only. The last recording and the last result
// notify on each set, even when the same value is set twice, so listeners must not take such a
// notice as proof of a difference.
TEST_F(StateTest, ObserversHearOnlyRealChangesButEveryLastRecordingAndResult) {
  make();
  std::vector<StateField> heard;
  state->addObserver([&](StateField f) { heard.push_back(f); });
  state->setPhase(Phase::idle());
  state->setSpeechModel(ModelState::notLoaded());
  EXPECT_TRUE(heard.empty());
  state->setSpeechModel(ModelState::loading(0.5));
  state->setSpeechModel(ModelState::loading(0.5));
  // Of the three loading calls the second repeats 0.5 and stays silent, which leaves two
  // speechModel entries in the list below.
  state->setSpeechModel(ModelState::loading(0.6));
  LastRecording recording{{0.1f, 0.2f}, 1.0, std::nullopt, false};
  state->setLastRecording(recording);
  state->setLastRecording(recording);
  DictationResult result;
  result.finalText = "Ibuprofen 400 mg.";
  state->setLastResult(result);
  state->setLastResult(result);
  EXPECT_THAT(heard, ElementsAre(StateField::speechModel, StateField::speechModel, StateField::lastRecording,
                                 StateField::lastRecording, StateField::lastResult, StateField::lastResult));
}

// ---- Start ----

TEST_F(StateTest, StartRunsItsStepsInOrderAndLogsThem) {
  // Stored before start() so that the device lookup has a UID to resolve: "usb-mic" is device 7 in
  // the list below, and the recorder is expected to be given that number, not the UID.
  settings.set("inputDeviceUID", Json("usb-mic"));
  make();
  factory.devices->inputs = {{7, "usb-mic", "USB Microphone", false}};
  // Differs from the policy in force after make(), which is why the start hands it to the history
  // and logs it. With an unchanged policy both would be missing.
  packs.policy = SecrecyPolicy{false, 30};
  conflicts.conflicts = {{"globe-key", "Globe key", "detail", KeyConflict::Severity::warning, "notice"}};
  thermal.value = 1;
  // The entries from make() have to go, since the positions and the exact log list below are meant
  // to cover the start alone.
  journal.clear();
  log.clear();

  started();

  // These steps must appear in this order, but other journal entries may stand between them. A new
  // step therefore passes unnoticed unless it is added here.
  std::vector<std::string> order{"identity.designatedRequirement",
                                 "devices.start",
                                 "recorder.inputDevice 7",
                                 "sounds.outputDevice default",
                                 "muter.restoreAfterUnfinishedRecording",
                                 "recorder.onInterrupted",
                                 "sounds.prepare chime",
                                 "history.setSecrecy",
                                 "conflicts.detect",
                                 "shortcuts.apply 0",
                                 "local.load",
                                 "network.start",
                                 "packs.refreshIfDue",
                                 "speech.load"};
  // A step missing from the journal has a negative position, so with -1 as the starting value even
  // a missing first step fails.
  int last = -1;
  for (const auto& step : order) {
    int at = position(step);
    EXPECT_GT(at, last) << step;
    // The maximum keeps the mark where it was after a missing step; otherwise the steps after it
    // would be compared with the negative position and pass too easily.
    last = std::max(last, at);
  }
  // The key tap follows the probe's answer, after the start.
  EXPECT_GT(position("hotkey.start filtering"), position("network.start"));
  EXPECT_THAT(log.messages(),
              ElementsAre("thermal state fair", "professional secrecy on", "key conflicts: globe-key",
                          "hotkey tap started=true swallowsEsc=true key=fn"));
  EXPECT_TRUE(state->hotkeyActive());
  EXPECT_EQ(state->speechModel(), ModelState::ready());
  EXPECT_EQ(state->cleanupModel(), ModelState::ready());
}

// The requirement seen at one launch has to outlive the state, because the comparison happens in a
// second state object after the reset. The first launch has nothing to compare with and must
// report no change.
TEST_F(StateTest, SignatureChangeSinceTheLastLaunchIsKept) {
  make();
  state->start();
  EXPECT_FALSE(state->signatureChanged());
  identity.requirement = "sha256:1111";
  state.reset();
  make();
  state->start();
  EXPECT_TRUE(state->signatureChanged());
  EXPECT_TRUE(logged("code signature changed since last launch, permission entries may be stale"));
}

TEST_F(StateTest, StartWithoutPermissionsLeavesTheTapOffAndTheWatchStartsItLater) {
  make();
  // Set between make() and the start, because the first reading of the probe already decides
  // whether the tap is tried. With both permissions missing, neither way of starting it may be
  // attempted.
  probe.accessibility = false;
  probe.inputMonitoring = false;
  started();
  EXPECT_FALSE(state->hotkeyActive());
  EXPECT_EQ(count("hotkey.start filtering") + count("hotkey.start listening"), 0);
  EXPECT_TRUE(logged("hotkey tap started=false swallowsEsc=false key=fn"));
  EXPECT_FALSE(logged("professional secrecy off"));  // nothing changed

  // Input monitoring granted while running: the tap starts within 2 s (once
  // the probe has answered), listen-only.
  probe.inputMonitoring = true;
  // 1.9 s and then 0.1 s reach the 2 s tick exactly, which shows that the tap is started by the
  // watch and not before it.
  advance(1.9);
  EXPECT_FALSE(state->hotkeyActive());
  advance(0.1);
  // The probe answers on a thread of its own, so the clock alone does not bring the result;
  // settle() waits for it to arrive.
  EXPECT_TRUE(settle([&] { return state->hotkeyActive(); }));
  // Without accessibility the keys can be heard but not held back, hence the listening start and
  // swallowsEsc=false in the log.
  EXPECT_EQ(count("hotkey.start listening"), 1);
  EXPECT_TRUE(logged("hotkey tap started=true swallowsEsc=false key=fn"));
}

// A session bus that does not answer at the start: the start goes on without
// the probe's answer, nothing on the main thread asks the session, and the
// key tap starts once the probe's thread answers.
TEST_F(StateTest, TheStartWaitsForNoProbeAndStartsTheTapOnItsAnswer) {
  make();
  probe.hold(std::chrono::seconds(30));
  // The destructor frees the probe's thread on each way out, including an ASSERT that returns
  // early. Without it a failed check would leave that thread held while the fixture is torn down.
  struct ReleaseAtEnd {
    FakePermissionProbe& probe;
    ~ReleaseAtEnd() { probe.release(); }
  } releaseAtEnd{probe};
  // Start and queue are run by hand here, so that the checks below see the state while the probe
  // is still being held.
  state->start();
  queue.runReady();
  ASSERT_FALSE(probe.askedOn(std::this_thread::get_id())) << "the start asked the session on the main thread";
  ASSERT_TRUE(settle([&] { return probe.waiting() == 1; })) << "the start's reading never reached the probe";
  EXPECT_GE(position("network.start"), 0) << "the start stopped short of its last step";
  EXPECT_FALSE(state->hotkeyActive());
  EXPECT_EQ(count("hotkey.start filtering"), 0);
  EXPECT_FALSE(logged("hotkey tap started=false swallowsEsc=false key=fn")) << "no verdict before an answer";

  // The test moves no clock after this, so the tap must start on the answer to the first reading,
  // without waiting for the next tick of the watch.
  probe.release();
  ASSERT_TRUE(settle([&] { return state->hotkeyActive(); }));
  EXPECT_EQ(count("hotkey.start filtering"), 1);
  EXPECT_TRUE(logged("hotkey tap started=true swallowsEsc=true key=fn"));
  EXPECT_FALSE(probe.askedOn(std::this_thread::get_id()));
}

// The watch asks the session (its bus, the display) every 2 s: a bus that
// does not answer holds no one on the main thread, and the answer that comes
// at last still starts the tap.
TEST_F(StateTest, TheWatchNeverWaitsForTheSessionOnTheMainThread) {
  make();
  probe.accessibility = false;
  probe.inputMonitoring = false;
  started();
  ASSERT_FALSE(state->hotkeyActive());
  probe.inputMonitoring = true;
  probe.hold(std::chrono::seconds(60));
  struct ReleaseAtEnd {
    FakePermissionProbe& probe;
    ~ReleaseAtEnd() { probe.release(); }
  } releaseAtEnd{probe};
  // One tick of the watch, which sends a reading to the probe's thread, where it is held.
  advance(2);
  ASSERT_TRUE(settle([&] { return probe.waiting() == 1; })) << "the watch probed on the main thread";
  // Two more ticks pass while the first reading is still out. They must not queue readings of
  // their own, or a silent bus would pile up one every 2 s.
  advance(4);
  EXPECT_FALSE(state->hotkeyActive());
  EXPECT_EQ(probe.waiting(), 1) << "one reading at a time";
  probe.release();
  EXPECT_TRUE(settle([&] { return state->hotkeyActive(); }));
}

// Wayland without the input group: the bus answers, so the watch tries the
// keys every 2 s. A day of tries must not fill the rotated log.
TEST_F(StateTest, KeysThatCannotBeReadAreTriedAgainButLoggedOnce) {
  make();
  probe.accessibility = true;
  // The permission is there but opening the keys fails, and that is the case the watch has to keep
  // trying.
  hotkey().startSucceeds = false;
  started();
  EXPECT_FALSE(state->hotkeyActive());
  for (int round = 0; round < 20; ++round) watchRound();
  // Twenty rounds give at least twenty tries; the try at the start may come on top, so the count
  // is a lower bound.
  EXPECT_GE(count("hotkey.start filtering"), 20);  // still tried at every tick
  // Counting by prefix also catches lines whose flags differ. The one line allowed is the verdict
  // from the start, and the twenty failed tries after it add none.
  int lines = 0;
  for (const auto& message : log.messages())
    if (message.rfind("hotkey tap started=", 0) == 0) ++lines;
  EXPECT_EQ(lines, 1);

  // Access given: the tap starts at the next tick and says so.
  hotkey().startSucceeds = true;
  // The verdict changes from false to true here, and that makes it worth a second line.
  watchRound();
  EXPECT_TRUE(settle([&] { return state->hotkeyActive(); }));
  EXPECT_TRUE(logged("hotkey tap started=true swallowsEsc=true key=fn"));
}

// The watch compares each reading with the one before. Three rounds with the microphone denied
// give one line, and giving it back adds one more, which makes the two lines counted at the end.
TEST_F(StateTest, PermissionWatchLogsAChangeOnce) {
  make();
  started();
  log.clear();
  probe.microphone = MicrophoneAuthorization::denied;
  for (int round = 0; round < 3; ++round) watchRound();
  EXPECT_THAT(log.messages(), ElementsAre("permissions [changed] mic=false accessibility=true inputMonitoring=true "
                                          "path=/opt/talvenor/bin/talvenor"));
  probe.microphone = MicrophoneAuthorization::authorized;
  for (int round = 0; round < 2; ++round) watchRound();
  EXPECT_EQ(log.messages().size(), 2u);
}

TEST_F(StateTest, ThermalChangesAreLogged) {
  make();
  state->start();
  // start() installs this callback, so it has to run before the test can report a change.
  ASSERT_TRUE(thermal.changed);
  thermal.value = 3;
  thermal.changed();
  // 9 is outside the known levels. It has to end up as "unknown" in the log and not break the
  // lookup of the name.
  thermal.value = 9;
  thermal.changed();
  EXPECT_TRUE(logged("thermal state changed: critical"));
  EXPECT_TRUE(logged("thermal state changed: unknown"));
}

TEST_F(StateTest, PackChangesHandTheSecrecyPolicyOnOnlyWhenItChanged) {
  make();
  state->start();
  queue.runReady();
  // The policy at the start equals the one already in force, so the history is not told about it.
  EXPECT_EQ(count("history.setSecrecy"), 0);
  // Now the policy differs, and a report from the packs has to reach the history and the log.
  packs.policy = SecrecyPolicy{true, 7};
  auto watcher = packs.watcher;
  ASSERT_TRUE(watcher);
  watcher();
  queue.runReady();
  EXPECT_EQ(factory.history->policy, (SecrecyPolicy{true, 7}));
  EXPECT_TRUE(logged("professional secrecy on"));
  log.clear();
  packs.watcher();  // watched again; no change this time
  queue.runReady();
  EXPECT_TRUE(log.messages().empty());
}

// With another trigger key the detector is not even asked, as the count of 0 shows; its finding is
// not merely hidden. Back on fn the same finding appears.
TEST_F(StateTest, KeyConflictsAreDetectedOnlyWhileFnIsBound) {
  make();
  conflicts.conflicts = {{"a", "A", "", KeyConflict::Severity::hint, std::nullopt}};
  state->store().setTriggerKey(TriggerKey::rightOption);
  // The changed key has to be applied before the refresh, so that the refresh decides by the new
  // binding.
  state->applyHotkeySettings();
  state->refreshKeyConflicts();
  EXPECT_EQ(count("conflicts.detect"), 0);
  EXPECT_TRUE(state->keyConflicts().empty());
  state->store().setTriggerKey(TriggerKey::fn);
  state->applyHotkeySettings();
  state->refreshKeyConflicts();
  // A second refresh with the same finding must not log again; the log is compared as a whole
  // below and holds one line.
  state->refreshKeyConflicts();
  EXPECT_EQ(state->keyConflicts().size(), 1u);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"key conflicts: a"});
}

// ---- Devices and route changes ----

TEST_F(StateTest, PreferredInputFollowsTheFallbacksAndDeviceChangesRebuildWhenIdle) {
  make();
  // The chosen microphone and the first fallback are both missing, so the second fallback, device
  // 2, has to win. The system default is device 3, which keeps the two outcomes apart.
  state->store().setInputDeviceUID(std::string("gone"));
  state->store().setFallbackInputs({{"first", "First"}, {"second", "Second"}});
  factory.devices->inputs = {{2, "second", "Second", false}, {3, "third", "Third", false}};
  factory.devices->defaultIn = AudioDevice{3, "third", "Third", false};
  state->start();
  EXPECT_EQ(recorder().inputDevice, std::optional<std::uint32_t>(2));

  // With no listed input left, neither the choice nor a fallback can be met. The recorder gets no
  // device and thus follows the system default, which the log still names as Third.
  factory.devices->inputs.clear();
  journal.clear();
  factory.devices->changed();
  EXPECT_TRUE(logged("audio devices changed: input=Third output=-"));
  EXPECT_EQ(recorder().inputDevice, std::nullopt);
  EXPECT_EQ(count("recorder.rebuildEngine"), 1);

  // A press starts a recording only with a ready speech model.
  state->setSpeechModel(ModelState::ready());
  press();
  journal.clear();
  // The same change during a recording must not rebuild the engine under it; the rebuild is only
  // noted for later.
  factory.devices->changed();
  EXPECT_EQ(count("recorder.rebuildEngine"), 0);
  EXPECT_EQ(count("recorder.markNeedsRebuild"), 1);
}

// Fallbacks stand in for a chosen microphone that is missing. With none chosen, the listed "usb"
// device is left alone and the system default stays in use.
TEST_F(StateTest, WithTheSystemDefaultChosenStoredFallbacksAreNotUsed) {
  make();
  state->store().setFallbackInputs({{"usb", "USB"}});
  factory.devices->inputs = {{2, "usb", "USB", false}, {3, "built-in", "Built-in", false}};
  factory.devices->defaultIn = AudioDevice{3, "built-in", "Built-in", false};
  state->start();
  EXPECT_EQ(state->preferredInputDevice(), std::nullopt);
  EXPECT_EQ(recorder().inputDevice, std::nullopt);
  // Chosen again, the fallback stands in for the missing microphone.
  state->store().setInputDeviceUID(std::string("gone"));
  state->applyAudioDevices();
  EXPECT_EQ(recorder().inputDevice, std::optional<std::uint32_t>(2));
}

TEST_F(StateTest, FourthRouteChangeEndsTheRecordingAndProcessesIt) {
  makeReady();
  // start() registers the recorder's interruption callback, which the test calls by hand below.
  state->start();
  queue.runReady();
  toHandsFree();
  // Three route changes in one recording are ridden out, each with a continuation of the recorder.
  // The next one ends the recording.
  for (int i = 1; i <= 3; ++i) recorder().onInterrupted();
  EXPECT_TRUE(logged("recording continued after route change 1"));
  EXPECT_TRUE(logged("recording continued after route change 3"));
  EXPECT_EQ(count("recorder.continueAfterRouteChange"), 3);
  EXPECT_TRUE(state->phase().isRecording());
  recorder().onInterrupted();
  queue.runReady();
  EXPECT_TRUE(logged("recording ended after route change: No microphone found."));
  EXPECT_TRUE(state->phase().isProcessing());
  // Ending this way still hands over what was spoken: one recording goes to processing instead of
  // being dropped.
  EXPECT_EQ(processed.size(), 1u);
  // A route change outside a recording does nothing.
  log.clear();
  recorder().onInterrupted();
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(StateTest, FailedContinuationEndsTheRecordingAndProcessesWhatWasCaptured) {
  makeReady();
  state->start();
  toHolding();
  advance(3);
  // 48,000 samples go with the 3 s that have passed, 16,000 for each second. Both the sample count
  // and the duration have to survive the failed continuation.
  recorder().samplesOnStop = 48000;
  recorder().continueOutcome = EngineOutcome::failed("The microphone changed while dictation started.");
  recorder().onInterrupted();
  queue.runReady();
  EXPECT_TRUE(logged("recording ended after route change: The microphone changed while dictation started."));
  EXPECT_TRUE(state->phase().isProcessing());
  ASSERT_EQ(processed.size(), 1u);
  EXPECT_EQ(processed[0].samples.size(), 48000u);
  EXPECT_DOUBLE_EQ(processed[0].duration, 3.0);
}

// ---- Starting ----

TEST_F(StateTest, StartIsRefusedWithoutAReadySpeechModel) {
  make();
  press();
  EXPECT_EQ(state->phase(), Phase::message("No speech model yet. Dictation works once it is loaded.", false));
  EXPECT_EQ(recorder().starts, 0);
  // A refused start must leave the watch for corrections to the previous dictation running. A
  // start that gets as far as the microphone ends it, even if the microphone then fails.
  EXPECT_EQ(count("corrections.finish next dictation"), 0);
  advance(2.5);
  EXPECT_EQ(state->phase(), Phase::idle());
  // The banner says why, and what to do.
  const std::pair<ModelState, const char*> cases[] = {
      {ModelState::loading(0.425), "Speech model still loading (42 %). Dictation works once it is ready."},
      {ModelState::loading(1.0), "Speech model still loading (100 %). Dictation works once it is ready."},
      {ModelState::failed(""), "Speech model not loaded. Open Talvenor → AI and choose “Try again”."},
      // Why, and where to get it: the first sentence of the reason.
      {ModelState::failed("No internet connection. Talvenor downloads the models once.", "Put the files into /m."),
       "The speech model is not downloaded yet. No internet connection. Open Talvenor → AI and choose “Try again”, "
       "or copy the files named there by hand."},
      {ModelState::failed("The model file is damaged."),
       "The speech model could not be loaded. The model file is damaged. Open Talvenor → AI and choose “Try "
       "again”."},
  };
  // 0.425 shows as 42 %, so the half is not rounded up. A failure without a reason gets the plain
  // advice, and of a longer reason only its first sentence is quoted.
  for (const auto& [model, says] : cases) {
    state->setSpeechModel(model);
    press();
    EXPECT_EQ(state->phase(), Phase::message(says, false));
    EXPECT_EQ(recorder().starts, 0);
    // The key has to come up and the 2.5 s of the banner have to run out, so that the next case
    // presses from idle again.
    release(0.1);
    advance(2.5);
  }
}

// The output is lowered before the microphone starts, so a failed start has something to undo.
// Without the restore the user's sound would stay quiet although nothing is being recorded.
TEST_F(StateTest, StartLowersTheOutputAndAFailedMicrophoneRestoresIt) {
  makeReady();
  recorder().startOutcome = EngineOutcome::failed("No microphone found.");
  press();
  EXPECT_EQ(state->phase(), Phase::message("No microphone found.", false));
  EXPECT_LT(position("muter.lower"), position("recorder.start"));
  EXPECT_GT(position("muter.restore"), position("recorder.start"));
  EXPECT_EQ(count("corrections.finish next dictation"), 1);
}

TEST_F(StateTest, FirstAudioLogsAndPlaysTheLouderStartSoundWhenLowered) {
  makeReady();
  press();
  // The 0.2 s between the press and the first audio are the 200ms in the log line.
  advance(0.2);
  recorder().firstAudio();
  queue.runReady();
  EXPECT_TRUE(logged("microphone recording after 200ms"));
  EXPECT_EQ(count("sounds.playStart chime louder"), 1);

  state->store().setPlaySounds(false);
  send(HotkeyEvent::cancel());
  press();
  recorder().firstAudio();
  queue.runReady();
  // The sum is still 1, from the first recording: with sounds switched off the second one adds
  // neither the louder nor the normal start sound.
  EXPECT_EQ(count("sounds.playStart chime louder") + count("sounds.playStart chime"), 1);
}

TEST_F(StateTest, ReleaseDuringTheMicrophoneStartIsReplayed) {
  makeReady();
  // Runs inside the recorder's start, so the release reaches the state while its handling of the
  // press is still under way. It has to be put off and replayed once the start is done, or the
  // recording would go on with no key held.
  recorder().duringStart = [this] {
    hotkey().hold = 0.1;
    state->handleHotkeyEvent(HotkeyEvent::released());
  };
  press();
  EXPECT_TRUE(logged("hotkey event deferred: microphone starting"));
  // The replay treats the 0.1 s hold like any short tap, so the state now waits for a second one.
  EXPECT_EQ(state->phase(), Phase::recording(RecordingMode::awaitingSecondTap));
  EXPECT_FALSE(state->releasedWhileStarting());
}

TEST_F(StateTest, SilentMicrophoneIsRestartedOnceAndThenGivenUp) {
  makeReady();
  recorder().deliversAudio = false;
  press();
  EXPECT_EQ(state->phase(), Phase::recording(RecordingMode::holding));
  // The first wait for audio lasts 1.5 s and ends in a restart of the microphone.
  advance(1.5);
  EXPECT_TRUE(logged("no audio from microphone after start (attempt 1)"));
  EXPECT_TRUE(logged("microphone restarted"));
  EXPECT_EQ(count("recorder.restart"), 1);
  // The second wait is again 1.5 s, counted from the restart: the recording still stands 1 ms
  // before its end and is given up on it.
  advance(1.499);
  EXPECT_TRUE(state->phase().isRecording());
  advance(0.001);
  EXPECT_TRUE(logged("no audio from microphone after start (attempt 2)"));
  EXPECT_EQ(state->phase(), Phase::message("Microphone not responding", true));
  EXPECT_EQ(count("recorder.stop"), 1);
}

// A start the recorder's busy guard skipped ran nothing: the state must not
// show a recording that does not exist, nor leave the output lowered.
TEST_F(StateTest, SkippedStartShowsNoRecordingAndTheNextPressStarts) {
  makeReady();
  state->store().setLowerAudioWhileRecording(true);
  recorder().startOutcome = EngineOutcome::skipped();
  // Starting from a banner shows that a skipped start ends in idle and does not bring back the
  // earlier message.
  toMessage();
  press();
  EXPECT_EQ(state->phase(), Phase::idle());
  EXPECT_FALSE(recorder().isRecording());
  EXPECT_TRUE(logged("recording not started: microphone busy"));
  EXPECT_GT(position("muter.restore"), position("recorder.start"));
  EXPECT_FALSE(factory.muter->isLowered());
  EXPECT_FALSE(state->consumesEscape());
  EXPECT_FALSE(state->isBusy());
  const auto& phases = factory.indicator->phases;
  // The indicator keeps each phase it was shown, so a recording that flashed up for a moment and
  // was taken back would be found here as well.
  EXPECT_TRUE(std::none_of(phases.begin(), phases.end(),
                           [](const std::string& p) { return p.find("recording") != std::string::npos; }))
      << ::testing::PrintToString(phases);

  // No timer of a recording runs: no watchdog restart, no banner later.
  release(0.1);
  // Longer than both 1.5 s waits for audio together, so a watchdog left running would have shown
  // itself by now.
  advance(5);
  EXPECT_EQ(count("recorder.restart"), 0);
  EXPECT_FALSE(logged("no audio from microphone after start (attempt 1)"));
  EXPECT_EQ(state->phase(), Phase::idle());
  EXPECT_TRUE(processed.empty());

  recorder().startOutcome = EngineOutcome::done();
  press();
  EXPECT_EQ(state->phase(), Phase::recording(RecordingMode::holding));
  // Two starts were asked of the recorder: the skipped one and this one. The skip must not block
  // the press that follows.
  EXPECT_EQ(recorder().starts, 2);
}

// Nothing will ever finish a recording that did not start, so the mark for dictating into a note
// has to be cleared on the spot. Left set, it would carry over to the next dictation.
TEST_F(StateTest, SkippedStartOfANoteDictationLeavesNoNoteOpen) {
  makeReady();
  recorder().startOutcome = EngineOutcome::skipped();
  state->toggleNoteDictation();
  queue.runReady();
  EXPECT_EQ(state->phase(), Phase::idle());
  EXPECT_FALSE(state->dictatingIntoNote());
}

TEST_F(StateTest, WatchdogEndsQuietlyWhenAudioArrivesAfterTheRestart) {
  makeReady();
  recorder().deliversAudio = false;
  // A failed restart is logged but does not end the recording, since audio may still come during
  // the second wait.
  recorder().restartOutcome = EngineOutcome::failed("busy device");
  press();
  advance(1.5);
  EXPECT_TRUE(logged("microphone restart failed: busy device"));
  // The check at the end of the second wait looks at this flag, so it has to be set before the
  // clock moves on.
  recorder().delivered = true;
  advance(5);
  EXPECT_EQ(state->phase(), Phase::recording(RecordingMode::holding));
  EXPECT_FALSE(logged("no audio from microphone after start (attempt 2)"));
}

// Each recording shows the next notice that has not been seen yet. Cancelling while one is up
// turns it into a banner, so that it is not lost with the recording. Once both have been shown, a
// further press brings none.
TEST_F(StateTest, KeyConflictNoticeIsShownOnceAndTurnsIntoABannerOnCancel) {
  makeReady();
  conflicts.conflicts = {{"one", "One", "", KeyConflict::Severity::warning, "First notice"},
                         {"two", "Two", "", KeyConflict::Severity::warning, "Second notice"}};
  state->refreshKeyConflicts();
  press();
  EXPECT_EQ(state->conflictNotice(), std::optional<std::string>("First notice"));
  send(HotkeyEvent::cancel());
  EXPECT_EQ(state->phase(), Phase::message("First notice", true));
  EXPECT_EQ(state->conflictNotice(), std::nullopt);
  advance(3);
  press();
  EXPECT_EQ(state->conflictNotice(), std::optional<std::string>("Second notice"));
  // The notice goes away after 4 s while the key is still held; it has a timer of its own and does
  // not depend on the end of the recording.
  advance(4);
  EXPECT_EQ(state->conflictNotice(), std::nullopt);
  release(4);
  advance(3);
  press();
  EXPECT_EQ(state->conflictNotice(), std::nullopt);
}

// ---- Second tap ----

struct WindowCase {
  double reportedAfter;  // seconds between the release and its report
  double window;         // how long the wait lasts
};

// The window is 0.4 s from the release itself, not from its report. A report 0.02 s late leaves
// 0.38 s. One 0.37 s late would leave 0.03 s and one 1 s late less than nothing, so both get the
// minimum of 0.05 s.
TEST(SecondTapWindowTest, LastsWhatIsLeftOfTheWindowButAtLeast50ms) {
  for (WindowCase c : {WindowCase{0.0, 0.4}, WindowCase{0.02, 0.38}, WindowCase{0.37, 0.05}, WindowCase{1.0, 0.05}}) {
    SCOPED_TRACE(c.reportedAfter);
    // A new driver for each case, so that no timer or phase from the case before can reach this
    // one.
    StateDriver f;
    f.makeReady();
    f.press();
    f.advance(0.1);
    // Release time and present time are set together, so that their difference is exactly the
    // delay of this case.
    f.hotkey().released = f.secondsNow() - c.reportedAfter;
    f.hotkey().clock = f.secondsNow();
    f.hotkey().hold = 0.1;
    f.send(HotkeyEvent::released());
    f.advance(c.window - 0.001);
    EXPECT_EQ(f.state->phase(), Phase::recording(RecordingMode::awaitingSecondTap));
    f.advance(0.001);
    EXPECT_EQ(f.state->phase(), Phase::idle());
    // A single tap with no second one is thrown away: the recorder is stopped, but nothing goes to
    // processing.
    EXPECT_EQ(f.count("recorder.stop"), 1);
    EXPECT_TRUE(f.processed.empty());
  }
}

// ---- Banner ----

TEST_F(StateTest, NewerBannerReplacesTheOlderAndKeepsItsFullTime) {
  make();
  state->showMessage("first", false, 2.5);
  advance(1);
  state->showMessage("second", true, 2.5);
  // 1 s and 1.5 s make the 2.5 s of the first banner. The second one began at 1 s and has to stay
  // until 3.5 s, so the old timer must not close it.
  advance(1.5);  // the first banner's time is over
  EXPECT_EQ(state->phase(), Phase::message("second", true));
  advance(0.999);
  EXPECT_EQ(state->phase(), Phase::message("second", true));
  advance(0.001);
  EXPECT_EQ(state->phase(), Phase::idle());
}

TEST_F(StateTest, BannerTimerNeverEndsARecordingThatFollowed) {
  makeReady();
  state->showMessage("note", false, 2.5);
  advance(1);
  press();
  // 3 s after the banner appeared its 2.5 s are over. The timer may clear its own banner but not
  // the recording that has replaced it.
  advance(2);
  EXPECT_EQ(state->phase(), Phase::recording(RecordingMode::holding));
}

// ---- Hands-free pause ----

TEST_F(StateTest, PauseReminderAfterTenMinutes) {
  makeReady();
  toPaused();
  EXPECT_THAT(state->pausedText(), StartsWith("Paused · "));
  EXPECT_THAT(state->pausedText(), HasSubstr(" to continue · Esc to discard"));
  // The reminder is due after 600 s; 599 s and then 1 s test both sides of that limit.
  advance(599);
  EXPECT_FALSE(state->pauseReminded());
  EXPECT_THAT(state->pausedText(), StartsWith("Paused · "));
  advance(1);
  EXPECT_TRUE(state->pauseReminded());
  EXPECT_THAT(state->pausedText(), StartsWith("Paused for 10 minutes · "));

  // Resume and pause again: the reminder counts from the last pause.
  press();
  // Resuming clears the reminder at once, not only at the next pause.
  EXPECT_FALSE(state->pauseReminded());
  release(0.05);
  advance(300);
  send(HotkeyEvent::cancel());
  // A timer left over from the first pause would be due by now, after the 300 s of recording and
  // these 599 s. The reminder must still be off.
  advance(599);
  EXPECT_FALSE(state->pauseReminded());
  advance(1);
  EXPECT_TRUE(state->pauseReminded());
}

TEST_F(StateTest, PausedTextAndBannersInGerman) {
  makeReady();
  // The language is set for the whole program, not for this state. The texts are therefore
  // collected first and compared after English is back, so that a failed comparison cannot leave
  // later tests in German.
  setInterfaceLanguage(AppLanguage::de);
  toPaused();
  std::string before = state->pausedText();
  advance(600);
  std::string after = state->pausedText();
  // In the paused phase a second cancel discards the recording, which gives the banner checked
  // below.
  send(HotkeyEvent::cancel());
  std::string banner = state->phase().text;
  setInterfaceLanguage(AppLanguage::en);
  EXPECT_EQ(before, "Pausiert · Fn / Strg rechts zum Fortsetzen · Esc zum Verwerfen");
  EXPECT_EQ(after, "Seit 10 Minuten pausiert · Fn / Strg rechts zum Fortsetzen · Esc zum Verwerfen");
  EXPECT_EQ(banner, "Verworfen");
}

TEST_F(StateTest, PausedTimeIsNotRecordedAndResumeAddsTheSeam) {
  makeReady();
  toHandsFree();  // 0.2 s recorded
  advance(5);
  send(HotkeyEvent::cancel());
  EXPECT_TRUE(logged("hands-free paused after 5s"));
  advance(60);
  press();
  release(0.05);
  // 0.2 s from the way into hands-free and 5 s after it make 5.2 s; the 60 s of pause are not
  // counted.
  EXPECT_NEAR(recorder().duration(), 5.2, 1e-9);
  // The resume adds 4,800 samples as the seam between the two parts. They lengthen the audio but
  // not the duration checked above.
  EXPECT_EQ(recorder().samplesOnStop, 16000u + 4800u);
}

// ---- Length limit ----

TEST_F(StateTest, LengthLimitCountsDownAndStopsAt900Seconds) {
  makeReady();
  send(HotkeyEvent::toggleHandsFree());
  // The limit is 900 s and the countdown covers the last 30. At 869.75 s there is still more than
  // that left, so no number is shown; at 870 s it begins with 30.
  advance(869.75);
  EXPECT_EQ(state->remainingSeconds(), std::nullopt);
  advance(0.25);
  EXPECT_EQ(state->remainingSeconds(), std::optional<int>(30));
  advance(29.0);
  EXPECT_EQ(state->remainingSeconds(), std::optional<int>(1));
  advance(1.0);
  EXPECT_TRUE(logged("recording stopped at the length limit (900s)"));
  EXPECT_TRUE(state->stoppedAtLimit());
  // Once the limit has ended the recording no countdown may be left over, while stoppedAtLimit()
  // stays set to tell why it ended.
  EXPECT_EQ(state->remainingSeconds(), std::nullopt);
  ASSERT_EQ(processed.size(), 1u);
  EXPECT_TRUE(processed[0].wasHandsFree);
}

TEST_F(StateTest, LengthLimitCountsRecordedTimeOnly) {
  makeReady();
  send(HotkeyEvent::toggleHandsFree());
  advance(600);
  send(HotkeyEvent::cancel());  // paused for ten minutes
  // 1,200 s have passed by the clock, more than the limit, but only 600 s were recorded, so
  // neither a countdown nor a stop may come.
  advance(600);
  EXPECT_EQ(state->remainingSeconds(), std::nullopt);
  press();
  release(0.05);
  // 600 s before the pause and 270 s after it make 870 s, which leaves 30.
  advance(270);
  EXPECT_EQ(state->remainingSeconds(), std::optional<int>(30));
}

// ---- Note dictation ----

TEST_F(StateTest, NoteDictationStartsAndFinishesHandsFree) {
  makeReady();
  state->toggleNoteDictation();
  EXPECT_EQ(state->phase(), Phase::recording(RecordingMode::handsFree));
  EXPECT_TRUE(state->dictatingIntoNote());
  advance(2);
  // The same call ends the note dictation, so it works as a switch with no key held.
  state->toggleNoteDictation();
  queue.runReady();
  EXPECT_TRUE(state->phase().isProcessing());
  EXPECT_EQ(processed.size(), 1u);
}

TEST_F(StateTest, NoteDictationIsRefusedWhileLoadingOrProcessing) {
  make();
  state->toggleNoteDictation();
  EXPECT_EQ(state->phase(), Phase::message("No speech model yet. Dictation works once it is loaded.", false));
  EXPECT_FALSE(state->dictatingIntoNote());
  state->setSpeechModel(ModelState::ready());
  // Longer than the 2.5 s of the refusal banner, so the next part begins from idle.
  advance(3);
  toProcessing();
  // While an earlier dictation is being processed the call is ignored: the phase stays and no note
  // is marked as open.
  state->toggleNoteDictation();
  EXPECT_TRUE(state->phase().isProcessing());
  EXPECT_FALSE(state->dictatingIntoNote());
}

TEST_F(StateTest, ToggleShortcutDrivesHandsFree) {
  makeReady();
  // start() connects the shortcuts to the state; the assertion below guards the calls that follow.
  state->start();
  ASSERT_TRUE(shortcuts.onAction);
  shortcuts.onAction(ShortcutAction::toggleHandsFree);
  EXPECT_EQ(state->phase(), Phase::recording(RecordingMode::handsFree));
  shortcuts.onAction(ShortcutAction::toggleHandsFree);
  EXPECT_TRUE(state->phase().isProcessing());
}

// ---- Correction watch ----

TEST_F(StateTest, AnInsertionIsWatchedForCorrectionsOnlyWhereLearningIsOn) {
  // Learning needs the general switch, code also needs its own, and the code switch alone is not
  // enough. Text dictated into a note is not watched even with both switches on.
  struct Case {
    const char* name;
    bool autoLearn;
    bool inCode;
    std::optional<std::string> category;
    bool intoNote;
    std::vector<std::string> expected;
  } cases[] = {
      {"mail", true, false, "email", false, {"corrections.watch take 5 mg twice | Mail | enable"}},
      {"no category", true, false, std::nullopt, false, {"corrections.watch take 5 mg twice | Mail | enable"}},
      {"learning off", false, true, "email", false, {}},
      {"into a note", true, true, std::nullopt, true, {}},
      {"code without its switch", true, false, "code", false, {}},
      {"code with its switch", true, true, "code", false, {"corrections.watch take 5 mg twice | Mail"}},
  };
  for (const auto& c : cases) {
    make();
    state->store().setAutoLearn(c.autoLearn);
    state->store().setAutoLearnInCode(c.inCode);
    // Drops the entries from make(), one of which concerns the corrections part, before the call
    // under test.
    journal.clear();
    state->watchForCorrections("take 5 mg twice", Uuid::random(), "Mail", c.category, c.intoNote);
    std::vector<std::string> watched;
    for (const auto& line : journal)
      if (line.rfind("corrections.", 0) == 0) watched.push_back(line);
    EXPECT_EQ(watched, c.expected) << c.name;
  }
}

// ---- Models ----

TEST_F(StateTest, OfflineFailureIsRetriedOnceWhenTheNetworkReturns) {
  make();
  // Keeps the load open, so that the test itself can report progress and the result through
  // lastProgress and lastDone.
  factory.speech->finishAtOnce = false;
  state->start();
  queue.runReady();
  EXPECT_EQ(state->speechModel(), ModelState::loading(0));
  factory.speech->lastProgress(0.25);
  queue.runReady();
  EXPECT_EQ(state->speechModel(), ModelState::loading(0.25));
  factory.speech->lastDone(
      ModelLoadError{ModelLoadError::Kind::offline, "The Internet connection appears to be offline.", "No network"});
  queue.runReady();
  // The state carries the text meant for the user, while the technical description goes to the
  // log.
  EXPECT_EQ(state->speechModel(), ModelState::failed("No network"));
  EXPECT_TRUE(logged("speech model failed (offline): The Internet connection appears to be offline."));
  EXPECT_TRUE(state->lastLoadFailedOffline());

  // Losing the network is no reason to load again; the retry waits for it to return.
  factory.network->update(false);
  queue.runReady();
  EXPECT_EQ(factory.speech->loads, 1);
  factory.network->update(true);
  queue.runReady();
  EXPECT_TRUE(logged("network available again, retrying model download"));
  EXPECT_EQ(factory.speech->loads, 2);
  // The retry has used up the remembered offline failure, so a further report of an available
  // network must not start a third load.
  factory.network->update(true);
  queue.runReady();
  EXPECT_EQ(factory.speech->loads, 2);
}

TEST_F(StateTest, CleanupLoadFollowsTheBackendAndANewerLoadWins) {
  make();
  factory.local->finishAtOnce = false;
  state->store().setCleanupBackend(CleanupBackend::mlx);
  state->loadCleanupModel();
  // Copied because the next load replaces lastDone, and the test needs the answer of the first one
  // afterwards.
  auto firstDone = factory.local->lastDone;
  state->loadCleanupModel();
  EXPECT_EQ(state->cleanupModel(), ModelState::loading(0));
  // A late answer from the load that was replaced must not turn the newer one into a failure, so
  // the state stays at loading.
  firstDone(ModelLoadError{ModelLoadError::Kind::server, "cancelled", "x"});
  queue.runReady();
  EXPECT_EQ(state->cleanupModel(), ModelState::loading(0));
  factory.local->lastDone(std::nullopt);
  queue.runReady();
  EXPECT_EQ(state->cleanupModel(), ModelState::ready());

  state->store().setCleanupBackend(CleanupBackend::off);
  state->loadCleanupModel();
  // Switching cleanup off also drops the ready state left by the backend before.
  EXPECT_EQ(state->cleanupModel(), ModelState::notLoaded());
  state->store().setCleanupBackend(CleanupBackend::appleIntelligence);
  state->loadCleanupModel();
  queue.runReady();
  EXPECT_EQ(factory.system->loads, 1);
  EXPECT_EQ(state->cleanupModel(), ModelState::ready());
}

// ---- Thermal zones ----

struct Zone {
  long temp;
  std::vector<std::pair<std::string, long>> trips;
};

// Builds the directory layout of the kernel's thermal class, with zones and trip points numbered
// from 0 and a line break after each value. A zone without trips gets its temp file only.
void writeZones(const std::filesystem::path& root, const std::vector<Zone>& zones) {
  int i = 0;
  for (const auto& zone : zones) {
    auto dir = root / ("thermal_zone" + std::to_string(i++));
    std::filesystem::create_directories(dir);
    writeFile(dir / "temp", std::to_string(zone.temp) + "\n");
    int t = 0;
    for (const auto& [type, temp] : zone.trips) {
      writeFile(dir / ("trip_point_" + std::to_string(t) + "_type"), type + "\n");
      writeFile(dir / ("trip_point_" + std::to_string(t) + "_temp"), std::to_string(temp) + "\n");
      ++t;
    }
  }
}

TEST(ThermalZones, StateFromTripPoints) {
  struct Case {
    const char* name;
    std::vector<Zone> zones;
    int state;
  };
  // Reaching a critical trip gives 3, reaching a passive or hot one gives 2, and less than 10
  // degrees below gives 1: 86000 is 9 degrees short of 95000. Active trips concern fans and do not
  // count, nor does a trip at 0. With several zones the most serious result is taken.
  std::vector<Case> cases = {
      {"no zones", {}, 0},
      {"zone without trips", {{90000, {}}}, 0},
      {"only a fan trip", {{70000, {{"active", 50000}}}}, 0},
      {"cool", {{40000, {{"passive", 95000}, {"critical", 105000}}}}, 0},
      {"within 10 degrees", {{86000, {{"passive", 95000}, {"critical", 105000}}}}, 1},
      {"passive reached", {{95000, {{"passive", 95000}, {"critical", 105000}}}}, 2},
      {"hot trip", {{91000, {{"hot", 90000}}}}, 2},
      {"critical", {{105000, {{"passive", 95000}, {"critical", 105000}}}}, 3},
      {"hottest zone wins", {{40000, {{"critical", 100000}}}, {99000, {{"critical", 100000}}}}, 1},
      {"unused trip ignored", {{40000, {{"critical", 0}}}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeZones(dir.path(), c.zones);
    EXPECT_EQ(thermalStateOfZones(dir.path()), c.state);
  }
  // A machine without this directory counts as cool, not as an error.
  EXPECT_EQ(thermalStateOfZones("/nonexistent/thermal"), 0);
}

TEST(ThermalZones, MonitorReportsChangesOnThePoll) {
  TempDir dir;
  writeZones(dir.path(), {{40000, {{"critical", 100000}}}});
  ManualQueue queue;
  SysfsThermalMonitor monitor(queue, dir.path());
  int changes = 0;
  monitor.observe([&] { ++changes; });
  // The first poll finds what the monitor already knew when it was set up, so the observer hears
  // nothing.
  queue.advance(Seconds(SysfsThermalMonitor::kPollSeconds));
  EXPECT_EQ(changes, 0);
  // The zone reaches its critical trip, but the monitor notices only when it next reads the files.
  writeFile(dir.path() / "thermal_zone0" / "temp", "100000\n");
  queue.advance(Seconds(SysfsThermalMonitor::kPollSeconds));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(monitor.state(), 3);
  // The zone is still critical, and a level that stays the same must not be reported again on each
  // poll.
  queue.advance(Seconds(SysfsThermalMonitor::kPollSeconds));
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace talvenor::testing
