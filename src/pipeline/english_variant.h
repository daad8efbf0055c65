#pragma once
// American or British writing rules for English text.
#include <optional>
#include <string_view>

namespace talvenor {

enum class EnglishVariant { us, uk };

inline std::string_view toString(EnglishVariant v) { return v == EnglishVariant::uk ? "uk" : "us"; }
// "us" or "uk"; any other text gives no variant.
inline std::optional<EnglishVariant> englishVariantFromString(std::string_view raw) {
  if (raw == "us") return EnglishVariant::us;
  if (raw == "uk") return EnglishVariant::uk;
  return std::nullopt;
}

}  // namespace talvenor
