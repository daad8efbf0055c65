#include "ui/data/history_export_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include "core/base/localization.h"
#include "ui/kit/qt_file_dialogs.h"

namespace talvenor::HistoryExport {
namespace {

FileType fileType(Format format) {
  std::string extension(fileExtension(format));
  switch (format) {
    case Format::text: return FileType{localized("Plain text"), {extension}};
    case Format::csv: return FileType{localized("Comma-separated text"), {extension}};
    case Format::json: return FileType{"JSON", {extension}};
  }
  return FileType{"", {extension}};
}

}  // namespace

SaveDialog qtSaveDialog(QWidget* parent) {
  SaveDialog dialog;
  dialog.choosePath = [parent](const std::string& proposedName, Format format,
                               std::function<void(std::optional<std::filesystem::path>)> chosen) {
    chooseSaveFile(parent, {}, proposedName, fileType(format), std::move(chosen));
  };
  dialog.showError = [parent](const std::string& error) {
    auto* alert = new QMessageBox(QMessageBox::Critical, QString::fromStdString(localized("The export could not be saved.")),
                                  QString::fromStdString(error), QMessageBox::Ok, parent);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
  };
  return dialog;
}

void runSavePanel(const std::vector<HistoryItem>& items, Format format, QWidget* parent) {
  if (parent) {
    parent->raise();
    parent->activateWindow();
  }
  exportItems(items, format, qtSaveDialog(parent), std::chrono::system_clock::now());
}

}  // namespace talvenor::HistoryExport
