#pragma once
// A keyboard layout built from its XKB names ("de", "us" with a variant), as
// the X server or a compositor would build it. Used where the layout is
// named rather than read from a running session (tests, benchmarks, and
// sessions that only say which layout they use).
#include <optional>
#include <string>

#include "platform/insertion/insertion_backend.h"

namespace talvenor {

// "de" and "nodeadkeys" give the identifier "de(nodeadkeys)".
std::string layoutIdentifier(const std::string& layout, const std::string& variant);

std::optional<KeyboardLayoutData> keyboardLayoutFromNames(const std::string& layout, const std::string& variant = {});

// A keymap written in XKB's text form, its includes resolved from the
// system's XKB data.
std::optional<KeyboardLayoutData> keyboardLayoutFromText(const std::string& keymap, const std::string& layoutID);

}  // namespace talvenor
