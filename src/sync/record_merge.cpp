#include "sync/record_merge.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "text/text.h"

namespace talvenor {

TimePoint syncDistantPast() { return fromReferenceDate(-8.0e9); }

namespace {

// Blanks and tabs (not line breaks) removed at both ends, then lower case.
std::string groupingKey(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return text::lowercased(text.substr(first, last - first + 1));
}

template <class T, class Key>
std::vector<std::vector<size_t>> groups(const std::vector<T>& list, Key key) {
  std::map<std::string, std::vector<size_t>> byKey;
  std::vector<std::string> order;
  for (size_t i = 0; i < list.size(); ++i) {
    auto k = key(list[i]);
    auto [it, inserted] = byKey.try_emplace(k);
    if (inserted) order.push_back(k);
    it->second.push_back(i);
  }
  std::vector<std::vector<size_t>> out;
  for (const auto& k : order)
    if (byKey[k].size() > 1) out.push_back(byKey[k]);
  return out;
}

}  // namespace

size_t mergeDuplicateDictionaryEntries(std::vector<DictionaryEntry>& entries,
                                       std::map<Uuid, DictionaryRecord>& records, TimePoint now) {
  std::unordered_set<Uuid> removed;
  for (auto& group : groups(entries, [](const DictionaryEntry& e) { return groupingKey(e.term); })) {
    std::stable_sort(group.begin(), group.end(), [&](size_t a, size_t b) { return entries[a].id < entries[b].id; });
    std::optional<TimePoint> date;
    for (size_t i : group) {
      auto it = records.find(entries[i].id);
      if (it != records.end() && (!date || it->second.modifiedAt > *date)) date = it->second.modifiedAt;
    }
    const TimePoint groupDate = date.value_or(now);
    DictionaryEntry keeper = entries[group.front()];
    for (size_t k = 1; k < group.size(); ++k) {
      const DictionaryEntry& other = entries[group[k]];
      for (const auto& alias : other.aliases) {
        const std::string folded = text::lowercased(alias);
        bool held = std::any_of(keeper.aliases.begin(), keeper.aliases.end(),
                                [&](const std::string& a) { return text::lowercased(a) == folded; });
        if (!held) keeper.aliases.push_back(alias);
      }
      removed.insert(other.id);
      records[other.id] = DictionaryRecord::deletion(other.id, groupDate);
    }
    records[keeper.id] = DictionaryRecord::live(keeper, groupDate);
    entries[group.front()] = keeper;
  }
  std::erase_if(entries, [&](const DictionaryEntry& e) { return removed.count(e.id) > 0; });
  return removed.size();
}

size_t removeDuplicateSnippets(std::vector<Snippet>& snippets, std::map<Uuid, SnippetRecord>& records,
                               TimePoint now) {
  std::unordered_set<Uuid> removed;
  auto dateOf = [&](const Snippet& s) {
    auto it = records.find(s.id);
    return it == records.end() ? std::optional<TimePoint>() : std::optional<TimePoint>(it->second.modifiedAt);
  };
  for (auto& group : groups(snippets, [](const Snippet& s) { return groupingKey(s.trigger); })) {
    std::stable_sort(group.begin(), group.end(), [&](size_t a, size_t b) {
      auto da = dateOf(snippets[a]), db = dateOf(snippets[b]);
      if (da != db) return da > db;  // none is the earliest
      return snippets[a].id < snippets[b].id;
    });
    const TimePoint deletionDate = dateOf(snippets[group.front()]).value_or(now);
    for (size_t k = 1; k < group.size(); ++k) {
      const Uuid id = snippets[group[k]].id;
      removed.insert(id);
      records[id] = SnippetRecord::deletion(id, deletionDate);
    }
  }
  std::erase_if(snippets, [&](const Snippet& s) { return removed.count(s.id) > 0; });
  return removed.size();
}

Tombstones unionTombstones(const std::vector<const Tombstones*>& maps) {
  Tombstones out;
  for (const auto* map : maps) {
    if (!map) continue;
    for (const auto& [id, at] : *map) {
      auto [it, inserted] = out.try_emplace(id, at);
      if (!inserted && at > it->second) it->second = at;
    }
  }
  return out;
}

std::string historyItemHash(const HistoryItem& item) {
  return contentHash(historyItemToJson(item, DateForm::iso8601));
}

std::vector<HistoryItem> mergeHistory(const std::vector<HistoryItem>& local,
                                      const std::vector<const std::vector<HistoryItem>*>& others,
                                      const Tombstones& deletions) {
  std::vector<HistoryItem> kept;
  std::unordered_map<Uuid, size_t> index;
  auto consider = [&](const HistoryItem& item) {
    auto [it, inserted] = index.try_emplace(item.id, kept.size());
    if (inserted) {
      kept.push_back(item);
      return;
    }
    HistoryItem& current = kept[it->second];
    // The files carry whole seconds: compare at that precision, so a copy read
    // back never beats or loses to the item it came from by a fraction.
    const TimePoint a = wholeSeconds(item.modifiedAt), b = wholeSeconds(current.modifiedAt);
    if (a > b || (a == b && item != current && historyItemHash(item) > historyItemHash(current))) current = item;
  };
  for (const auto& item : local) consider(item);
  for (const auto* list : others)
    if (list)
      for (const auto& item : *list) consider(item);
  std::unordered_set<Uuid> dropped;
  for (const auto& [key, at] : deletions) {
    auto id = Uuid::parse(key);
    if (!id) continue;
    auto it = index.find(*id);
    if (it != index.end() && wholeSeconds(kept[it->second].modifiedAt) <= wholeSeconds(at)) dropped.insert(*id);
  }
  if (!dropped.empty()) std::erase_if(kept, [&](const HistoryItem& i) { return dropped.count(i.id) > 0; });
  HistoryStore::sortNewestFirst(kept);
  return kept;
}

std::optional<DatedSettings> chooseRemoteSettings(const SyncedSettings& captured, std::optional<TimePoint> ownDate,
                                                  const std::vector<DatedSettings>& remote) {
  if (remote.empty()) return std::nullopt;
  const DatedSettings* best = &remote.front();
  std::string bestHash = contentHash(best->settings);
  for (const auto& candidate : remote) {
    if (candidate.date < best->date) continue;
    std::string h = contentHash(candidate.settings);
    if (candidate.date > best->date || h > bestHash) {
      best = &candidate;
      bestHash = std::move(h);
    }
  }
  if (best->settings == captured) return std::nullopt;
  if (ownDate) {
    if (*ownDate > best->date) return std::nullopt;
    // Two different settings changed in the same second: the greater hash
    // wins everywhere, so the computers agree.
    if (*ownDate == best->date && !(bestHash > contentHash(captured))) return std::nullopt;
  }
  return *best;
}

HistorySwitch newestHistorySwitch(const HistorySwitch& own, const std::vector<HistorySwitch>& others) {
  std::optional<HistorySwitch> best;
  auto consider = [&](const HistorySwitch& s) {
    if (!s.changedAt) return;
    if (!best || *s.changedAt > *best->changedAt) best = s;
    else if (*s.changedAt == *best->changedAt && !s.on) best = s;  // disagreement at the same moment: off
  };
  consider(own);
  for (const auto& s : others) consider(s);
  if (best) return *best;
  bool on = own.on;
  for (const auto& s : others) on = on || s.on;
  return HistorySwitch{on, std::nullopt};
}

void stampProfile(DeviceProfile& profile, SyncLedger& ledger, TimePoint now) {
  DeviceProfile timeless = profile;
  timeless.updatedAt = syncDistantPast();
  const std::string h = contentHash(timeless);
  const bool fresh = ledger.profileHash == h && ledger.profileUpdatedAt &&
                     now - *ledger.profileUpdatedAt <= std::chrono::seconds(3600);
  if (!fresh) {
    ledger.profileHash = h;
    ledger.profileUpdatedAt = now;
  }
  profile.updatedAt = *ledger.profileUpdatedAt;
}

}  // namespace talvenor
