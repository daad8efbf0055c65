#include "audio/whisper_speech_component.h"

#include <parakeet.h>
#include <whisper.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "audio/parakeet_engine.h"
#include "core/base/compute_thread.h"
#include "core/base/cpu_cores.h"
#include "core/base/localization.h"
#include "core/base/log.h"
#include "core/base/paths.h"

namespace talvenor {
namespace {

constexpr double kSecondsPerMelFrame = static_cast<double>(PARAKEET_HOP_LENGTH) / PARAKEET_SAMPLE_RATE;

// The engines' own chatter goes to the debug level, which stays out of the log file.
void routeEngineLogs() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto sink = [](ggml_log_level level, const char* text, void*) {
      std::string line(text ? text : "");
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (line.empty()) return;
      if (level == GGML_LOG_LEVEL_ERROR) appLog().info("speech engine: %{public}s", line);
      else appLog().debug("speech engine: %{public}s", line);
    };
    parakeet_log_set(sink, nullptr);
    whisper_log_set(sink, nullptr);
  });
}

std::filesystem::path modelFile(const std::optional<std::filesystem::path>& folder, const char* subfolder,
                                const char* file) {
  const auto dir = folder ? *folder : WhisperSpeechComponent::defaultModelsFolder() / subfolder;
  const auto path = dir / file;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw SpeechComponentError(localizedFormat("The model file \"%@\" is missing in the folder \"%@\".",
                                               {file, dir.string()}));
  }
  return path;
}

// Reads the model file for the decoder and reports how much of it was read.
struct ProgressReader {
  std::FILE* file = nullptr;
  std::uintmax_t total = 1;
  std::uintmax_t done = 0;
  int lastPercent = -1;
  const LoadProgress* progress = nullptr;
  // The decoder's loader ignores short reads and stops at the end of the
  // file, so a file cut inside its last tensor would load with zeroed
  // weights. A whole file's only short reads are the empty reads of the
  // 4-byte header fields of a next tensor that is not there.
  bool cutShort = false;

  static size_t read(void* ctx, void* output, size_t size) {
    auto* self = static_cast<ProgressReader*>(ctx);
    const size_t got = std::fread(output, 1, size, self->file);
    if (got < size) {
      std::memset(static_cast<char*>(output) + got, 0, size - got);
      if (got > 0 || size != sizeof(std::int32_t)) self->cutShort = true;
    }
    self->done += got;
    const int percent = static_cast<int>(100.0 * static_cast<double>(self->done) / static_cast<double>(self->total));
    if (percent != self->lastPercent && self->progress && *self->progress) {
      self->lastPercent = percent;
      (*self->progress)(std::min(1.0, percent / 100.0));
    }
    return got;
  }
  static bool eof(void* ctx) { return std::feof(static_cast<ProgressReader*>(ctx)->file) != 0; }
  static void close(void* ctx) {
    auto* self = static_cast<ProgressReader*>(ctx);
    if (self->file) std::fclose(self->file);
    self->file = nullptr;
  }
};

class ParakeetRecognizer final : public SpeechRecognizer {
 public:
  ParakeetRecognizer(parakeet_context* ctx, int threads, bool adaptive)
      : ctx_(ctx), threads_(threads), adaptive_(adaptive) {}
  ~ParakeetRecognizer() override {
    if (state_) parakeet_free_state(state_);
    parakeet_free(ctx_);
  }

  // Every decoding runs on the process's compute thread, so that the warm-up
  // after loading warms the very thread (and its compute threads) that later
  // recognitions use, whoever calls.
  Recognition recognize(const std::vector<float>& samples, LanguageHint hint) override {
    Recognition result;
    runOnComputeThread([&] { result = decode(samples, hint); });
    return result;
  }

 private:
  Recognition decode(const std::vector<float>& samples, LanguageHint /*hint*/) {
    // The decoder detects the language itself; it takes no hint.
    // The state's buffers (some 400 MB at the real shapes) are kept between
    // calls: setting them up anew took about as long as recognising 15 s.
    // Every call still starts from a fresh decoder state: without context the
    // library clears the tokens and the prediction network's memory first.
    if (state_ == nullptr) state_ = parakeet_init_state(ctx_);
    if (state_ == nullptr) throw SpeechComponentError("The speech recogniser could not allocate its state.");
    parakeet_state* state = state_;
    parakeet_full_params params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
    params.n_threads = adaptive_ ? threadsForComputeJob(threads_) : threads_;
    params.no_context = true;
    const int status = parakeet_full_with_state(ctx_, state, params, samples.data(), static_cast<int>(samples.size()));
    if (status != 0) {
      // A state a failed call left behind is not used again.
      parakeet_free_state(state_);
      state_ = nullptr;
      throw SpeechComponentError("Speech recognition failed (" + std::to_string(status) + ").");
    }
    Recognition result;
    result.tokens.emplace();
    const int vocabulary = parakeet_n_vocab(ctx_);
    const int segments = parakeet_full_n_segments_from_state(state);
    for (int s = 0; s < segments; ++s) {
      if (const char* text = parakeet_full_get_segment_text_from_state(state, s)) result.text += text;
      const int tokens = parakeet_full_n_tokens_from_state(state, s);
      for (int t = 0; t < tokens; ++t) {
        const parakeet_token_data data = parakeet_full_get_token_data_from_state(state, s, t);
        if (data.id < 0 || data.id >= vocabulary) continue;
        const char* piece = parakeet_token_to_str(ctx_, data.id);
        result.tokens->push_back(TokenTiming{piece ? piece : "", static_cast<double>(data.t0) * kSecondsPerMelFrame,
                                             static_cast<double>(data.t1) * kSecondsPerMelFrame});
      }
    }
    return result;
  }

  parakeet_context* ctx_;
  parakeet_state* state_ = nullptr;  // only on the compute thread
  int threads_;
  bool adaptive_;
};

class SileroDetector final : public VoiceActivityDetector {
 public:
  SileroDetector(whisper_vad_context* ctx, const VoiceActivitySettings& s) : ctx_(ctx) {
    params_ = whisper_vad_default_params();
    params_.threshold = s.threshold;
    params_.min_speech_duration_ms = static_cast<int>(std::lround(s.minSpeechSeconds * 1000));
    params_.min_silence_duration_ms = static_cast<int>(std::lround(s.minSilenceSeconds * 1000));
    params_.max_speech_duration_s = static_cast<float>(s.maxSpeechSeconds);
    params_.speech_pad_ms = static_cast<int>(std::lround(s.speechPadSeconds * 1000));
    params_.samples_overlap = 0;
    // The detector's own rules already end speech at threshold - 0.15 and
    // split over-long speech at the last silence of 98 ms; it has no split
    // threshold and always takes the last, not the longest, silence.
  }
  ~SileroDetector() override { whisper_vad_free(ctx_); }

  std::optional<std::vector<SpeechSegment>> segments(const std::vector<float>& samples) override {
    if (samples.empty()) return std::vector<SpeechSegment>{};
    whisper_vad_segments* found =
        whisper_vad_segments_from_samples(ctx_, params_, samples.data(), static_cast<int>(samples.size()));
    if (found == nullptr) return std::nullopt;
    std::vector<SpeechSegment> result;
    const int n = whisper_vad_segments_n_segments(found);
    for (int i = 0; i < n; ++i) {
      // The detector counts in centiseconds.
      result.push_back(SpeechSegment{whisper_vad_segments_get_segment_t0(found, i) / 100.0,
                                     whisper_vad_segments_get_segment_t1(found, i) / 100.0});
    }
    whisper_vad_free_segments(found);
    return result;
  }

 private:
  whisper_vad_context* ctx_;
  whisper_vad_params params_{};
};

}  // namespace

WhisperSpeechComponent::WhisperSpeechComponent(int threads) : threads_(threads), adaptive_(threads <= 0) {
  if (threads_ <= 0) threads_ = physicalCoreCount();
  routeEngineLogs();
}

std::filesystem::path WhisperSpeechComponent::defaultModelsFolder() { return dataFolder() / "Models"; }

std::unique_ptr<SpeechRecognizer> WhisperSpeechComponent::loadRecognizer(
    const std::optional<std::filesystem::path>& folder, const LoadProgress& progress) {
  const auto path = modelFile(folder, kSpeechModelSubfolder, kParakeetModelFile);
  ProgressReader reader;
  reader.file = std::fopen(path.c_str(), "rb");
  if (reader.file == nullptr) {
    throw SpeechComponentError(localizedFormat("The model file \"%@\" could not be read.", {path.string()}));
  }
  std::error_code ec;
  reader.total = std::max<std::uintmax_t>(1, std::filesystem::file_size(path, ec));
  reader.progress = &progress;
  parakeet_model_loader loader{&reader, &ProgressReader::read, &ProgressReader::eof, &ProgressReader::close};
  parakeet_context_params params = parakeet_context_default_params();
  params.use_gpu = false;
  parakeet_context* ctx = parakeet_init_with_params_no_state(&loader, params);
  if (reader.file) std::fclose(reader.file);
  if (ctx != nullptr && reader.cutShort) {
    parakeet_free(ctx);
    ctx = nullptr;
  }
  if (ctx == nullptr) {
    throw SpeechComponentError(localizedFormat("The model file \"%@\" could not be loaded.", {path.string()}));
  }
  auto recognizer = std::make_unique<ParakeetRecognizer>(ctx, threads_, adaptive_);
  // The first decoding after a load is about twice as slow; pay it here, not in a dictation.
  recognizer->recognize(std::vector<float>(PARAKEET_SAMPLE_RATE, 0.0f), LanguageHint::none);
  if (progress) progress(1.0);
  return recognizer;
}

std::unique_ptr<VoiceActivityDetector> WhisperSpeechComponent::loadDetector(
    const std::optional<std::filesystem::path>& folder, const VoiceActivitySettings& settings) {
  const auto path = modelFile(folder, kVoiceActivitySubfolder, kVoiceActivityModelFile);
  whisper_vad_context_params params = whisper_vad_default_context_params();
  // The detector runs one small graph per 32 ms window: more threads only add hand-over cost.
  params.n_threads = 1;
  params.use_gpu = false;
  whisper_vad_context* ctx = whisper_vad_init_from_file_with_params(path.c_str(), params);
  if (ctx == nullptr) {
    throw SpeechComponentError(localizedFormat("The model file \"%@\" could not be loaded.", {path.string()}));
  }
  return std::make_unique<SileroDetector>(ctx, settings);
}

}  // namespace talvenor
