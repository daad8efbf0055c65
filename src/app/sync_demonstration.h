#pragma once
// The preview's sync demonstration (TALVENOR_SYNC=1): sync switched on, one
// full pass, optionally a recovery code, then one line on standard output
// that tells the state of the stores and the sync. The line never carries
// the key or the code.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "sync/sync_status.h"

namespace talvenor {

struct SyncDemonstrationFacts {
  bool secrecy = false;
  SyncStatus status;
  std::size_t devices = 0;
  std::vector<std::string> dictionary;  // the terms
  std::size_t snippets = 0;
  std::vector<std::string> noteTexts;
};

// "SYNC secrecy=… status=… devices=… dictionary=[…] snippets=… notes=[…]";
// the terms and the note heads sorted by code point.
std::string syncDemonstrationLine(SyncDemonstrationFacts facts);
// ["a", "b"]: each element quoted, quotes and backslashes escaped, newlines as \n.
std::string quotedList(const std::vector<std::string>& items);

}  // namespace talvenor
