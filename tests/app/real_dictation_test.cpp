// One dictation through the program's own recorder on PulseAudio, its
// speech engine on the tiny random models and the real pipeline, driven by
// trigger-key events, into a recording inserter. espeak-ng speech is played
// into the test session's null sink, whose monitor is the microphone.
#include <gtest/gtest.h>

#include <sched.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <thread>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/app_delegate.h"
#include "app/engine_adapters.h"
#include "audio/downloading_speech_component.h"
#include "audio/tools/speech_model_writer.h"
#include "cleanup/service_endpoints.h"
#include "core/base/localization.h"
#include "core/qt/qt_main_queue.h"
#include "state/fakes.h"
#include "state/program_rule_passes.h"
#include "platform/audio_capture/pulse_capture_engine.h"
#include "platform/frontmost/fake_frontmost.h"
#include "support/fake_model_host.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "help/help_library.h"
#include "ui/guide/guide_blocks.h"
#include "ui/guide/guided_tour_view.h"

namespace talvenor::testing {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "real_dictation_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

template <class Pred>
bool spinUntil(Pred done, int seconds = 20) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > seconds * 1000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Hands every text over at once.
class RecordingInserter : public TextInserterControl {
 public:
  void insert(const InsertionText& text, bool, InsertionMethod, std::function<void()> handedOver,
              std::function<void(InsertionOutcome)> done) override {
    texts.push_back(text.plain);
    handedOver();
    done(InsertionOutcome{});
  }
  bool copy(const InsertionText&, bool) override { return true; }
  void exclusive(std::function<void(std::function<void()> finished)> job) override {
    job([] {});
  }
  void captureClipboard(std::function<void(std::shared_ptr<ClipboardSnapshot>)> done) override { done(nullptr); }
  void restoreClipboard(const ClipboardSnapshot&) override {}
  std::uint64_t clipboardChangeCount() override { return 0; }
  void clipboardText(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
  void sendCopyKeystroke() override {}
  std::vector<std::string> texts;
};

// The program's parts, but the trigger key is driven by the test.
class Parts final : public AppState::Factory {
 public:
  Parts(SettingsFile& settings, MainQueue& queue, WallClock& wall, Journal& journal)
      : program_(settings, queue, wall), journal_(journal) {}
  std::unique_ptr<PersonalizationStore> makeStore() override { return program_.makeStore(); }
  std::unique_ptr<HistoryControl> makeHistory() override { return nullptr; }
  std::unique_ptr<RecorderControl> makeRecorder() override { return program_.makeRecorder(); }
  std::unique_ptr<SoundEffects> makeSounds() override { return program_.makeSounds(); }
  std::unique_ptr<AudioDeviceMonitor> makeDeviceMonitor() override { return program_.makeDeviceMonitor(); }
  std::unique_ptr<HotkeyMonitor> makeHotkeyMonitor() override {
    auto p = std::make_unique<FakeHotkey>(journal_);
    hotkey = p.get();
    return p;
  }
  std::unique_ptr<CorrectionObserver> makeCorrections() override { return nullptr; }
  std::unique_ptr<SystemAudioMuter> makeMuter() override { return program_.makeMuter(); }
  std::unique_ptr<SpeechEngineControl> makeTranscriber() override { return program_.makeTranscriber(); }
  std::unique_ptr<CleanupEngineControl> makeLocalCleaner() override { return program_.makeLocalCleaner(); }
  std::unique_ptr<CleanupEngineControl> makeSystemCleaner() override { return program_.makeSystemCleaner(); }
  std::unique_ptr<NetworkPathMonitor> makeNetworkMonitor() override { return std::make_unique<FakeNetwork>(journal_); }
  std::unique_ptr<RecordingIndicator> makeIndicator(AppState&) override { return nullptr; }
  FakeHotkey* hotkey = nullptr;

 private:
  ProgramParts program_;
  Journal& journal_;
};

// The program's recorder, speech engine on the tiny models and pipeline on
// the test session's sound server, with the trigger key driven by the test.
class RealProgram {
 public:
  // False (with the reason) when the session has no test sink.
  bool start(TextInserterControl& inserter, std::string& reason) {
    app();
    PulseCaptureEngine probe;
    auto monitor = probe.sourceIndex("talvenor_test.monitor");
    if (!monitor) {
      reason = "no PulseAudio server with the sink talvenor_test; run under scripts/test-session.sh";
      return false;
    }
    setInterfaceLanguage(AppLanguage::en);
    // Two cores, as on the CI machine, before the engine counts them: on a
    // machine loaded by other work more compute threads only wait for each other.
    cpu_set_t allowed, two;
    CPU_ZERO(&allowed);
    CPU_ZERO(&two);
    sched_getaffinity(0, sizeof allowed, &allowed);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &two), ++taken;
    sched_setaffinity(0, sizeof two, &two);
    // The program downloads the tiny models from a model host of the test's own.
    const auto written = home.path() / "written";
    tools::writeSpeechModels(written, tools::ParakeetModelShape::tiny(), tools::DetectorVerdict::alwaysSpeech, 7);
    host.add({kRecognizerModel.repository, kRecognizerModel.file,
              readFile(written / kRecognizerModel.subfolder / kRecognizerModel.file), FakeModelHost::Scheme::lfs,
              std::nullopt, std::nullopt});
    host.add({kDetectorModel.repository, kDetectorModel.file,
              readFile(written / kDetectorModel.subfolder / kDetectorModel.file), FakeModelHost::Scheme::lfs,
              std::nullopt, std::nullopt});
    const auto models = home.path() / "models";
    ::setenv("TALVENOR_MODELS_DIR", models.c_str(), 1);

    settings.set(ServiceEndpoints::kModelServerKey, host.url());
    installServiceEndpoints(settings);
    desktop.front("org.gnome.TextEditor", "Text Editor");
    desktop.focusOn("text", std::nullopt)->textRange = true;
    parts = std::make_unique<Parts>(settings, queue, wall, journal);
    AppState::Environment env;
    env.queue = &queue;
    env.clock = &clock;
    env.wallClock = &wall;
    env.frontmost = &desktop;
    env.inserter = &inserter;
    env.passes = programRulePasses();
    state = std::make_unique<AppState>(*parts, env);
    state->store().setPlaySounds(false);
    state->recorder().setInputDevice(*monitor);
    state->loadSpeechModel();
    if (!spinUntil([&] { return state->speechModel().isReady(); }, 120)) {
      reason = "the speech model did not load: " + describe(state->speechModel());
      return false;
    }
    return true;
  }

  // Speaks the sentence into the microphone while the trigger key is held.
  ::testing::AssertionResult dictate(const std::string& voice, const std::string& sentence) {
    const auto wav = home.path() / "speech.wav";
    if (std::system(("espeak-ng -v " + voice + " -w '" + wav.string() + "' '" + sentence + "'").c_str()) != 0)
      return ::testing::AssertionFailure() << "espeak-ng failed";
    state->handleHotkeyEvent(HotkeyEvent::pressed(false));
    if (!state->phase().isRecording()) return ::testing::AssertionFailure() << describe(state->phase());
    if (!spinUntil([&] { return state->recorder().firstAudioDelivered(); }))
      return ::testing::AssertionFailure() << "no audio";
    if (std::system(("timeout 60 paplay --device=talvenor_test '" + wav.string() + "'").c_str()) != 0)
      return ::testing::AssertionFailure() << "paplay failed";
    QCoreApplication::processEvents();
    parts->hotkey->hold = 3;
    state->handleHotkeyEvent(HotkeyEvent::released());
    if (!state->phase().isProcessing()) return ::testing::AssertionFailure() << describe(state->phase());
    return ::testing::AssertionSuccess();
  }

  TempHome home;
  FakeModelHost host;
  LogCapture log;
  Journal journal;
  SettingsFile settings{SettingsFile::defaultPath()};
  QtMainQueue queue;
  SystemMonotonicClock clock;
  SystemWallClock wall;
  FakeFrontmost desktop;
  std::unique_ptr<Parts> parts;
  std::unique_ptr<AppState> state;
};

TEST(RealDictation, SpeechIntoTheMicrophoneBecomesTheInsertedPipelineText) {
  RecordingInserter inserter;
  RealProgram program;
  std::string reason;
  if (!program.start(inserter, reason)) {
    if (reason.rfind("no PulseAudio", 0) == 0) GTEST_SKIP() << reason;
    FAIL() << reason;
  }
  auto& state = *program.state;
  ASSERT_TRUE(program.dictate("de", "Der Befund ist unauffällig."));
  // A loaded machine with the sanitizers takes its time over the recognition.
  ASSERT_TRUE(spinUntil([&] { return !inserter.texts.empty() || state.phase().isMessage(); }, 300))
      << describe(state.phase());

  // The tiny model's words, whatever they are, went through the pipeline
  // and arrived as the pipeline made them.
  ASSERT_TRUE(state.lastResult().has_value());
  ASSERT_EQ(inserter.texts.size(), 1u) << describe(state.phase());
  const std::string finalText = state.lastResult()->finalText;
  EXPECT_FALSE(finalText.empty());
  EXPECT_TRUE(inserter.texts[0] == finalText || inserter.texts[0] == finalText + " ");
  ASSERT_TRUE(state.lastRecording().has_value());
  EXPECT_GT(state.lastRecording()->samples.size(), 16000u) << "more than a second of speech was recorded";
  bool latency = false;
  for (const auto& m : program.log.messages()) latency = latency || m.rfind("dictation latency total=", 0) == 0;
  EXPECT_TRUE(latency) << ::testing::PrintToString(program.log.messages());
}

// Pastes every text at the cursor of the widget that has the keyboard focus,
// as the program's inserter does in a text field.
class FocusedFieldInserter final : public RecordingInserter {
 public:
  void insert(const InsertionText& text, bool, InsertionMethod, std::function<void()> handedOver,
              std::function<void(InsertionOutcome)> done) override {
    auto* field = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
    if (field) field->insertPlainText(QString::fromStdString(text.plain));
    texts.push_back(text.plain);
    handedOver();
    InsertionOutcome outcome;
    outcome.delivered = field != nullptr;
    done(outcome);
  }
};

TEST(RealDictation, SpeechIntoThePracticeTourPassesItsFirstStep) {
  FocusedFieldInserter inserter;
  RealProgram program;
  std::string reason;
  if (!program.start(inserter, reason)) {
    if (reason.rfind("no PulseAudio", 0) == 0) GTEST_SKIP() << reason;
    FAIL() << reason;
  }
  const auto library = HelpLibrary::current();
  const auto* tour = library->tour("tour");
  ASSERT_NE(tour, nullptr);
  ASSERT_EQ(tour->content.steps.at(0).id, "basic");
  GuidedTourView view(tour->id, tour->content, library->language, program.state.get(), nullptr, "Fn", [] {});
  view.resize(700, 700);
  view.show();
  view.activateWindow();
  ASSERT_TRUE(spinUntil([&] { return view.practiceField()->editor()->hasFocus(); }));
  EXPECT_EQ(view.tour().status(), GuidedTour::Status::waiting);

  ASSERT_TRUE(program.dictate("en", tour->content.steps[0].say));
  ASSERT_TRUE(spinUntil([&] { return view.tour().status() != GuidedTour::Status::waiting; }, 300))
      << describe(program.state->phase());
  EXPECT_EQ(view.tour().status(), GuidedTour::Status::done) << program.state->lastDictation()->finalText;
  EXPECT_FALSE(view.practiceField()->text().isEmpty()) << "the dictation went into the tour's field";
  EXPECT_EQ(view.statusLabel()->text().toStdString(), tour->content.steps[0].success);
  EXPECT_TRUE(view.forwardButton()->isEnabled());
}

}  // namespace
}  // namespace talvenor::testing
