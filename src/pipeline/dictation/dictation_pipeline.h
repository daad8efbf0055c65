#pragma once
// One dictation from samples to the text to insert: recognition, the rule
// transforms, the clean-up model with the checks on its rewrite and the
// rules-only fallback, sections under spoken headings, and the command
// operation on a selection.
//
// A value formed anew for each dictation. Its operations block and run on a
// worker thread; the engines serialise their own calls, so concurrent runs
// (the sections of a long dictation) share nothing but the engines.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "pipeline/dictation/rule_passes.h"
#include "pipeline/dictation_result.h"
#include "pipeline/engines.h"
#include "pipeline/pipeline_options.h"

namespace talvenor {

class DictationPipeline {
 public:
  DictationPipeline(std::shared_ptr<TranscriptionEngine> transcriber, std::shared_ptr<CleanupEngine> cleaner,
                    PromptBuilder prompts, std::shared_ptr<const RulePasses> passes = nullptr,
                    std::shared_ptr<const MonotonicClock> clock = nullptr);

  const std::shared_ptr<TranscriptionEngine>& transcriber() const { return transcriber_; }
  const std::shared_ptr<CleanupEngine>& cleaner() const { return cleaner_; }
  const PromptBuilder& prompts() const { return prompts_; }
  const RulePasses& passes() const { return *passes_; }

  struct Transcript {
    std::string text;
    std::int64_t milliseconds = 0;
  };
  // Recognises the samples and measures the time. Engine errors pass through.
  Transcript transcribe(const std::vector<float>& samples, RecognitionLanguage language,
                        bool muteBackgroundVoices) const;

  // The transcript through the rule transforms and, when the options allow,
  // the clean-up model. Never fails: a failed or rejected model stage ends in
  // the rules-only text with the reason in `llmFailure`. `wholeText` is set for
  // a complete dictation (subject line and e-mail layout apply), clear for a
  // section of a longer one.
  DictationResult process(const std::string& rawTranscript, std::int64_t transcribeMs,
                          const PipelineOptions& options, const std::optional<std::string>& languageCode,
                          bool wholeText) const;

  // Every section body through the whole pipeline; a document of heading and
  // paragraph blocks.
  DictationResult processSections(const std::vector<SectionPart>& parts, const std::string& rawTranscript,
                                  std::int64_t transcribeMs, const PipelineOptions& settledOptions,
                                  const std::optional<std::string>& languageCode) const;

  // Applies a spoken instruction to the selected text through the clean-up
  // model. Engine errors pass through.
  DictationResult runCommand(const std::string& instruction, const std::string& selection,
                             std::int64_t transcribeMs, const PipelineOptions& options) const;

  // The post pass by language: spelling conversion and the writing rules.
  std::string rulesOnlyText(std::string_view text, const PipelineOptions& options) const;
  // The lexicon terms the model is told to keep (at most 50).
  std::vector<std::string> protectedTerms(std::string_view text, const PipelineOptions& options) const;
  // The terms of the dictionary and of the word packs in the text: the
  // drug names after which a spoken "komma" may begin a dose.
  std::vector<std::string> drugNames(std::string_view text, const PipelineOptions& options) const;

 private:
  std::string finishedRulesText(std::string_view transcript, const std::optional<std::string>& code,
                                const PipelineOptions& options) const;
  std::optional<std::string> settleLanguage(std::string_view text, const std::optional<std::string>& fallback,
                                            const PackLexicon* tieBreakLexicon) const;
  std::pair<std::string, std::int64_t> correctWith(const PackLexiconRef& lexicon, std::string text) const;
  std::int64_t termCount(const PackLexiconRef& lexicon) const;
  std::string repairGermanDomains(std::string_view text) const;
  std::string writingRules(std::string text, const std::set<std::string>& rules, const PipelineOptions& o) const;

  std::shared_ptr<TranscriptionEngine> transcriber_;
  std::shared_ptr<CleanupEngine> cleaner_;
  PromptBuilder prompts_;
  std::shared_ptr<const RulePasses> passes_;
  std::shared_ptr<const MonotonicClock> clock_;
};

// The first word (up to white space, "," or ".") upper-cased when it is made
// only of lower-case letters and "-"; otherwise the text unchanged.
std::string capitalizeFirstWord(std::string_view text);

// A command reply without reasoning, echoed tags, a "Reply:" prefix and
// trailing blanks.
std::string parseCommandReply(std::string_view reply);

// The form in which a command reply and the selection are compared: each
// line's lower-cased alphanumeric words, blank-line runs made one.
std::string normalizedCommandWords(std::string_view text);

}  // namespace talvenor
