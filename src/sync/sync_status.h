#pragma once
// What the sync engine shows: the status of the last pass and the user's
// computers that share the sync folder.
#include <optional>
#include <string>

#include "records/calendar.h"

namespace talvenor {

// How deleting everything in the sync folder went.
enum class SyncDeletion {
  deleted,
  noFolder,  // no reachable sync folder: nothing was deleted
  failed,    // part of the folder is left: sync stays on with its key
};

struct SyncStatus {
  enum class Case { synced, failed, off, unavailable, needsKey, syncing };

  Case kind = Case::off;
  TimePoint date{};     // synced: when the pass completed
  std::string message;  // failed: the text the user is shown

  static SyncStatus synced(TimePoint at) { return {Case::synced, at, {}}; }
  static SyncStatus failed(std::string text) { return {Case::failed, {}, std::move(text)}; }
  static SyncStatus off() { return {Case::off, {}, {}}; }
  static SyncStatus unavailable() { return {Case::unavailable, {}, {}}; }
  static SyncStatus needsKey() { return {Case::needsKey, {}, {}}; }
  static SyncStatus syncing() { return {Case::syncing, {}, {}}; }

  // Same case and, for synced, the same date, for failed, the same text.
  friend bool operator==(const SyncStatus& a, const SyncStatus& b);
};

std::string_view toString(SyncStatus::Case kind);
// "off", "synced(2026-03-01 08:30:00 +0000)", "failed(\"message\")": the form
// of the diagnostic report and the sync preview line.
std::string describe(const SyncStatus& status);

struct SyncDevice {
  std::string id;
  std::string name;
  TimePoint updatedAt{};
  std::optional<std::string> appVersion;
  bool isThisMac = false;

  friend bool operator==(const SyncDevice&, const SyncDevice&) = default;
};

}  // namespace talvenor
