#pragma once
// The values the evaluation run takes from its command line and switches.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/types/vocabulary.h"
#include "eval/eval_environment.h"
#include "eval/eval_services.h"

namespace talvenor::eval {

// The argument after the first `flag` ("--eval", "--eval-summary") as an
// absolute folder; nothing when the flag is absent or the last argument.
std::optional<std::filesystem::path> requestedFolder(const std::vector<std::string>& arguments,
                                                     const std::string& flag);

// Which evaluation the command line asks for: the preview mode ("--preview"
// and a name) comes first and starts none; then "--eval-summary", then "--eval".
struct EvaluationRequest {
  enum class Kind { summary, dictation };
  Kind kind = Kind::dictation;
  std::filesystem::path folder;
  friend bool operator==(const EvaluationRequest&, const EvaluationRequest&) = default;
};
std::optional<EvaluationRequest> evaluationRequest(const std::vector<std::string>& arguments);

// `TALVENOR_EVAL_MODEL`: absent, "" and "large" the larger model; "small",
// "qwen-large", "qwen-small" theirs (exact case); anything else a repository.
LocalModelChoice localModelChoice(const std::optional<std::string>& value);

// `TALVENOR_EVAL_DICTIONARY`: pieces between "," (empty ones dropped),
// trimmed of blanks and tabs; absent: "Talvenor" with its two mishearings.
std::vector<DictionaryEntry> evalDictionary(const Environment& env);

// `TALVENOR_EVAL_RULES`: pieces between "," (empty ones dropped), untrimmed.
std::set<std::string> writingRules(const Environment& env);

// The specialty notes of the rules in ascending order, joined with " Also ";
// none without rules.
std::optional<std::string> specialtyFor(const std::set<std::string>& rules,
                                        const std::map<std::string, std::string>& notes);

// `TALVENOR_EVAL_BOOST_MODEL`: ctc06b only for exactly "ctc06b".
CtcVariant ctcVariant(const std::optional<std::string>& value);
std::string ctcVariantName(CtcVariant variant);
// `TALVENOR_EVAL_BOOST_SIM`: the whole text as a 32-bit decimal number, else 0.52.
float minimumSimilarity(const std::optional<std::string>& value);
// The shortest decimal text that reads back as the same float, with ".0"
// for whole numbers ("0.52", "1.0").
std::string shortestFloatText(float value);

}  // namespace talvenor::eval
