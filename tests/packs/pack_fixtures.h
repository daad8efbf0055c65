#pragma once
// Word packs written compactly for tests: a term followed by its aliases.
#include <string>
#include <utility>
#include <vector>

#include "packs/word_pack.h"

namespace talvenor::testing {

struct TermLine {
  TermLine(std::string t, std::vector<std::string> a = {}) : term(std::move(t)), aliases(std::move(a)) {}  // NOLINT
  std::string term;
  std::vector<std::string> aliases;
};

inline WordPack makePack(std::string id, std::string package, std::string language, std::vector<TermLine> terms,
                         std::int64_t version = 1) {
  WordPack pack;
  pack.id = std::move(id);
  pack.package = std::move(package);
  pack.language = std::move(language);
  pack.name = {{"en", pack.id}};
  pack.version = version;
  for (auto& line : terms) {
    WordPack::Entry entry;
    entry.term = std::move(line.term);
    if (!line.aliases.empty()) entry.aliases = std::move(line.aliases);
    pack.entries.push_back(std::move(entry));
  }
  return pack;
}

}  // namespace talvenor::testing
