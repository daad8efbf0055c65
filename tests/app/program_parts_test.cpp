// The program's own parts: the real recorder on PulseAudio and the real
// speech engine on whisper.cpp behind the state's views of them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/app_delegate.h"
#include "audio/device_monitor.h"
#include "audio/output_lowering.h"
#include "audio/sound_effects.h"
#include "app/engine_adapters.h"
#include "core/base/localization.h"
#include "core/base/paths.h"
#include "core/base/settings_file.h"
#include "core/qt/qt_main_queue.h"
#include "platform/audio_capture/pulse_capture_engine.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor::testing {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "program_parts_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

// Runs the event loop until `done` holds or `seconds` pass.
template <class Pred>
bool spinUntil(Pred done, int seconds = 10) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > seconds * 1000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

bool testServerRunning() {
  PulseCaptureEngine probe;
  return probe.sourceIndex("talvenor_test.monitor").has_value();
}

struct ModelsCase {
  const char* label;
  bool overrideFolder;  // TALVENOR_MODELS_DIR set to a folder of its own
};

// Without model files the real engine's load fails off the main thread, and
// the state shows the engine's own sentence naming the file and the folder.
TEST(ProgramPartsTest, SpeechModelLoadWithoutFilesFailsWithTheFileAndFolder) {
  app();
  setInterfaceLanguage(AppLanguage::en);
  for (const ModelsCase& c : {ModelsCase{"TALVENOR_MODELS_DIR", true}, ModelsCase{"models folder", false}}) {
    SCOPED_TRACE(c.label);
    TempHome home;
    TempDir models;
    ScopedEnv env("TALVENOR_MODELS_DIR",
                  c.overrideFolder ? std::optional<std::string>(models.path().string()) : std::nullopt);
    const std::filesystem::path folder = c.overrideFolder ? models.path() / "parakeet-tdt-0.6b-v3-coreml"
                                                          : dataFolder() / "Models" / "parakeet-tdt-0.6b-v3-coreml";
    const std::string message =
        "The model file \"parakeet-tdt-0.6b-v3-f16.bin\" is missing in the folder \"" + folder.string() + "\".";

    LogCapture log;
    SettingsFile settings(SettingsFile::defaultPath());
    QtMainQueue queue;
    SystemMonotonicClock clock;
    SystemWallClock wall;
    ProgramParts parts(settings, queue, wall);
    AppState::Environment environment;
    environment.queue = &queue;
    environment.clock = &clock;
    environment.wallClock = &wall;
    AppState state(parts, environment);

    ASSERT_NE(dynamic_cast<RecorderAdapter*>(&state.recorder()), nullptr);
    ASSERT_NE(dynamic_cast<PlayerSoundEffects*>(&state.sounds()), nullptr);
    ASSERT_NE(dynamic_cast<HardwareDeviceMonitor*>(&state.audioDevices()), nullptr);
    ASSERT_NE(dynamic_cast<OutputLowering*>(&state.muter()), nullptr);
    auto* speech = dynamic_cast<SpeechEngineAdapter*>(&state.transcriber());
    ASSERT_NE(speech, nullptr);
    ASSERT_NE(speech->engine(), nullptr);
    EXPECT_EQ(state.transcriber().displayName(), "Parakeet TDT v3");

    state.loadSpeechModel();
    // The load runs on the engine's threads; the call itself returns at once.
    EXPECT_EQ(state.speechModel(), ModelState::loading(0));
    ASSERT_TRUE(spinUntil([&] { return state.speechModel().isFailed(); })) << describe(state.speechModel());
    EXPECT_EQ(state.speechModel(), ModelState::failed(message));
    EXPECT_TRUE(log.contains("speech model failed (other): " + message)) << ::testing::PrintToString(log.messages());

    state.startDictation(false);
    EXPECT_EQ(state.phase(), Phase::message("Speech recognition unavailable", false));
    EXPECT_FALSE(state.recorder().isRecording());
  }
}

// The program opens the history, note and statistics stores in the data
// folder, and the state's secrecy policy reaches the real history.
TEST(ProgramPartsTest, RecordStoresLiveInTheDataFolderAndFollowTheState) {
  app();
  TempHome home;
  SettingsFile settings(SettingsFile::defaultPath());
  QtMainQueue queue;
  SystemMonotonicClock clock;
  SystemWallClock wall;
  ProgramParts parts(settings, queue, wall);
  AppState::Environment environment;
  environment.queue = &queue;
  environment.clock = &clock;
  environment.wallClock = &wall;
  AppState state(parts, environment);

  RecordStores& records = parts.records();
  ASSERT_TRUE(records.history && records.notes && records.stats);
  EXPECT_EQ(records.history->fileURL(), dataFolder() / "history.json");
  EXPECT_EQ(records.notes->fileURL(), dataFolder() / "notes.json");
  EXPECT_EQ(records.stats->fileURL(), dataFolder() / "stats.json");
  ASSERT_NE(state.history(), nullptr);
  state.history()->setSecrecy(SecrecyPolicy{false, 30});
  EXPECT_EQ(records.history->secrecy(), (SecrecyPolicy{false, 30}));
  EXPECT_EQ(state.history()->secrecy(), (SecrecyPolicy{false, 30}));
  state.history()->setSecrecy(std::nullopt);

  HistoryItem item;
  item.id = Uuid::random();
  item.date = item.modifiedAt = wall.now();
  item.finalText = "Hallo";
  records.history->add(item);
  records.history->waitForWrites();
  EXPECT_TRUE(std::filesystem::exists(dataFolder() / "history.json"));
  EXPECT_EQ(records.notes->add("Notiz").deviceID, settings.readString("deviceID").value)
      << "a new device identifier is stored once and used";
}

// The program's recorder records from the default input of the test
// session's server (the monitor of its null sink, which delivers silence).
TEST(ProgramPartsTest, RealRecorderStartsReportsFirstAudioAndStops) {
  app();
  if (!testServerRunning()) GTEST_SKIP() << "no PulseAudio server with the sink talvenor_test; run under scripts/test-session.sh";
  SettingsFile settings(SettingsFile::defaultPath());
  QtMainQueue queue;
  SystemWallClock wall;
  ProgramParts parts(settings, queue, wall);
  std::unique_ptr<RecorderControl> recorder = parts.makeRecorder();
  ASSERT_NE(dynamic_cast<RecorderAdapter*>(recorder.get()), nullptr);

  std::atomic<int> firstAudio{0};
  EngineOutcome outcome = recorder->start([&] { ++firstAudio; });
  ASSERT_EQ(outcome.kind, EngineOutcome::Kind::done) << outcome.error;
  EXPECT_TRUE(recorder->isRecording());
  EXPECT_FALSE(recorder->isBusy());
  // Silence counts as first audio once 0.75 s are buffered, sound at once
  // (another test may be playing into the sink).
  ASSERT_TRUE(spinUntil([&] { return recorder->firstAudioDelivered() && firstAudio.load() == 1; }, 8));
  const double recorded = recorder->duration();
  EXPECT_GT(recorded, 0);
  std::vector<float> samples = recorder->stop();
  EXPECT_FALSE(recorder->isRecording());
  // First audio means samples arrived; never more than the time recorded.
  EXPECT_FALSE(samples.empty());
  EXPECT_LE(static_cast<double>(samples.size()), (recorded + 0.3) * 16000);
  EXPECT_EQ(firstAudio.load(), 1);
  EXPECT_EQ(recorder->duration(), 0);
  EXPECT_TRUE(recorder->stop().empty());
}

// An engine without any input: the start fails with the recorder's message.
struct NoInputEngine final : AudioCaptureEngine {
  CaptureFormat inputFormat() override { return {}; }
  bool canDeliverTargetFormat() override { return true; }
  void start(ChunkHandler) override {}
  void removeTap() override {}
  void stop() override {}
  bool isRunning() override { return false; }
  std::optional<std::uint32_t> currentInputDevice() override { return std::nullopt; }
  bool selectInputDevice(std::uint32_t, int&) override { return true; }
  void setConfigurationChangeHandler(std::function<void()>) override {}
};

TEST(RecorderAdapterTest, ReportsAFailedStartWithItsMessageAndASkippedOneAsSkipped) {
  app();
  setInterfaceLanguage(AppLanguage::en);
  LogCapture log;
  QtMainQueue queue;
  SystemWallClock wall;
  RecorderAdapter adapter(
      std::make_unique<AudioRecorder>([] { return std::make_unique<NoInputEngine>(); }, queue, wall));

  EngineOutcome failed = adapter.start(nullptr);
  EXPECT_EQ(failed.kind, EngineOutcome::Kind::failed);
  EXPECT_EQ(failed.error, "No microphone found.");
  EXPECT_FALSE(adapter.isRecording());

  // A start asked for while another engine operation runs is skipped, not failed.
  std::optional<EngineOutcome> inner;
  bool busyInside = false;
  ASSERT_TRUE(adapter.recorder().performEngineOperation("restart", [&] {
    busyInside = adapter.isBusy();
    inner = adapter.start(nullptr);
  }));
  EXPECT_TRUE(busyInside);
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(inner->kind, EngineOutcome::Kind::skipped);
  EXPECT_TRUE(log.contains("audio start skipped: engine busy"));
  EXPECT_FALSE(adapter.isBusy());
  EXPECT_EQ(adapter.restart(nullptr).kind, EngineOutcome::Kind::failed);
}

TEST(SpeechModelLoadErrorTest, CarriesTheEnginesOwnSentence) {
  setInterfaceLanguage(AppLanguage::en);
  ModelLoadError component = speechModelLoadError(TranscriptionError::component("The model file \"x\" is missing."));
  EXPECT_EQ(component.kind, ModelLoadError::Kind::other);
  EXPECT_EQ(component.message, "The model file \"x\" is missing.");
  EXPECT_EQ(component.description, component.message);
  EXPECT_EQ(speechModelLoadError(TranscriptionError::notReady()).message,
            "The speech recognition model is not loaded yet.");
}

}  // namespace
}  // namespace talvenor::testing
