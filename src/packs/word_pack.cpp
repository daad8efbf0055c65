#include "packs/word_pack.h"

namespace talvenor {

namespace {

using nlohmann::json;

struct Failure {
  std::string reason;
};

const json& member(const json& object, const char* key, const std::string& where) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) throw Failure{where + "\"" + key + "\" is missing"};
  return *it;
}

std::string text(const json& value, const std::string& what) {
  if (!value.is_string()) throw Failure{what + " is not a string"};
  return value.get<std::string>();
}

std::vector<std::string> texts(const json& value, const std::string& what) {
  if (!value.is_array()) throw Failure{what + " is not an array"};
  std::vector<std::string> out;
  for (const auto& item : value) out.push_back(text(item, what + " element"));
  return out;
}

}  // namespace

std::optional<WordPack> wordPackFromJson(const json& value, std::string* error) {
  try {
    if (!value.is_object()) throw Failure{"a word pack is not a JSON object"};
    WordPack pack;
    pack.id = text(member(value, "id", ""), "\"id\"");
    pack.package = text(member(value, "package", ""), "\"package\"");
    const json& name = member(value, "name", "");
    if (!name.is_object()) throw Failure{"\"name\" is not an object"};
    for (const auto& [language, label] : name.items()) pack.name[language] = text(label, "\"name\" value");
    const json& version = member(value, "version", "");
    if (!version.is_number_integer()) throw Failure{"\"version\" is not an integer"};
    pack.version = version.get<std::int64_t>();
    pack.language = text(member(value, "language", ""), "\"language\"");
    const json& entries = member(value, "entries", "");
    if (!entries.is_array()) throw Failure{"\"entries\" is not an array"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const json& item = entries[i];
      const std::string where = "entries[" + std::to_string(i) + "]: ";
      if (!item.is_object()) throw Failure{where + "not an object"};
      WordPack::Entry entry;
      entry.term = text(member(item, "term", where), where + "\"term\"");
      if (const auto aliases = item.find("aliases"); aliases != item.end() && !aliases->is_null()) {
        entry.aliases = texts(*aliases, where + "\"aliases\"");
      }
      pack.entries.push_back(std::move(entry));
    }
    if (const auto source = value.find("source"); source != value.end() && !source->is_null()) {
      pack.source = text(*source, "\"source\"");
    }
    return pack;
  } catch (const Failure& failure) {
    if (error) *error = failure.reason;
    return std::nullopt;
  }
}

}  // namespace talvenor
