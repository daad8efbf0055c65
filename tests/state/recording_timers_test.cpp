// The chunking poll of a recording: from 8 s of recorded time a long
// dictation is handed to the section-wise recognition every second, never
// for a command or while paused; the stop joins its sections, a cancel
// discards them.
#include <gmock/gmock.h>

#include <mutex>

#include "state/road_fixture.h"

namespace talvenor::testing {
namespace {

// The section engine as the state sees it: what it was fed, whether it was
// closed, and a fixed joined result.
class FakeSections final : public SectionDictation {
 public:
  void feed(const std::vector<float>& samples) override {
    std::lock_guard lock(mutex);
    fed.push_back(samples.size());
  }
  DictationResult finish(const std::vector<float>& samples) override {
    std::lock_guard lock(mutex);
    finishedWith = samples.size();
    DictationResult r;
    r.rawText = "erster Abschnitt zweiter Abschnitt";
    r.finalText = "Erster Abschnitt. Zweiter Abschnitt.";
    r.transcribeMs = 120;
    return r;
  }
  void close() override {
    std::lock_guard lock(mutex);
    closed = true;
  }
  std::vector<std::size_t> feeds() {
    std::lock_guard lock(mutex);
    return fed;
  }

  std::mutex mutex;
  std::vector<std::size_t> fed;
  std::optional<std::size_t> finishedWith;
  bool closed = false;
};

class ChunkingTest : public RoadFixture {
 public:
  std::vector<std::shared_ptr<FakeSections>> made;
  std::vector<PipelineOptions> madeWith;

  void makeChunking() {
    AppState::Environment env = environment();
    env.frontmost = &desktop;
    env.styles = &styles;
    env.inserter = &inserter;
    env.passes = passes();
    env.makeChunked = [this](const DictationPipeline&, const PipelineOptions& options) {
      made.push_back(std::make_shared<FakeSections>());
      madeWith.push_back(options);
      return made.back();
    };
    state = std::make_unique<AppState>(factory, env);
    factory.speech->speech = speech;
    state->setSpeechModel(ModelState::ready());
    state->processingOverride = [this](RecordingToProcess r) { processed.push_back(std::move(r)); };
  }
  // Moves time on second by second, letting each feed run on its worker.
  void record(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 0.25) {
      advance(0.25);
      state->chunkWorker().waitUntilIdle();
      queue.runReady();
    }
  }
};

TEST_F(ChunkingTest, StartsAtEightSecondsAndFeedsTheWholeRecordingEverySecond) {
  makeChunking();
  send(HotkeyEvent::toggleHandsFree());
  recorder().samplesOnStop = 16000 * 7;
  record(7.75);
  EXPECT_TRUE(made.empty());
  EXPECT_FALSE(logged("chunked dictation started"));

  recorder().samplesOnStop = 16000 * 8;
  record(0.25);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(logged("chunked dictation started"));
  EXPECT_THAT(made[0]->feeds(), ::testing::ElementsAre(16000u * 8));
  // The options are those of the dictation's application.
  EXPECT_EQ(madeWith[0].appName, "other");

  recorder().samplesOnStop = 16000 * 10;
  record(2);
  EXPECT_EQ(made.size(), 1u) << "one section engine per recording";
  EXPECT_EQ(made[0]->feeds().size(), 3u);
  EXPECT_EQ(made[0]->feeds().back(), 16000u * 10);

  // The stop hands the sections to processing.
  send(HotkeyEvent::toggleHandsFree());
  ASSERT_EQ(processed.size(), 1u);
  EXPECT_EQ(processed[0].chunked, made[0]);
  EXPECT_EQ(state->chunked(), nullptr);
  const std::size_t feeds = made[0]->feeds().size();
  record(3);
  EXPECT_EQ(made[0]->feeds().size(), feeds) << "the poll ended with the recording";
}

TEST_F(ChunkingTest, CommandsShortRecordingsAndPausesAreNotChunked) {
  makeChunking();
  // A command, asked for at the start.
  desktop.focusOn("text", "Der Befund ist unauffällig.")->textRange = true;
  press(true);
  record(12);
  EXPECT_TRUE(made.empty());
  release(12);
  ASSERT_EQ(processed.size(), 1u);
  EXPECT_EQ(processed[0].chunked, nullptr);
  state->setPhase(Phase::idle());  // as after processing

  // A recording stopped at 7.9 s is processed in one piece.
  processed.clear();
  press();
  record(7.75);
  advance(0.15);
  release(7.9);
  ASSERT_EQ(processed.size(), 1u);
  EXPECT_EQ(processed[0].chunked, nullptr);
  EXPECT_TRUE(made.empty());
}

TEST_F(ChunkingTest, APauseHoldsThePollAndRecordedTimeCounts) {
  makeChunking();
  send(HotkeyEvent::toggleHandsFree());
  record(7);
  send(HotkeyEvent::cancel());  // paused at 7 s
  record(53);
  EXPECT_TRUE(made.empty()) << "nothing is fed while paused";
  send(HotkeyEvent::toggleHandsFree());  // resumed at 60 s wall-clock
  record(0.75);
  EXPECT_TRUE(made.empty());
  record(0.25);
  ASSERT_EQ(made.size(), 1u) << "created at the first tick with 8 s of recorded time";
}

TEST_F(ChunkingTest, ACommandAskedForByTheModifierEndsThePoll) {
  makeChunking();
  desktop.focusOn("text", "Hallo Welt")->textRange = true;
  press();
  advance(0.5);
  send(HotkeyEvent::commandModifierPressed());
  EXPECT_TRUE(state->commandRequested());
  record(12);
  EXPECT_TRUE(made.empty());
}

TEST_F(ChunkingTest, ACancelDiscardsTheSections) {
  makeChunking();
  send(HotkeyEvent::toggleHandsFree());
  record(9);
  ASSERT_EQ(made.size(), 1u);
  send(HotkeyEvent::toggleHandsFree());  // stops: processing gets them
  EXPECT_FALSE(made[0]->closed);
  state->setPhase(Phase::idle());  // as after processing

  processed.clear();
  send(HotkeyEvent::toggleHandsFree());
  record(9);
  ASSERT_EQ(made.size(), 2u);
  // Escape pauses a hands-free recording, a second Escape discards it.
  send(HotkeyEvent::cancel());
  send(HotkeyEvent::cancel());
  EXPECT_TRUE(made[1]->closed);
  EXPECT_EQ(state->chunked(), nullptr);
  EXPECT_TRUE(processed.empty());
}

// Through processing: the joined sections are the result, and the whole
// recording is not recognised again.
TEST_F(ChunkingTest, AStoppedLongDictationInsertsItsJoinedSections) {
  makeChunking();
  state->processingOverride = nullptr;
  send(HotkeyEvent::toggleHandsFree());
  recorder().samplesOnStop = 16000 * 12;
  record(12);
  ASSERT_EQ(made.size(), 1u);
  send(HotkeyEvent::toggleHandsFree());
  settle();
  EXPECT_EQ(made[0]->finishedWith, std::optional<std::size_t>(16000u * 12));
  EXPECT_TRUE(speech->sampleCounts.empty()) << "not transcribed a second time";
  EXPECT_EQ(inserted(), "Erster Abschnitt. Zweiter Abschnitt. ");
}

}  // namespace
}  // namespace talvenor::testing
