#pragma once
// The records a finished dictation leaves in the dictation core: the event
// the practice checks read, the coding situation of a dictation, and what the
// records of the history and the statistics are made from.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "state/app_context.h"
#include "services/services.h"
#include "core/types/uuid.h"
#include "pipeline/dictation_result.h"

namespace talvenor {

// The last finished dictation. Two events with the same texts still differ
// by their id and date.
struct DictationEvent {
  Uuid id;
  std::chrono::system_clock::time_point date;
  std::string rawText;
  std::string finalText;  // before it was formatted, adapted or given its trailing space
  bool wasHandsFree = false;
  bool wasCommand = false;

  friend bool operator==(const DictationEvent&, const DictationEvent&) = default;
};

// The coding context of a dictation into an editor or a terminal.
struct CodingSituation {
  std::optional<std::string> bundleId;
  StyleCatalogView::CodingTool tool = StyleCatalogView::CodingTool::editor;
  bool agent = false;  // a coding agent runs in the terminal window
  std::optional<std::string> projectID;
  PackLexiconRef vocabulary;  // the project's; null for none
  std::vector<DictionaryEntry> dictionary;
  std::vector<Snippet> snippets;

  friend bool operator==(const CodingSituation&, const CodingSituation&) = default;
};

// What the history item and the statistics event of a dictation are made
// from: an inserted dictation, or (`intoNote`) one handed to a note.
struct DictationRecordRequest {
  enum class Kind { dictation, handsFree, command };
  double duration = 0;
  DictationResult result;
  AppContext context;
  Kind kind = Kind::dictation;
  bool intoNote = false;
};

}  // namespace talvenor
