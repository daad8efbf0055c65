#pragma once
// The dictation evaluation: `talvenor --eval FOLDER` runs prepared material
// through the program's own recognition, pipeline and clean-up, prints a
// German report and ends with a status (0 whatever the scores; 1 when no
// audio file is there, an engine fails to load, a case file cannot be read
// or the export cannot be written).
#include <filesystem>
#include <vector>

#include "eval/eval_environment.h"
#include "eval/eval_services.h"
#include "eval/report_output.h"

namespace talvenor::eval {

int runEvaluation(const std::filesystem::path& folder, const Environment& env, EvalServices& services,
                  ReportOutput& out);

// The warm-up requests: every category in display order, German before
// English, each with an empty transcript.
std::vector<PromptMessages> warmPrompts(const StyleCatalog& styles, const PromptBuilder& templates,
                                        const std::vector<DictionaryEntry>& dictionary,
                                        const PromptServices& prompts);

}  // namespace talvenor::eval
