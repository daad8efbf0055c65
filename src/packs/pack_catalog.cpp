#include "packs/pack_catalog.h"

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

std::int64_t integer(const json& value, const std::string& what) {
  if (!value.is_number_integer()) throw Failure{what + " is not an integer"};
  return value.get<std::int64_t>();
}

}  // namespace

std::string PackCatalog::Item::displayName(const std::string& languageCode) const {
  if (const auto it = name.find(languageCode); it != name.end()) return it->second;
  if (const auto it = name.find("en"); it != name.end()) return it->second;
  return id;
}

std::optional<PackCatalog> packCatalogFromJson(const json& value, std::string* error) {
  try {
    if (!value.is_object()) throw Failure{"a catalog is not a JSON object"};
    PackCatalog catalog;
    catalog.format = integer(member(value, "format", ""), "\"format\"");
    const json& packs = member(value, "packs", "");
    if (!packs.is_array()) throw Failure{"\"packs\" is not an array"};
    for (std::size_t i = 0; i < packs.size(); ++i) {
      const json& row = packs[i];
      const std::string where = "packs[" + std::to_string(i) + "]: ";
      if (!row.is_object()) throw Failure{where + "not an object"};
      PackCatalog::Item item;
      item.id = text(member(row, "id", where), where + "\"id\"");
      item.package = text(member(row, "package", where), where + "\"package\"");
      const json& name = member(row, "name", where);
      if (!name.is_object()) throw Failure{where + "\"name\" is not an object"};
      for (const auto& [language, label] : name.items()) item.name[language] = text(label, where + "\"name\" value");
      item.version = integer(member(row, "version", where), where + "\"version\"");
      item.language = text(member(row, "language", where), where + "\"language\"");
      item.terms = integer(member(row, "terms", where), where + "\"terms\"");
      catalog.packs.push_back(std::move(item));
    }
    return catalog;
  } catch (const Failure& failure) {
    if (error) *error = failure.reason;
    return std::nullopt;
  }
}

nlohmann::ordered_json packCatalogToJson(const PackCatalog& catalog) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const auto& item : catalog.packs) {
    nlohmann::ordered_json name = nlohmann::ordered_json::object();
    for (const auto& [language, label] : item.name) name[language] = label;
    rows.push_back({{"id", item.id},
                    {"package", item.package},
                    {"name", name},
                    {"version", item.version},
                    {"language", item.language},
                    {"terms", item.terms}});
  }
  return {{"format", catalog.format}, {"packs", rows}};
}

}  // namespace talvenor
