#pragma once
// The outcome of one dictation or command.
#include <cstdint>
#include <optional>
#include <string>

#include "pipeline/formatted_text.h"

namespace talvenor {

struct DictationResult {
  std::string rawText;    // the transcript handed in; for a command, the spoken instruction
  std::string finalText;  // the text to insert
  std::int64_t transcribeMs = 0;  // as the caller measured it (0 for sections of a long dictation)
  std::int64_t cleanupMs = 0;     // model stage until its outcome was settled; 0 when not asked
  bool usedLLM = false;           // finalText is the model's accepted rewrite (or reply)
  std::optional<std::string> languageCode;
  std::int64_t dictionaryHits = 0;  // personal dictionary, project and pack lexicon, added up
  bool snippetUsed = false;
  bool commandUnchanged = false;   // a command's words equal those of the selection
  bool translationFailed = false;  // translation wanted, no snippet fired, model did not produce it
  std::optional<FormattedText> document;  // blocks of a dictation split into sections
  // Why the model's output is not in finalText: "rejected",
  // "rejected, not dictated: <words>" or "error: <description>".
  std::optional<std::string> llmFailure;

  // The result of empty input: everything empty, false or absent but the time handed in.
  static DictationResult emptyInput(std::int64_t transcribeMs) {
    DictationResult r;
    r.transcribeMs = transcribeMs;
    return r;
  }

  friend bool operator==(const DictationResult&, const DictationResult&) = default;
};

}  // namespace talvenor
