#pragma once
// The catalogue of the pack service: which packs are on offer, in which
// version and language. It travels signed, like the packs themselves.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace talvenor {

struct PackCatalog {
  struct Item {
    std::string id;
    std::string package;
    std::map<std::string, std::string> name;  // language code -> display name
    std::int64_t version = 0;
    std::string language;
    std::int64_t terms = 0;

    // The name in that language, else the English one, else the id.
    std::string displayName(const std::string& languageCode) const;

    friend bool operator==(const Item&, const Item&) = default;
  };

  std::int64_t format = 0;
  std::vector<Item> packs;

  friend bool operator==(const PackCatalog&, const PackCatalog&) = default;
};

// Every key is required and must have its JSON type; other keys are ignored.
// Nothing (with the reason) for anything else.
std::optional<PackCatalog> packCatalogFromJson(const nlohmann::json& json, std::string* error = nullptr);
nlohmann::ordered_json packCatalogToJson(const PackCatalog& catalog);

}  // namespace talvenor
