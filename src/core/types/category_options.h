#pragma once
// The user's options for one application category; a field that is none
// keeps the category's default behaviour.
#include <optional>
#include <string>

#include "core/base/json_io.h"
#include "core/types/settings_types.h"

namespace talvenor {

struct CategoryOptions {
  std::optional<std::string> outputLanguage;  // language code the result is translated into
  std::optional<std::string> customStyle;     // the user's own style instruction
  std::optional<OutputFormat> outputFormat;
  std::optional<bool> useCleanupModel;

  friend bool operator==(const CategoryOptions&, const CategoryOptions&) = default;
};

// JSON object with "customStyle", "outputFormat", "outputLanguage" and
// "useCleanupModel", each written only when set; a missing member reads as
// none, a member of the wrong type or an unknown output format fails.
Json toJson(const CategoryOptions& options);
std::optional<CategoryOptions> categoryOptionsFromJson(const Json& json, std::string* error = nullptr);

}  // namespace talvenor
