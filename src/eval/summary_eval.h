#pragma once
// The summary evaluation: `talvenor --eval-summary FOLDER` has the clean-up
// model summarise prepared notes, checks every summary with a few fixed
// rules and prints a German report.
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "eval/eval_environment.h"
#include "eval/eval_services.h"
#include "eval/report_output.h"

namespace talvenor::eval {

struct SummaryCase {
  std::string name;
  std::string note;
  std::optional<std::vector<std::string>> must;
};

// A JSON array of {"name", "note", optional "must"}; nothing when the text
// is not one.
std::optional<std::vector<SummaryCase>> decodeSummaryCases(std::string_view bytes);

// The digit runs of a text.
std::set<std::string> summaryNumbers(std::string_view text);

using DominantLanguage = std::function<std::optional<std::string>(std::string_view text, int minimumWords,
                                                                  double minimumConfidence)>;
// The problems of one summary, in the order: numbers, must terms, language,
// length, leftovers; empty when it passes.
std::vector<std::string> checkSummary(std::string_view summary, std::string_view note,
                                      const std::optional<std::vector<std::string>>& must,
                                      const DominantLanguage& dominantLanguage);

// 0 when the cases ran; 1 when there was none or the engine did not load.
int runSummaryEvaluation(const std::filesystem::path& folder, const Environment& env, EvalServices& services,
                         ReportOutput& out);

}  // namespace talvenor::eval
