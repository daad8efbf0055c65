#include "eval/summary_eval.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/base/json_io.h"
#include "eval/eval_errors.h"
#include "eval/eval_settings.h"
#include "eval/text_compare.h"
#include "text/regex.h"
#include "text/text.h"

namespace talvenor::eval {

namespace {

std::size_t wordCount(std::string_view text) { return text::words(text).size(); }

}  // namespace

std::optional<std::vector<SummaryCase>> decodeSummaryCases(std::string_view bytes) {
  const auto value = nlohmann::json::parse(bytes, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return std::nullopt;
  std::vector<SummaryCase> cases;
  for (const auto& item : value) {
    if (!item.is_object()) return std::nullopt;
    const auto name = item.find("name");
    const auto note = item.find("note");
    if (name == item.end() || !name->is_string() || note == item.end() || !note->is_string()) return std::nullopt;
    SummaryCase c{name->get<std::string>(), note->get<std::string>(), std::nullopt};
    if (const auto must = item.find("must"); must != item.end() && !must->is_null()) {
      if (!must->is_array()) return std::nullopt;
      std::vector<std::string> terms;
      for (const auto& term : *must) {
        if (!term.is_string()) return std::nullopt;
        terms.push_back(term.get<std::string>());
      }
      c.must = std::move(terms);
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

std::set<std::string> summaryNumbers(std::string_view text) {
  static const text::Regex digits(R"(\d+)");
  std::set<std::string> numbers;
  for (const auto& match : digits.allMatches(text)) numbers.insert(std::string(match.str()));
  return numbers;
}

std::vector<std::string> checkSummary(std::string_view summary, std::string_view note,
                                      const std::optional<std::vector<std::string>>& must,
                                      const DominantLanguage& dominantLanguage) {
  std::vector<std::string> problems;
  const std::set<std::string> noteNumbers = summaryNumbers(note);
  std::string invented;
  for (const std::string& number : summaryNumbers(summary)) {
    if (noteNumbers.count(number)) continue;
    if (!invented.empty()) invented += ", ";
    invented += number;
  }
  if (!invented.empty()) problems.push_back("Zahlen nicht in der Notiz: " + invented);

  const std::string lowerSummary = text::lowercased(summary);
  const std::string lowerNote = text::lowercased(note);
  for (const std::string& term : must.value_or(std::vector<std::string>{})) {
    if (lowerSummary.find(text::lowercased(term)) == std::string::npos) problems.push_back("fehlt: " + term);
  }

  if (dominantLanguage) {
    const auto noteLanguage = dominantLanguage(note, 4, 0.6);
    const auto summaryLanguage = dominantLanguage(summary, 4, 0.6);
    if (noteLanguage && summaryLanguage && *noteLanguage != *summaryLanguage) {
      problems.push_back("Sprache " + *summaryLanguage + " statt " + *noteLanguage);
    }
  }

  const std::size_t noteWords = wordCount(note);
  if (noteWords >= 30 && static_cast<double>(wordCount(summary)) > 0.6 * static_cast<double>(noteWords)) {
    problems.push_back("kaum kürzer als die Notiz");
  }

  for (const char* marker : {"<", ">", "reply:", "summary:", "**", "#"}) {
    if (lowerSummary.find(marker) != std::string::npos && lowerNote.find(marker) == std::string::npos) {
      problems.push_back(std::string("Rest im Text: ") + marker);
    }
  }
  return problems;
}

int runSummaryEvaluation(const std::filesystem::path& folder, const Environment& env, EvalServices& services,
                         ReportOutput& out) {
  EvalPlatform& platform = *services.platform;
  const MonotonicClock& clock = platform.clock();

  std::vector<std::filesystem::path> files = caseFiles(folderEntries(folder));
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.filename().string() < b.filename().string();
  });
  std::vector<SummaryCase> cases;
  for (const auto& file : files) {
    const auto bytes = readWholeFile(file);
    if (!bytes) continue;
    auto decoded = decodeSummaryCases(*bytes);
    if (!decoded) continue;
    for (auto& c : *decoded) cases.push_back(std::move(c));
  }
  if (cases.empty()) {
    out.print("Keine Fälle in " + folder.string());
    return 1;
  }

  std::shared_ptr<CleanupEngine> engine;
  if (env.value("TALVENOR_EVAL_ENGINE") == std::optional<std::string>("mlx")) {
    engine = platform.makeLocalEngine(localModelChoice(env.value("TALVENOR_EVAL_MODEL").value_or("small")));
  } else {
    engine = platform.makeSystemEngine("Apple Intelligence");
  }
  const MonoTime loadStart = clock.now();
  try {
    engine->load([](double) {});
  } catch (...) {
    out.print("Modell nicht geladen: " + errorText(std::current_exception()));
    return 1;
  }
  out.print(engine->displayName() + " geladen in " + std::to_string(wholeMilliseconds(loadStart, clock.now())) +
            " ms");
  out.print("");

  PromptBuilder templates;
  if (services.prompts.loadTemplate) {
    templates.cleanupTemplate = services.prompts.loadTemplate("cleanup");
    templates.commandTemplate = services.prompts.loadTemplate("command");
    templates.summaryTemplate = services.prompts.loadTemplate("summary");
  }
  const DictationPipeline pipeline(std::make_shared<SilentTranscriber>(), engine, templates, services.passes,
                                   std::shared_ptr<const MonotonicClock>(&clock, [](const MonotonicClock*) {}));
  DominantLanguage language;
  if (services.passes && services.passes->dominantLanguage) language = services.passes->dominantLanguage;

  std::int64_t passed = 0;
  std::int64_t totalMs = 0;
  for (const SummaryCase& c : cases) {
    const MonoTime start = clock.now();
    std::string summary;
    try {
      if (!services.summarizeNote) throw std::runtime_error("note summaries are not part of this build");
      summary = services.summarizeNote(pipeline, c.note);
    } catch (...) {
      out.print("=== " + c.name + ": FEHLER " + describeError(std::current_exception()));
      out.print("");
      continue;
    }
    const std::int64_t ms = wholeMilliseconds(start, clock.now());
    totalMs += ms;
    const std::vector<std::string> problems = checkSummary(summary, c.note, c.must, language);
    if (problems.empty()) ++passed;
    out.print("=== " + c.name + " (" + std::to_string(wordCount(c.note)) + " → " + std::to_string(wordCount(summary)) +
              " Wörter, " + std::to_string(ms) + " ms) " + (problems.empty() ? "OK" : "PRÜFEN"));
    out.print(summary);
    for (const std::string& problem : problems) out.print("  ! " + problem);
    out.print("");
  }
  out.print("Bestanden: " + std::to_string(passed) + " von " + std::to_string(cases.size()) + ", Zeit gesamt " +
            std::to_string(totalMs / 1000) + " s");
  return 0;
}

}  // namespace talvenor::eval
