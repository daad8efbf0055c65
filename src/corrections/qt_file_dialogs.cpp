#include "corrections/qt_file_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>

namespace talvenor {
namespace {

QString nameFilter(const FileType& type) {
  QStringList patterns;
  for (const auto& ext : type.extensions) patterns << "*." + QString::fromStdString(ext);
  return QString::fromStdString(type.label) + " (" + patterns.join(' ') + ")";
}

}  // namespace

FileDialogs qtFileDialogs(QWidget* parent) {
  FileDialogs dialogs;
  dialogs.chooseSavePath = [parent](const std::string& proposedName,
                                    const FileType& type) -> std::optional<std::filesystem::path> {
    QFileDialog panel(parent);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setNameFilter(nameFilter(type));
    std::string extension = type.extensions.empty() ? std::string() : type.extensions.front();
    panel.setDefaultSuffix(QString::fromStdString(extension));
    panel.selectFile(QString::fromStdString(extension.empty() ? proposedName : proposedName + "." + extension));
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(panel.selectedFiles().front().toStdString());
  };
  dialogs.chooseOpenPath = [parent](const std::vector<FileType>& types) -> std::optional<std::filesystem::path> {
    QFileDialog panel(parent);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setFileMode(QFileDialog::ExistingFile);
    QStringList filters;
    for (const auto& type : types) filters << nameFilter(type);
    panel.setNameFilters(filters);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(panel.selectedFiles().front().toStdString());
  };
  dialogs.showAlert = [parent](const std::string& title, const std::string& message) {
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Talvenor"), QString::fromStdString(title),
                      QMessageBox::Ok, parent);
    alert.setInformativeText(QString::fromStdString(message));
    alert.exec();
  };
  return dialogs;
}

}  // namespace talvenor
