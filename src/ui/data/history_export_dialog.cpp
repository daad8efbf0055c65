#include "ui/data/history_export_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

#include "core/base/localization.h"
#include "ui/kit/qt_file_dialogs.h"

namespace talvenor::HistoryExport {
namespace {

QString nameFilter(Format format) {
  switch (format) {
    case Format::text: return QString::fromStdString(localized("Plain text")) + " (*.txt)";
    case Format::csv: return QString::fromStdString(localized("Comma-separated text")) + " (*.csv)";
    case Format::json: return QStringLiteral("JSON (*.json)");
  }
  return {};
}

}  // namespace

SaveDialog qtSaveDialog(QWidget* parent) {
  SaveDialog dialog;
  dialog.choosePath = [parent](const std::string& proposedName, Format format,
                               std::function<void(std::optional<std::filesystem::path>)> chosen) {
    auto* panel = new QFileDialog(parent);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(nameFilter(format));
    panel->setDefaultSuffix(QString::fromUtf8(fileExtension(format).data(),
                                              static_cast<qsizetype>(fileExtension(format).size())));
    panel->selectFile(QString::fromStdString(proposedName + "." + std::string(fileExtension(format))));
    openPanel(panel, std::move(chosen));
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
