#pragma once
// This computer's private memory of the sync ("sync-ledger.json" in the data
// folder): the hash and date it gives each synced record, the settings and
// profile hashes, the history items and deletions it knew, the hash of every
// file it wrote and the other computers' files as it last saw them.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/types/uuid.h"
#include "records/calendar.h"
#include "sync/sync_documents.h"

namespace talvenor {

struct SyncLedger {
  struct Entry {
    std::optional<std::string> hash;  // none for a deletion
    TimePoint modifiedAt{};
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  using Entries = std::map<Uuid, Entry>;

  static constexpr const char* kFileName = "sync-ledger.json";

  Entries dictionary;
  Entries snippets;
  std::optional<std::string> settingsHash;
  std::optional<TimePoint> settingsModifiedAt;
  std::map<Uuid, TimePoint> historyKnown;
  Tombstones historyTombstones;
  std::optional<Entries> notes;
  std::optional<std::string> profileHash;
  std::optional<TimePoint> profileUpdatedAt;
  std::map<std::string, std::string> written;
  std::map<std::string, TimePoint> seenRemote;
  // The change date of each item of `historyKnown`, so that a deletion made
  // here is dated after the version it removes (absent in older ledgers).
  std::map<Uuid, TimePoint> historyKnownChanged;
  // Dictations of other computers that came back here (a restored backup)
  // while a file that would carry them could not be read: whether they were
  // restored is decided once it can be (absent in older ledgers).
  std::set<Uuid> historyUndecided;

  friend bool operator==(const SyncLedger&, const SyncLedger&) = default;
};

// Compact JSON, dates as seconds since 2001 with their fraction; maps keyed
// by identifiers as flat lists alternating key and value.
std::string encodeLedger(const SyncLedger& ledger);
// None for anything that does not decode (a required map missing included).
std::optional<SyncLedger> decodeLedger(std::string_view bytes);

// A missing or unreadable file gives the empty ledger, without a log line.
SyncLedger loadLedger(const std::filesystem::path& file);
// Replaces the file atomically; a failure is logged and returns false.
bool saveLedger(const SyncLedger& ledger, const std::filesystem::path& file);

}  // namespace talvenor
