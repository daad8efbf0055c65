#pragma once
// Guide text on screen: styled text as label markup, and the one way a
// guide link is opened.
#include <QLabel>
#include <QString>
#include <QUrl>
#include <optional>

#include "help/help_document.h"

namespace talvenor {

// Escaped rich text for a QLabel: emphasis, strong, strikethrough, links and
// inline code (semibold on a tinted background).
QString styledTextMarkup(const StyledText& text, const QPalette& palette);

// Only web (https:) and mail (mailto:) addresses leave the guide; anything
// else (file:, other schemes, relative names) is not opened, nor a mail
// address asking for more than recipients, subject and text.
bool isOpenableGuideLink(const QString& url);
// The address a guide's mail link is opened as, built anew from its
// recipients, subject and text (each encoded); none when the link asks for
// more than that, has a fragment, or names an address that is not plain.
std::optional<QUrl> guideMailUrl(const QString& url);
// Hands an openable link to the desktop; answers whether it did.
bool openGuideLink(const QString& url);

// A wrapping, selectable label for styled text whose links go through
// openGuideLink.
QLabel* makeStyledLabel(const StyledText& text, QWidget* parent = nullptr);
// Same for plain text, shown exactly as written.
QLabel* makePlainLabel(const QString& text, QWidget* parent = nullptr);

}  // namespace talvenor
