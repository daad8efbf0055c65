// The real decoder and detector of whisper.cpp on tiny random-weight models
// written by the project's own model writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "audio/downloading_speech_component.h"
#include "audio/fake_speech.h"
#include "audio/parakeet_engine.h"
#include "audio/tools/speech_model_writer.h"
#include "audio/whisper_speech_component.h"
#include "cleanup/local_model_copies.h"
#include "support/fake_model_host.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using tools::DetectorVerdict;
using tools::ParakeetModelShape;

std::vector<float> noise(std::size_t n, uint32_t seed = 3) {
  std::mt19937 random(seed);
  std::normal_distribution<float> normal(0.0f, 0.1f);
  std::vector<float> s(n);
  for (auto& v : s) v = normal(random);
  return s;
}

class ModelsFolder {
 public:
  explicit ModelsFolder(DetectorVerdict verdict) {
    tools::writeSpeechModels(dir_.path(), ParakeetModelShape::tiny(), verdict, 11);
  }
  std::filesystem::path speech() const { return dir_.path() / kSpeechModelSubfolder; }
  std::filesystem::path vad() const { return dir_.path() / kVoiceActivitySubfolder; }
  const std::filesystem::path& root() const { return dir_.path(); }

 private:
  testing::TempDir dir_;
};

TEST(WhisperSpeech, TheDecoderLoadsAndRecognisesWithTokenTimesInsideTheAudio) {
  ModelsFolder models(DetectorVerdict::random);
  WhisperSpeechComponent component(2);
  std::vector<double> progress;
  auto recognizer = component.loadRecognizer(models.speech(), [&](double f) { progress.push_back(f); });
  ASSERT_TRUE(recognizer);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);

  const auto audio = noise(32000);
  auto first = recognizer->recognize(audio, LanguageHint::none);
  ASSERT_TRUE(first.tokens.has_value());
  ASSERT_FALSE(first.tokens->empty()) << "random weights still emit tokens";
  EXPECT_FALSE(first.text.empty());
  for (const auto& t : *first.tokens) {
    EXPECT_GE(t.start, 0.0);
    EXPECT_LE(t.start, t.end);
    EXPECT_LE(t.end, 2.0 + 0.1);
  }
  auto words = mergeTokensIntoWords(*first.tokens);
  EXPECT_FALSE(words.empty());

  // A fresh decoder state per call: the same audio gives the same answer
  // after shorter and longer recordings were decoded in between.
  for (std::size_t between : {24000u, 56000u}) {
    recognizer->recognize(noise(between, 9), LanguageHint::german);
    auto again = recognizer->recognize(audio, LanguageHint::none);
    EXPECT_EQ(again.text, first.text) << between;
    EXPECT_EQ(*again.tokens, *first.tokens) << between;
  }
}

TEST(WhisperSpeech, AMissingModelFileNamesTheFileAndTheFolder) {
  testing::TempDir empty;
  WhisperSpeechComponent component(1);
  try {
    component.loadRecognizer(empty.path(), nullptr);
    FAIL() << "loaded without a model file";
  } catch (const SpeechComponentError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("parakeet-tdt-0.6b-v3-f16.bin"), std::string::npos) << message;
    EXPECT_NE(message.find(empty.path().string()), std::string::npos) << message;
  }
  try {
    component.loadDetector(empty.path(), VoiceActivitySettings{});
    FAIL() << "loaded without a model file";
  } catch (const SpeechComponentError& e) {
    EXPECT_NE(std::string(e.what()).find("ggml-silero-v5.1.2.bin"), std::string::npos) << e.what();
  }
}

TEST(WhisperSpeech, ACorruptModelFileFailsTheLoad) {
  testing::TempDir dir;
  testing::writeFile(dir / kParakeetModelFile, std::string("ggml but not a model"));
  WhisperSpeechComponent component(1);
  EXPECT_THROW(component.loadRecognizer(dir.path(), nullptr), SpeechComponentError);
}

// A download or copy cut short inside the last tensor must not load as a
// model with zeroed weights (the decoder's loader stops quietly at the end).
TEST(WhisperSpeech, AModelFileCutShortFailsTheLoad) {
  ModelsFolder models(DetectorVerdict::random);
  const auto file = models.speech() / kParakeetModelFile;
  const auto size = std::filesystem::file_size(file);
  for (std::uintmax_t cut : {std::uintmax_t{1}, std::uintmax_t{7}}) {
    SCOPED_TRACE(cut);
    testing::TempDir dir;
    std::filesystem::copy_file(file, dir / kParakeetModelFile);
    std::filesystem::resize_file(dir / kParakeetModelFile, size - cut);
    WhisperSpeechComponent component(1);
    EXPECT_THROW(component.loadRecognizer(dir.path(), nullptr), SpeechComponentError);
  }
}

TEST(WhisperSpeech, TheDetectorReportsSegmentsInSeconds) {
  WhisperSpeechComponent component(2);
  ModelsFolder speaking(DetectorVerdict::alwaysSpeech);
  auto detector = component.loadDetector(speaking.vad(), VoiceActivitySettings{});
  auto segments = detector->segments(noise(48000));
  ASSERT_TRUE(segments.has_value());
  ASSERT_EQ(segments->size(), 1u);
  EXPECT_NEAR((*segments)[0].start, 0.0, 0.05);
  EXPECT_NEAR((*segments)[0].end, 3.0, 0.05);

  ModelsFolder silent(DetectorVerdict::neverSpeech);
  auto deaf = component.loadDetector(silent.vad(), VoiceActivitySettings{});
  auto none = deaf->segments(noise(48000));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// The real component, with a record of what reaches the decoder.
class RecordingComponent final : public SpeechComponent {
 public:
  struct Log {
    std::mutex mutex;
    std::vector<std::size_t> sizes;
  };
  explicit RecordingComponent(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  std::unique_ptr<SpeechRecognizer> loadRecognizer(const std::optional<std::filesystem::path>& folder,
                                                   const LoadProgress& progress) override {
    struct Recorder final : SpeechRecognizer {
      std::unique_ptr<SpeechRecognizer> inner;
      std::shared_ptr<Log> log;
      Recognition recognize(const std::vector<float>& samples, LanguageHint hint) override {
        {
          std::lock_guard lock(log->mutex);
          log->sizes.push_back(samples.size());
        }
        return inner->recognize(samples, hint);
      }
    };
    auto recorder = std::make_unique<Recorder>();
    recorder->inner = real_.loadRecognizer(folder, progress);
    recorder->log = log_;
    return recorder;
  }
  std::unique_ptr<VoiceActivityDetector> loadDetector(const std::optional<std::filesystem::path>& folder,
                                                      const VoiceActivitySettings& settings) override {
    return real_.loadDetector(folder, settings);
  }

 private:
  WhisperSpeechComponent real_{2};
  std::shared_ptr<Log> log_;
};

struct EngineRun {
  explicit EngineRun(DetectorVerdict verdict) : models(verdict) {
    setenv("TALVENOR_MODELS_DIR", models.root().c_str(), 1);
    engine = std::make_unique<ParakeetEngine>(queue, std::make_shared<RecordingComponent>(log));
    engine->load([&](double f) { progress.push_back(f); }, [&](auto e) { loadError = e; loaded = true; });
    engine->waitUntilIdle();
    queue.runAll();
    unsetenv("TALVENOR_MODELS_DIR");
  }
  SpeechOutcome<std::string> transcribe(std::vector<float> samples) {
    std::optional<SpeechOutcome<std::string>> out;
    engine->transcribe(std::move(samples), RecognitionLanguage::en, false, [&](auto r) { out = std::move(r); });
    engine->waitUntilIdle();
    queue.runAll();
    return std::move(*out);
  }
  std::vector<std::size_t> sizes() {
    std::lock_guard lock(log->mutex);
    return log->sizes;
  }

  ModelsFolder models;
  testing::CollectingQueue queue;
  std::shared_ptr<RecordingComponent::Log> log = std::make_shared<RecordingComponent::Log>();
  std::unique_ptr<ParakeetEngine> engine;
  std::vector<double> progress;
  std::optional<TranscriptionError> loadError;
  bool loaded = false;
};

TEST(WhisperSpeechEngine, LoadsFromTheModelsFolderWarmsUpAndTranscribesPaddedSpeech) {
  EngineRun run(DetectorVerdict::alwaysSpeech);
  ASSERT_TRUE(run.loaded);
  ASSERT_FALSE(run.loadError) << run.loadError->localizedDescription();
  ASSERT_FALSE(run.progress.empty());
  EXPECT_DOUBLE_EQ(run.progress.back(), 1.0);
  EXPECT_TRUE(run.sizes().empty()) << "the warm-up stays inside the component";

  auto text = run.transcribe(noise(32000));
  ASSERT_TRUE(text.ok()) << text.error().localizedDescription();
  EXPECT_FALSE(text.value().empty());
  EXPECT_NE(text.value().front(), ' ');
  EXPECT_NE(text.value().back(), ' ');
  EXPECT_EQ(run.sizes().back(), 32000u + 8000u) << "the detector hears all of it: the whole audio plus 0.5 s";

  ASSERT_TRUE(run.transcribe(noise(3200)).ok());
  EXPECT_EQ(run.sizes().back(), 16000u) << "0.2 s becomes one second";

  std::optional<SpeechOutcome<std::optional<std::vector<TimedWord>>>> words;
  run.engine->transcribeTimed(noise(20000), RecognitionLanguage::automatic, [&](auto r) { words = std::move(r); });
  run.engine->waitUntilIdle();
  run.queue.runAll();
  ASSERT_TRUE(words && words->ok());
  ASSERT_TRUE(words->value().has_value());
  EXPECT_EQ(run.sizes().back(), 20000u);
  for (const auto& w : *words->value()) {
    EXPECT_FALSE(w.text.empty());
    EXPECT_LE(w.start, w.end);
    EXPECT_LE(w.end, 20000.0 / 16000 + 0.1);
  }
}

TEST(WhisperSpeechEngine, ADetectorThatHearsNothingKeepsTheAudioFromTheDecoder) {
  EngineRun run(DetectorVerdict::neverSpeech);
  ASSERT_FALSE(run.loadError);
  testing::LogCapture log;
  auto text = run.transcribe(noise(40000));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), "");
  EXPECT_TRUE(run.sizes().empty()) << "nothing reached the decoder";
  EXPECT_TRUE(log.contains("vad: no speech in 2.5s"));
}

// No network: the recogniser lies in a Hugging Face cache as its tools keep
// it (a snapshot link to a blob named by its SHA-256), the detector was
// copied by hand into the models folder and is pinned. Both are used, and
// the engine dictates.
TEST(WhisperSpeechEngine, DictatesWithoutANetworkFromAHubCacheBlobAndACopiedFile) {
  ModelsFolder written(DetectorVerdict::alwaysSpeech);
  testing::TempDir home;
  const auto models = home.path() / "Models";
  const auto hub = home.path() / "hub";
  const std::string recognizer = testing::readFile(written.speech() / kParakeetModelFile);
  const std::string detector = testing::readFile(written.vad() / kVoiceActivityModelFile);
  const std::string blob = testing::sha256Hex(recognizer);
  const auto repo = hub / "models--ggml-org--parakeet-GGUF";
  testing::writeFile(repo / "blobs" / blob, recognizer);
  std::filesystem::create_directories(repo / "snapshots" / "5e1c0ffee");
  std::filesystem::create_symlink("../../blobs/" + blob, repo / "snapshots" / "5e1c0ffee" / kParakeetModelFile);
  testing::writeFile(models / kVoiceActivityModelFile, detector);
  setenv("HF_HUB_CACHE", hub.c_str(), 1);
  setenv("TALVENOR_MODELS_DIR", models.c_str(), 1);

  MirrorDownloader downloader;
  downloader.host = "http://127.0.0.1:1/";  // nothing listens there
  downloader.sleep = [](std::chrono::duration<double>, const CancellationToken&) {};
  downloader.local.pins = {{kDetectorModel.repository, kDetectorModel.file, static_cast<std::int64_t>(detector.size()),
                            testing::sha256Hex(detector)}};
  // A cache blob is taken only at the size the catalogue (or an earlier
  // listing) gives for the file: one that fits no known size proves nothing.
  downloader.local.catalogue = {
      {kRecognizerModel.repository, kRecognizerModel.file, static_cast<std::int64_t>(recognizer.size())}};
  testing::CollectingQueue queue;
  auto engine = std::make_unique<ParakeetEngine>(
      queue, std::make_shared<DownloadingSpeechComponent>(std::make_shared<WhisperSpeechComponent>(2), downloader,
                                                          models));
  std::optional<TranscriptionError> loadError;
  bool loaded = false;
  engine->load(nullptr, [&](auto e) { loadError = e; loaded = true; });
  engine->waitUntilIdle();
  queue.runAll();
  unsetenv("HF_HUB_CACHE");
  unsetenv("TALVENOR_MODELS_DIR");
  ASSERT_TRUE(loaded);
  ASSERT_FALSE(loadError) << loadError->localizedDescription();
  EXPECT_EQ(testing::readFile(models / kSpeechModelSubfolder / kParakeetModelFile), recognizer);
  EXPECT_EQ(testing::readFile(models / kVoiceActivitySubfolder / kVoiceActivityModelFile), detector);
  EXPECT_FALSE(std::filesystem::exists(models / kVoiceActivityModelFile)) << "moved into its folder, not doubled";

  std::optional<SpeechOutcome<std::string>> text;
  engine->transcribe(noise(32000), RecognitionLanguage::en, false, [&](auto r) { text = std::move(r); });
  engine->waitUntilIdle();
  queue.runAll();
  ASSERT_TRUE(text && text->ok());
  EXPECT_FALSE(text->value().empty());
}

}  // namespace
}  // namespace talvenor
