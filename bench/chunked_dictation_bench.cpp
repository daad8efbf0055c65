// Dictations of 30 s, 2 and 10 minutes fed to the chunked dictation in real
// time, as the chunking poll feeds it, against the bare engine recognising
// the whole recording at once in the same run. The figure that matters: the
// time from the stop to the finished text.
//
// The audio is espeak-ng speech. With random weights the engine's words are
// noise without sentence ends, so a wrapper lets the real engine do all the
// recognition work and then answers with the words of the script at their
// times: the cost is the engine's, the cut points those of real speech.
//
// Real shapes: talvenor-write-speech-models DIR --real --vad=speech, then
// TALVENOR_BENCH_SPEECH_MODELS=DIR. Without it a tiny model is written.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "audio/chunked_dictation.h"
#include "audio/parakeet_engine.h"
#include "audio/tools/speech_model_writer.h"
#include "audio/whisper_speech_component.h"
#include "core/base/cpu_cores.h"
#include "state/program_rule_passes.h"
#include "platform/audio_devices/sound_file.h"

namespace {

using namespace talvenor;
using Clock = std::chrono::steady_clock;

const char* kSentences[] = {
    "Good morning everyone, thank you for joining the quarterly review of the northern region.",
    "Sales grew in every month of the quarter, and the new warehouse opened two weeks ahead of plan.",
    "The delivery times fell from five days to three, which our customers noticed at once.",
    "We still lose too many orders at the checkout, mostly on mobile phones with small screens.",
    "The design team has a new form ready, and we will test it with a small group next month.",
    "Costs for transport rose by eight percent, because fuel was more expensive than last year.",
    "We have asked two other carriers for offers and expect their answers by the end of the week.",
    "Hiring went well, and the support desk is now open until eight in the evening.",
    "The training for the new staff takes three days and ends with a short test.",
    "Next quarter we want to open the service in two more cities in the south.",
    "For that we need a second team lead and a better plan for the busy weeks before the holidays.",
    "Please send me your questions and your numbers before Friday, so that I can prepare the report.",
    "Thank you all for your work this quarter, it made a real difference for the whole company.",
    "Let us meet again in four weeks to look at the first results of the new checkout form.",
    "Until then, please keep the list of open issues up to date, so that nothing gets lost.",
    "That is all from my side for today, and I wish you a good and quiet weekend.",
};

struct Script {
  std::vector<float> samples;
  std::vector<TimedWord> words;
};

Script speak(const std::filesystem::path& dir, double targetSeconds) {
  Script script;
  for (int round = 0; static_cast<double>(script.samples.size()) / 16000 < targetSeconds; ++round) {
    for (const char* sentence : kSentences) {
      const auto raw = dir / "s.wav";
      const auto wav = dir / "s16.wav";
      const std::string command = "espeak-ng -w " + raw.string() + " \"" + sentence + "\" && sox " + raw.string() +
                                  " -r 16000 -c 1 " + wav.string() + " pad 0 0.4";
      if (std::system(command.c_str()) != 0) return {};
      const auto data = readSoundFile(wav);
      if (!data) return {};
      const double offset = static_cast<double>(script.samples.size()) / 16000;
      const double spoken = static_cast<double>(data->samples.size()) / 16000 - 0.4;
      std::vector<std::string> words;
      std::string w;
      for (const char* c = sentence; *c; ++c) {
        if (*c == ' ') {
          words.push_back(w);
          w.clear();
        } else {
          w += *c;
        }
      }
      words.push_back(w);
      const double each = spoken / static_cast<double>(words.size());
      for (std::size_t i = 0; i < words.size(); ++i) {
        script.words.push_back({words[i], offset + i * each, offset + (i + 0.8) * each});
      }
      script.samples.insert(script.samples.end(), data->samples.begin(), data->samples.end());
      if (static_cast<double>(script.samples.size()) / 16000 >= targetSeconds) break;
    }
  }
  return script;
}

// The real engine's work, the script's words.
class ScriptedCost final : public TranscriptionEngine {
 public:
  ScriptedCost(std::shared_ptr<TranscriptionEngine> engine, const Script& script) : engine_(std::move(engine)), script_(script) {}
  std::size_t fedLength = 0;  // the recording handed to the current call

  std::vector<TimedWord> words(std::size_t windowSize) const {
    const double from = static_cast<double>(fedLength - windowSize) / 16000;
    const double to = static_cast<double>(fedLength) / 16000;
    std::vector<TimedWord> out;
    for (const auto& w : script_.words) {
      const double mid = (w.start + w.end) / 2;
      if (mid >= from && mid < to) out.push_back({w.text, w.start - from, w.end - from});
    }
    return out;
  }
  std::string displayName() const override { return "scripted"; }
  std::string transcribe(const std::vector<float>& s, RecognitionLanguage l, bool m) override {
    engine_->transcribe(s, l, m);
    std::string text;
    for (const auto& w : words(s.size())) text += (text.empty() ? "" : " ") + w.text;
    return text;
  }
  std::optional<std::vector<TimedWord>> transcribeTimed(const std::vector<float>& s, RecognitionLanguage l) override {
    engine_->transcribeTimed(s, l);
    return words(s.size());
  }
  GatedTranscript transcribeGated(const std::vector<float>& s, RecognitionLanguage l, std::optional<double>) override {
    return {transcribeTimed(s, l), std::nullopt, 0};
  }
  bool detectSpeech(const std::vector<float>& s) noexcept override { return engine_->detectSpeech(s); }

 private:
  std::shared_ptr<TranscriptionEngine> engine_;
  const Script& script_;
};

class InlineQueue final : public MainQueue {
 public:
  void post(std::function<void()> task) override { task(); }
  TaskHandle postAfter(Seconds, std::function<void()> task) override {
    task();
    return TaskHandle::make();
  }
};

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// One dictation of `target` seconds, fed as the poll feeds it; prints the
// time from the stop to the text.
void dictate(const std::filesystem::path& dir, const std::shared_ptr<ParakeetEngine>& engine, double target) {
  const Script script = speak(dir, target);
  if (script.samples.empty()) {
    std::fprintf(stderr, "espeak-ng or sox failed\n");
    std::exit(1);
  }
  const double seconds = static_cast<double>(script.samples.size()) / 16000;

  // The bare engine on the whole recording, as a dictation without sections
  // would wait (not for the longest: one pass over ten minutes is a minute).
  double bare = -1;
  if (seconds <= 150) {
    auto bareStart = Clock::now();
    engine->transcribe(script.samples, RecognitionLanguage::en, false);
    bare = secondsSince(bareStart);
  }

  auto scripted = std::make_shared<ScriptedCost>(engine, script);
  DictationPipeline pipeline(scripted, nullptr, PromptBuilder{}, programRulePasses());
  PipelineOptions options;
  options.language = RecognitionLanguage::en;
  ChunkedDictation chunked(pipeline, options);

  // The poll: from 8 s on, once a second, each feed awaited before the next.
  const auto began = Clock::now();
  double next = 8;
  while (next < seconds) {
    const double now = secondsSince(began);
    if (now < next) std::this_thread::sleep_for(std::chrono::duration<double>(next - now));
    const double at = std::min(seconds, secondsSince(began));
    scripted->fedLength = static_cast<std::size_t>(at * 16000);
    chunked.feed(std::vector<float>(script.samples.begin(), script.samples.begin() + static_cast<long>(scripted->fedLength)));
    next = std::max(next + 1, secondsSince(began));
  }
  const double now = secondsSince(began);
  if (now < seconds) std::this_thread::sleep_for(std::chrono::duration<double>(seconds - now));
  scripted->fedLength = script.samples.size();
  const auto stop = Clock::now();
  const auto result = chunked.finish(script.samples);
  const double afterStop = secondsSince(stop);

  std::printf("recording %.1f s, %d compute threads\n", seconds, physicalCoreCount());
  if (bare >= 0) std::printf("  bare engine, whole recording: %.2f s\n", bare);
  std::printf("  chunked: text ready %.2f s after the stop (goal 0.5 s; %zu sections, %lld checks, %lld without cut, rest %lld ms)\n",
              afterStop, chunked.sectionTexts().size(), static_cast<long long>(chunked.checks()),
              static_cast<long long>(chunked.checksWithoutCut()), static_cast<long long>(result.transcribeMs));
  std::printf("  words in the result: %zu of %zu\n",
              static_cast<std::size_t>(std::count(result.rawText.begin(), result.rawText.end(), ' ') + 1),
              script.words.size());
  std::fflush(stdout);
}

}  // namespace

// Arguments: the lengths in seconds (30 120 600 when none are given).
int main(int argc, char** argv) {
  const auto dir = std::filesystem::temp_directory_path() / ("talvenor-chunked-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::path models;
  if (const char* given = std::getenv("TALVENOR_BENCH_SPEECH_MODELS")) {
    models = given;
  } else {
    models = dir / "models";
    tools::writeSpeechModels(models, tools::ParakeetModelShape::tiny(), tools::DetectorVerdict::alwaysSpeech, 5);
  }
  setenv("TALVENOR_MODELS_DIR", models.c_str(), 1);

  InlineQueue queue;
  auto engine = std::make_shared<ParakeetEngine>(queue, std::make_shared<WhisperSpeechComponent>());
  std::promise<bool> loaded;
  engine->load(nullptr, [&](auto error) { loaded.set_value(!error); });
  if (!loaded.get_future().get()) {
    std::fprintf(stderr, "the speech model did not load\n");
    return 1;
  }
  engine->transcribeTimed(std::vector<float>(16000 * 5, 0.0f), RecognitionLanguage::en);  // warm

  std::vector<double> lengths;
  for (int i = 1; i < argc; ++i) lengths.push_back(std::atof(argv[i]));
  if (lengths.empty()) lengths = {30, 120, 600};
  for (double target : lengths) dictate(dir, engine, target);
  std::filesystem::remove_all(dir);
  return 0;
}
