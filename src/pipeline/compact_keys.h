#pragma once
// The words a rewrite may bring in although nobody said them, known by their
// compact key (text/text_keys.h). The word packs' lexicon is one; the checks
// of a rewrite see only this much of it.
#include <string_view>

namespace talvenor {

class CompactKeys {
 public:
  CompactKeys() = default;
  CompactKeys(const CompactKeys&) = default;
  CompactKeys(CompactKeys&&) = default;
  CompactKeys& operator=(const CompactKeys&) = default;
  CompactKeys& operator=(CompactKeys&&) = default;
  virtual ~CompactKeys() = default;
  virtual bool hasCompactKey(std::string_view key) const = 0;
  // No state of its own: a lexicon compares by its words alone.
  bool operator==(const CompactKeys&) const = default;
};

}  // namespace talvenor
