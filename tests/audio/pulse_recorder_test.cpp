// The recorder on a real PulseAudio server: the test session's null sink
// "talvenor_test" plays an espeak-ng recording, the recorder listens to its
// monitor source.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "audio/audio_recorder.h"
#include "audio/fake_speech.h"
#include "platform/audio_capture/pulse_capture_engine.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Seconds from the first to the last sample above `threshold`.
double soundingSpan(const std::vector<float>& samples, double rate, float threshold) {
  std::size_t first = samples.size(), last = 0;
  for (std::size_t k = 0; k < samples.size(); ++k) {
    if (std::fabs(samples[k]) > threshold) {
      first = std::min(first, k);
      last = k;
    }
  }
  return first < samples.size() ? static_cast<double>(last - first) / rate : 0;
}

// The 16-bit mono samples and the rate of a plain RIFF/WAVE file.
std::vector<float> readWave(const std::filesystem::path& file, double& rate) {
  const std::string bytes = testing::readFile(file);
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  };
  std::vector<float> samples;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    std::size_t size = u32(at + 4);
    if (id == "fmt ") rate = u32(at + 12);
    if (id == "data") {
      size = std::min(size, bytes.size() - at - 8);
      for (std::size_t k = at + 8; k + 1 < at + 8 + size; k += 2) {
        const auto v = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[k]) |
                                                 static_cast<unsigned char>(bytes[k + 1]) << 8);
        samples.push_back(static_cast<float>(v) / 32768.0f);
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return samples;
}

TEST(PulseRecorder, RecordsSpeechPlayedIntoTheTestSinkAsSixteenKilohertzMonoWithALevel) {
  std::optional<std::uint32_t> monitor;
  {
    PulseCaptureEngine probe;
    monitor = probe.sourceIndex("talvenor_test.monitor");
  }
  if (!monitor) GTEST_SKIP() << "no PulseAudio server with the sink talvenor_test; run under scripts/test-session.sh";

  testing::TempDir dir;
  const auto wav = dir / "speech.wav";
  ASSERT_EQ(std::system(("espeak-ng -w " + quoted(wav) + " 'Talvenor writes down what you say, word for word.'").c_str()), 0);

  testing::CollectingQueue queue;
  SystemWallClock clock;
  AudioRecorder recorder([] { return std::make_unique<PulseCaptureEngine>(); }, queue, clock);
  recorder.setInputDevice(*monitor);
  std::atomic<int> firstAudio{0};
  ASSERT_TRUE(recorder.performEngineOperation("start", [&] { recorder.startWithRetry([&] { ++firstAudio; }); }));
  ASSERT_TRUE(recorder.isRecording());
  EXPECT_EQ(recorder.engine().currentInputDevice(), monitor);
  const auto began = std::chrono::steady_clock::now();

  std::atomic<bool> playing{true};
  int played = -1;
  std::thread player([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    played = std::system(("timeout 60 paplay --device=talvenor_test " + quoted(wav)).c_str());
    playing = false;
  });
  float loudest = 0;
  while (playing) {
    loudest = std::max(loudest, recorder.level());
    queue.runAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  player.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double recordedFor = recorder.duration();
  auto samples = recorder.stop();
  queue.runAll();

  ASSERT_EQ(played, 0) << "paplay failed";
  EXPECT_EQ(firstAudio.load(), 1);
  EXPECT_TRUE(recorder.audioDelivered());
  EXPECT_GT(loudest, 0.3f) << "the live level follows the speech";
  EXPECT_NEAR(recordedFor, elapsed, 0.1);
  // The speech lasts as long at 16,000 samples a second as in the file at its own rate.
  double fileRate = 0;
  const auto original = readWave(wav, fileRate);
  ASSERT_GT(fileRate, 0);
  const double spoken = soundingSpan(original, fileRate, 0.02f);
  ASSERT_GT(spoken, 1.0);
  EXPECT_NEAR(soundingSpan(samples, 16000, 0.02f), spoken, 0.1 * spoken);
  EXPECT_LE(static_cast<double>(samples.size()) / 16000.0, elapsed + 0.2);
  float peak = 0;
  double speechEnergy = 0;
  for (float v : samples) {
    peak = std::max(peak, std::fabs(v));
    speechEnergy += v * v;
  }
  EXPECT_GT(peak, 0.05f);
  EXPECT_LE(peak, 1.0f);
  EXPECT_GT(std::sqrt(speechEnergy / static_cast<double>(samples.size())), 0.01);
}

TEST(PulseRecorder, AnUnknownInputDeviceCannotBeSelected) {
  PulseCaptureEngine engine;
  if (!engine.sourceIndex("talvenor_test.monitor")) GTEST_SKIP() << "no test PulseAudio server";
  int status = 0;
  EXPECT_FALSE(engine.selectInputDevice(987654, status));
  EXPECT_NE(status, 0);
}

// A sound server that takes the connection but never answers (a hung
// daemon) must not hold the program's start for longer than the time limit.
TEST(PulseRecorder, AServerThatNeverAnswersCountsAsNoInputAfterTheTimeLimit) {
  testing::TempDir dir;
  const auto socketPath = dir / "native";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.string().size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 4), 0);  // connections queue up; none is ever served

  const char* old = std::getenv("PULSE_SERVER");
  const std::optional<std::string> previous = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("PULSE_SERVER", ("unix:" + socketPath.string()).c_str(), 1);
  auto made = std::async(std::launch::async, [] {
    PulseCaptureEngine engine;
    return engine.inputFormat();
  });
  // The engine's own limit is 5 s; the sound library gives up only after 30 s.
  const bool answered = made.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (previous) ::setenv("PULSE_SERVER", previous->c_str(), 1);
  else ::unsetenv("PULSE_SERVER");
  EXPECT_TRUE(answered) << "the engine waited for the silent server";
  EXPECT_EQ(made.get(), CaptureFormat{}) << "no connection, no input";
  ::close(listener);
}

}  // namespace
}  // namespace talvenor
