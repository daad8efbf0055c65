#include "eval/text_eval.h"

#include <iostream>

#include "core/base/json_io.h"
#include "eval/case_checks.h"
#include "eval/eval_errors.h"
#include "eval/prompt_export.h"
#include "eval/run_summary.h"

namespace talvenor::eval {

namespace {

std::string boolText(bool value) { return value ? "true" : "false"; }

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// The engine prepares the command prompt's beginning before a command runs.
void warmForCommands(const RunContext& run) {
  const PromptServices& prompts = run.services->prompts;
  if (!prompts.commandMessages || !run.cleaner) return;
  run.cleaner->warm({prompts.commandMessages("", "", run.templates)});
}

// A case file read and decoded, or the reason it could not be.
std::optional<CaseFile> readCaseFile(const std::filesystem::path& path, std::string& reason) {
  if (path.empty()) {
    reason = "no case file named";
    return std::nullopt;
  }
  const auto bytes = readWholeFile(path, &reason);
  if (!bytes) return std::nullopt;
  return decodeCaseFile(*bytes, &reason);
}

}  // namespace

std::vector<std::string> splitAll(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

int runTextCases(const RunContext& run) {
  ReportOutput& out = *run.out;
  const std::string casesValue = run.env->value("TALVENOR_EVAL_CASES").value_or("");
  // An empty value names no file: it is one case file that cannot be read.
  std::vector<std::filesystem::path> files;
  if (casesValue.empty()) {
    files.emplace_back();
  } else {
    std::error_code ec;
    auto path = std::filesystem::absolute(casesValue, ec);
    files = caseFilesAt(ec ? std::filesystem::path(casesValue) : path.lexically_normal());
  }

  const DictationPipeline scoring = run.pipeline(run.cleaner);
  const auto recorder = std::make_shared<RecordingEngine>();
  const DictationPipeline recording = run.pipeline(recorder);
  const std::optional<std::string> exportPath = run.env->value("TALVENOR_EVAL_EXPORT");
  TextRunTotals totals;
  ExportState exportState;

  for (const auto& path : files) {
    std::string reason;
    const auto file = readCaseFile(path, reason);
    if (!file) {
      out.print("Fälle nicht lesbar: " + path.string());
      // Why, for the one who has to mend the file; the report keeps its form.
      std::cerr << path.string() << ": " << reason << '\n';
      return 1;
    }
    const std::string stem = caseFileStem(path);

    if (file->isVocabularyFile()) {
      if (exportPath) continue;
      const WordPack pack = vocabularyPack(*file->vocabulary, run.services->packs.spokenForm);
      PackLexiconRef project = run.services->packs.lexicon ? run.services->packs.lexicon({pack}) : nullptr;
      const PipelineOptions options = vocabularyOptions(run, project, file->outputLanguage);
      VocabularyCounters counters;
      for (const auto& c : file->cases) {
        const DictationResult result = scoring.process(c.transcript, 0, options, std::nullopt, true);
        judgeVocabularyCase(c, result, counters, out);
      }
      printVocabularySummary(counters, out);
      continue;
    }

    std::vector<DictionaryEntry> dictionary = run.dictionary;
    for (const std::string& term : file->dictionary.value_or(std::vector<std::string>{})) {
      DictionaryEntry entry;
      entry.term = term;
      dictionary.push_back(std::move(entry));
    }
    const bool packages = file->packages.value_or(false);
    for (std::size_t index = 0; index < file->cases.size(); ++index) {
      const CaseFile::Case& c = file->cases[index];
      const std::size_t position = index + 1;
      const PipelineOptions options = caseOptions(run, caseCategory(c, *file), isBritish(c), packages, dictionary);

      if (exportPath) {
        recorder->clear();
        if (c.selection) {
          try {
            recording.runCommand(c.transcript, *c.selection, 0, options);
          } catch (...) {
            // The prompt was recorded before the failure; it is exported as usual.
          }
        } else {
          recording.process(c.transcript, 0, options, std::nullopt, true);
        }
        exportState.addCase(caseLabel(c, stem, position), *recorder, c.expected);
        continue;
      }

      OrdinaryCase judged;
      judged.testCase = &c;
      judged.file = &*file;
      judged.stem = stem;
      judged.position = position;
      judged.emailLayout = options.emailLayout;
      if (c.selection) {
        warmForCommands(run);
        try {
          judged.result = scoring.runCommand(c.transcript, *c.selection, 0, options);
        } catch (...) {
          judged.commandError = describeError(std::current_exception());
        }
      } else {
        judged.result = scoring.process(c.transcript, 0, options, file->language, true);
      }
      judgeOrdinaryCase(judged, totals, out);
    }
  }
  if (exportPath) return writeExport(*exportPath, exportState, out);
  return printRunSummary(totals, out);
}

int runTexts(const RunContext& run) {
  ReportOutput& out = *run.out;
  const std::string category = run.env->value("TALVENOR_EVAL_CATEGORY").value_or("code");
  const DictationPipeline pipeline = run.pipeline(run.cleaner);
  const MonotonicClock& clock = run.services->platform->clock();
  for (const std::string& text : splitAll(run.env->value("TALVENOR_EVAL_TEXT").value_or(""), "|")) {
    const PipelineOptions options = textModeOptions(run, category);
    const DictationResult result = pipeline.process(text, 0, options, std::nullopt, true);
    std::string printed = "TEXT in:  " + text + "\nTEXT out: " + result.finalText + " (llm=" + boolText(result.usedLLM) +
                          ", " + std::to_string(result.cleanupMs) +
                          " ms, translationFailed=" + boolText(result.translationFailed) + ")";
    if (run.packTermCount > 0 && run.packsLexicon && run.services->packs.likelyTerms) {
      const MonoTime start = clock.now();
      const auto terms = run.services->packs.likelyTerms(*run.packsLexicon, text, 50);
      printed += "\nTEXT terms (" + std::to_string(wholeMilliseconds(start, clock.now())) + " ms): " + joined(terms, ", ");
    }
    out.print(printed);
  }
  return 0;
}

int runCommands(const RunContext& run) {
  ReportOutput& out = *run.out;
  const DictationPipeline pipeline = run.pipeline(run.cleaner);
  warmForCommands(run);
  for (const std::string& pair : splitAll(run.env->value("TALVENOR_EVAL_COMMAND").value_or(""), "||")) {
    const std::vector<std::string> parts = splitAll(pair, "=>");
    if (parts.size() != 2) continue;
    const PipelineOptions options = commandModeOptions(run);
    DictationResult result;
    try {
      result = pipeline.runCommand(parts[1], parts[0], 0, options);
    } catch (...) {
      continue;
    }
    out.print("SELECTION:   " + parts[0] + "\nINSTRUCTION: " + parts[1] + "\nOUTPUT:      " + result.finalText + "\n");
  }
  return 0;
}

}  // namespace talvenor::eval
