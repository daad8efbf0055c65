#include "ui/kit/qt_file_dialogs.h"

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

void openPanel(QFileDialog* panel, ChosenPath chosen) {
  panel->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(panel, &QDialog::finished, panel, [panel, chosen = std::move(chosen)](int result) {
    std::optional<std::filesystem::path> path;
    if (result == QDialog::Accepted && !panel->selectedFiles().isEmpty())
      path = std::filesystem::path(panel->selectedFiles().front().toStdString());
    if (chosen) chosen(std::move(path));
  });
  panel->open();
}

void showAlert(QWidget* parent, const std::string& title, const std::string& message) {
  auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Talvenor"), QString::fromStdString(title),
                                QMessageBox::Ok, parent);
  alert->setInformativeText(QString::fromStdString(message));
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->open();
}

FileDialogs qtFileDialogs(QWidget* parent) {
  FileDialogs dialogs;
  dialogs.chooseSavePath = [parent](const std::string& proposedName, const FileType& type, ChosenPath chosen) {
    auto* panel = new QFileDialog(parent);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(nameFilter(type));
    std::string extension = type.extensions.empty() ? std::string() : type.extensions.front();
    panel->setDefaultSuffix(QString::fromStdString(extension));
    panel->selectFile(QString::fromStdString(extension.empty() ? proposedName : proposedName + "." + extension));
    openPanel(panel, std::move(chosen));
  };
  dialogs.chooseOpenPath = [parent](const std::vector<FileType>& types, ChosenPath chosen) {
    auto* panel = new QFileDialog(parent);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFile);
    QStringList filters;
    for (const auto& type : types) filters << nameFilter(type);
    panel->setNameFilters(filters);
    openPanel(panel, std::move(chosen));
  };
  dialogs.showAlert = [parent](const std::string& title, const std::string& message) {
    showAlert(parent, title, message);
  };
  return dialogs;
}

}  // namespace talvenor
