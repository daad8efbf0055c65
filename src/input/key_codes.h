#pragma once
// The one table between the stored key codes (the virtual key codes of the
// Mac keyboard, kept in the settings file) and the keys of a Linux system:
// the kernel's key codes, which X key codes follow with an offset of 8, and
// the X keysym of each key on a US layout.
#include <cstdint>
#include <optional>
#include <span>

namespace talvenor::keycodes {

// Virtual key codes the program names.
inline constexpr std::uint16_t kReturn = 36;
inline constexpr std::uint16_t kTab = 48;
inline constexpr std::uint16_t kSpace = 49;
inline constexpr std::uint16_t kDelete = 51;
inline constexpr std::uint16_t kEscape = 53;
inline constexpr std::uint16_t kRightCommand = 54;
inline constexpr std::uint16_t kCommand = 55;
inline constexpr std::uint16_t kShift = 56;
inline constexpr std::uint16_t kCapsLock = 57;
inline constexpr std::uint16_t kOption = 58;
inline constexpr std::uint16_t kControl = 59;
inline constexpr std::uint16_t kRightShift = 60;
inline constexpr std::uint16_t kRightOption = 61;
inline constexpr std::uint16_t kRightControl = 62;
inline constexpr std::uint16_t kFunction = 63;
inline constexpr std::uint16_t kForwardDelete = 117;
// A key the table does not know: an ordinary key for the trigger-key
// monitor, never stored.
inline constexpr std::uint16_t kUnknown = 0xFFFF;

struct KeyRow {
  std::uint16_t mac;     // virtual key code
  std::uint16_t kernel;  // linux/input-event-codes.h
  std::uint32_t keysym;  // X keysym on a US layout, lower case
};

std::span<const KeyRow> keyTable();
std::optional<KeyRow> rowForMac(std::uint32_t mac);
std::optional<std::uint16_t> macFromKernel(std::uint16_t kernel);
// Letters match in either case.
std::optional<std::uint16_t> macFromKeysym(std::uint32_t keysym);

}  // namespace talvenor::keycodes
