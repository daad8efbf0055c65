#pragma once
// The part of a word-pack lexicon that the rewrite checks read: its terms
// filed under their compact keys. The pack builder fills `compact`; nothing
// changes it afterwards, so one lexicon may be read from any thread.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace talvenor {

struct PackLexicon {
  // compactKey(term) -> the terms with that key, in pack order.
  std::unordered_map<std::string, std::vector<std::string>> compact;

  // Whether a word (given as its compact key) is a pack term.
  bool hasCompactKey(std::string_view key) const { return compact.find(std::string(key)) != compact.end(); }
};

}  // namespace talvenor
