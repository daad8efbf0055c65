#pragma once
// The modes that work on the recordings of the evaluation folder: the
// scored audio evaluation (optionally replaying long recordings in real
// time), the transcription-only mode and the forward-pass benchmark.
#include <string>

#include "eval/case_checks.h"
#include "eval/run_context.h"

namespace talvenor::eval {

// The category whose key, followed by "-", begins the name; the longest key
// wins when several do; "other" when none does.
std::string audioCategory(const std::string& name, const StyleCatalog& styles);
// "-uk-" in the name: British; "-us-": American; otherwise British exactly
// when `TALVENOR_EVAL_VARIANT` is "uk".
bool isBritishRecording(const std::string& name, const Environment& env);

// Every recording's raw transcript; status 1 at the first that fails.
int runTranscriptionOnly(const RunContext& run);
// Forward-pass timings of the local model; nothing without a loaded model.
int runForwardBenchmark(const RunContext& run);
// Every recording through recognition and pipeline, scored; status 0.
int runAudioEvaluation(const RunContext& run);

// A long recording fed to the long-dictation recogniser one second at a
// time, as it would arrive while spoken, then finished at its end.
struct Replay {
  DictationResult result;
  std::size_t sections = 0;
};
Replay replayRecording(LongDictation& recogniser, const std::vector<float>& samples, EvalPlatform& platform);

}  // namespace talvenor::eval
