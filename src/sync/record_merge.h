#pragma once
// The rules by which the records of several computers become one state:
// this computer's items as dated records, the merge (later change wins,
// deletions travel as records), the clean-up of duplicates, the history
// merge with its deletion marks, and the choice of settings and of the
// history switch. Given the same records, every computer reaches the same
// result; dates made by a pass are whole seconds, as the files carry them.
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sync/sync_documents.h"
#include "sync/sync_ledger.h"
#include "sync/sync_orderings.h"
#include "sync/synced_settings.h"

namespace talvenor {

// Earlier than any date a record carries.
TimePoint syncDistantPast();

// The hash of a value as the files carry it (dates in whole seconds): a note
// this computer holds and the same note read back from another computer's
// file hash alike, so that every computer breaks a tie the same way.
template <class T>
std::string travellingHash(const T& value) {
  return contentHash(toJson(value, DateForm::iso8601));
}

// Whether `candidate` beats `kept`: a later date; at the same date a deletion
// over a live record, and of two live records the greater content hash.
template <class T>
bool recordBeats(const SyncRecord<T>& candidate, const SyncRecord<T>& kept) {
  if (candidate.modifiedAt != kept.modifiedAt) return candidate.modifiedAt > kept.modifiedAt;
  if (!candidate.isLive()) return kept.isLive();
  if (!kept.isLive()) return false;
  return travellingHash(*candidate.value) > travellingHash(*kept.value);
}

// The winning record of every id among the lists, in the merge's order.
template <class T>
std::map<Uuid, SyncRecord<T>> winningRecords(const std::vector<const std::vector<SyncRecord<T>>*>& lists) {
  std::map<Uuid, SyncRecord<T>> winners;
  for (const auto* list : lists) {
    if (!list) continue;
    for (const auto& r : *list) {
      auto [it, inserted] = winners.try_emplace(r.id, r);
      if (!inserted && recordBeats(r, it->second)) it->second = r;
    }
  }
  return winners;
}

// The date of a change made here to a state dated `previous`: `now`, but
// always after the state it replaces, so that a computer whose clock is
// behind does not lose its own edits to the version it just edited.
inline TimePoint changeDate(TimePoint previous, TimePoint now) {
  return std::max(now, previous + std::chrono::seconds(1));
}

// This computer's items as records, dated by the ledger: an unchanged item
// keeps its date, a changed one gets `now` (after its previous date), an item gone since the last pass
// becomes a deletion, and a deletion 90 days old is forgotten.
//
// An item the ledger does not know (the ledger was lost, or the item came
// from a backup) that another computer has a record of is never newer than
// that record: the same content takes the other's date, other content or a
// deletion wins over it. Items nobody else knows are dated `now`.
template <class T>
std::vector<SyncRecord<T>> makeOwnRecords(const std::vector<T>& items, SyncLedger::Entries& ledger, TimePoint now,
                                          const std::map<Uuid, SyncRecord<T>>& remoteWinners = {}) {
  std::vector<SyncRecord<T>> live, deletions;
  std::unordered_map<Uuid, bool> present;
  for (const auto& item : items) {
    present[item.id] = true;
    const std::string h = contentHash(item);
    auto it = ledger.find(item.id);
    if (it == ledger.end()) {
      TimePoint date = now;
      auto remote = remoteWinners.find(item.id);
      if (remote != remoteWinners.end()) {
        const auto& r = remote->second;
        date = r.isLive() && travellingHash(*r.value) == travellingHash(item) ? r.modifiedAt : syncDistantPast();
      }
      it = ledger.emplace(item.id, SyncLedger::Entry{h, date}).first;
    } else if (it->second.hash != h) {
      it->second = SyncLedger::Entry{h, changeDate(it->second.modifiedAt, now)};
    }
    live.push_back(SyncRecord<T>::live(item, it->second.modifiedAt));
  }
  for (auto it = ledger.begin(); it != ledger.end();) {
    if (present.count(it->first)) {
      ++it;
      continue;
    }
    if (it->second.hash) {
      it->second = SyncLedger::Entry{std::nullopt, changeDate(it->second.modifiedAt, now)};
      deletions.push_back(SyncRecord<T>::deletion(it->first, it->second.modifiedAt));
    } else if (!tombstoneAlive(it->second.modifiedAt, now)) {
      it = ledger.erase(it);
      continue;
    } else {
      deletions.push_back(SyncRecord<T>::deletion(it->first, it->second.modifiedAt));
    }
    ++it;
  }
  live.insert(live.end(), deletions.begin(), deletions.end());
  return live;
}

template <class T>
struct MergeResult {
  std::vector<T> items;
  std::map<Uuid, SyncRecord<T>> records;
};

// This computer's items in their order (another computer's newer version in
// place of an item; deleted ones left out), then the items new to this
// computer by date and identifier; and every winning record.
template <class T>
MergeResult<T> mergeRecords(const std::vector<T>& current, const std::vector<const std::vector<SyncRecord<T>>*>& lists) {
  MergeResult<T> result;
  result.records = winningRecords(lists);
  std::unordered_map<Uuid, bool> placed;
  for (const auto& item : current) {
    auto it = result.records.find(item.id);
    if (it == result.records.end()) continue;  // no record: cannot happen for own items
    placed[item.id] = true;
    if (it->second.isLive()) result.items.push_back(*it->second.value);
  }
  std::vector<SyncRecord<T>> fresh;
  for (const auto& [id, record] : result.records)
    if (record.isLive() && !placed.count(id)) fresh.push_back(record);
  for (auto& r : sortedByChange(std::move(fresh))) result.items.push_back(std::move(*r.value));
  return result;
}

// The ledger's map of one kind rebuilt from the winning records.
template <class T>
SyncLedger::Entries ledgerEntries(const std::map<Uuid, SyncRecord<T>>& records) {
  SyncLedger::Entries entries;
  for (const auto& [id, r] : records)
    entries[id] = SyncLedger::Entry{r.isLive() ? std::optional<std::string>(contentHash(*r.value)) : std::nullopt,
                                    r.modifiedAt};
  return entries;
}

template <class T>
std::vector<SyncRecord<T>> recordList(const std::map<Uuid, SyncRecord<T>>& records) {
  std::vector<SyncRecord<T>> list;
  list.reserve(records.size());
  for (const auto& [id, r] : records) list.push_back(r);
  return sortedByID(std::move(list));
}

// Dictionary entries whose terms are equal after trimming blanks and
// lower-casing become one: the entry with the smallest identifier keeps the
// others' aliases; the others become deletions. Returns how many were folded.
size_t mergeDuplicateDictionaryEntries(std::vector<DictionaryEntry>& entries,
                                       std::map<Uuid, DictionaryRecord>& records, TimePoint now);
// Of snippets with the same trigger, the most recently changed one stays and
// the others become deletions, whatever they expand to. Returns how many were removed.
size_t removeDuplicateSnippets(std::vector<Snippet>& snippets, std::map<Uuid, SnippetRecord>& records,
                               TimePoint now);

// Every key with its latest date.
Tombstones unionTombstones(const std::vector<const Tombstones*>& maps);

// One item per id, the latest change winning; at the same second the greater
// content hash wins, so every computer keeps the same version. Deletion marks
// remove the items changed at or before them, compared in whole seconds as
// the files carry them. Newest dictation first.
std::vector<HistoryItem> mergeHistory(const std::vector<HistoryItem>& local,
                                      const std::vector<const std::vector<HistoryItem>*>& others,
                                      const Tombstones& deletions);
std::string historyItemHash(const HistoryItem& item);

struct DatedSettings {
  SyncedSettings settings;
  TimePoint date;
};
// The other computer's settings to adopt, if any: the latest date wins; at
// the same date the greater content hash, also against this computer's own.
std::optional<DatedSettings> chooseRemoteSettings(const SyncedSettings& captured, std::optional<TimePoint> ownDate,
                                                  const std::vector<DatedSettings>& remote);

struct HistorySwitch {
  bool on = false;
  std::optional<TimePoint> changedAt;
  friend bool operator==(const HistorySwitch&, const HistorySwitch&) = default;
};
// The latest dated change wins; changes at the same moment that disagree
// leave the history switch off. Without any date it is on when any computer has it on.
HistorySwitch newestHistorySwitch(const HistorySwitch& own, const std::vector<HistorySwitch>& others);

// The profile's stamp moves when its content changed or the last stamp is
// more than an hour old.
void stampProfile(DeviceProfile& profile, SyncLedger& ledger, TimePoint now);

}  // namespace talvenor
