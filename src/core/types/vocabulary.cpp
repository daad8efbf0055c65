#include "core/types/vocabulary.h"
#include "core/types/term_length.h"

namespace talvenor {

// Characters, not bytes: a term in Greek is as long as one in English.
bool longerThanATerm(std::string_view text) {
  if (text.size() <= kMaximumTermCharacters) return false;
  std::size_t characters = 0;
  for (const unsigned char c : text)
    if ((c & 0xC0) != 0x80 && ++characters > kMaximumTermCharacters) return true;
  return false;
}

bool exceedsTermLength(const DictionaryEntry& entry) {
  if (longerThanATerm(entry.term)) return true;
  for (const auto& alias : entry.aliases)
    if (longerThanATerm(alias)) return true;
  return false;
}

bool exceedsTermLength(const Snippet& snippet) { return longerThanATerm(snippet.trigger); }

namespace {

bool fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

bool readString(const Json& object, const char* key, std::string& out, std::string* error) {
  auto it = object.find(key);
  if (it == object.end()) return fail(error, std::string("missing \"") + key + "\"");
  if (!it->is_string()) return fail(error, std::string("\"") + key + "\" is not a string");
  out = it->get<std::string>();
  return true;
}

bool readId(const Json& object, Uuid& out, std::string* error) {
  std::string text;
  if (!readString(object, "id", text, error)) return false;
  auto id = Uuid::parse(text);
  if (!id) return fail(error, "\"id\" is not a UUID");
  out = *id;
  return true;
}

template <class T, class Decode>
std::optional<std::vector<T>> listFromJson(const Json& json, std::string* error, Decode decode) {
  if (!json.is_array()) {
    fail(error, "not an array");
    return std::nullopt;
  }
  std::vector<T> out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    std::string why;
    auto item = decode(json[i], &why);
    if (!item) {
      fail(error, "element " + std::to_string(i) + ": " + why);
      return std::nullopt;
    }
    out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace

Json toJson(const DictionaryEntry& entry) {
  return Json{{"id", entry.id.string()}, {"term", entry.term}, {"aliases", entry.aliases}};
}

Json toJson(const Snippet& snippet) {
  return Json{{"id", snippet.id.string()}, {"trigger", snippet.trigger}, {"expansion", snippet.expansion}};
}

std::optional<DictionaryEntry> dictionaryEntryFromJson(const Json& json, std::string* error) {
  if (!json.is_object()) {
    fail(error, "not an object");
    return std::nullopt;
  }
  DictionaryEntry entry;
  if (!readId(json, entry.id, error) || !readString(json, "term", entry.term, error)) return std::nullopt;
  auto aliases = json.find("aliases");
  if (aliases == json.end()) {
    fail(error, "missing \"aliases\"");
    return std::nullopt;
  }
  if (!aliases->is_array()) {
    fail(error, "\"aliases\" is not an array");
    return std::nullopt;
  }
  for (const auto& alias : *aliases) {
    if (!alias.is_string()) {
      fail(error, "an alias is not a string");
      return std::nullopt;
    }
    entry.aliases.push_back(alias.get<std::string>());
  }
  return entry;
}

std::optional<Snippet> snippetFromJson(const Json& json, std::string* error) {
  if (!json.is_object()) {
    fail(error, "not an object");
    return std::nullopt;
  }
  Snippet snippet;
  if (!readId(json, snippet.id, error) || !readString(json, "trigger", snippet.trigger, error) ||
      !readString(json, "expansion", snippet.expansion, error))
    return std::nullopt;
  return snippet;
}

Json toJson(const std::vector<DictionaryEntry>& entries) {
  Json out = Json::array();
  for (const auto& e : entries) out.push_back(toJson(e));
  return out;
}

Json toJson(const std::vector<Snippet>& snippets) {
  Json out = Json::array();
  for (const auto& s : snippets) out.push_back(toJson(s));
  return out;
}

std::optional<std::vector<DictionaryEntry>> dictionaryFromJson(const Json& json, std::string* error) {
  return listFromJson<DictionaryEntry>(json, error, dictionaryEntryFromJson);
}

std::optional<std::vector<Snippet>> snippetsFromJson(const Json& json, std::string* error) {
  return listFromJson<Snippet>(json, error, snippetFromJson);
}

}  // namespace talvenor
