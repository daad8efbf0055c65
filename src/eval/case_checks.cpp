#include "eval/case_checks.h"

#include <cstdio>

#include "core/base/json_io.h"
#include "core/base/utf8.h"
#include "eval/text_compare.h"
#include "pipeline/dictation/code_format.h"
#include "text/text.h"

namespace talvenor::eval {

namespace {

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

bool containsCanonically(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return false;
  return text::nfc(haystack).find(text::nfc(needle)) != std::string::npos;
}

// Space separators (general category Zs) and the tab.
bool isSpaceOrTab(char32_t cp) {
  return cp == U'\t' || cp == U' ' || cp == 0x00A0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// A file's text when it exists and is UTF-8.
std::optional<std::string> readUtf8(const std::filesystem::path& path) {
  auto bytes = readWholeFile(path);
  if (!bytes || !isWellFormedUtf8(*bytes)) return std::nullopt;
  return bytes;
}

std::string oneDecimal(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

}  // namespace

Tally& Tally::operator+=(const Tally& other) {
  cases += other.cases;
  similarity += other.similarity;
  must += other.must;
  mustMet += other.mustMet;
  ms += other.ms;
  return *this;
}

std::vector<std::string> missingPassages(const std::vector<std::string>& passages, std::string_view text) {
  std::vector<std::string> missing;
  for (const std::string& passage : passages) {
    const bool forbidden = !passage.empty() && passage.front() == '!';
    const bool present = containsCanonically(text, forbidden ? std::string_view(passage).substr(1) : passage);
    if (present == forbidden) missing.push_back(passage);
  }
  return missing;
}

std::int64_t emailBlockCount(std::string_view text) {
  std::int64_t pieces = 1;
  std::size_t pos = 0;
  while ((pos = text.find("\n\n", pos)) != std::string_view::npos) {
    ++pieces;
    pos += 2;
  }
  return pieces;
}

std::vector<std::string> unmetLines(const std::vector<std::string>& missing, const std::string& label) {
  std::vector<std::string> lines;
  for (const std::string& entry : missing) lines.push_back(label + ": " + entry);
  return lines;
}

bool identifiersPresent(const std::vector<std::string>& identifiers, const DictationResult& result) {
  for (const std::string& identifier : identifiers) {
    if (result.finalText.find(identifier) == std::string::npos) return false;
  }
  return true;
}

void judgeOrdinaryCase(const OrdinaryCase& input, TextRunTotals& totals, ReportOutput& out) {
  const CaseFile::Case& c = *input.testCase;
  // A failed command is judged as an empty result that says why.
  DictationResult result = input.result;
  if (input.commandError) {
    result = DictationResult{};
    result.llmFailure = "error: " + *input.commandError;
  }
  const std::string label = caseLabel(c, input.stem, input.position);
  const std::string errorClass = caseErrorClass(c, *input.file, input.stem);

  const double similarity = wordSimilarity(result.finalText, c.expected);
  std::vector<std::string> missing = missingPassages(c.must.value_or(std::vector<std::string>{}), result.finalText);
  if (input.commandError) {
    missing.push_back(kCommandFailedEntry);
  } else if (result.commandUnchanged) {
    missing.push_back(kUnchangedEntry);
  }
  if (c.maxWords) {
    const auto count = static_cast<std::int64_t>(text::words(result.finalText).size());
    if (count > *c.maxWords) {
      missing.push_back("(höchstens " + std::to_string(*c.maxWords) + " Wörter, " + std::to_string(count) + ")");
    }
  }
  const std::int64_t checks = static_cast<std::int64_t>(c.must ? c.must->size() : 0) + (c.maxWords ? 1 : 0) +
                              (c.selection ? 1 : 0);
  const std::int64_t met = checks - static_cast<std::int64_t>(missing.size());

  Tally& tally = totals.tallies[errorClass];
  tally += Tally{1, similarity, checks, met, result.cleanupMs};
  for (auto& line : unmetLines(missing, label)) totals.unmet.push_back(std::move(line));

  out.print("■ " + label + "  [" + caseCategory(c, *input.file) + (isBritish(c) ? ", uk" : "") + "]  " +
            errorClass);
  if (c.selection) out.print("  markiert: " + *c.selection);
  out.print("  roh:      " + c.transcript);
  out.print("  final:    " + result.finalText);
  out.print("  erwartet: " + c.expected);
  std::string line = "  Ähnlichkeit: " + std::to_string(wholePercent(similarity)) + " %";
  if (checks > 0) line += " · Pflichtstellen " + std::to_string(met) + "/" + std::to_string(checks);
  if (!missing.empty()) line += " (fehlt: " + joined(missing, " · ") + ")";
  line += " · " + std::to_string(result.cleanupMs) + " ms";
  if (!result.usedLLM) line += " (Regeln)";
  out.print(line);
  if (result.llmFailure) out.print("  Veltro:   " + *result.llmFailure);
  if (input.emailLayout) {
    out.print("  E-Mail-Blöcke: " + std::to_string(emailBlockCount(result.finalText)) + " (erwartet " +
              std::to_string(emailBlockCount(c.expected)) + ")");
  }
  out.print("");
}

void judgeVocabularyCase(const CaseFile::Case& c, const DictationResult& result, VocabularyCounters& counters,
                         ReportOutput& out) {
  const double similarity = wordSimilarity(result.finalText, c.expected);
  const bool complete = identifiersPresent(codeIdentifiers(c.expected), result);
  const bool translated = !result.translationFailed;
  counters.similarity += similarity;
  counters.cases += 1;
  if (translated) counters.translated += 1;
  if (complete) counters.identifiersComplete += 1;
  out.print("■ " + c.transcript + "\n  final:    " + result.finalText + "\n  erwartet: " + c.expected +
            "\n  Ähnlichkeit: " + std::to_string(wholePercent(similarity)) + " % · Bezeichner " +
            (complete ? "alle" : "FEHLEN") + " · " + std::to_string(result.cleanupMs) + " ms" +
            (result.translationFailed ? " · nicht übersetzt" : "") + "\n");
}

void printVocabularySummary(const VocabularyCounters& counters, ReportOutput& out) {
  const std::string n = std::to_string(counters.cases);
  // A file without cases has no average to show.
  const std::string average =
      counters.cases > 0
          ? std::to_string(wholePercent(counters.similarity / static_cast<double>(counters.cases))) + " %"
          : std::string("—");
  out.print("Durchschnittliche Ähnlichkeit: " + average + " · Bezeichner vollständig: " +
            std::to_string(counters.identifiersComplete) + "/" + n + " · übersetzt: " +
            std::to_string(counters.translated) + "/" + n);
}

void judgeRecording(const AudioRecording& recording, const std::filesystem::path& expectedFolder,
                    AudioTotals& totals, ReportOutput& out) {
  const DictationResult& result = recording.result;
  std::string header = "■ " + recording.name + "  [" + recording.category + "]  " +
                       oneDecimal(static_cast<double>(recording.sampleCount) / 16000.0) + " s Audio";
  if (recording.sections) header += " · " + std::to_string(*recording.sections) + " Abschnitte";
  out.print(header);
  out.print("  roh:      " + result.rawText);
  out.print("  final:    " + result.finalText);

  const auto expectedText = readUtf8(expectedFolder / (recording.name + ".txt"));
  if (!expectedText) return;
  const std::string expected(text::trimmed(*expectedText));
  totals.filesScored += 1;
  out.print("  erwartet: " + expected);
  const double similarity = wordSimilarity(result.finalText, expected);
  out.print("  Ähnlichkeit: " + std::to_string(wholePercent(similarity)) + " %");

  if (const auto mustText = readUtf8(expectedFolder / (recording.name + ".must"))) {
    std::vector<std::string> passages;
    std::size_t start = 0;
    while (start <= mustText->size()) {
      const std::size_t end = std::min(mustText->find('\n', start), mustText->size());
      const std::string_view piece(mustText->data() + start, end - start);
      const std::string_view passage = text::trimmedWhere(piece, isSpaceOrTab);
      if (!passage.empty()) passages.emplace_back(passage);
      start = end + 1;
    }
    const std::vector<std::string> missing = missingPassages(passages, result.finalText);
    const auto count = static_cast<std::int64_t>(passages.size());
    const std::int64_t met = count - static_cast<std::int64_t>(missing.size());
    totals.mustTotal += count;
    totals.mustMet += met;
    for (auto& line : unmetLines(missing, recording.name)) totals.unmet.push_back(std::move(line));
    std::string line = "  Pflichtstellen: " + std::to_string(met) + "/" + std::to_string(count);
    if (!missing.empty()) line += " (fehlt: " + joined(missing, " · ") + ")";
    out.print(line);
  }
  totals.similarity += similarity;

  if (recording.emailLayout) {
    out.print("  E-Mail-Blöcke: " + std::to_string(emailBlockCount(result.finalText)) + " (erwartet " +
              std::to_string(emailBlockCount(expected)) + ")");
  }
}

}  // namespace talvenor::eval
