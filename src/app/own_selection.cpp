#include "app/own_selection.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace talvenor {
namespace {

// Qt marks paragraph ends in a selection with U+2029.
std::string plain(QString text) {
  text.replace(QChar(0x2029), QChar('\n'));
  text.replace(QChar(0x2028), QChar('\n'));
  return text.toStdString();
}

}  // namespace

std::optional<std::string> ownSelectedText() {
  QWidget* focus = QApplication::focusWidget();
  if (auto* line = qobject_cast<QLineEdit*>(focus)) {
    if (line->hasSelectedText() && line->echoMode() == QLineEdit::Normal) return line->selectedText().toStdString();
    return std::nullopt;
  }
  if (auto* edit = qobject_cast<QTextEdit*>(focus)) {
    if (edit->textCursor().hasSelection()) return plain(edit->textCursor().selectedText());
    return std::nullopt;
  }
  if (auto* edit = qobject_cast<QPlainTextEdit*>(focus)) {
    if (edit->textCursor().hasSelection()) return plain(edit->textCursor().selectedText());
  }
  return std::nullopt;
}

}  // namespace talvenor
