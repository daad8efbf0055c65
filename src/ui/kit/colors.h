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

// The red of a destructive button's label: deepened (light) or lightened
// (dark) until it reads at 4.5:1 on the button's face.
QColor destructiveTextColor(const QPalette& palette);
// The WCAG contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);
// The accent as a fill under highlighted text: deepened until that text
// reads at 4.5:1 on it. Selected rows, checked segments and primary buttons
// all use it.
QColor accentFill(const QPalette& palette);

// Secondary text (captions, subtitles): the text colour, faded.
QColor secondaryTextColor(const QPalette& palette);
// Lines and group frames.
QColor separatorColor(const QPalette& palette);
// The fill of a grouped form's group.
QColor groupBackgroundColor(const QPalette& palette);

// `tone` over `background`, moved towards the palette's text colour until it
// reads at `ratio` there: a caption on a tinted card keeps its grey where it can.
QColor readableOn(const QColor& tone, const QColor& background, const QPalette& palette, double ratio = 4.5);
// The one focus ring of every control: the accent, deepened (light) or
// lightened (dark) until it stands out at 3:1 from the window, a group, a
// field and a button.
QColor focusRingColor(const QPalette& palette);
// The outline of a text field, at 3:1 against the field and what is around it.
QColor fieldOutlineColor(const QPalette& palette);

}  // namespace talvenor
