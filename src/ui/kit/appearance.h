#pragma once
// The look of every window: the Fusion style with the desktop's palette, or a
// light or dark palette when one is asked for (the preview's TALVENOR_APPEARANCE).
#include <QPalette>
#include <optional>

namespace talvenor {

enum class Appearance { light, dark };

// Call once after the application object exists.
void applyAppearance(std::optional<Appearance> forced);
// The program's dark palette (windows that are always dark use it).
QPalette darkPalette();

}  // namespace talvenor
