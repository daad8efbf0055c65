#pragma once
// Summaries of notes written by a language model: short notes in one request,
// long ones section by section and then once more over the section
// summaries; every reply cleaned. Around one engine: a time limit per
// attempt, retries while the model service is starting, and one sentence for
// the user per failure, recorded under "summaryLastError".
//
// Everything here blocks and runs on a worker thread, never on the main
// thread; the notes page stores a returned summary on the main thread.
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/cancellation.h"
#include "core/base/clock.h"
#include "core/base/settings_file.h"
#include "pipeline/dictation/dictation_pipeline.h"

namespace talvenor {

// Thrown where a cancelled summary stops: before the next section, or in the
// pause between two attempts.
class SummaryCancelled final : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

inline constexpr std::size_t kSummarySectionWords = 1000;

// Summarises the text with the pipeline's clean-up engine and its summary
// template. Throws CleanupError without an engine (even for an empty text)
// and for an empty reply; engine errors pass through unchanged. An empty
// text gives the empty summary without a request.
std::string summarizeNote(const DictationPipeline& pipeline, const std::string& text,
                          const CancellationToken& cancel = {});

// The text itself when it has at most `maxWords` words; else lines (and
// sentences of overlong lines) packed in order into sections of at most
// `maxWords` words, a single longer sentence making a section of its own.
std::vector<std::string> summarySections(std::string_view text, std::size_t maxWords);

// The reply without reasoning, note tags, leading labels, bold marks and
// heading marks, its bullets made "- ", blank-line runs made one.
std::string cleanSummaryOutput(std::string_view reply);

// The sentence the user sees for a failure with this debug description.
std::string summaryErrorMessage(std::string_view debugDescription);

// The debug description of an error: its type and case, and the message it
// carries, e.g. CleanupError.unavailable("timeout after 45 s").
std::string errorDebugDescription(const std::exception_ptr& error);

struct SummaryRunOptions {
  SettingsFile* defaults = nullptr;      // where "summaryLastError" goes
  const WallClock* clock = nullptr;      // the time of that record; the system clock when none
  double attemptLimitSeconds = 45;
  double retryPauseSeconds = 2;
  int attempts = 3;
};

// A pipeline built only for summaries: a silent speech engine, the engine,
// the program's templates and the language check.
DictationPipeline summaryPipeline(std::shared_ptr<CleanupEngine> engine);

// summarizeNote on the pipeline within the time limit, up to two more
// attempts 2 s apart while the model service is not ready, every other
// failure logged, recorded and thrown as CleanupError with the user's
// sentence. Cancelling stops only the pause between attempts.
std::string summarizeNoteWith(const DictationPipeline& pipeline, const std::string& text,
                              const SummaryRunOptions& options, const CancellationToken& cancel = {});

// The entry of the notes page. This system has no on-device system model:
// it fails at once, without log or record, with the reason below.
std::string summarizeNoteWithSystemModel(const std::string& text, const SummaryRunOptions& options,
                                         const CancellationToken& cancel = {});
// Why summaries by the system model cannot be made now; none when they can.
std::optional<std::string> systemModelUnavailableMessage();

}  // namespace talvenor
