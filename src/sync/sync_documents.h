#pragma once
// The documents of the sync folder: the plain vault at its root and, in each
// computer's device folder, the sealed profile, statistics, notes and history
// files. Sealed documents are compact JSON with sorted keys and ISO 8601
// dates in whole seconds, so that equal content always gives equal bytes.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/base/json_io.h"
#include "core/types/uuid.h"
#include "core/types/vocabulary.h"
#include "records/calendar.h"
#include "records/history_item.h"
#include "records/note_store.h"
#include "records/usage_stats.h"
#include "sync/synced_settings.h"

namespace talvenor {

// A dated state of one dictionary entry, snippet or note; without a value it
// records the item's deletion.
template <class T>
struct SyncRecord {
  Uuid id;
  TimePoint modifiedAt{};
  std::optional<T> value;

  bool isLive() const { return value.has_value(); }
  static SyncRecord live(T item, TimePoint at) {
    Uuid id = item.id;
    return {id, at, std::move(item)};
  }
  static SyncRecord deletion(Uuid id, TimePoint at) { return {id, at, std::nullopt}; }
  friend bool operator==(const SyncRecord&, const SyncRecord&) = default;
};

using DictionaryRecord = SyncRecord<DictionaryEntry>;
using SnippetRecord = SyncRecord<Snippet>;
using NoteRecord = SyncRecord<Note>;
using Tombstones = std::map<std::string, TimePoint>;  // history id text → deletion date

struct Vault {
  std::string format = "talvenor.vault";
  std::int64_t version = 1;
  TimePoint createdAt{};
  std::string keyID;
  std::string check;  // sealed bytes
  friend bool operator==(const Vault&, const Vault&) = default;
};

struct DeviceProfile {
  std::string format = "talvenor.profile";
  std::int64_t version = 1;
  std::string deviceID;
  std::string deviceName;
  std::optional<std::string> appVersion;
  TimePoint updatedAt{};
  std::optional<std::vector<DictionaryRecord>> dictionary;
  std::optional<std::vector<SnippetRecord>> snippets;
  std::optional<SyncedSettings> settings;
  std::optional<TimePoint> settingsModifiedAt;
  std::optional<Tombstones> historyTombstones;
  std::optional<bool> syncsHistory;
  std::optional<TimePoint> syncsHistoryChangedAt;
  friend bool operator==(const DeviceProfile&, const DeviceProfile&) = default;
};

struct NoteFile {
  std::string format = "talvenor.notes";
  std::int64_t version = 1;
  std::vector<NoteRecord> notes;
};

struct HistoryChunk {
  std::string format = "talvenor.history";
  std::int64_t version = 1;
  std::vector<HistoryItem> items;
};

// A value that has no JSON form (a number that is not finite): the file is
// not written rather than written empty or unreadable for the others.
class SyncEncodingError final : public std::runtime_error, public LocalizedError {
 public:
  explicit SyncEncodingError(const std::string& what) : std::runtime_error(what) {}
  std::string localizedDescription() const override;
};

// A document of another computer that does not decode; names the file and
// the member, never a value.
class SyncDecodingError final : public std::runtime_error, public LocalizedError {
 public:
  explicit SyncDecodingError(const std::string& what) : std::runtime_error(what) {}
  std::string localizedDescription() const override;
};

// The JSON trees, with dates in either form (ISO 8601 in the files, seconds
// since 2001 for content hashes).
OrderedJson toJson(const DictionaryRecord& record, DateForm dates);
OrderedJson toJson(const SnippetRecord& record, DateForm dates);
OrderedJson toJson(const NoteRecord& record, DateForm dates);
OrderedJson toJson(const DeviceProfile& profile, DateForm dates);
OrderedJson toJson(const NoteFile& file);
OrderedJson toJson(const HistoryChunk& chunk);
OrderedJson toJson(const DeviceStats& stats);
OrderedJson toJson(const SyncedSettings& settings, DateForm dates);
OrderedJson toJson(const DictionaryEntry& entry, DateForm dates);
OrderedJson toJson(const Snippet& snippet, DateForm dates);
OrderedJson toJson(const Note& note, DateForm dates);

// Compact, sorted keys; throws SyncEncodingError for a value with no JSON form.
std::string encodeSyncFile(const OrderedJson& document);
template <class T>
std::string encodeSyncFile(const T& document) {
  return encodeSyncFile(toJson(document));
}
inline std::string encodeSyncFile(const DeviceProfile& profile) {
  return encodeSyncFile(toJson(profile, DateForm::iso8601));
}

// The decoders of the sealed documents; each throws SyncDecodingError.
DeviceProfile decodeDeviceProfile(std::string_view bytes);
DeviceStats decodeDeviceStats(std::string_view bytes);
NoteFile decodeNoteFile(std::string_view bytes, TimePoint readAt);
HistoryChunk decodeHistoryChunk(std::string_view bytes);

// "vault.json": pretty-printed with sorted keys, the check as Base64.
std::string encodeVault(const Vault& vault);
std::optional<Vault> decodeVault(std::string_view bytes);

// "%04d-%02d" of the date's year and month in the calendar.
std::string historyMonthKey(TimePoint date, const Calendar& calendar);

// The 24-hex-digit hashes: of a value's JSON with sorted keys and dates as
// seconds since 2001 (records, settings, profile), and of a file's exact bytes.
std::string contentHash(const OrderedJson& value);
template <class T>
std::string contentHash(const T& value) {
  return contentHash(toJson(value, DateForm::referenceSeconds));
}
std::string fileHash(std::string_view bytes);

std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);

// Record dates travel in whole seconds; dates made by a pass are cut to the
// second so that every computer compares the same values.
TimePoint wholeSeconds(TimePoint t);

}  // namespace talvenor
