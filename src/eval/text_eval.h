#pragma once
// The modes that start from text: case files, single texts and command pairs.
#include "eval/run_context.h"

namespace talvenor::eval {

// `TALVENOR_EVAL_CASES`: every case of every case file, judged and summed
// up, or collected as chat records in export mode. Status 1 when a case
// file cannot be read or the export cannot be written.
int runTextCases(const RunContext& run);
// `TALVENOR_EVAL_TEXT`: each text between "|" through the pipeline.
int runTexts(const RunContext& run);
// `TALVENOR_EVAL_COMMAND`: "selection=>instruction" pairs between "||".
int runCommands(const RunContext& run);

// The pieces between the separator, empty ones included.
std::vector<std::string> splitAll(const std::string& text, const std::string& separator);

}  // namespace talvenor::eval
