#pragma once
// The history export's save dialog: a Qt file dialog proposing the dated
// file name with the format's extension, and an alert when writing fails.
#include <vector>

#include "records/history_export.h"

class QWidget;

namespace talvenor::HistoryExport {

// The Qt windows behind SaveDialog.
SaveDialog qtSaveDialog(QWidget* parent);

// Brings the program to the front, asks for the place and writes the file.
void runSavePanel(const std::vector<HistoryItem>& items, Format format, QWidget* parent = nullptr);

}  // namespace talvenor::HistoryExport
