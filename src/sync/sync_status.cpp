#include "sync/sync_status.h"

#include <cstdio>

namespace talvenor {

bool operator==(const SyncStatus& a, const SyncStatus& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == SyncStatus::Case::synced) return a.date == b.date;
  if (a.kind == SyncStatus::Case::failed) return a.message == b.message;
  return true;
}

std::string_view toString(SyncStatus::Case kind) {
  switch (kind) {
    case SyncStatus::Case::synced: return "synced";
    case SyncStatus::Case::failed: return "failed";
    case SyncStatus::Case::off: return "off";
    case SyncStatus::Case::unavailable: return "unavailable";
    case SyncStatus::Case::needsKey: return "needsKey";
    case SyncStatus::Case::syncing: return "syncing";
  }
  return "off";
}

std::string describe(const SyncStatus& status) {
  std::string out(toString(status.kind));
  if (status.kind == SyncStatus::Case::synced) {
    Calendar::Parts p = Calendar("UTC").parts(status.date);
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%04d-%02d-%02d %02d:%02d:%02d +0000)", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
    out += buf;
  } else if (status.kind == SyncStatus::Case::failed) {
    out += "(\"" + status.message + "\")";
  }
  return out;
}

}  // namespace talvenor
