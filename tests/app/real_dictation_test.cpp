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

#include "app/app_delegate.h"
#include "app/engine_adapters.h"
#include "audio/downloading_speech_component.h"
#include "audio/tools/speech_model_writer.h"
#include "cleanup/service_endpoints.h"
#include "core/base/localization.h"
#include "core/qt/qt_main_queue.h"
#include "core/state/fakes.h"
#include "pipeline/wiring/program_rule_passes.h"
#include "platform/audio_capture/pulse_capture_engine.h"
#include "platform/frontmost/fake_frontmost.h"
#include "support/fake_model_host.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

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
class RecordingInserter final : public TextInserterControl {
 public:
  void insert(const InsertionText& text, bool, InsertionMethod, std::function<void()> handedOver,
              std::function<void(InsertionOutcome)> done) override {
    texts.push_back(text.plain);
    handedOver();
    done(InsertionOutcome{});
  }
  bool copy(const InsertionText&) override { return true; }
  void exclusive(std::function<void(std::function<void()> finished)> job) override {
    job([] {});
  }
  void captureClipboard(std::function<void(std::shared_ptr<ClipboardSnapshot>)> done) override { done(nullptr); }
  void restoreClipboard(const ClipboardSnapshot&) override {}
  std::uint64_t clipboardChangeCount() override { return 0; }
  std::optional<std::string> clipboardText() override { return std::nullopt; }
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

TEST(RealDictation, SpeechIntoTheMicrophoneBecomesTheInsertedPipelineText) {
  app();
  PulseCaptureEngine probe;
  auto monitor = probe.sourceIndex("talvenor_test.monitor");
  if (!monitor) GTEST_SKIP() << "no PulseAudio server with the sink talvenor_test; run under scripts/test-session.sh";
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
  TempHome home;
  // The program downloads the tiny models from a model host of the test's own.
  const auto written = home.path() / "written";
  tools::writeSpeechModels(written, tools::ParakeetModelShape::tiny(), tools::DetectorVerdict::alwaysSpeech, 7);
  FakeModelHost host;
  host.add({kRecognizerModel.repository, kRecognizerModel.file,
            readFile(written / kRecognizerModel.subfolder / kRecognizerModel.file), FakeModelHost::Scheme::lfs,
            std::nullopt, std::nullopt});
  host.add({kDetectorModel.repository, kDetectorModel.file,
            readFile(written / kDetectorModel.subfolder / kDetectorModel.file), FakeModelHost::Scheme::lfs,
            std::nullopt, std::nullopt});
  const auto models = home.path() / "models";
  ::setenv("TALVENOR_MODELS_DIR", models.c_str(), 1);
  const auto wav = home.path() / "speech.wav";
  ASSERT_EQ(std::system(("espeak-ng -v de -w '" + wav.string() + "' 'Der Befund ist unauffällig.'").c_str()), 0);

  LogCapture log;
  Journal journal;
  SettingsFile settings(SettingsFile::defaultPath());
  settings.set(ServiceEndpoints::kModelServerKey, host.url());
  installServiceEndpoints(settings);
  QtMainQueue queue;
  SystemMonotonicClock clock;
  SystemWallClock wall;
  FakeFrontmost desktop;
  desktop.front("org.gnome.TextEditor", "Text Editor");
  desktop.focusOn("text", std::nullopt)->textRange = true;
  RecordingInserter inserter;
  Parts parts(settings, queue, wall, journal);
  AppState::Environment env;
  env.queue = &queue;
  env.clock = &clock;
  env.wallClock = &wall;
  env.frontmost = &desktop;
  env.inserter = &inserter;
  env.passes = programRulePasses();
  AppState state(parts, env);
  state.store().setPlaySounds(false);
  state.recorder().setInputDevice(*monitor);

  state.loadSpeechModel();
  ASSERT_TRUE(spinUntil([&] { return state.speechModel().isReady(); }, 120)) << describe(state.speechModel());

  state.handleHotkeyEvent(HotkeyEvent::pressed(false));
  ASSERT_TRUE(state.phase().isRecording()) << describe(state.phase());
  ASSERT_TRUE(spinUntil([&] { return state.recorder().firstAudioDelivered(); }));
  ASSERT_EQ(std::system(("paplay --device=talvenor_test '" + wav.string() + "'").c_str()), 0);
  QCoreApplication::processEvents();
  parts.hotkey->hold = 3;
  state.handleHotkeyEvent(HotkeyEvent::released());
  ASSERT_TRUE(state.phase().isProcessing()) << describe(state.phase());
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
  for (const auto& m : log.messages()) latency = latency || m.rfind("dictation latency total=", 0) == 0;
  EXPECT_TRUE(latency) << ::testing::PrintToString(log.messages());
}

}  // namespace
}  // namespace talvenor::testing
