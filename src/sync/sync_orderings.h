#pragma once
// The fixed orders of sync data (every sort is stable; identifiers break ties
// by their upper-case text), the grouping of history items into months, and
// the expiry of deletion marks.
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "records/calendar.h"
#include "records/history_item.h"
#include "records/note_store.h"
#include "sync/sync_documents.h"

namespace talvenor {

// How long a deletion keeps travelling: a mark this old or older is dropped,
// the same boundary for records, history and the ledger.
inline constexpr std::chrono::seconds kTombstoneLifetime{7776000};  // 90 days

// True when a deletion dated `at` is still kept at `now` (younger than 90 days;
// a date in the future is kept).
inline bool tombstoneAlive(TimePoint at, TimePoint now) { return now - at < kTombstoneLifetime; }

template <class T>
std::vector<SyncRecord<T>> sortedByChange(std::vector<SyncRecord<T>> records) {
  std::stable_sort(records.begin(), records.end(), [](const SyncRecord<T>& a, const SyncRecord<T>& b) {
    if (a.modifiedAt != b.modifiedAt) return a.modifiedAt < b.modifiedAt;
    return a.id.string() < b.id.string();
  });
  return records;
}

template <class T>
std::vector<SyncRecord<T>> sortedByID(std::vector<SyncRecord<T>> records) {
  // Upper-case canonical text orders like the bytes of the identifier.
  std::stable_sort(records.begin(), records.end(),
                   [](const SyncRecord<T>& a, const SyncRecord<T>& b) { return a.id < b.id; });
  return records;
}

std::vector<Note> sortNotesNewestFirst(std::vector<Note> notes);
// Month key of each item's date in the calendar; items keep their order.
std::map<std::string, std::vector<HistoryItem>> groupHistoryByMonth(const std::vector<HistoryItem>& items,
                                                                    const Calendar& calendar);
// The first date of every identifier.
std::map<std::string, TimePoint> firstDateByID(const std::vector<std::pair<std::string, TimePoint>>& pairs);
// The marks younger than 90 days at `now`.
Tombstones expireTombstones(const Tombstones& marks, TimePoint now);

}  // namespace talvenor
