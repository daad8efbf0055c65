#pragma once
// What the evaluation modes need of the rest of the program, as narrow
// interfaces: the speech and clean-up engines, the audio-file conversion,
// the style catalogue, the prompt resources, the word-pack lexicons and the
// note summaries. The program fills them with its real parts
// (eval/program_eval.h); the tests with fakes. The style catalogue is the
// clean-up subsystem's own value, read from the program's resources.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cleanup/local/cleanup_metrics.h"
#include "cleanup/style_catalog.h"
#include "core/base/clock.h"
#include "core/types/settings_types.h"
#include "packs/word_pack.h"
#include "pipeline/dictation/dictation_pipeline.h"
#include "pipeline/dictation/rule_passes.h"
#include "pipeline/engines.h"
#include "pipeline/pipeline_options.h"
#include "pipeline/section_table.h"

namespace talvenor::eval {

// The figures of the local engine's most recent successful generation.
using ::talvenor::CleanupMetrics;

// Mean wall time of one forward pass that adds `tokens` tokens.
struct ForwardTiming {
  int tokens = 0;
  double milliseconds = 0;
};

// Bytes the model runtime holds: in use, at most so far, kept for reuse.
struct MemoryCounters {
  std::int64_t active = 0;
  std::int64_t peak = 0;
  std::int64_t cache = 0;
};

// The local clean-up engine, with what only the evaluation reads of it.
class LocalCleanupEngine : public CleanupEngine {
 public:
  // `warm` queues its work and returns; this blocks until the work queued so
  // far is done, so that no one else is charged for it.
  virtual void waitUntilWarmed() {}
  // Room in the prompt cache for at least this many warmed beginnings.
  virtual void holdPrefixes(std::size_t) {}
  virtual CleanupMetrics lastMetrics() = 0;
  // Empty when no model is loaded; never throws.
  virtual std::vector<ForwardTiming> benchmarkForward(int promptLength, const std::vector<int>& lengths,
                                                      int repetitions) = 0;
};

// Which local model `TALVENOR_EVAL_MODEL` names.
struct LocalModelChoice {
  enum class Kind { large, small, qwenLarge, qwenSmall, repository };
  Kind kind = Kind::large;
  std::string repository;  // for `repository`: the value as given
  friend bool operator==(const LocalModelChoice&, const LocalModelChoice&) = default;
};

enum class CtcVariant { ctc110m, ctc06b };

// The loaded keyword models of vocabulary boosting; the engine that made
// them knows what is inside.
struct CtcModels {
  virtual ~CtcModels() = default;
};

struct BoostAttachment {
  std::shared_ptr<const CtcModels> models;
  float minSimilarity = 0.52f;
  std::function<std::vector<std::string>(const std::string& transcript)> terms;
};

// The speech engine as the run drives it.
class EvalSpeechEngine : public TranscriptionEngine {
 public:
  // Blocks until the models are loaded; throws the engine's error.
  virtual void load() = 0;
  // From now on its plain transcriptions are boosted.
  virtual void attachBoosting(BoostAttachment attachment) = 0;
};

// The long-dictation recogniser of one recording, fed while it "records".
class LongDictation {
 public:
  virtual ~LongDictation() = default;
  virtual void feed(const std::vector<float>& samplesSoFar) = 0;
  virtual DictationResult finish(const std::vector<float>& allSamples) = 0;
  // The number of sections the recording was cut into, read after finish.
  virtual std::size_t sectionCount() const = 0;
};

// The prompt resources and builders of the clean-up subsystem.
struct PromptServices {
  std::function<std::string(const std::string& name)> loadTemplate;
  std::function<std::map<std::string, std::string>()> loadSpecialties;
  std::function<std::optional<std::string>(const std::optional<std::string>& style)> sanitizeCustomStyle;
  std::function<PromptMessages(const CleanupRequest& request, const PromptBuilder& templates)> cleanupMessages;
  std::function<PromptMessages(const std::string& selection, const std::string& instruction,
                               const PromptBuilder& templates)>
      commandMessages;
};

// The word-pack lexicons.
struct PackServices {
  // The lexicon of the packs, taken in the program's order whatever order
  // they come in; null for no terms.
  std::function<PackLexiconRef(const std::vector<WordPack>& packs)> lexicon;
  // One lexicon per key "de", "en" and "*".
  std::function<std::map<std::string, PackLexiconRef>(const std::vector<WordPack>& packs, bool british)> lexicons;
  std::function<std::int64_t(const PackLexicon& lexicon)> termCount;
  std::function<std::vector<std::string>(const PackLexicon& lexicon, const std::string& text, std::size_t limit)>
      likelyTerms;
  // A compound identifier as spoken words ("fooBarBaz" -> "foo bar baz").
  std::function<std::optional<std::string>(const std::string& identifier)> spokenForm;
};

// Engines, files and time.
class EvalPlatform {
 public:
  virtual ~EvalPlatform() = default;
  virtual std::shared_ptr<EvalSpeechEngine> makeSpeechEngine(const std::string& displayName) = 0;
  virtual std::shared_ptr<LocalCleanupEngine> makeLocalEngine(const LocalModelChoice& model) = 0;
  virtual std::shared_ptr<CleanupEngine> makeSystemEngine(const std::string& displayName) = 0;
  // 16 kHz mono samples of an audio file; throws when it cannot be read.
  virtual std::vector<float> convertAudio(const std::filesystem::path& file) = 0;
  virtual MemoryCounters memory() = 0;
  // The keyword models of vocabulary boosting, fetched from `registryBase`
  // when missing; throws when they cannot be had.
  virtual std::shared_ptr<const CtcModels> loadCtcModels(CtcVariant variant, const std::string& registryBase) = 0;
  virtual std::string modelServerAddress() const = 0;
  // Null when the program has no long-dictation recogniser.
  virtual std::unique_ptr<LongDictation> makeLongDictation(const DictationPipeline& pipeline,
                                                           const PipelineOptions& options) = 0;
  virtual const MonotonicClock& clock() const = 0;
  // Waits until the clock reaches `when` (at once when it has).
  virtual void sleepUntil(MonoTime when) = 0;
};

// Everything one evaluation run is given.
struct EvalServices {
  EvalPlatform* platform = nullptr;
  std::shared_ptr<const RulePasses> passes;
  std::function<std::shared_ptr<const StyleCatalog>()> loadStyles;
  PromptServices prompts;
  PackServices packs;
  std::function<SectionTable()> loadSectionTable;
  // A note's summary by the pipeline's clean-up engine; throws.
  std::function<std::string(const DictationPipeline& pipeline, const std::string& note)> summarizeNote;
};

}  // namespace talvenor::eval
