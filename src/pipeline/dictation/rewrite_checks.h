#pragma once
// The fixed sequence of checks that decides whether the clean-up model's
// rewrite replaces the rules-only text. Each check returns whether it
// rejects and logs one line when it does.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/dictation/rule_passes.h"
#include "pipeline/pipeline_options.h"

namespace talvenor::RewriteChecks {

// Lower-cased, "’" read as "'", cut into runs of letters and "'", and "'"
// trimmed from both ends of each word.
std::vector<std::string> checkWords(std::string_view text);

bool rejectsLanguageChange(const RulePasses& passes, const std::optional<std::string>& expectedLanguage,
                           std::string_view cleaned);
bool rejectsIdentifierChange(std::string_view transcript, std::string_view cleaned);
// `rulesOnly` is the pipeline's post pass by language for these options.
bool rejectsDetailChange(const RulePasses& passes, std::string_view transcript, std::string_view cleaned,
                         const PipelineOptions& options, const std::function<std::string(std::string_view)>& rulesOnly);
bool rejectsMoreEnglish(const RulePasses& passes, std::string_view transcript, std::string_view cleaned,
                        const std::vector<std::string>& terms);
// The words the rewrite added followed by the abbreviations it changed; empty passes.
std::vector<std::string> rejectsAddedWords(const RulePasses& passes, std::string_view transcript,
                                           std::string_view cleaned, const std::vector<std::string>& terms,
                                           const PipelineOptions& options);
bool rejectsEnglishPassageChange(const RulePasses& passes, const std::vector<std::string>& passages,
                                 std::string_view cleaned);
bool rejectsDroppedKeepWords(std::string_view transcript, std::string_view cleaned, bool englishSlips);

std::map<std::string, int> keepWordCounts(std::string_view text, bool isTranscript, bool englishSlips);
std::vector<std::string> correctedNegations(std::string_view text);

struct Inputs {
  std::string_view transcript;
  std::string_view cleaned;
  const PipelineOptions* options = nullptr;
  std::optional<std::string> expectedLanguage;
  bool translating = false;
  bool englishSlips = false;
  std::vector<std::string> terms;
  std::vector<std::string> englishPassages;
};

// Runs the checks in order and stops at the first rejection: nothing when
// the rewrite passes, else the `llmFailure` text ("rejected" or
// "rejected, not dictated: " and the words).
std::optional<std::string> run(const RulePasses& passes, const Inputs& inputs,
                               const std::function<std::string(std::string_view)>& rulesOnly);

}  // namespace talvenor::RewriteChecks
