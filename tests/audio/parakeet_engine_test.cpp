#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "audio/fake_speech.h"
#include "audio/parakeet_engine.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

using testing::CollectingQueue;
using testing::FakeComponent;
using testing::FakeSpeech;
using testing::LogCapture;

// Sample k holds a value that tells where it came from.
std::vector<float> numbered(std::size_t n) {
  std::vector<float> s(n);
  for (std::size_t k = 0; k < n; ++k) s[k] = 0.1f + static_cast<float>(k % 1000) / 2000.0f;
  return s;
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() : speech(std::make_shared<FakeSpeech>()), engine(queue, std::make_shared<FakeComponent>(speech)) {}

  std::optional<TranscriptionError> load() {
    std::optional<std::optional<TranscriptionError>> result;
    engine.load(nullptr, [&](std::optional<TranscriptionError> e) { result = e; });
    settle();
    EXPECT_TRUE(result.has_value()) << "load never answered";
    return result.value_or(std::nullopt);
  }
  void settle() {
    engine.waitUntilIdle();
    queue.runAll();
  }
  template <class T>
  T await(std::optional<T>& slot) {
    for (int i = 0; i < 2000 && !slot; ++i) {
      queue.runAll();
      if (!slot) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(slot.has_value());
    return std::move(*slot);
  }
  SpeechOutcome<std::string> transcribe(std::vector<float> samples, RecognitionLanguage language = RecognitionLanguage::automatic,
                                        bool mute = false) {
    std::optional<SpeechOutcome<std::string>> out;
    engine.transcribe(std::move(samples), language, mute, [&](SpeechOutcome<std::string> r) { out = std::move(r); });
    settle();
    return std::move(*out);
  }
  SpeechOutcome<std::optional<std::vector<TimedWord>>> timed(std::vector<float> samples) {
    std::optional<SpeechOutcome<std::optional<std::vector<TimedWord>>>> out;
    engine.transcribeTimed(std::move(samples), RecognitionLanguage::automatic, [&](auto r) { out = std::move(r); });
    settle();
    return std::move(*out);
  }
  SpeechOutcome<GatedTranscript> gated(std::vector<float> samples, std::optional<double> level) {
    std::optional<SpeechOutcome<GatedTranscript>> out;
    engine.transcribeGated(std::move(samples), RecognitionLanguage::automatic, level, [&](auto r) { out = std::move(r); });
    settle();
    return std::move(*out);
  }
  SpeechCheck detect(std::vector<float> samples) {
    std::optional<SpeechCheck> out;
    engine.detectSpeech(std::move(samples), [&](SpeechCheck c) { out = std::move(c); });
    settle();
    return std::move(*out);
  }
  std::vector<std::vector<float>> recognized() {
    std::lock_guard lock(speech->mutex);
    return speech->recognized;
  }
  void setSegments(std::optional<std::vector<SpeechSegment>> segments) {
    std::lock_guard lock(speech->mutex);
    speech->segments = std::move(segments);
  }

  CollectingQueue queue;
  std::shared_ptr<FakeSpeech> speech;
  ParakeetEngine engine;
};

TEST_F(EngineTest, BeforeALoadRecognitionFailsAsNotReadyAndEverythingCountsAsSpeech) {
  EXPECT_EQ(engine.displayName(), "Parakeet TDT v3");
  auto plain = transcribe(numbered(32000));
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().kind(), TranscriptionError::Kind::notReady);
  EXPECT_EQ(plain.error().localizedDescription(), "The speech recognition model is not loaded yet.");
  auto words = timed(numbered(32000));
  ASSERT_FALSE(words.ok());
  EXPECT_EQ(words.error(), TranscriptionError::notReady());
  auto gate = gated(numbered(32000), -10.0f);
  ASSERT_FALSE(gate.ok());
  EXPECT_EQ(gate.error(), TranscriptionError::notReady());

  std::optional<std::optional<std::vector<SampleRange>>> ranges;
  engine.speechRanges(numbered(100), [&](auto r) { ranges = std::move(r); });
  settle();
  ASSERT_TRUE(ranges.has_value());
  EXPECT_FALSE(ranges->has_value());
  auto check = detect(numbered(500));
  EXPECT_TRUE(check.hasSpeech);
  EXPECT_EQ(check.samples, numbered(500));
  EXPECT_FALSE(detect({}).hasSpeech);
  EXPECT_TRUE(recognized().empty());
}

TEST_F(EngineTest, RecognitionAskedForDuringALoadFailsAsNotReadyAtOnce) {
  speech->holdLoad = true;
  std::optional<std::optional<TranscriptionError>> loaded;
  std::vector<double> progress;
  engine.load([&](double f) { progress.push_back(f); }, [&](auto e) { loaded = e; });
  speech->waitForLoadStart();

  std::optional<SpeechOutcome<std::string>> during;
  engine.transcribe(numbered(32000), RecognitionLanguage::automatic, false, [&](auto r) { during = std::move(r); });
  auto outcome = await(during);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().kind(), TranscriptionError::Kind::notReady);
  EXPECT_FALSE(loaded.has_value()) << "the load is still running";

  // A second load while the first runs waits for it instead of loading again.
  std::optional<std::optional<TranscriptionError>> second;
  engine.load(nullptr, [&](auto e) { second = e; });
  speech->releaseLoad();
  settle();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_FALSE(loaded->has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->has_value());
  EXPECT_EQ(speech->loads, 1);
  EXPECT_EQ(progress, (std::vector<double>{0.5, 1.0}));
  EXPECT_TRUE(transcribe(numbered(32000)).ok());
}

TEST_F(EngineTest, ALoadedEngineDoesNotLoadAgain) {
  ASSERT_FALSE(load());
  std::vector<double> progress;
  bool done = false;
  engine.load([&](double f) { progress.push_back(f); }, [&](auto e) { done = !e; });
  settle();
  EXPECT_TRUE(done);
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(speech->loads, 1);
}

TEST_F(EngineTest, TheModelsFolderOverrideNamesTheSubfoldersOfBothModels) {
  {
    ScopedEnv env("TALVENOR_MODELS_DIR", "/models/here");
    ASSERT_FALSE(load());
  }
  ASSERT_EQ(speech->recognizerFolders.size(), 1u);
  EXPECT_EQ(speech->recognizerFolders[0], std::filesystem::path("/models/here/parakeet-tdt-0.6b-v3-coreml"));
  ASSERT_EQ(speech->detectorFolders.size(), 1u);
  EXPECT_EQ(speech->detectorFolders[0], std::filesystem::path("/models/here/vad"));
}

TEST(EngineLoad, WithoutTheOverrideTheComponentChoosesItsFoldersAndTheDetectorGetsItsSettings) {
  ScopedEnv env("TALVENOR_MODELS_DIR", nullptr);
  CollectingQueue queue;
  auto speech = std::make_shared<FakeSpeech>();
  auto component = std::make_shared<FakeComponent>(speech);
  ParakeetEngine engine(queue, component);
  engine.load(nullptr, [](auto) {});
  engine.waitUntilIdle();
  ASSERT_EQ(speech->recognizerFolders.size(), 1u);
  EXPECT_FALSE(speech->recognizerFolders[0].has_value());
  EXPECT_FALSE(speech->detectorFolders[0].has_value());
  const auto& s = component->lastSettings;
  EXPECT_FLOAT_EQ(s.threshold, 0.6f);
  EXPECT_DOUBLE_EQ(s.minSpeechSeconds, 0.2);
  EXPECT_DOUBLE_EQ(s.minSilenceSeconds, 0.75);
  EXPECT_DOUBLE_EQ(s.maxSpeechSeconds, 14.0);
  EXPECT_DOUBLE_EQ(s.speechPadSeconds, 0.2);
}

TEST_F(EngineTest, AFailedLoadPassesTheComponentsErrorAndCanBeRepeated) {
  speech->recognizerFails = true;
  auto error = load();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), TranscriptionError::Kind::component);
  EXPECT_EQ(error->localizedDescription(), "model file missing");
  EXPECT_FALSE(transcribe(numbered(32000)).ok());
  speech->recognizerFails = false;
  EXPECT_FALSE(load());
  EXPECT_TRUE(transcribe(numbered(32000)).ok());
}

TEST_F(EngineTest, WithoutADetectorTheLoadSucceedsAndTheWholeRecordingIsRecognised) {
  speech->detectorAvailable = false;
  ASSERT_FALSE(load());
  auto samples = numbered(20000);
  EXPECT_EQ(transcribe(samples).value(), "hello world");
  auto expected = samples;
  expected.resize(28000, 0.0f);
  ASSERT_EQ(recognized().size(), 1u);
  EXPECT_EQ(recognized()[0], expected);
}

TEST_F(EngineTest, AnEmptyRecordingGivesEmptyTextWithoutARecognition) {
  for (bool detector : {true, false}) {
    auto s = std::make_shared<FakeSpeech>();
    s->detectorAvailable = detector;
    ParakeetEngine e(queue, std::make_shared<FakeComponent>(s));
    e.load(nullptr, [](auto) {});
    e.waitUntilIdle();
    std::optional<SpeechOutcome<std::string>> out;
    e.transcribe({}, RecognitionLanguage::automatic, true, [&](auto r) { out = std::move(r); });
    e.waitUntilIdle();
    queue.runAll();
    ASSERT_TRUE(out && out->ok()) << detector;
    EXPECT_EQ(out->value(), "") << detector;
    EXPECT_TRUE(s->recognized.empty()) << detector;
  }
}

TEST_F(EngineTest, NoSpeechFoundGivesEmptyTextAndSaysSoInTheLog) {
  ASSERT_FALSE(load());
  setSegments(std::vector<SpeechSegment>{});
  LogCapture log;
  auto out = transcribe(numbered(48000 + 800));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value(), "");
  EXPECT_TRUE(recognized().empty());
  EXPECT_TRUE(log.contains("vad: no speech in 3.0s")) << ::testing::PrintToString(log.messages());
}

TEST_F(EngineTest, SpeechInTheMiddleIsCutFromTheFirstRangeToTheLastWithHalfASecondAfter) {
  ASSERT_FALSE(load());
  setSegments(std::vector<SpeechSegment>{{2.0, 3.0}, {5.0, 6.5}});
  auto samples = numbered(160000);  // 10 s
  ASSERT_TRUE(transcribe(samples).ok());
  std::vector<float> expected(samples.begin() + 32000, samples.begin() + 104000);
  expected.resize(expected.size() + 8000, 0.0f);
  ASSERT_EQ(recognized().size(), 1u);
  EXPECT_EQ(recognized()[0], expected);
}

TEST_F(EngineTest, AFifthOfASecondOfSpeechIsPaddedToExactlyOneSecond) {
  ASSERT_FALSE(load());
  setSegments(std::vector<SpeechSegment>{{1.0, 1.2}});
  auto samples = numbered(48000);
  ASSERT_TRUE(transcribe(samples).ok());
  ASSERT_EQ(recognized().size(), 1u);
  const auto got = recognized()[0];
  ASSERT_EQ(got.size(), 16000u);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 3200, samples.begin() + 16000));
  EXPECT_TRUE(std::all_of(got.begin() + 3200, got.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(EngineTest, TheTextIsTrimmedAndARecognitionFailurePassesThrough) {
  ASSERT_FALSE(load());
  setSegments(std::nullopt);  // the segmentation fails: no trimming
  EXPECT_EQ(transcribe(numbered(16000)).value(), "hello world");
  speech->recognizeFailure = "decoder broke";
  auto failed = transcribe(numbered(16000));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().localizedDescription(), "decoder broke");
}

TEST_F(EngineTest, TheLanguageChoosesTheHint) {
  ASSERT_FALSE(load());
  setSegments(std::nullopt);
  const std::pair<RecognitionLanguage, LanguageHint> table[] = {
      {RecognitionLanguage::automatic, LanguageHint::none},
      {RecognitionLanguage::de, LanguageHint::german},
      {RecognitionLanguage::en, LanguageHint::english},
  };
  for (auto [language, hint] : table) {
    ASSERT_TRUE(transcribe(numbered(16000), language).ok());
    EXPECT_EQ(speech->hints.back(), hint) << toString(language);
    EXPECT_EQ(languageHint(language), hint);
  }
}

TEST_F(EngineTest, TimedTranscriptionPadsOnlyShortAudioAndSkipsTheDetector) {
  ASSERT_FALSE(load());
  setSegments(std::vector<SpeechSegment>{});  // would find no speech
  auto words = timed(numbered(20000));
  ASSERT_TRUE(words.ok());
  ASSERT_TRUE(words.value().has_value());
  EXPECT_EQ(*words.value(), (std::vector<TimedWord>{{"hello", 0.1, 0.3}}));
  EXPECT_EQ(recognized().back(), numbered(20000));

  ASSERT_TRUE(timed(numbered(3000)).ok());
  auto expected = numbered(3000);
  expected.resize(16000, 0.0f);
  EXPECT_EQ(recognized().back(), expected);

  speech->reply.tokens.reset();
  auto none = timed(numbered(3000));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value()) << "no timings is absent, not an empty list";
}

// A speaker at -6 dB with a background voice at -40 dB between.
std::vector<float> speakerWithBackground() {
  std::vector<float> s(40 * 800, 0.5f);
  s.insert(s.end(), 20 * 800, 0.01f);
  s.insert(s.end(), 40 * 800, 0.5f);
  return s;
}

TEST_F(EngineTest, TheGateRunsOnlyWhenAskedAndLogsWhatItMuted) {
  ASSERT_FALSE(load());
  auto samples = speakerWithBackground();
  setSegments(std::vector<SpeechSegment>{{0.0, 5.0}});
  LogCapture log;
  ASSERT_TRUE(transcribe(samples, RecognitionLanguage::automatic, false).ok());
  auto plain = samples;
  plain.resize(samples.size() + 8000, 0.0f);
  EXPECT_EQ(recognized().back(), plain);
  EXPECT_TRUE(log.messages().empty());

  ASSERT_TRUE(transcribe(samples, RecognitionLanguage::automatic, true).ok());
  EXPECT_EQ(recognized().back()[50 * 800], 0.0f);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"voice gate: muted 1 stretches 0.8s level=-6dB"}));
}

TEST_F(EngineTest, AGateThatMutesNothingWritesNoLogLine) {
  ASSERT_FALSE(load());
  setSegments(std::vector<SpeechSegment>{{0.0, 5.0}});
  LogCapture log;
  ASSERT_TRUE(transcribe(std::vector<float>(80000, 0.5f), RecognitionLanguage::automatic, true).ok());
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(EngineTest, GatedTranscriptionWithoutSpeechKeepsTheLevelAndStillTranscribes) {
  ASSERT_FALSE(load());
  setSegments(std::vector<SpeechSegment>{});
  auto out = gated(numbered(32000), -12.5f);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value().speakerLevel, -12.5f);
  EXPECT_EQ(out.value().mutedSeconds, 0);
  ASSERT_TRUE(out.value().words.has_value());
  EXPECT_EQ(recognized().back(), numbered(32000));
}

TEST_F(EngineTest, GatedTranscriptionMutesWithTheLevelAndReportsIt) {
  ASSERT_FALSE(load());
  setSegments(std::vector<SpeechSegment>{{0.0, 5.0}});
  auto out = gated(speakerWithBackground(), std::nullopt);
  ASSERT_TRUE(out.ok());
  ASSERT_TRUE(out.value().speakerLevel);
  EXPECT_NEAR(*out.value().speakerLevel, -6.02, 0.01);
  EXPECT_DOUBLE_EQ(out.value().mutedSeconds, 0.8);
  EXPECT_EQ(recognized().back().size(), 80000u) << "no trimming, no tail";
  EXPECT_EQ(recognized().back()[50 * 800], 0.0f);
}

TEST_F(EngineTest, DetectSpeechTrimsToTheRanges) {
  ASSERT_FALSE(load());
  setSegments(std::vector<SpeechSegment>{{0.5, 1.0}});
  const auto samples = numbered(32000);
  auto check = detect(samples);
  EXPECT_TRUE(check.hasSpeech);
  EXPECT_EQ(check.samples, std::vector<float>(samples.begin() + 8000, samples.begin() + 16000));
  setSegments(std::vector<SpeechSegment>{});
  LogCapture log;
  auto none = detect(numbered(24000));
  EXPECT_FALSE(none.hasSpeech);
  EXPECT_TRUE(none.samples.empty());
  EXPECT_TRUE(log.contains("vad: no speech in 1.5s"));
}

// The pipeline's blocking interface, called from a thread of its own as the pipeline does.
TEST_F(EngineTest, ThePipelinesInterfaceBlocksItsCallerAndThrowsTheEnginesError) {
  TranscriptionEngine& asSeen = engine;
  auto onAnotherThread = [](auto work) {
    std::exception_ptr failure;
    std::thread t([&] {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
    });
    t.join();
    return failure;
  };
  auto failure = onAnotherThread([&] { asSeen.transcribe(numbered(16000), RecognitionLanguage::de, false); });
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const TranscriptionError& e) {
    EXPECT_EQ(e.kind(), TranscriptionError::Kind::notReady);
  }
  EXPECT_TRUE(asSeen.detectSpeech(numbered(10))) << "no detector yet: everything counts";

  ASSERT_FALSE(load());
  setSegments(std::vector<SpeechSegment>{{0.5, 1.0}});
  std::string text;
  std::optional<std::vector<TimedWord>> words;
  GatedTranscript gate;
  EXPECT_FALSE(onAnotherThread([&] {
    text = asSeen.transcribe(numbered(32000), RecognitionLanguage::en, false);
    words = asSeen.transcribeTimed(numbered(3000), RecognitionLanguage::en);
    gate = asSeen.transcribeGated(numbered(32000), RecognitionLanguage::en, -9.0);
  }));
  EXPECT_EQ(text, "hello world");
  EXPECT_EQ(words, (std::vector<TimedWord>{{"hello", 0.1, 0.3}}));
  EXPECT_EQ(gate.speakerLevel, -9.0) << "too little speech to measure: the given level stays";
  EXPECT_EQ(speech->hints.back(), LanguageHint::english);
  EXPECT_TRUE(asSeen.detectSpeech(numbered(32000)));
  setSegments(std::vector<SpeechSegment>{});
  EXPECT_FALSE(asSeen.detectSpeech(numbered(32000)));
  EXPECT_EQ(engine.speechCheck(numbered(32000)).samples.size(), 0u);
}

TEST(SpeechRanges, SegmentsBecomeClampedSampleRangesInTheDetectorsOrder) {
  const std::vector<SpeechSegment> segments{{-0.5, 0.25}, {3.0, 2.0}, {0.00001, 0.00005}, {1.5, 9.0}, {0.5, 0.75}};
  EXPECT_EQ(speechRangesFromSegments(segments, 32000),
            (std::vector<SampleRange>{{0, 4000}, {24000, 32000}, {8000, 12000}}));
}

TEST(SpeechRanges, TrimmingKeepsEverythingBetweenFirstAndLastAndLeavesOddRangesAlone) {
  auto samples = numbered(1000);
  EXPECT_EQ(trimToSpeech(samples, {{100, 200}, {500, 600}}),
            std::vector<float>(samples.begin() + 100, samples.begin() + 600));
  EXPECT_EQ(trimToSpeech(samples, {{500, 600}, {100, 200}}), samples) << "first start after last end";
}

TEST(SpeechRanges, PaddingAddsHalfASecondAndReachesOneSecond) {
  EXPECT_EQ(padForRecognition(std::vector<float>(100, 1.0f)).size(), 16000u);
  EXPECT_EQ(padForRecognition(std::vector<float>(8000, 1.0f)).size(), 16000u);
  EXPECT_EQ(padForRecognition(std::vector<float>(8001, 1.0f)).size(), 16001u);
  EXPECT_EQ(padForRecognition(std::vector<float>(20000, 1.0f)).size(), 28000u);
}

TEST(TokenMerging, PiecesJoinIntoWordsWithTheirTimes) {
  const std::string w = "\xE2\x96\x81";
  struct Case {
    std::vector<TokenTiming> tokens;
    std::vector<TimedWord> words;
  } cases[] = {
      {{}, {}},
      {{{w + "Hel", 0.0, 0.2}, {"lo", 0.2, 0.4}, {",", 0.4, 0.4}, {w + "world", 0.5, 0.9}, {".", 0.9, 0.9}},
       {{"Hello,", 0.0, 0.4}, {"world.", 0.5, 0.9}}},
      {{{"ab", 0.1, 0.2}, {"c", 0.2, 0.3}}, {{"abc", 0.1, 0.3}}},
      {{{w, 0.1, 0.1}, {"x", 0.2, 0.3}}, {{"x", 0.2, 0.3}}},
  };
  for (const auto& c : cases) EXPECT_EQ(mergeTokensIntoWords(c.tokens), c.words);
}

}  // namespace
}  // namespace talvenor
