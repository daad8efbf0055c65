#include "core/types/category_options.h"

namespace talvenor {
namespace {

template <class T>
std::optional<T> none(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return std::nullopt;
}

}  // namespace

Json toJson(const CategoryOptions& options) {
  Json out = Json::object();
  if (options.outputLanguage) out["outputLanguage"] = *options.outputLanguage;
  if (options.customStyle) out["customStyle"] = *options.customStyle;
  if (options.outputFormat) out["outputFormat"] = std::string(toString(*options.outputFormat));
  if (options.useCleanupModel) out["useCleanupModel"] = *options.useCleanupModel;
  return out;
}

std::optional<CategoryOptions> categoryOptionsFromJson(const Json& json, std::string* error) {
  if (!json.is_object()) return none<CategoryOptions>(error, "not an object");
  CategoryOptions options;
  // A member holding null reads as none, as an optional does in the platform decoder.
  auto member = [&](const char* key) -> const Json* {
    auto it = json.find(key);
    return it == json.end() || it->is_null() ? nullptr : &*it;
  };
  for (const char* key : {"outputLanguage", "customStyle", "outputFormat"}) {
    const Json* value = member(key);
    if (!value) continue;
    if (!value->is_string()) return none<CategoryOptions>(error, std::string("\"") + key + "\" is not a string");
    std::string text = value->get<std::string>();
    if (std::string_view(key) == "outputLanguage") {
      options.outputLanguage = std::move(text);
    } else if (std::string_view(key) == "customStyle") {
      options.customStyle = std::move(text);
    } else {
      options.outputFormat = fromString<OutputFormat>(text);
      if (!options.outputFormat) return none<CategoryOptions>(error, "unknown output format \"" + text + "\"");
    }
  }
  if (const Json* value = member("useCleanupModel")) {
    if (!value->is_boolean()) return none<CategoryOptions>(error, "\"useCleanupModel\" is not a boolean");
    options.useCleanupModel = value->get<bool>();
  }
  return options;
}

}  // namespace talvenor
