#include "sync/sync_orderings.h"

namespace talvenor {

std::vector<Note> sortNotesNewestFirst(std::vector<Note> notes) {
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.modifiedAt > b.modifiedAt; });
  return notes;
}

std::map<std::string, std::vector<HistoryItem>> groupHistoryByMonth(const std::vector<HistoryItem>& items,
                                                                    const Calendar& calendar) {
  std::map<std::string, std::vector<HistoryItem>> months;
  for (const auto& item : items) months[historyMonthKey(item.date, calendar)].push_back(item);
  return months;
}

std::map<std::string, TimePoint> firstDateByID(const std::vector<std::pair<std::string, TimePoint>>& pairs) {
  std::map<std::string, TimePoint> out;
  for (const auto& [id, date] : pairs) out.try_emplace(id, date);
  return out;
}

Tombstones expireTombstones(const Tombstones& marks, TimePoint now) {
  Tombstones kept;
  for (const auto& [id, at] : marks)
    if (tombstoneAlive(at, now)) kept.emplace(id, at);
  return kept;
}

}  // namespace talvenor
