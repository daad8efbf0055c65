#pragma once
// The Qt windows behind FileDialogs: file dialogs for saving and opening,
// and a warning alert.
#include "corrections/file_dialogs.h"

class QWidget;

namespace talvenor {

FileDialogs qtFileDialogs(QWidget* parent);

}  // namespace talvenor
