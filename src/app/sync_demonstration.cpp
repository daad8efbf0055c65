#include "app/sync_demonstration.h"

#include <algorithm>
#include <ctime>

#include "records/note_store.h"

namespace talvenor {
namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string utcDate(TimePoint date) {
  const std::time_t t = std::chrono::system_clock::to_time_t(date);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buffer[40];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return buffer;
}

std::string statusText(const SyncStatus& status) {
  switch (status.kind) {
    case SyncStatus::Case::synced: return "synced(" + utcDate(status.date) + ")";
    case SyncStatus::Case::failed: return "failed(" + quoted(status.message) + ")";
    case SyncStatus::Case::off: return "off";
    case SyncStatus::Case::unavailable: return "unavailable";
    case SyncStatus::Case::needsKey: return "needsKey";
    case SyncStatus::Case::syncing: return "syncing";
  }
  return "off";
}

}  // namespace

std::string quotedList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += quoted(items[i]);
  }
  return out + "]";
}

std::string syncDemonstrationLine(SyncDemonstrationFacts facts) {
  std::sort(facts.dictionary.begin(), facts.dictionary.end());
  std::vector<std::string> heads;
  for (const auto& text : facts.noteTexts) {
    Note note;
    note.text = text;
    heads.push_back(note.title());
  }
  std::sort(heads.begin(), heads.end());
  return "SYNC secrecy=" + std::string(facts.secrecy ? "true" : "false") + " status=" + statusText(facts.status) +
         " devices=" + std::to_string(facts.devices) + " dictionary=" + quotedList(facts.dictionary) +
         " snippets=" + std::to_string(facts.snippets) + " notes=" + quotedList(heads);
}

}  // namespace talvenor
