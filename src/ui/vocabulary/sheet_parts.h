#pragma once
// Pieces the vocabulary sheets share: the headline, the orange note with a
// symbol, the Cancel/Save row.
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <string>

class QBoxLayout;

namespace talvenor::sheet {

QString qs(const std::string& text);
std::string text(const QString& text);
// The sheet's title in the headline font.
QLabel* headline(const std::string& text, QWidget* parent);
// An orange caption with a symbol before it; hidden until shown. Returns
// the text label (its parent widget is the row).
QLabel* warningNote(const char* symbol, QBoxLayout* into, QWidget* parent);
// A right-aligned "Cancel" (Escape) and a default button (Return).
QPushButton* addButtonRow(QBoxLayout* into, QWidget* parent, const std::string& defaultText, QPushButton** cancel);

}  // namespace talvenor::sheet
