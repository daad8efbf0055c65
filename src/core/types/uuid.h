#pragma once
// A 128-bit identifier of records that travel between files, exports and
// devices. Written as the canonical 36-character text in upper case, read in
// either case.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvenor {

class Uuid {
 public:
  Uuid() = default;  // the nil identifier
  explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // A random (version 4) identifier.
  static Uuid random();
  // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in either case; anything else gives none.
  static std::optional<Uuid> parse(std::string_view text);

  std::string string() const;  // upper-case canonical form
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  bool isNil() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace talvenor

template <>
struct std::hash<talvenor::Uuid> {
  std::size_t operator()(const talvenor::Uuid& id) const noexcept;
};
