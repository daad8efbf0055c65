#pragma once
// What the evaluation run prepares once and hands to the mode it runs.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/types/vocabulary.h"
#include "eval/eval_environment.h"
#include "eval/eval_services.h"
#include "eval/report_output.h"

namespace talvenor::eval {

struct RunContext {
  const Environment* env = nullptr;
  EvalServices* services = nullptr;
  ReportOutput* out = nullptr;

  std::filesystem::path folder;
  std::filesystem::path expectedFolder;
  std::vector<std::filesystem::path> audioFiles;

  std::shared_ptr<EvalSpeechEngine> speech;
  std::shared_ptr<LocalCleanupEngine> localEngine;
  std::shared_ptr<CleanupEngine> cleaner;  // the run's clean-up engine (local or system)
  bool systemModel = false;                // TALVENOR_EVAL_ENGINE is "apple"

  PromptBuilder templates;
  std::shared_ptr<const StyleCatalog> styles;
  std::vector<DictionaryEntry> dictionary;
  std::vector<WordPack> packs;
  PackLexiconRef packsLexicon;
  std::int64_t packTermCount = 0;
  std::set<std::string> rules;
  std::map<std::string, std::string> specialtyNotes;
  std::optional<std::string> specialty;
  SectionTable sectionTable;
  std::vector<std::string> headings;
  std::set<std::string> headingsNotAfter;

  // A pipeline of the run's speech engine and templates with this clean-up engine.
  DictationPipeline pipeline(std::shared_ptr<CleanupEngine> cleanupEngine) const;
};

// Whether the catalogue holds the category and the category has a layout.
bool hasLayout(const StyleCatalog& styles, const std::string& category);

// The options of one case of an ordinary case file, and of one audio file.
PipelineOptions caseOptions(const RunContext& run, const std::string& category, bool british, bool packages,
                            const std::vector<DictionaryEntry>& dictionary);
// The options of the cases of a vocabulary file.
PipelineOptions vocabularyOptions(const RunContext& run, PackLexiconRef project,
                                  const std::optional<std::string>& outputLanguage);
// The options of the text mode.
PipelineOptions textModeOptions(const RunContext& run, const std::string& category);
// The options of the command mode.
PipelineOptions commandModeOptions(const RunContext& run);

// The two product names the command mode adds to the run dictionary.
inline constexpr const char* kCommandModeTerms[] = {"Claude Code", "Visual Studio Code"};

}  // namespace talvenor::eval
