#pragma once
// One long dictation recognised while it is spoken. The caller hands it the
// growing recording about once a second; it cuts finished sections off at
// safe sentence ends and runs each through the text pipeline in the
// background, one section at a time in spoken order. At the stop only the
// audio after the last cut is left to recognise.
//
// `feed` and `finish` block and are called from a worker, never the main
// thread: `feed` any number of times, each returning before the next, then
// `finish` once (it may start while a `feed` still waits for recognition).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/clock.h"
#include "pipeline/dictation/dictation_pipeline.h"
#include "pipeline/dictation_result.h"
#include "pipeline/pipeline_options.h"

namespace talvenor {

class ChunkedDictation {
 public:
  using Timing = std::optional<std::pair<double, double>>;  // seconds since creation

  struct Group {
    std::string raw;
    std::shared_future<DictationResult> result;
    std::shared_ptr<std::atomic<bool>> cancelled;
    double added = 0;
    std::optional<std::shared_future<Timing>> timing;  // only with the debug switch
  };

  ChunkedDictation(DictationPipeline pipeline, PipelineOptions options,
                   std::shared_ptr<const MonotonicClock> clock = nullptr);
  ~ChunkedDictation();
  ChunkedDictation(const ChunkedDictation&) = delete;
  ChunkedDictation& operator=(const ChunkedDictation&) = delete;

  // The whole recording so far (16 kHz mono); may cut one section.
  void feed(const std::vector<float>& samples);
  // The complete recording; joins every section into one result.
  DictationResult finish(const std::vector<float>& samples);
  // A discarded dictation: takes no further samples and cancels every
  // section, so no section result is ever used. Does not wait.
  void close();

  // TALVENOR_DEBUG_CHUNKS is exactly "1"; read once.
  static bool debugSections();

  // For tests and the evaluation's report.
  std::int64_t consumed() const;
  bool isClosed() const;
  std::int64_t checks() const;
  std::int64_t checksWithoutCut() const;
  std::int64_t checksMuted() const;
  std::optional<double> voiceLevel() const;
  std::optional<std::string> languageCode() const;
  std::optional<std::string> subject() const;
  std::vector<std::string> sectionTexts() const;

 private:
  // Recognises from 3 s before the consumed point; times shifted so that 0
  // is the consumed point. Engine errors pass through.
  std::optional<std::vector<TimedWord>> recognizeWindow(const std::vector<float>& samples, std::int64_t consumed);
  std::optional<std::string> recognizeRest(const std::vector<float>& samples, std::int64_t consumed);
  // The rest from words heard while the user still spoke: only the audio
  // after a seam in them is recognised again. Nothing when no seam fits or
  // the recognition after it fails.
  std::optional<std::string> recognizeRestFromSeam(const std::vector<float>& samples, std::int64_t consumed,
                                                   const std::vector<TimedWord>& heard, std::int64_t covered);
  void addSection(std::string text);  // lock held
  Group startSection(std::string text, std::optional<std::shared_future<DictationResult>> previous);
  std::string withSubject(const std::string& text) const;
  void logSummary() const;
  DictationResult join(const std::vector<DictationResult>& results, std::int64_t transcribeMs) const;
  double secondsSinceBegan() const;

  const DictationPipeline pipeline_;
  const PipelineOptions options_;
  const std::shared_ptr<const MonotonicClock> clock_;
  const MonoTime began_;

  mutable std::mutex mutex_;
  std::int64_t consumed_ = 0;
  std::int64_t lastTried_ = 0;
  // The newest words recognised for the current consumed point (times from
  // it) and the unconsumed samples they covered; `lastRecognized_` is that
  // count when the last recognition of this point began. All reset by a cut.
  std::optional<std::vector<TimedWord>> restWords_;
  std::int64_t restCovered_ = 0;
  std::int64_t lastRecognized_ = 0;
  // Recognitions `feed` has under way; `finish` waits for them.
  int recognizing_ = 0;
  std::condition_variable recognized_;
  std::vector<Group> groups_;
  std::optional<std::string> languageCode_;
  bool isClosed_ = false;
  std::int64_t checks_ = 0;
  std::int64_t checksWithoutCut_ = 0;
  std::optional<double> voiceLevel_;
  std::int64_t checksMuted_ = 0;
  std::optional<std::string> subject_;
};

}  // namespace talvenor
