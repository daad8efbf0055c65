#pragma once
// One word pack as a plain JSON document: the record the signed pack files
// carry, and the form in which the evaluation reads unsigned packs and builds
// the vocabulary of a coding project.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace talvenor {

struct WordPack {
  struct Entry {
    std::string term;
    std::optional<std::vector<std::string>> aliases;  // absent: none
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  std::string id;
  std::string package;
  std::map<std::string, std::string> name;  // language code -> display name
  std::int64_t version = 0;
  std::string language;
  std::vector<Entry> entries;
  std::optional<std::string> source;

  friend bool operator==(const WordPack&, const WordPack&) = default;
};

// Every key but "source" and "aliases" is required and must have its JSON
// type; other keys are ignored. Nothing (with the reason) for anything else.
std::optional<WordPack> wordPackFromJson(const nlohmann::json& json, std::string* error = nullptr);

}  // namespace talvenor
