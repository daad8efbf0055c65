#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "audio/audio_recorder.h"
#include "audio/speech_outcome.h"
#include "core/base/localization.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

using testing::LogCapture;

// The sound system as the fake engines see it, shared by all of them.
struct FakeAudioSystem {
  CaptureFormat format{48000, 2};
  bool canDeliver = true;
  int failingStarts = 0;
  bool failAsException = false;
  std::optional<std::uint32_t> runsOn;  // the device a started stream really uses
  bool selectionFails = false;
  int created = 0;
  std::atomic<int> alive = 0;  // a replaced engine is released on another thread
  struct Engine* last = nullptr;
};

struct Engine final : AudioCaptureEngine {
  explicit Engine(FakeAudioSystem& s) : system(s) {
    ++system.created;
    ++system.alive;
    system.last = this;
  }
  ~Engine() override {
    --system.alive;
    if (system.last == this) system.last = nullptr;
  }
  CaptureFormat inputFormat() override { return system.format; }
  bool canDeliverTargetFormat() override { return system.canDeliver; }
  void start(ChunkHandler handler) override {
    if (system.failingStarts > 0) {
      --system.failingStarts;
      if (system.failAsException) throw AudioEngineException("device vanished");
      throw AudioEngineError("The stream could not be opened.");
    }
    onChunk = std::move(handler);
    running = true;
    device = system.runsOn ? system.runsOn : selected;
  }
  void removeTap() override {
    onChunk = nullptr;
    ++tapsRemoved;
  }
  void stop() override { running = false; }
  bool isRunning() override { return running; }
  std::optional<std::uint32_t> currentInputDevice() override { return running ? device : selected; }
  bool selectInputDevice(std::uint32_t d, int& status) override {
    ++selections;
    if (system.selectionFails) {
      status = -5;
      return false;
    }
    selected = d;
    if (running) device = d;
    return true;
  }
  void setConfigurationChangeHandler(std::function<void()> h) override { onChange = std::move(h); }

  void deliver(const std::vector<float>& chunk) {
    ASSERT_TRUE(onChunk) << "no tap installed";
    onChunk(chunk.data(), chunk.size());
  }

  FakeAudioSystem& system;
  ChunkHandler onChunk;
  std::function<void()> onChange;
  bool running = false;
  int tapsRemoved = 0;
  int selections = 0;
  std::optional<std::uint32_t> selected, device;
};

class RecorderTest : public ::testing::Test {
 protected:
  RecorderTest()
      : clock(std::chrono::system_clock::time_point(std::chrono::seconds(1000))),
        recorder([this] { return std::make_unique<Engine>(system); }, queue, clock) {}

  Engine& engine() { return static_cast<Engine&>(recorder.engine()); }
  void startNow() {
    ASSERT_TRUE(recorder.performEngineOperation("start", [&] { recorder.startWithRetry([&] { ++firstAudio; }); }));
  }

  FakeAudioSystem system;
  ManualQueue queue;
  ManualWallClock clock;
  AudioRecorder recorder;
  int firstAudio = 0;
};

TEST_F(RecorderTest, RecordsChunksUntilStopAndHandsThemOver) {
  EXPECT_EQ(recorder.duration(), 0);
  startNow();
  EXPECT_TRUE(recorder.isRecording());
  engine().deliver({0.1f, 0.2f});
  engine().deliver({0.3f});
  clock.advance(Seconds(2.5));
  EXPECT_DOUBLE_EQ(recorder.duration(), 2.5);
  EXPECT_EQ(recorder.stop(), (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_FALSE(engine().running);
  EXPECT_EQ(recorder.duration(), 0);

  recorder.buffer().append({0.5f}, 0.3f, 0.5f);
  EXPECT_TRUE(recorder.stop().empty()) << "not recording";
  EXPECT_EQ(recorder.buffer().count(), 1u) << "the buffer stays untouched";
}

TEST_F(RecorderTest, FirstAudioIsReportedOnceOnSoundOrAfterThreeQuartersOfASecond) {
  startNow();
  engine().deliver(std::vector<float>(1024, 0.0f));
  EXPECT_EQ(firstAudio, 0);
  engine().deliver({0.0f, 0.00002f});
  EXPECT_EQ(firstAudio, 1);
  engine().deliver({0.5f});
  EXPECT_EQ(firstAudio, 1);
  recorder.stop();

  startNow();
  for (int i = 0; i < 11; ++i) engine().deliver(std::vector<float>(1000, 0.0f));
  EXPECT_EQ(firstAudio, 1);
  engine().deliver(std::vector<float>(1000, 0.0f));  // 12,000 samples of silence
  EXPECT_EQ(firstAudio, 2);
  EXPECT_TRUE(recorder.audioDelivered());
}

TEST_F(RecorderTest, PausesDropAudioKeepTheClockStillAndResumeWithAnExactSeam) {
  startNow();
  engine().deliver({0.5f, 0.5f});
  clock.advance(Seconds(1));
  recorder.pause();
  clock.advance(Seconds(2));
  recorder.pause();  // a second pause keeps the first one's time
  engine().deliver({0.9f, 0.9f, 0.9f});
  EXPECT_EQ(recorder.level(), 0.0f);
  EXPECT_DOUBLE_EQ(recorder.duration(), 1.0);
  clock.advance(Seconds(3));
  EXPECT_DOUBLE_EQ(recorder.duration(), 1.0);
  recorder.resume();
  clock.advance(Seconds(0.5));
  EXPECT_DOUBLE_EQ(recorder.duration(), 1.5);
  recorder.resume();  // without a pause: nothing
  auto samples = recorder.stop();
  ASSERT_EQ(samples.size(), 2u + 4800u);
  EXPECT_TRUE(std::all_of(samples.begin() + 2, samples.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(RecorderTest, AChunkWhilePausedCountsAsDeliveredButAddsNothing) {
  startNow();
  recorder.pause();
  engine().deliver({0.4f});
  EXPECT_TRUE(recorder.audioDelivered());
  EXPECT_EQ(recorder.buffer().count(), 0u);
  EXPECT_EQ(firstAudio, 0);
}

TEST_F(RecorderTest, AnOperationAskedForWhileAnotherRunsIsSkippedAndSaysSo) {
  LogCapture log;
  bool inner = true;
  bool outer = recorder.performEngineOperation("start", [&] {
    inner = recorder.performEngineOperation("restart", [&] { FAIL() << "ran while busy"; });
  });
  EXPECT_TRUE(outer);
  EXPECT_FALSE(inner);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"audio restart skipped: engine busy"}));
}

TEST_F(RecorderTest, SlowOperationsAreLoggedWithTheirDuration) {
  LogCapture log;
  ASSERT_TRUE(recorder.performEngineOperation("start", [&] { clock.advance(Seconds(0.4999)); }));
  EXPECT_TRUE(log.messages().empty());
  ASSERT_TRUE(recorder.performEngineOperation("start", [&] { clock.advance(Seconds(0.6127)); }));
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"audio start took 612ms"}));
}

TEST_F(RecorderTest, AnAudioSystemExceptionBecomesTheRecordersErrorAndAsksForANewEngine) {
  LogCapture log;
  try {
    (void)recorder.performEngineOperation("continue after route change",
                                          [] { throw AudioEngineException("stream object gone"); });
    FAIL();
  } catch (const AudioRecorderError& e) {
    EXPECT_EQ(e.kind(), AudioRecorderError::Kind::engineException);
    EXPECT_EQ(e.localizedDescription(), "The microphone changed while dictation started. Please try again.");
  }
  EXPECT_TRUE(recorder.needsRebuild());
  EXPECT_TRUE(log.contains("audio continue after route change raised an exception: stream object gone"));

  recorder.rebuildEngine();
  EXPECT_THROW((void)recorder.performEngineOperation("start", [] { throw AudioEngineError("busy device"); }),
               AudioEngineError);
  EXPECT_FALSE(recorder.needsRebuild()) << "other errors leave the engine alone";
  EXPECT_TRUE(recorder.performEngineOperation("start", [] {})) << "the guard is free again";
}

TEST_F(RecorderTest, StartChecksTheInputAndFailsWithTheRightMessage) {
  struct Case {
    CaptureFormat format;
    bool canDeliver;
    std::string message;
  } cases[] = {
      {{0, 2}, true, "No microphone found."},
      {{48000, 0}, true, "No microphone found."},
      {{48000, 2}, false, "The microphone's audio format is not supported."},
  };
  for (const auto& c : cases) {
    system.format = c.format;
    system.canDeliver = c.canDeliver;
    try {
      (void)recorder.performEngineOperation("start", [&] { recorder.startWithRetry(nullptr); });
      FAIL() << c.message;
    } catch (const AudioRecorderError& e) {
      EXPECT_EQ(e.localizedDescription(), c.message);
    }
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(engine().onChunk) << "no tap left installed";
  }
}

TEST_F(RecorderTest, AFailedStartIsRetriedOnceOnANewEngine) {
  LogCapture log;
  system.failingStarts = 1;
  startNow();
  EXPECT_TRUE(recorder.isRecording());
  EXPECT_EQ(system.created, 2);
  EXPECT_TRUE(log.contains("recording start failed, rebuilding engine: The stream could not be opened."));
  recorder.stop();

  system.failingStarts = 2;
  system.failAsException = true;
  try {
    (void)recorder.performEngineOperation("start", [&] { recorder.startWithRetry(nullptr); });
    FAIL();
  } catch (const AudioRecorderError& e) {
    EXPECT_EQ(e.kind(), AudioRecorderError::Kind::engineException);
    EXPECT_EQ(e.text(), "device vanished");
  }
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_FALSE(engine().onChunk) << "the failed tap is removed again";
  EXPECT_TRUE(recorder.needsRebuild());
}

TEST_F(RecorderTest, ConfigurationChangesFollowTheRecordingState) {
  LogCapture log;
  Engine* first = &engine();
  auto change = first->onChange;
  // Idle: a new engine at once; the old one's later notices are ignored.
  change();
  queue.runReady();
  EXPECT_EQ(system.created, 2);
  change();
  queue.runReady();
  EXPECT_EQ(system.created, 2);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"audio configuration changed (recording: false)"}));

  // Recording on an unchanged format: only logged.
  int interrupted = 0;
  recorder.setOnInterrupted([&] { ++interrupted; });
  startNow();
  log.clear();
  engine().onChange();
  queue.runReady();
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"audio configuration changed (recording: true)",
                                                      "audio configuration change ignored: engine running, same format"}));
  EXPECT_EQ(interrupted, 0);

  // A new format: the owner is told.
  system.format = {44100, 1};
  engine().onChange();
  queue.runReady();
  EXPECT_EQ(interrupted, 1);
  EXPECT_TRUE(recorder.needsRebuild());
}

TEST_F(RecorderTest, AChangeDuringABusyOperationWaitsForTheNextStart) {
  LogCapture log;
  ASSERT_TRUE(recorder.performEngineOperation("start", [&] {
    engine().onChange();
    queue.runReady();
  }));
  EXPECT_TRUE(recorder.needsRebuild());
  EXPECT_TRUE(log.contains("audio configuration change during start, engine rebuilt with the next start"));
  EXPECT_EQ(system.created, 1);
  startNow();
  EXPECT_EQ(system.created, 2);
  EXPECT_FALSE(recorder.needsRebuild());
}

TEST_F(RecorderTest, ARouteChangeWhilePausedKeepsSamplesDatesAndThePause) {
  startNow();
  engine().deliver({0.5f, 0.5f});
  clock.advance(Seconds(1));
  recorder.pause();
  clock.advance(Seconds(1));
  ASSERT_TRUE(recorder.performEngineOperation("continue after route change", [&] { recorder.continueAfterRouteChange(); }));
  EXPECT_EQ(system.created, 2);
  EXPECT_TRUE(recorder.isRecording());
  EXPECT_TRUE(recorder.buffer().paused());
  engine().deliver({0.7f});
  EXPECT_EQ(recorder.buffer().count(), 2u);
  EXPECT_DOUBLE_EQ(recorder.duration(), 1.0);
  EXPECT_EQ(firstAudio, 1) << "first audio is not reported again";
  recorder.resume();
  engine().deliver({0.7f});
  EXPECT_EQ(recorder.stop().size(), 2u + 4800u + 1u);
}

TEST_F(RecorderTest, AFailedContinuationStillHandsOverWhatWasCaptured) {
  startNow();
  engine().deliver({0.5f, 0.25f});
  clock.advance(Seconds(3));
  system.failingStarts = 1;
  EXPECT_THROW((void)recorder.performEngineOperation("continue after route change",
                                                     [&] { recorder.continueAfterRouteChange(); }),
               std::exception);
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_DOUBLE_EQ(recorder.duration(), 3.0) << "the recording stays open";
  EXPECT_EQ(recorder.stop(), (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(recorder.duration(), 0);
  EXPECT_TRUE(recorder.stop().empty()) << "stopped once, nothing is handed over twice";
}

TEST_F(RecorderTest, RestartBeginsAFreshRecordingOnANewEngine) {
  startNow();
  engine().deliver({0.5f});
  clock.advance(Seconds(3));
  ASSERT_TRUE(recorder.performEngineOperation("restart", [&] { recorder.restart([&] { ++firstAudio; }); }));
  EXPECT_EQ(system.created, 2);
  EXPECT_EQ(recorder.duration(), 0);
  engine().deliver({0.25f});
  EXPECT_EQ(firstAudio, 2);
  EXPECT_EQ(recorder.stop(), (std::vector<float>{0.25f}));
}

TEST_F(RecorderTest, TheInputDeviceRebuildsOnlyWhenItChanges) {
  recorder.setInputDevice(std::nullopt);
  EXPECT_EQ(system.created, 1);
  recorder.setInputDevice(7);
  EXPECT_EQ(system.created, 2);
  recorder.setInputDevice(7);
  EXPECT_EQ(system.created, 2);
  startNow();
  EXPECT_EQ(engine().selected, 7u);
  recorder.setInputDevice(9);
  EXPECT_EQ(system.created, 2) << "not while recording";
  EXPECT_TRUE(recorder.needsRebuild());
}

TEST_F(RecorderTest, AnInputThatCannotBeChosenFallsBackToTheDefaultAndIsTriedAgain) {
  LogCapture log;
  recorder.setInputDevice(7);
  system.selectionFails = true;
  startNow();
  EXPECT_TRUE(log.contains("selecting input device 7 failed: -5"));
  EXPECT_EQ(system.created, 3) << "rebuilt to run on the default input";
  recorder.stop();

  system.selectionFails = false;
  system.runsOn = 3;
  log.clear();
  startNow();
  EXPECT_TRUE(log.contains("engine runs on input 3 instead of 7, selecting again"));
}

TEST_F(RecorderTest, AReplacedEngineIsReleasedASecondLater) {
  recorder.rebuildEngine();
  EXPECT_EQ(system.alive, 2);
  queue.advance(Seconds(0.9));
  EXPECT_EQ(system.alive, 2);
  queue.advance(Seconds(0.2));
  for (int i = 0; i < 200 && system.alive != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(system.alive, 1);
}

TEST(SampleLevel, LevelRunsFromMinus55ToMinus10DecibelsAndPeakIsTheLargestMagnitude) {
  auto at = [](float amplitude, std::size_t n = 1024) {
    std::vector<float> s(n, amplitude);
    return measureChunk(s.data(), s.size());
  };
  EXPECT_EQ(at(0.0f).level, 0.0f);
  EXPECT_EQ(at(0.001f).level, 0.0f);
  EXPECT_NEAR(at(std::pow(10.0f, -55.0f / 20)).level, 0.0f, 1e-4);
  EXPECT_NEAR(at(std::pow(10.0f, -32.5f / 20)).level, 0.5f, 1e-4);
  EXPECT_NEAR(at(std::pow(10.0f, -10.0f / 20)).level, 1.0f, 1e-4);
  EXPECT_EQ(at(0.9f).level, 1.0f);
  EXPECT_EQ(at(0.0f, 0).level, 0.0f);
  std::vector<float> mixed{0.1f, -0.7f, 0.3f};
  EXPECT_FLOAT_EQ(measureChunk(mixed.data(), mixed.size()).peak, 0.7f);
}

TEST(SampleBufferTest, ACopyLeavesTheSamplesForTheStop) {
  SampleBuffer buffer;
  buffer.append({0.1f, 0.2f}, 0.5f, 0.2f);
  EXPECT_EQ(buffer.copyAll(), (std::vector<float>{0.1f, 0.2f}));
  buffer.append({0.3f}, 0.5f, 0.3f);
  EXPECT_EQ(buffer.takeAll(), (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_TRUE(buffer.copyAll().empty());
}

TEST(SampleBufferTest, AnEmptyChunkSetsTheLevelButNeitherDeliversNorCues) {
  SampleBuffer buffer;
  buffer.append({0.5f}, 0.8f, 0.5f);
  buffer.reset();
  EXPECT_FALSE(buffer.append({}, 0.0f, 0.0f));
  EXPECT_FALSE(buffer.delivered());
  EXPECT_EQ(buffer.level(), 0.0f);
  buffer.resume(4800);
  EXPECT_EQ(buffer.count(), 0u) << "resume without pause adds nothing";
}

}  // namespace
}  // namespace talvenor

namespace talvenor {
namespace {

TEST(AudioTexts, EveryUserMessageHasAGermanTranslation) {
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(AudioRecorderError::noInputDevice().localizedDescription(), "Kein Mikrofon gefunden.");
  EXPECT_EQ(AudioRecorderError::converterUnavailable().localizedDescription(),
            "Das Audioformat des Mikrofons wird nicht unterstützt.");
  EXPECT_EQ(AudioRecorderError::engineException("x").localizedDescription(),
            "Das Mikrofon hat sich beim Start des Diktats geändert. Bitte versuchen Sie es noch einmal.");
  EXPECT_EQ(TranscriptionError::notReady().localizedDescription(), "Das Spracherkennungsmodell ist noch nicht geladen.");
  setInterfaceLanguage(AppLanguage::en);
}

}  // namespace
}  // namespace talvenor
