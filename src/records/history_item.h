#pragma once
// One finished dictation as the history keeps it. The same record is stored
// in "history.json", exported, backed up and carried to the user's other
// devices; this is its one JSON form (the date form depends on the file).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json_io.h"
#include "core/types/uuid.h"
#include "records/calendar.h"

namespace talvenor {

enum class DictationKind { dictation, handsFree, command };
std::string_view toString(DictationKind kind);
std::optional<DictationKind> dictationKindFromString(std::string_view raw);

struct HistoryItem {
  Uuid id;
  TimePoint date;
  std::string rawText;
  std::string finalText;
  std::string appName;
  double audioSeconds = 0;
  std::int64_t transcribeMs = 0;
  std::int64_t cleanupMs = 0;
  std::optional<std::string> bundleID;
  std::optional<std::string> category;
  DictationKind kind = DictationKind::dictation;
  bool usedLLM = false;
  std::optional<std::string> backend;  // raw back-end setting when the clean-up ran
  std::optional<std::string> languageCode;
  bool snippetUsed = false;
  std::int64_t dictionaryHits = 0;
  std::int64_t aiChangedWords = 0;
  std::int64_t userCorrections = 0;
  TimePoint modifiedAt;
  std::optional<std::string> deviceID;

  friend bool operator==(const HistoryItem&, const HistoryItem&) = default;
};

// How a file writes dates: "history.json" as seconds since 2001-01-01 UTC,
// exports, backups and sync files as ISO-8601 text in UTC.
enum class DateForm { referenceSeconds, iso8601 };

// Keys in field order; optional fields that hold none are left out.
OrderedJson historyItemToJson(const HistoryItem& item, DateForm dates);
// The eight required keys must be present with their types; optional keys
// absent or null take their defaults; a present key of the wrong type, or an
// unknown kind, fails with the key named in `why` (never a value: values are
// dictated text).
std::optional<HistoryItem> historyItemFromJson(const Json& json, DateForm dates, std::string* why = nullptr);
std::optional<HistoryItem> historyItemFromJson(const OrderedJson& json, DateForm dates, std::string* why = nullptr);

// The compact form of one item in "history.json", byte for byte what
// encodeJson writes for historyItemToJson(item, referenceSeconds).
void appendHistoryFileItem(std::string& out, const HistoryItem& item);

// "history.json": one compact array of items.
std::string encodeHistoryFile(const std::vector<HistoryItem>& items);
std::optional<std::vector<HistoryItem>> decodeHistoryFile(std::string_view bytes, std::string* why = nullptr);

}  // namespace talvenor
