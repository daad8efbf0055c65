#include "records/note_summaries.h"

#include <cxxabi.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "cleanup/prompt_builder.h"
#include "core/base/errors.h"
#include "core/base/first_result.h"
#include "core/base/json_io.h"
#include "core/base/localization.h"
#include "core/base/log.h"
#include "core/base/resources.h"
#include "pipeline/checks/language_check.h"
#include "records/blanks.h"
#include "records/calendar.h"
#include "text/regex.h"
#include "text/text.h"

namespace talvenor {
namespace {

constexpr const char* kSectionHint = "This is one section of a longer note; summarize this section only.\n";
constexpr const char* kLastErrorKey = "summaryLastError";
constexpr std::size_t kDetailCharacters = 120;

// A summary waits for no one: it gives way to a dictation's clean-up, and
// its time limit stops the model, not only the wait for it.
std::string request(const DictationPipeline& pipeline, const std::string& line, bool section,
                    const std::string& body, const CancellationToken& cancel) {
  std::string prefix = line;
  if (section) prefix += kSectionHint;
  prefix += "<note>";
  const auto words = static_cast<long long>(text::words(body).size());
  const int maxTokens = static_cast<int>(std::min(words / 2, 540LL) + 160);
  std::string reply = pipeline.cleaner()->generateInBackground(pipeline.prompts().summaryTemplate, prefix,
                                                               body + "</note>\nReply:", maxTokens, cancel);
  std::string cleaned = cleanSummaryOutput(reply);
  if (cleaned.empty()) throw CleanupError::unavailable(localized("The summary came back empty. Try again."));
  return cleaned;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

std::string demangled(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : type.name();
  std::free(name);
  if (out.starts_with("talvenor::")) out.erase(0, 10);
  return out;
}

// An engine that quotes its prompt in an error would carry the note into
// the log and the settings file: any run of 20 or more bytes that the note
// also holds is left out of what is kept.
std::string withoutNoteText(std::string description, std::string_view note) {
  constexpr std::size_t kRun = 20;
  if (note.size() < kRun) return description;
  std::string out;
  std::size_t i = 0;
  while (i < description.size()) {
    std::size_t len = 0;
    if (i + kRun <= description.size() && note.find(std::string_view(description).substr(i, kRun)) != std::string::npos) {
      len = kRun;
      while (i + len < description.size() &&
             note.find(std::string_view(description).substr(i, len + 1)) != std::string::npos)
        ++len;
    }
    if (len) {
      out += "<private>";
      i += len;
    } else {
      out += description[i++];
    }
  }
  return out;
}

struct Outcome {
  std::optional<std::string> summary;
  std::exception_ptr error;
  bool fromTimeLimit = false;
};

std::string secondsText(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", seconds);
  return buf;
}

}  // namespace

std::string summarizeNote(const DictationPipeline& pipeline, const std::string& text, const CancellationToken& cancel) {
  const std::string trimmed(text::trimmed(text));
  if (!pipeline.cleaner()) throw CleanupError::unavailable(localized("The language model is not loaded yet."));
  if (trimmed.empty()) return {};
  std::optional<std::string> code;
  if (pipeline.passes().dominantLanguage) code = pipeline.passes().dominantLanguage(trimmed, 4, 0.6);
  const std::string line = Prompts::languageInstruction(code, std::nullopt, false);
  const auto sections = summarySections(trimmed, kSummarySectionWords);
  if (sections.size() <= 1) return request(pipeline, line, false, trimmed, cancel);
  std::string joined;
  for (const auto& section : sections) {
    if (cancel.isCancelled()) throw SummaryCancelled();
    if (!joined.empty()) joined += "\n\n";
    joined += request(pipeline, line, true, section, cancel);
  }
  return request(pipeline, line, false, joined, cancel);
}

std::vector<std::string> summarySections(std::string_view text, std::size_t maxWords) {
  if (text::words(text).size() <= maxWords) return {std::string(text)};

  std::vector<std::string> units;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (trimBlanks(line).empty()) continue;
    if (text::words(line).size() <= maxWords) {
      units.emplace_back(line);
      continue;
    }
    std::string piece;
    for (auto c : text::graphemes(line)) {
      piece += c;
      if (c == "." || c == "!" || c == "?") {
        units.push_back(std::move(piece));
        piece.clear();
      }
    }
    if (!trimBlanks(piece).empty()) units.push_back(std::move(piece));
  }

  std::vector<std::string> sections;
  std::string current;
  std::size_t currentWords = 0;
  auto close = [&] {
    std::string_view t = text::trimmed(current);
    if (!t.empty()) sections.emplace_back(t);
    current.clear();
    currentWords = 0;
  };
  for (const auto& unit : units) {
    const std::size_t unitWords = text::words(unit).size();
    if (!current.empty() && currentWords + unitWords > maxWords) close();
    if (!current.empty()) current += '\n';
    current += unit;
    currentWords += unitWords;
  }
  if (!current.empty()) close();
  return sections;
}

std::string cleanSummaryOutput(std::string_view reply) {
  std::string s(reply);
  if (auto at = s.find("</think>"); at != std::string::npos) s.erase(0, at + 8);
  s = text::replacingAll(s, "<note>", "");
  s = text::replacingAll(s, "</note>", "");
  s = std::string(text::trimmed(s));
  for (std::string_view label : {"Reply:", "Summary:", "Zusammenfassung:"}) {
    if (s.starts_with(label)) s = std::string(text::trimmed(std::string_view(s).substr(label.size())));
  }
  s = text::replacingAll(s, "**", "");

  static const text::Regex kTrailing(R"(\s+$)");
  static const text::Regex kHeading(R"(^#+\s*)");
  static const text::Regex kBullet(R"(^\s*[•*–]\s+)");
  std::string joined;
  std::size_t start = 0;
  bool first = true;
  while (start <= s.size()) {
    std::size_t end = s.find('\n', start);
    if (end == std::string::npos) end = s.size();
    std::string line = s.substr(start, end - start);
    start = end + 1;
    line = kTrailing.replaceAllLiteral(line, "");
    line = kHeading.replaceAllLiteral(line, "");
    line = kBullet.replaceAllLiteral(line, "- ");
    if (!first) joined += '\n';
    joined += line;
    first = false;
  }
  static const text::Regex kBlankLines(R"(\n{3,})");
  joined = kBlankLines.replaceAllLiteral(joined, "\n\n");
  return std::string(text::trimmed(joined));
}

std::string summaryErrorMessage(std::string_view d) {
  // The summary is written by the local clean-up model; the texts name it so.
  if (containsAny(d, {"contextSizeExceeded", "exceededContextWindowSize", "The text is too long for the language model",
                      localized("The text is too long for the language model.")}))
    return localized("This note is too long for the AI cleanup model. Summarize a shorter part.");
  if (containsAny(d, {"guardrailViolation", "refusal"}))
    return localized("The AI cleanup model declined to summarize this note.");
  if (containsAny(d, {"rateLimited", "concurrentRequests"}))
    return localized("The AI cleanup model is busy right now. Try again in a moment.");
  if (containsAny(d, {"unsupportedLanguageOrLocale"}))
    return localized("The AI cleanup model does not support the language of this note.");
  if (containsAny(d, {"timeout"})) return localized("The AI cleanup model took too long. Try again.");
  if (containsAny(d, {"assetsUnavailable"}))
    return localized("The AI cleanup model is still getting ready on this computer. Try again later.");
  // The detail is cut by characters, never inside one.
  auto characters = text::graphemes(d);
  std::string_view detail = d;
  if (characters.size() > kDetailCharacters)
    detail = d.substr(0, static_cast<std::size_t>(characters[kDetailCharacters].data() - d.data()));
  return localized("The summary did not work. Try again.") + " (" + std::string(detail) + ")";
}

std::string errorDebugDescription(const std::exception_ptr& error) {
  if (!error) return "unknown error";
  auto quoted = [](std::string_view s) {
    std::string out = "(";
    appendJsonString(out, s, {.withoutEscapingSlashes = true});
    return out + ")";
  };
  try {
    std::rethrow_exception(error);
  } catch (const CleanupError& e) {
    return "CleanupError.unavailable" + quoted(e.message());
  } catch (const SummaryCancelled&) {
    return "CancellationError()";
  } catch (const LocalizedError& e) {
    return demangled(typeid(e)) + quoted(e.localizedDescription());
  } catch (const std::exception& e) {
    return demangled(typeid(e)) + quoted(e.what());
  } catch (...) {
    return "unknown error";
  }
}

DictationPipeline summaryPipeline(std::shared_ptr<CleanupEngine> engine) {
  PromptBuilder prompts = Prompts::load();
  auto passes = std::make_shared<RulePasses>();
  passes->dominantLanguage = [](std::string_view text, int minWords, double minConfidence) {
    return LanguageCheck::dominantLanguage(text, minWords, minConfidence);
  };
  return DictationPipeline(std::make_shared<SilentTranscriber>(), std::move(engine), std::move(prompts),
                           std::move(passes));
}

std::string summarizeNoteWith(const DictationPipeline& pipeline, const std::string& text,
                              const SummaryRunOptions& options, const CancellationToken& cancel) {
  const SystemWallClock systemClock;
  const WallClock& clock = options.clock ? *options.clock : systemClock;
  const Outcome timedOut{std::nullopt,
                         std::make_exception_ptr(CleanupError::unavailable(
                             "timeout after " + secondsText(options.attemptLimitSeconds) + " s")),
                         true};
  for (int attempt = 1;; ++attempt) {
    // The work keeps its own copies: a late attempt may outlive this call.
    Outcome outcome = raceAgainstTimeLimit<Outcome>(
        [pipeline, text](const CancellationToken& token) {
          try {
            return Outcome{summarizeNote(pipeline, text, token), nullptr, false};
          } catch (...) {
            return Outcome{std::nullopt, std::current_exception(), false};
          }
        },
        options.attemptLimitSeconds, timedOut);
    if (outcome.summary) return *outcome.summary;

    const std::string description = errorDebugDescription(outcome.error);
    if (containsAny(description, {"ModelManager", "SensitiveContentAnalysis"}) && attempt < options.attempts) {
      appLog().notice("note summary: model service not ready, try %{public}ld", attempt + 1);
      if (cancel.sleepFor(std::chrono::duration<double>(options.retryPauseSeconds)) || cancel.isCancelled())
        throw SummaryCancelled();
      continue;
    }
    const std::string kept = withoutNoteText(description, text);
    appLog().error("note summary: %{public}s", kept);
    if (options.defaults) options.defaults->set(kLastErrorKey, iso8601UTC(clock.now()) + " " + kept);
    throw CleanupError::unavailable(summaryErrorMessage(description));
  }
}

std::optional<std::string> systemModelUnavailableMessage() {
  // The on-device system model exists only on the other platform.
  return localized("Apple Intelligence requires macOS 26 or later.");
}

std::string summarizeNoteWithSystemModel(const std::string&, const SummaryRunOptions&, const CancellationToken&) {
  // Not retried, logged or recorded: nothing was asked of a model.
  throw CleanupError::unavailable(*systemModelUnavailableMessage());
}

}  // namespace talvenor
