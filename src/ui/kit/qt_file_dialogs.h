#pragma once
// The Qt windows behind FileDialogs: file dialogs for saving and opening,
// and a warning alert. Each is modal to the parent's window and goes with
// the parent, so that a page replaced while one is open takes it along.
#include "corrections/file_dialogs.h"

class QFileDialog;
class QWidget;

namespace talvenor {

FileDialogs qtFileDialogs(QWidget* parent);

// Opens `panel` (on the heap, parented) modal to its window; `chosen` gets the
// first selected file when accepted, none when cancelled.
void openPanel(QFileDialog* panel, ChosenPath chosen);
// A warning alert that returns at once.
void showAlert(QWidget* parent, const std::string& title, const std::string& message);

}  // namespace talvenor
