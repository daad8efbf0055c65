#pragma once
// The one prominent button of a window or sheet, and the order of the buttons
// at a sheet's foot.
//
//   QPushButton* save = new QPushButton(tr("Save"));
//   makePrimaryButton(save);                   // accent-filled, Return presses it
//   addSheetButtons(column, {cancel}, save);    // Cancel, then Save at the right
#include <QBoxLayout>
#include <QPushButton>
#include <initializer_list>

namespace talvenor {

// Fills the button with the accent colour (the program's style draws it so
// in both appearances; disabled it looks like any disabled button) and, when
// `isDefault`, makes it the window's default button.
void makePrimaryButton(QPushButton* button, bool isDefault = true);
bool isPrimaryButton(const QWidget* button);
// A checkable button of a segmented row (a period picker, a kind picker):
// checked, it is filled like the primary button, so that one accent marks
// what is chosen.
void makeSegmentButton(QPushButton* button);
bool isSegmentButton(const QWidget* button);
// A button whose action deletes or resets: its label in red (grey while disabled).
void makeDestructiveButton(QPushButton* button);

// The row at a sheet's or dialog's foot: a flexible space, the other buttons
// in the order given (Cancel first), the primary button last, at the right.
// None of the others answers Return.
QHBoxLayout* addSheetButtons(QBoxLayout* into, std::initializer_list<QPushButton*> others, QPushButton* primary);

}  // namespace talvenor
