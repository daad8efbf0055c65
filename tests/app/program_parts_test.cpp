// The program's own parts: the real recorder on PulseAudio and the real
// speech engine on whisper.cpp behind the state's views of them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/app_delegate.h"
#include "audio/device_monitor.h"
#include "audio/output_lowering.h"
#include "audio/sound_effects.h"
#include "app/engine_adapters.h"
#include "audio/downloading_speech_component.h"
#include "audio/tools/speech_model_writer.h"
#include "cleanup/service_endpoints.h"
#include "core/base/localization.h"
#include "core/base/paths.h"
#include "core/base/settings_file.h"
#include "core/qt/qt_main_queue.h"
#include "platform/audio_capture/pulse_capture_engine.h"
#include "support/fake_model_host.h"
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

// Tiny random-weight speech models, served by a local model host with the
// public host's layout.
class SpeechModelHost {
 public:
  SpeechModelHost() {
    TempDir written;
    tools::writeSpeechModels(written.path(), tools::ParakeetModelShape::tiny(), tools::DetectorVerdict::random, 5);
    recognizer = readFile(written / kRecognizerModel.subfolder / kRecognizerModel.file);
    detector = readFile(written / kDetectorModel.subfolder / kDetectorModel.file);
    host.add({kRecognizerModel.repository, kRecognizerModel.file, recognizer, FakeModelHost::Scheme::lfs,
              std::nullopt, std::nullopt});
    host.add({kDetectorModel.repository, kDetectorModel.file, detector, FakeModelHost::Scheme::lfs, std::nullopt,
              std::nullopt});
  }
  FakeModelHost host;
  std::string recognizer, detector;
};

// The state with the program's own parts, its model server set in the settings.
struct ProgramState {
  explicit ProgramState(const std::string& modelServer) {
    settings.set(ServiceEndpoints::kModelServerKey, modelServer);
    installServiceEndpoints(settings);
    environment.queue = &queue;
    environment.clock = &clock;
    environment.wallClock = &wall;
    state = std::make_unique<AppState>(parts, environment);
    state->addObserver([this](StateField field) {
      if (field == StateField::speechModel) speechStates.push_back(state->speechModel());
      if (field == StateField::cleanupModel) cleanupStates.push_back(state->cleanupModel());
    });
  }
  SettingsFile settings{SettingsFile::defaultPath()};
  QtMainQueue queue;
  SystemMonotonicClock clock;
  SystemWallClock wall;
  ProgramParts parts{settings, queue, wall};
  AppState::Environment environment;
  std::unique_ptr<AppState> state;
  std::vector<ModelState> speechStates, cleanupStates;
};

// At the first launch the speech models come from the model server into the
// models folder, with progress, and then load.
TEST(ProgramPartsTest, SpeechModelsAreDownloadedWithProgressAndThenLoaded) {
  app();
  setInterfaceLanguage(AppLanguage::en);
  SpeechModelHost models;
  for (bool overrideFolder : {true, false}) {
    SCOPED_TRACE(overrideFolder ? "TALVENOR_MODELS_DIR" : "models folder");
    TempHome home;
    TempDir overridden;
    ScopedEnv env("TALVENOR_MODELS_DIR",
                  overrideFolder ? std::optional<std::string>(overridden.path().string()) : std::nullopt);
    const std::filesystem::path folder = overrideFolder ? overridden.path() : dataFolder() / "Models";
    models.host.server.clearRequests();

    LogCapture log;
    {
      ProgramState program(models.host.url());
      ASSERT_NE(dynamic_cast<RecorderAdapter*>(&program.state->recorder()), nullptr);
      ASSERT_NE(dynamic_cast<PlayerSoundEffects*>(&program.state->sounds()), nullptr);
      ASSERT_NE(dynamic_cast<HardwareDeviceMonitor*>(&program.state->audioDevices()), nullptr);
      ASSERT_NE(dynamic_cast<OutputLowering*>(&program.state->muter()), nullptr);
      auto* speech = dynamic_cast<SpeechEngineAdapter*>(&program.state->transcriber());
      ASSERT_NE(speech, nullptr);
      EXPECT_EQ(program.state->transcriber().displayName(), "Parakeet TDT v3");
      program.state->loadSpeechModel();
      ASSERT_TRUE(spinUntil([&] { return program.state->speechModel().isReady(); }, 180))
          << describe(program.state->speechModel()) << ::testing::PrintToString(log.messages());
      // Loading with fractions on the way, the download's reaching 1.
      ASSERT_GE(program.speechStates.size(), 3u);
      EXPECT_EQ(program.speechStates.front(), ModelState::loading(0));
      EXPECT_TRUE(std::any_of(program.speechStates.begin(), program.speechStates.end(), [](const ModelState& s) {
        return s.kind == ModelState::Kind::loading && s.progress > 0;
      }));
      EXPECT_EQ(program.speechStates.back(), ModelState::ready());
    }
    EXPECT_EQ(readFile(folder / kRecognizerModel.subfolder / kRecognizerModel.file), models.recognizer);
    EXPECT_EQ(readFile(folder / kDetectorModel.subfolder / kDetectorModel.file), models.detector);
    EXPECT_EQ(models.host.listingRequests(kRecognizerModel.repository), 1);
    EXPECT_EQ(models.host.fileRequests(kRecognizerModel.file), 1);
  }
}

// Without a reachable model server the state shows why, in words the user
// can act on, and logs the kind.
TEST(ProgramPartsTest, AnUnreachableModelServerFailsTheSpeechModelAsOffline) {
  app();
  setInterfaceLanguage(AppLanguage::en);
  TempHome home;
  int closedPort = 0;
  {
    TestHttpServer closed;
    closedPort = closed.port();
  }
  LogCapture log;
  ProgramState program("http://127.0.0.1:" + std::to_string(closedPort));
  program.state->loadSpeechModel();
  // The listing is tried four times, with waits of 1, 2 and 4 s.
  ASSERT_TRUE(spinUntil([&] { return program.state->speechModel().isFailed(); }, 30));
  // With what to fetch by hand and where it goes.
  EXPECT_EQ(program.state->speechModel(),
            ModelState::failed("No internet connection. Talvenor downloads the models once; after that it works "
                               "offline. Already downloaded files are kept.",
                               "Without the download: put parakeet-tdt-0.6b-v3-f16.bin from ggml-org/parakeet-GGUF "
                               "and ggml-silero-v5.1.2.bin from ggml-org/whisper-vad into " +
                                   (dataFolder() / "Models").string() +
                                   " or into a Hugging Face cache. A copy in the folder is checked with the model "
                                   "server once; a copy in the cache is checked without it."));
  EXPECT_TRUE(log.contains("speech model failed (offline): Could not connect to the server."))
      << ::testing::PrintToString(log.messages());
  EXPECT_TRUE(log.contains("model download attempt 3 failed, retrying: Could not connect to the server."));

  program.state->startDictation(false);
  EXPECT_EQ(program.state->phase(),
            Phase::message("The speech model is not downloaded yet. No internet connection. Open Talvenor → AI and "
                           "choose “Try again”, or copy the files named there by hand.",
                           false));
  EXPECT_FALSE(program.state->recorder().isRecording());
}

// Which files to fetch by hand is said only where the download failed for
// the network or the server; a full disk or a broken file has its own words.
TEST(ProgramPartsTest, TheFilesToFetchByHandAreNamedOnlyWhenTheDownloadFailed) {
  setInterfaceLanguage(AppLanguage::en);
  const std::vector<HostedModelFile> files{{"a.gguf", "owner/a"}, {"b.bin", "owner/b"}, {"c.bin", "owner/c"}};
  const struct {
    ModelLoadError::Kind kind;
    bool named;
  } cases[] = {{ModelLoadError::Kind::offline, true},
               {ModelLoadError::Kind::server, true},
               {ModelLoadError::Kind::diskFull, false},
               {ModelLoadError::Kind::other, false}};
  for (const auto& c : cases) {
    const std::string help = manualDownloadHelp(c.kind, files, "/models");
    EXPECT_EQ(!help.empty(), c.named) << toString(c.kind);
    if (c.named) {
      EXPECT_EQ(help.rfind("Without the download: put a.gguf from owner/a, b.bin from owner/b and c.bin from owner/c "
                           "into /models or into a Hugging Face cache.",
                           0),
                0u)
          << help;
    }
  }
}

// The system language model does not exist here: choosing it fails the
// clean-up model with the engine's sentence.
TEST(ProgramPartsTest, TheSystemModelReportsItselfUnavailable) {
  app();
  setInterfaceLanguage(AppLanguage::en);
  TempHome home;
  LogCapture log;
  ProgramState program("http://127.0.0.1:9/");
  auto system = program.parts.makeSystemCleaner();
  ASSERT_NE(dynamic_cast<CleanupEngineAdapter*>(system.get()), nullptr);
  EXPECT_EQ(system->displayName(), "Apple Intelligence");
  std::atomic<bool> finished{false};
  std::optional<ModelLoadError> error;
  std::atomic<int> progressCalls{0};
  system->load([&](double) { ++progressCalls; },
               [&](std::optional<ModelLoadError> e) {
                 error = e;
                 finished = true;
               });
  ASSERT_TRUE(spinUntil([&] { return finished.load(); }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, ModelLoadError::Kind::other);
  EXPECT_EQ(error->message, "Apple Intelligence requires macOS 26 or later.");
  EXPECT_EQ(progressCalls.load(), 0);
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

// Until the user chooses a level, a category has the catalogue's.
TEST(ProgramPartsTest, TheSettingsStoreTakesDefaultLevelsFromTheStyleCatalogue) {
  app();
  TempHome home;
  SettingsFile settings(SettingsFile::defaultPath());
  QtMainQueue queue;
  SystemWallClock wall;
  ProgramParts parts(settings, queue, wall);
  auto store = parts.makeStore();
  EXPECT_EQ(store->styleLevel("document"), StyleLevel::formal);
  EXPECT_EQ(store->styleLevel("medical"), StyleLevel::formal);
  EXPECT_EQ(store->styleLevel("chat"), StyleLevel::casual);
  EXPECT_EQ(store->styleLevel("not a category"), StyleLevel::casual);
  store->setStyleLevels({{"document", StyleLevel::veryCasual}});
  EXPECT_EQ(store->styleLevel("document"), StyleLevel::veryCasual);
}

TEST(SpeechModelLoadErrorTest, TheKindComesFromTheCauseAndTheSentenceFromTheEngine) {
  setInterfaceLanguage(AppLanguage::en);
  ModelLoadError component = speechModelLoadError(TranscriptionError::component("The model file \"x\" is missing."));
  EXPECT_EQ(component.kind, ModelLoadError::Kind::other);
  EXPECT_EQ(component.message, "The model file \"x\" is missing.");
  EXPECT_EQ(component.description, component.message);
  EXPECT_EQ(speechModelLoadError(TranscriptionError::notReady()).message,
            "The speech recognition model is not loaded yet.");

  const struct {
    std::exception_ptr cause;
    ModelLoadError::Kind kind;
    const char* message;
  } cases[] = {
      {std::make_exception_ptr(NetworkError(NetworkError::Code::timedOut)), ModelLoadError::Kind::offline,
       "No internet connection. Talvenor downloads the models once; after that it works offline. Already "
       "downloaded files are kept."},
      {std::make_exception_ptr(MirrorDownloadError::http(503, "parakeet-tdt-0.6b-v3-f16.bin")),
       ModelLoadError::Kind::server, "The model server could not deliver the models. Please try again later."},
      {std::make_exception_ptr(std::filesystem::filesystem_error("write", std::error_code(ENOSPC, std::generic_category()))),
       ModelLoadError::Kind::diskFull, "Not enough disk space. The models need about 3 GB."},
  };
  for (const auto& c : cases) {
    const ModelLoadError e = speechModelLoadError(TranscriptionError::component("what the engine said", c.cause));
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.description, "what the engine said");
  }
}

}  // namespace
}  // namespace talvenor::testing
