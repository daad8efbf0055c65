#pragma once
// Judging one result against what its case expects, printing the case's
// block and adding its figures to the run's tallies: the full block of an
// ordinary case file, the short block of a vocabulary file and the block of
// one recording of the audio evaluation.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "eval/case_file.h"
#include "eval/report_output.h"
#include "pipeline/dictation_result.h"

namespace talvenor::eval {

// What the cases of one error class add up to.
struct Tally {
  std::int64_t cases = 0;
  double similarity = 0;
  std::int64_t must = 0;
  std::int64_t mustMet = 0;
  std::int64_t ms = 0;

  Tally& operator+=(const Tally& other);
};

// The run-wide state of the text cases: a tally per error class and the
// unmet expectations, in the order the cases ran.
struct TextRunTotals {
  std::map<std::string, Tally> tallies;
  std::vector<std::string> unmet;
};

// The passages that fail against the text, in list order: a passage fails
// when the text lacks it, one written "!passage" when the text has it.
// Case-sensitive; canonically equivalent forms count as equal. An empty
// passage is never contained.
std::vector<std::string> missingPassages(const std::vector<std::string>& passages, std::string_view text);
// The pieces of the text between "\n\n"; 1 for the empty text.
std::int64_t emailBlockCount(std::string_view text);
std::vector<std::string> unmetLines(const std::vector<std::string>& missing, const std::string& label);
// Every identifier occurs in the final text (case-sensitive); true for none.
bool identifiersPresent(const std::vector<std::string>& identifiers, const DictationResult& result);

// The missing-list entry of a command that left the selection as it was, and
// of one whose model call failed (the selection check is then missed).
inline constexpr const char* kUnchangedEntry = "(unverändert)";
inline constexpr const char* kCommandFailedEntry = "(Befehl fehlgeschlagen)";

// One case of an ordinary case file after its run.
struct OrdinaryCase {
  const CaseFile::Case* testCase = nullptr;
  const CaseFile* file = nullptr;
  std::string stem;
  std::size_t position = 1;  // from 1
  bool emailLayout = false;  // the options' e-mail layout
  DictationResult result;
  // Set when the case's command failed: the error's sentence. `result` is
  // then ignored and the case is judged as an empty result.
  std::optional<std::string> commandError;
};
void judgeOrdinaryCase(const OrdinaryCase& input, TextRunTotals& totals, ReportOutput& out);

// The figures of one vocabulary file.
struct VocabularyCounters {
  double similarity = 0;
  std::int64_t cases = 0;
  std::int64_t translated = 0;
  std::int64_t identifiersComplete = 0;
};
void judgeVocabularyCase(const CaseFile::Case& testCase, const DictationResult& result,
                         VocabularyCounters& counters, ReportOutput& out);
// The file's closing line after its last case.
void printVocabularySummary(const VocabularyCounters& counters, ReportOutput& out);

// The figures of the audio evaluation.
struct AudioTotals {
  std::int64_t filesScored = 0;
  double similarity = 0;
  std::int64_t mustTotal = 0;
  std::int64_t mustMet = 0;
  std::vector<std::string> unmet;
};

struct AudioRecording {
  std::string name;
  std::string category;
  std::size_t sampleCount = 0;
  std::optional<std::size_t> sections;  // replayed recordings only
  bool emailLayout = false;
  DictationResult result;
};
void judgeRecording(const AudioRecording& recording, const std::filesystem::path& expectedFolder,
                    AudioTotals& totals, ReportOutput& out);

}  // namespace talvenor::eval
