// Devices, output lowering and sounds on the test session's PulseAudio
// server, whose null sink "talvenor_test" stands in for the speakers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "audio/audio_recorder.h"
#include "audio/device_monitor.h"
#include "audio/fake_speech.h"
#include "audio/output_lowering.h"
#include "audio/sound_effects.h"
#include "core/base/main_queue.h"
#include "platform/audio_capture/pulse_capture_engine.h"
#include "platform/audio_devices/pulse_audio_system.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

constexpr const char* kSink = "talvenor_test";

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// Waits while running what the recorder posts to the main queue.
void pump(testing::CollectingQueue& queue, int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) {
    queue.runAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// What the server itself reports: "Volume: front-left: 32768 /  50% / …".
int serverVolumePercent(const std::string& sink) {
  const std::string out = run("pactl get-sink-volume " + sink);
  const auto slash = out.find('/');
  if (slash == std::string::npos) return -1;
  return std::atoi(out.c_str() + slash + 1);
}

class PulseOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!system.connected() || !system.exists(kSink)) GTEST_SKIP() << "no test PulseAudio server; run under scripts/test-session.sh";
    system.setVolume(kSink, 0.5f);
  }
  void TearDown() override {
    if (system.connected()) {
      system.setVolume(kSink, 1.0f);
      system.setMute(kSink, false);
    }
  }
  PulseAudioSystem system;
  testing::LogCapture log;
};

TEST_F(PulseOutputTest, ListsTheSinkAndItsMonitorWithDefaults) {
  const auto snapshot = system.read();
  const auto sink = std::find_if(snapshot.outputs.begin(), snapshot.outputs.end(),
                                 [](const HardwareDevice& d) { return d.uid == kSink; });
  ASSERT_NE(sink, snapshot.outputs.end());
  EXPECT_FALSE(sink->isMonitor);
  EXPECT_FALSE(sink->name.empty());
  const auto monitor = std::find_if(snapshot.inputs.begin(), snapshot.inputs.end(),
                                    [](const HardwareDevice& d) { return d.uid == std::string(kSink) + ".monitor"; });
  ASSERT_NE(monitor, snapshot.inputs.end());
  EXPECT_TRUE(monitor->isMonitor);
  EXPECT_EQ(snapshot.defaultOutput, sink->id);
  EXPECT_EQ(system.defaultOutputUid(), std::optional<std::string>(kSink));

  // The monitor records what the sink plays: it is offered only when chosen.
  ManualQueue queue;
  HardwareDeviceMonitor devices(system, queue);
  devices.start();
  EXPECT_EQ(devices.output(std::string(kSink))->id, sink->id);
  EXPECT_FALSE(devices.defaultInput());
  EXPECT_EQ(devices.firstAvailableInput({std::string(kSink) + ".monitor"})->id, monitor->id);
}

TEST_F(PulseOutputTest, TheSinkIsLoweredDuringARecordingAndRestoredAfter) {
  testing::TempDir dir;
  SettingsFile settings(dir / "settings.json");
  OutputLowering muter(system, settings);
  muter.lowerOutput();
  EXPECT_EQ(serverVolumePercent(kSink), 10);
  EXPECT_TRUE(settings.contains(OutputLowering::kSettingsKey));
  muter.restoreOutput();
  EXPECT_EQ(serverVolumePercent(kSink), 50);

  // A run that ended mid-recording is repaired by the next one.
  {
    OutputLowering crashed(system, settings);
    crashed.lowerOutput();
  }
  EXPECT_EQ(serverVolumePercent(kSink), 10);
  OutputLowering next(system, settings);
  next.restoreAfterUnfinishedRecording();
  EXPECT_EQ(serverVolumePercent(kSink), 50);
  EXPECT_TRUE(log.contains("system output restored after an unfinished recording"));
}

TEST_F(PulseOutputTest, TheStartSoundIsHeardOnTheSinksMonitor) {
  PulseCaptureEngine probe;
  const auto monitor = probe.sourceIndex(std::string(kSink) + ".monitor");
  ASSERT_TRUE(monitor);
  testing::TempDir dir;  // the louder copy goes to a fresh folder
  testing::CollectingQueue queue;
  SystemWallClock clock;
  AudioRecorder recorder([] { return std::make_unique<PulseCaptureEngine>(); }, queue, clock);
  recorder.setInputDevice(*monitor);
  ASSERT_TRUE(recorder.performEngineOperation("start", [&] { recorder.startWithRetry(nullptr); }));

  auto folders = PlayerSoundEffects::programFolders();
  folders.louder = dir / "Sounds";
  PlayerSoundEffects sounds(system, folders);
  sounds.setOutputDevice(std::string(kSink));
  sounds.prepare(StartSound::chime);
  pump(queue, 200);
  system.setVolume(kSink, 1.0f);
  sounds.playStart(StartSound::chime, true);
  // A sample played from the server's cache does not ask the null sink for
  // low latency: its sound may reach the monitor a while later.
  // The meter's level crosses any threshold at the chime's quiet onset, so the
  // wait watches the captured samples themselves, and only gives up late.
  const auto peakOf = [](const std::vector<float>& samples) {
    float peak = 0;
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    return peak;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (peakOf(recorder.samplesSoFar()) <= 0.2f && std::chrono::steady_clock::now() < deadline) pump(queue, 100);
  const auto samples = recorder.stop();
  queue.runAll();
  const float peak = peakOf(samples);
  EXPECT_GT(peak, 0.2f) << "the louder chime should reach the monitor; recorded " << samples.size();
  EXPECT_FALSE(log.contains("sound did not play: talvenor-start-louder.caf"));
}

TEST_F(PulseOutputTest, ANewDeviceReachesTheMonitorThroughTheMainQueue) {
  ManualQueue queue;
  HardwareDeviceMonitor devices(system, queue);
  std::atomic<int> changes{0};
  devices.setOnChange([&] { ++changes; });
  devices.start();
  const std::string module = run("pactl load-module module-null-sink sink_name=talvenor_extra");
  ASSERT_FALSE(module.empty());
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    queue.runReady();
    seen = devices.output(std::string("talvenor_extra")).has_value();
  }
  run("pactl unload-module " + module);
  EXPECT_TRUE(seen);
  EXPECT_GE(changes.load(), 1);
}

// The microphone vanishing mid-recording: the recorder hears of it and the
// audio captured until then is kept.
TEST_F(PulseOutputTest, AnInputThatDisappearsKeepsTheAudioAlreadyCaptured) {
  const std::string module = run("pactl load-module module-null-sink sink_name=talvenor_gone");
  ASSERT_FALSE(module.empty());
  PulseCaptureEngine probe;
  const auto source = probe.sourceIndex("talvenor_gone.monitor");
  ASSERT_TRUE(source);
  testing::CollectingQueue queue;
  SystemWallClock clock;
  AudioRecorder recorder([] { return std::make_unique<PulseCaptureEngine>(); }, queue, clock);
  std::atomic<int> interrupted{0};
  recorder.setOnInterrupted([&] { ++interrupted; });
  recorder.setInputDevice(*source);
  ASSERT_TRUE(recorder.performEngineOperation("start", [&] { recorder.startWithRetry(nullptr); }));
  // A fresh null sink sends nothing to its monitor until something plays.
  testing::TempDir dir;
  ASSERT_EQ(std::system(("sox -n -r 16000 -c 1 " + (dir / "tone.wav").string() + " synth 3 sine 440 gain -6").c_str()), 0);
  std::thread player([&] { run("timeout 4 paplay --device=talvenor_gone " + (dir / "tone.wav").string() + " 2>/dev/null"); });
  // Wait until the tone is being recorded, then take the device away.
  for (int i = 0; i < 300 && recorder.level() < 0.05f; ++i) pump(queue, 10);
  const bool heard = recorder.level() >= 0.05f;
  pump(queue, 300);
  run("pactl unload-module " + module);
  for (int i = 0; i < 200 && interrupted == 0; ++i) pump(queue, 10);
  player.join();
  EXPECT_GE(interrupted.load(), 1);
  const auto samples = recorder.stop();
  ASSERT_TRUE(heard) << "the tone never reached the recorder";
  float peak = 0;
  for (float v : samples) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(samples.size(), 4800u) << "the audio from before the device went is kept";
  EXPECT_GT(peak, 0.05f) << "and it holds the tone";
}

}  // namespace
}  // namespace talvenor
