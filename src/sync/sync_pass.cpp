// The pass proper: this computer's records against the ledger, the other
// computers' records merged in and cleaned up, the settings chosen, the
// history merged with its deletions, and this computer's files built.
#include <algorithm>
#include <iterator>
#include <set>
#include <unordered_set>

#include "core/base/log.h"
#include "core/settings/personalization_store.h"
#include "records/history_store.h"
#include "records/note_store.h"
#include "records/usage_stats.h"
#include "sync/sync_engine.h"
#include "core/types/term_length.h"

namespace talvenor {

namespace {

template <class T>
std::vector<const std::vector<SyncRecord<T>>*> remoteLists(
    const std::vector<RemoteDevice>& remote,
    const std::optional<std::vector<SyncRecord<T>>>& (*pick)(const RemoteDevice&)) {
  std::vector<const std::vector<SyncRecord<T>>*> lists;
  for (const auto& r : remote)
    if (const auto& list = pick(r)) lists.push_back(&*list);
  return lists;
}

const std::optional<std::vector<DictionaryRecord>>& dictionaryOf(const RemoteDevice& r) { return r.profile.dictionary; }
const std::optional<std::vector<SnippetRecord>>& snippetsOf(const RemoteDevice& r) { return r.profile.snippets; }
const std::optional<std::vector<NoteRecord>>& notesOf(const RemoteDevice& r) { return r.notes; }

// Notes have no terms.
bool exceedsTermLength(const Note&) { return false; }

// One kind of records through own records, merge and the ledger.
template <class T>
MergeResult<T> mergeKind(const std::vector<T>& stored, SyncLedger::Entries& ledgerEntries,
                         const std::vector<const std::vector<SyncRecord<T>>*>& remote, TimePoint now) {
  // A deletion 90 days old is over everywhere: another computer that still
  // sends it would otherwise hand it back to this ledger pass after pass.
  std::vector<std::vector<SyncRecord<T>>> current;
  current.reserve(remote.size());
  std::size_t tooLong = 0;
  for (const auto* list : remote) {
    current.emplace_back();
    for (const auto& r : *list) {
      // A term no editor or import would take is not taken from another
      // computer either (an older version there, or a foreign writer).
      if (r.isLive() && exceedsTermLength(*r.value)) {
        ++tooLong;
        continue;
      }
      if (r.isLive() || tombstoneAlive(r.modifiedAt, now)) current.back().push_back(r);
    }
  }
  if (tooLong > 0)
    appLog().notice("sync: %{public}ld entries with a term longer than %{public}ld characters left out",
                    static_cast<long>(tooLong), static_cast<long>(kMaximumTermCharacters));
  std::vector<const std::vector<SyncRecord<T>>*> others;
  for (const auto& list : current) others.push_back(&list);
  const auto remoteWinners = winningRecords(others);
  const std::vector<SyncRecord<T>> own = makeOwnRecords(stored, ledgerEntries, now, remoteWinners);
  std::vector<const std::vector<SyncRecord<T>>*> lists{&own};
  lists.insert(lists.end(), others.begin(), others.end());
  return mergeRecords(stored, lists);
}

// The records this computer published of a kind whose store it cannot
// read, as the profile read back holds them, each at its winning version:
// they stay in the folder for the others (nobody else may hold them) without
// freezing a version that a later change or an expired deletion has passed.
template <class T>
std::optional<std::vector<SyncRecord<T>>> republished(
    const std::vector<RemoteDevice>& remote, const std::string& ownID,
    const std::optional<std::vector<SyncRecord<T>>>& (*pick)(const RemoteDevice&), TimePoint now) {
  auto own = std::find_if(remote.begin(), remote.end(), [&](const RemoteDevice& r) { return r.folder == ownID; });
  if (own == remote.end() || !pick(*own)) return std::nullopt;
  std::vector<std::vector<SyncRecord<T>>> current;
  for (const auto* list : remoteLists(remote, pick)) {
    current.emplace_back();
    for (const auto& r : *list)
      if (r.isLive() || tombstoneAlive(r.modifiedAt, now)) current.back().push_back(r);
  }
  std::vector<const std::vector<SyncRecord<T>>*> lists;
  for (const auto& list : current) lists.push_back(&list);
  const auto winners = winningRecords(lists);
  std::vector<SyncRecord<T>> records;
  for (const auto& r : *pick(*own))
    if (auto it = winners.find(r.id); it != winners.end()) records.push_back(it->second);
  return sortedByID(std::move(records));
}

// The other computers' history deletions and this one's, those not yet expired.
Tombstones currentDeletions(const std::vector<RemoteDevice>& remote, const Tombstones& own, TimePoint now) {
  std::vector<const Tombstones*> maps;
  for (const auto& r : remote)
    if (r.profile.historyTombstones) maps.push_back(&*r.profile.historyTombstones);
  maps.push_back(&own);
  return expireTombstones(unionTombstones(maps), now);
}

// How long after the dictation a copy published again by a computer that is
// not its maker is dated, and the earliest date of a deletion mark: past the
// second in which an edit counts as one (the edits file carries only those).
constexpr std::chrono::seconds kRepublishedAfter{2};

template <class T>
std::vector<T> byID(std::vector<T> items) {
  std::sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.id < b.id; });
  return items;
}

}  // namespace

void SyncEngine::adoptHistorySwitch(const std::vector<RemoteDevice>& remote) {
  const HistorySwitch own{syncsHistory_, syncsHistoryChangedAt_};
  std::vector<HistorySwitch> others;
  for (const auto& r : remote)
    if (r.profile.syncsHistory) others.push_back({*r.profile.syncsHistory, r.profile.syncsHistoryChangedAt});
  const HistorySwitch result = newestHistorySwitch(own, others);
  if (result == own) return;
  appLog().notice("sync: history switch %{bool,public}d taken from another Mac", result.on);
  adoptingRemoteHistorySetting_ = true;
  setSyncsHistory(result.on);
  adoptingRemoteHistorySetting_ = false;
  syncsHistoryChangedAt_ = result.changedAt;
  if (result.changedAt) env_.defaults->set(kHistoryChangedAtKey, secondsSinceReferenceDate(*result.changedAt));
  else env_.defaults->remove(kHistoryChangedAtKey);
  // This pass read no history files; the next one does.
  if (result.on) runAgain_ = true;
}

void SyncEngine::settingsStep(SyncHost& host, const std::vector<RemoteDevice>& remote, TimePoint now,
                              DeviceProfile& profile) {
  SyncedSettings captured = SyncedSettings::capture(host.store(), host.history(), host.stats());
  const std::string h = contentHash(captured);
  // A computer that never synced its settings (or lost its ledger) looks at
  // the others' first, so its defaults never overwrite everyone's choices.
  const bool firstTime = !ledger_.settingsHash.has_value();
  if (!firstTime && ledger_.settingsHash != h) {
    ledger_.settingsHash = h;
    ledger_.settingsModifiedAt = ledger_.settingsModifiedAt ? changeDate(*ledger_.settingsModifiedAt, now) : now;
  }
  std::vector<DatedSettings> candidates;
  for (const auto& r : remote)
    if (r.profile.settings && r.profile.settingsModifiedAt)
      candidates.push_back({*r.profile.settings, *r.profile.settingsModifiedAt});
  auto chosen = chooseRemoteSettings(captured, firstTime ? std::nullopt : ledger_.settingsModifiedAt, candidates);
  if (chosen) {
    if (chosen->settings.historyEnabled == false && host.history().isEnabled())
      appLog().notice("sync: another device switched the history off; %{public}ld history items are removed here",
                      static_cast<long>(host.history().items().size()));
    auto applied = chosen->settings.apply(host.store(), host.history(), host.stats(), env_.systemModelAvailable);
    if (applied.backendChanged) host.loadCleanupModel();
    if (applied.keysChanged) {
      host.applyHotkeySettings();
      host.refreshKeyConflicts();
    }
    captured = SyncedSettings::capture(host.store(), host.history(), host.stats());
    ledger_.settingsHash = contentHash(captured);
    ledger_.settingsModifiedAt = chosen->date;
  } else if (firstTime) {
    ledger_.settingsHash = h;
    ledger_.settingsModifiedAt = now;
  }
  profile.settings = captured;
  profile.settingsModifiedAt = ledger_.settingsModifiedAt;
}

void SyncEngine::historyStep(SyncHost& host, const std::vector<RemoteDevice>& remote, TimePoint now,
                             DeviceProfile& profile, std::map<std::string, std::string>& files) {
  HistoryStore& history = host.history();
  const std::string id = ownID();

  // Items from before device ids existed belong to this computer.
  if (std::any_of(history.items().begin(), history.items().end(), [](const HistoryItem& i) { return !i.deviceID; })) {
    auto items = history.items();
    for (auto& item : items)
      if (!item.deviceID) item.deviceID = id;
    HistoryStore::sortNewestFirst(items);
    history.setItems(std::move(items));
    history.prune(env_.clock->now(), false);
    history.save();
  }

  // Dictations that came back or went out of step here since the last pass:
  // - one this computer saw deleted and that is back (a restored backup) was
  //   brought back on purpose: it is dated after its deletion, so the older
  //   deletion marks do not remove it again;
  // - one at an older version than the last pass left (deleted or changed,
  //   then brought back from a backup) is a change made here and dated as one,
  //   or the newer version elsewhere, or an old deletion mark, would undo it.
  // A dictation of another computer that its maker no longer publishes and
  // that no deletion mark names (its deletion is forgotten, or the maker lost
  // it with its store and its file) is published again from here, so that
  // every computer, its maker too, holds it once more. Only when the maker's
  // history was read whole (its profile says its history step ran, its month
  // file and every edits file were read) and nobody else carries it. It is
  // dated just after the dictation, as early as a copy that travels can be:
  // a deletion of it whose mark is still on its way here (the maker's month
  // file came before its profile, or this computer lost its ledger) is dated
  // no earlier and still wins everywhere.
  {
    std::unordered_set<Uuid> elsewhere;
    std::set<std::string> makers;
    for (const auto& r : remote) {
      if (r.profile.historyTombstones) makers.insert(r.folder);
      for (const auto& item : r.history) elsewhere.insert(item.id);
    }
    std::set<std::string> unread;  // "device/file"
    bool editsUnread = false;
    for (const auto& p : remoteProblems_) {
      if (p.refused) continue;
      unread.insert(p.device + "/" + p.file);
      editsUnread = editsUnread || p.file == kHistoryEditsFile;
    }
    auto carriersRead = [&](const HistoryItem& item) {
      const std::string& maker = *item.deviceID;
      const std::string month = groupHistoryByMonth({item}, env_.calendar).begin()->first;
      return makers.count(maker) && !editsUnread && !unread.count(maker + "/history-" + month + ".tlvenc");
    };
    const Tombstones markedElsewhere = currentDeletions(remote, {}, now);
    auto items = history.items();
    long restored = 0, published = 0;
    for (auto& item : items) {
      const bool known = ledger_.historyKnown.count(item.id) > 0;
      auto mark = ledger_.historyTombstones.find(item.id.string());
      if (known) {
        auto changed = ledger_.historyKnownChanged.find(item.id);
        if (changed != ledger_.historyKnownChanged.end() &&
            wholeSeconds(item.modifiedAt) < wholeSeconds(changed->second)) {
          item.modifiedAt = changeDate(wholeSeconds(changed->second), now);
          ++restored;
          continue;
        }
      } else if (mark != ledger_.historyTombstones.end()) {
        if (wholeSeconds(item.modifiedAt) > wholeSeconds(mark->second)) continue;
        item.modifiedAt = changeDate(wholeSeconds(mark->second), now);
        ledger_.historyTombstones.erase(mark);
        ++restored;
        continue;
      }
      if (!item.deviceID || *item.deviceID == id || elsewhere.count(item.id) ||
          mark != ledger_.historyTombstones.end() || markedElsewhere.count(item.id.string()) ||
          item.modifiedAt > item.date + std::chrono::seconds(1) || !carriersRead(item))
        continue;
      item.modifiedAt = wholeSeconds(item.date) + kRepublishedAfter;
      ++published;
    }
    if (restored || published) {
      history.setItems(std::move(items));
      history.save();
    }
    if (restored) appLog().notice("sync: %{public}ld restored history items are kept", restored);
    if (published)
      appLog().notice("sync: %{public}ld history items their device no longer publishes are published again",
                      published);
  }

  std::unordered_map<Uuid, TimePoint> local;
  for (const auto& item : history.items()) local.emplace(item.id, item.date);

  TimePoint cutoff = syncDistantPast();
  if (auto days = retentionDays(history.retention())) cutoff = now - std::chrono::hours(24 * *days);
  long deletedHere = 0;
  for (const auto& [known, date] : ledger_.historyKnown) {
    if (local.count(known) || date < cutoff) continue;
    // Dated after the version it removes, also when that version came from a
    // computer whose clock is ahead: otherwise that copy would bring it back.
    TimePoint at = now;
    if (auto changed = ledger_.historyKnownChanged.find(known); changed != ledger_.historyKnownChanged.end())
      at = changeDate(wholeSeconds(changed->second), now);
    // Never before a copy that another computer publishes again.
    at = std::max(at, wholeSeconds(date) + kRepublishedAfter);
    TimePoint& mark = ledger_.historyTombstones[known.string()];
    mark = std::max(mark, at);
    ++deletedHere;
  }
  if (deletedHere)
    appLog().notice("sync: %{public}ld history items deleted here are removed on the other devices", deletedHere);

  const Tombstones deletions = currentDeletions(remote, ledger_.historyTombstones, now);

  // What this computer's retention removes is not taken in again from the
  // others (who may keep it longer and publish it again): it would only be
  // removed once more, pass after pass.
  std::vector<std::vector<HistoryItem>> recent;
  std::vector<const std::vector<HistoryItem>*> others;
  recent.reserve(remote.size());
  for (const auto& r : remote) {
    recent.emplace_back();
    std::copy_if(r.history.begin(), r.history.end(), std::back_inserter(recent.back()),
                 [&](const HistoryItem& item) { return item.date >= cutoff; });
    others.push_back(&recent.back());
  }
  std::vector<HistoryItem> merged = mergeHistory(history.items(), others, deletions);
  if (merged != history.items()) history.replaceAll(std::move(merged));

  ledger_.historyKnown.clear();
  ledger_.historyKnownChanged.clear();
  ledger_.historyUndecided.clear();
  for (const auto& item : history.items()) {
    ledger_.historyKnown[item.id] = item.date;
    ledger_.historyKnownChanged[item.id] = item.modifiedAt;
  }
  ledger_.historyTombstones = deletions;
  profile.historyTombstones = deletions;

  addHistoryFiles(history.items(), files);
}

void SyncEngine::addHistoryFiles(const std::vector<HistoryItem>& items, std::map<std::string, std::string>& files) {
  const std::string id = ownID();
  std::vector<HistoryItem> own, edits;
  for (const auto& item : items) {
    if (item.deviceID == id) own.push_back(item);
    else if (item.modifiedAt > item.date + std::chrono::seconds(1)) edits.push_back(item);
  }
  for (auto& [month, monthItems] : groupHistoryByMonth(own, env_.calendar)) {
    HistoryStore::sortNewestFirst(monthItems);
    HistoryChunk chunk;
    chunk.items = std::move(monthItems);
    files["history-" + month + ".tlvenc"] = encodeSyncFile(chunk);
  }
  if (!edits.empty()) {
    HistoryChunk chunk;
    chunk.items = std::move(edits);
    files[kHistoryEditsFile] = encodeSyncFile(chunk);
  }
}

void SyncEngine::heldBackHistoryStep(const std::vector<RemoteDevice>& remote, TimePoint now, DeviceProfile& profile,
                                     std::map<std::string, std::string>& files) {
  // Nobody else publishes this computer's dictations, so its history files
  // stay while the store cannot be read; but not frozen: a file that still
  // held an item deleted elsewhere would bring it back once that deletion
  // expires. They are written again from what this pass read back, each item
  // at its latest version and the deleted ones left out. A file that could
  // not be read back is left as it is. The deletions go on being published:
  // one made here just before the store turned unreadable may have reached
  // nobody yet.
  const Tombstones deletions = currentDeletions(remote, ledger_.historyTombstones, now);
  profile.historyTombstones = deletions;

  const std::string id = ownID();
  auto own = std::find_if(remote.begin(), remote.end(), [&](const RemoteDevice& r) { return r.folder == id; });
  if (own == remote.end()) {
    keepAllHistoryFiles_ = true;
    return;
  }
  for (const auto& p : remoteProblems_)
    if (p.device == id && isHistoryFileName(p.file)) keptFiles_.insert(p.file);
  std::vector<const std::vector<HistoryItem>*> lists;
  for (const auto& r : remote) lists.push_back(&r.history);
  std::unordered_set<Uuid> published;
  for (const auto& item : own->history) published.insert(item.id);
  std::vector<HistoryItem> items = mergeHistory({}, lists, deletions);
  std::erase_if(items, [&](const HistoryItem& item) { return !published.count(item.id); });

  std::map<std::string, std::string> rebuilt;
  addHistoryFiles(items, rebuilt);
  for (auto& [name, bytes] : rebuilt)
    if (!keptFiles_.count(name)) files[name] = std::move(bytes);
}

std::vector<std::string> SyncEngine::unreadableStores(SyncHost& host) const {
  std::vector<std::string> files;
  if (syncsDictionary_ && host.store().dictionaryUnreadable()) files.push_back(PersonalizationStore::kDictionaryFile);
  if (syncsDictionary_ && host.store().snippetsUnreadable()) files.push_back(PersonalizationStore::kSnippetsFile);
  if (syncsStatistics_ && host.stats().fileUnreadable()) files.push_back(UsageStatsStore::kFileName);
  if (syncsHistory_ && host.history().fileUnreadable()) files.push_back(HistoryStore::kFileName);
  if (syncsNotes_ && host.notes().fileUnreadable()) files.push_back(NoteStore::kFileName);
  return files;
}

void SyncEngine::forgetUnreadableStores(SyncHost& host) {
  // What the ledger knows of a store that could not be read must not meet the
  // empty store: every item would look deleted here. Forgotten, the store is
  // merged like one with a lost ledger once it can be read or is replaced.
  if (host.store().dictionaryUnreadable() || host.store().snippetsUnreadable() || host.history().fileUnreadable() ||
      host.notes().fileUnreadable() || host.stats().fileUnreadable())
    readOwnBack_ = true;
  bool changed = false;
  auto forget = [&](auto& map) {
    if (map.empty()) return;
    map.clear();
    changed = true;
  };
  if (host.store().dictionaryUnreadable()) forget(ledger_.dictionary);
  if (host.store().snippetsUnreadable()) forget(ledger_.snippets);
  if (host.history().fileUnreadable()) {
    forget(ledger_.historyKnown);
    forget(ledger_.historyKnownChanged);
    forget(ledger_.historyUndecided);
  }
  if (host.notes().fileUnreadable() && ledger_.notes) forget(*ledger_.notes);
  if (changed) saveLedgerSoon();
}

std::map<std::string, std::string> SyncEngine::runSyncPass(const std::vector<RemoteDevice>& remote, SyncHost& host) {
  const TimePoint now = wholeSeconds(env_.clock->now());
  adoptHistorySwitch(remote);
  forgetUnreadableStores(host);
  const std::vector<std::string> unreadable = unreadableStores(host);
  auto isHeldBack = [&](const char* file) {
    return std::find(unreadable.begin(), unreadable.end(), file) != unreadable.end();
  };
  for (const auto& file : unreadable)
    if (std::find(heldBack_.begin(), heldBack_.end(), file) == heldBack_.end())
      appLog().error("sync: %{public}s could not be read; its data is not synced until it can be", file);
  setHeldBack(unreadable);
  keptFiles_.clear();
  keepAllHistoryFiles_ = false;
  // Nobody else publishes this computer's statistics: the file stays as it is.
  if (isHeldBack(UsageStatsStore::kFileName)) keptFiles_.insert(kStatsFile);

  DeviceProfile profile;
  profile.deviceID = ownID();
  profile.deviceName = env_.deviceName;
  profile.appVersion = env_.appVersion;
  profile.updatedAt = now;
  profile.syncsHistory = syncsHistory_;
  profile.syncsHistoryChangedAt = syncsHistoryChangedAt_;

  PersonalizationStore& store = host.store();
  if (syncsDictionary_ && !isHeldBack(PersonalizationStore::kDictionaryFile)) {
    auto dictionary = mergeKind(store.dictionary(), ledger_.dictionary, remoteLists(remote, &dictionaryOf), now);
    if (size_t folded = mergeDuplicateDictionaryEntries(dictionary.items, dictionary.records, now))
      appLog().notice("sync: %{public}ld dictionary entries with the same term folded", static_cast<long>(folded));
    if (dictionary.items != store.dictionary()) store.setDictionary(dictionary.items);
    ledger_.dictionary = ledgerEntries(dictionary.records);
    profile.dictionary = recordList(dictionary.records);
  } else if (syncsDictionary_) {
    profile.dictionary = republished(remote, profile.deviceID, &dictionaryOf, now);
  }
  if (syncsDictionary_ && !isHeldBack(PersonalizationStore::kSnippetsFile)) {
    auto snippets = mergeKind(store.snippets(), ledger_.snippets, remoteLists(remote, &snippetsOf), now);
    if (size_t removed = removeDuplicateSnippets(snippets.items, snippets.records, now))
      appLog().notice("sync: %{public}ld snippets with the same trigger removed", static_cast<long>(removed));
    if (snippets.items != store.snippets()) store.setSnippets(snippets.items);
    ledger_.snippets = ledgerEntries(snippets.records);
    profile.snippets = recordList(snippets.records);
  } else if (syncsDictionary_) {
    profile.snippets = republished(remote, profile.deviceID, &snippetsOf, now);
  }

  if (syncsSettings_) settingsStep(host, remote, now, profile);

  std::map<std::string, std::string> files;
  UsageStatsStore& stats = host.stats();
  if (!syncsStatistics_) {
    stats.setRemote({});
  } else {
    std::vector<DeviceStats> others;
    for (const auto& r : remote)
      if (r.stats) others.push_back(*r.stats);
    stats.setRemote(others);
    if (!isHeldBack(UsageStatsStore::kFileName)) files[kStatsFile] = encodeSyncFile(stats.local());
  }

  const bool secrecy = host.history().secrecy().has_value();
  if (isHeldBack(HistoryStore::kFileName)) {
    if (host.history().isEnabled() && !secrecy) heldBackHistoryStep(remote, now, profile, files);
    else keepAllHistoryFiles_ = true;
  } else if (syncsHistory_ && host.history().isEnabled() && !secrecy) {
    historyStep(host, remote, now, profile, files);
  }

  if (syncsNotes_ && !secrecy && !isHeldBack(NoteStore::kFileName)) {
    NoteStore& notes = host.notes();
    SyncLedger::Entries ledgerNotes = ledger_.notes.value_or(SyncLedger::Entries{});
    auto merged = mergeKind(notes.notes(), ledgerNotes, remoteLists(remote, &notesOf), now);
    if (byID(merged.items) != byID(notes.notes())) {
      notes.setNotes(sortNotesNewestFirst(merged.items));
      notes.save();
    }
    ledger_.notes = ledgerEntries(merged.records);
    NoteFile file;
    file.notes = recordList(merged.records);
    files[kNotesFile] = encodeSyncFile(file);
  } else if (syncsNotes_ && !secrecy) {
    if (auto records = republished(remote, profile.deviceID, &notesOf, now)) {
      NoteFile file;
      file.notes = std::move(*records);
      files[kNotesFile] = encodeSyncFile(file);
    }
  }

  stampProfile(profile, ledger_, now);
  files[kProfileFile] = encodeSyncFile(profile);
  return files;
}

}  // namespace talvenor
