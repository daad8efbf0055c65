// An audio route change during a dictation, through the state and the real
// recorder: a continuation on the new route that fails still hands over the
// audio captured before the change, and the dictation is processed.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/engine_adapters.h"
#include "audio/audio_recorder.h"
#include "state/state_fixture.h"

namespace talvenor::testing {
namespace {

// The sound server as the capture engines see it; the engine made last is
// the one the recorder uses.
struct SoundServer {
  CaptureFormat format{48000, 2};
  int failingStarts = 0;
  struct RouteEngine* current = nullptr;
};

struct RouteEngine final : AudioCaptureEngine {
  explicit RouteEngine(SoundServer& s) : server(s) { server.current = this; }
  ~RouteEngine() override {
    if (server.current == this) server.current = nullptr;
  }
  CaptureFormat inputFormat() override { return server.format; }
  bool canDeliverTargetFormat() override { return true; }
  void start(ChunkHandler handler) override {
    if (server.failingStarts > 0) {
      --server.failingStarts;
      throw AudioEngineError("The stream could not be opened.");
    }
    onChunk = std::move(handler);
    running = true;
  }
  void removeTap() override { onChunk = nullptr; }
  void stop() override { running = false; }
  bool isRunning() override { return running; }
  std::optional<std::uint32_t> currentInputDevice() override { return std::nullopt; }
  bool selectInputDevice(std::uint32_t, int&) override { return true; }
  void setConfigurationChangeHandler(std::function<void()> h) override { onChange = std::move(h); }

  SoundServer& server;
  ChunkHandler onChunk;
  std::function<void()> onChange;
  bool running = false;
};

TEST(RouteChangeThroughTheRecorder, AFailedContinuationProcessesWhatWasCapturedBeforeIt) {
  StateDriver f;
  SoundServer server;
  f.factory.realRecorder = [&] {
    return std::make_unique<RecorderAdapter>(std::make_unique<AudioRecorder>(
        [&server] { return std::make_unique<RouteEngine>(server); }, f.queue, f.wall));
  };
  f.makeReady();
  f.started();
  f.press();
  ASSERT_TRUE(f.state->phase().isRecording());
  ASSERT_NE(server.current, nullptr);
  ASSERT_TRUE(server.current->onChunk);

  // Three seconds of audio, then the headset is unplugged: the new route has
  // another format and its stream cannot be opened.
  const std::vector<float> captured(48000, 0.25f);
  server.current->onChunk(captured.data(), captured.size());
  f.advance(3);
  server.format = CaptureFormat{44100, 1};
  server.failingStarts = 2;
  server.current->onChange();
  f.queue.runReady();

  EXPECT_TRUE(f.logged("recording ended after route change: The stream could not be opened."));
  EXPECT_TRUE(f.state->phase().isProcessing());
  ASSERT_EQ(f.processed.size(), 1u);
  EXPECT_EQ(f.processed[0].samples, captured);
  EXPECT_DOUBLE_EQ(f.processed[0].duration, 3.0);
}

}  // namespace
}  // namespace talvenor::testing
