#pragma once
// Colours shared by every page: the tints in the light and dark appearance,
// and the text tones of captions, warnings and errors.
#include <QColor>
#include <QPalette>

#include "ui/kit/tint.h"

namespace talvenor {

// The system's named colours, brighter in the dark appearance.
QColor tintColor(Tint tint, bool dark);
// The palette's window colour decides whether it is a dark one.
bool isDarkPalette(const QPalette& palette);
// The application's current palette.
bool isDarkAppearance();
QColor tintColor(Tint tint);
// A tint for text and thin symbols beside text (warnings, errors, success):
// the tint itself where it reads at 4.5:1 on the window and group
// backgrounds, else a deeper shade of it (orange, green, red in light, red in dark).
QColor tintTextColor(Tint tint, bool dark);
QColor tintTextColor(Tint tint);

// Secondary text (captions, subtitles): the text colour, faded.
QColor secondaryTextColor(const QPalette& palette);
// Lines and group frames.
QColor separatorColor(const QPalette& palette);
// The fill of a grouped form's group.
QColor groupBackgroundColor(const QPalette& palette);

}  // namespace talvenor
