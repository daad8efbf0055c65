#pragma once
// Base64 as the signed pack files use it: the standard alphabet, strictly
// (any other character, white space included, fails), and the URL-safe
// alphabet for writing.
#include <optional>
#include <string>
#include <string_view>

namespace talvenor::packs {

// Standard alphabet; the length must be a multiple of 4 with "=" only as
// padding at the end. Nothing when the text is not such base64.
std::optional<std::string> decodeBase64(std::string_view text);
std::string encodeBase64(std::string_view bytes);
// "-" and "_" in place of "+" and "/"; padding only when asked for.
std::string encodeBase64Url(std::string_view bytes, bool padding);

}  // namespace talvenor::packs
