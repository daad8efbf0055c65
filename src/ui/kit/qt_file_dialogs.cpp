#include "ui/kit/qt_file_dialogs.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include "core/base/localization.h"

namespace talvenor {
namespace {

QString nameFilter(const FileType& type) {
  QStringList patterns;
  for (const auto& ext : type.extensions) patterns << "*." + QString::fromStdString(ext);
  return QString::fromStdString(type.label) + " (" + patterns.join(' ') + ")";
}

bool endsWithExtension(const std::string& name, const FileType& type) {
  const QString lowered = QString::fromStdString(name).toLower();
  for (const auto& ext : type.extensions)
    if (lowered.endsWith("." + QString::fromStdString(ext).toLower())) return true;
  return false;
}

// Asks whether to replace `path`, modal to `parent`'s window.
void askToReplace(QWidget* parent, const std::filesystem::path& path, std::function<void(bool)> answer) {
  auto* question = new QMessageBox(
      QMessageBox::Warning, QStringLiteral("Talvenor"),
      QString::fromStdString(localizedFormat("“%@” already exists. Do you want to replace it?",
                                             {path.filename().string()})),
      QMessageBox::NoButton, parent);
  QPushButton* replace = question->addButton(QString::fromStdString(localized("Replace")), QMessageBox::AcceptRole);
  QPushButton* cancel = question->addButton(QString::fromStdString(localized("Cancel")), QMessageBox::RejectRole);
  question->setDefaultButton(cancel);
  question->setEscapeButton(cancel);
  question->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(question, &QMessageBox::finished, question,
                   [question, replace, answer = std::move(answer)](int) { answer(question->clickedButton() == replace); });
  question->open();
}

}  // namespace

std::string completedFileName(const std::string& name, const FileType& type) {
  if (type.extensions.empty() || endsWithExtension(name, type)) return name;
  return name + "." + type.extensions.front();
}

std::filesystem::path completedSavePath(std::filesystem::path chosen, const FileType& type) {
  // "Dictionary v1.2" or "Praxis.Backup" has an extension of sorts, but not
  // the type's: the open dialog, which filters by the type, would hide it.
  if (type.extensions.empty() || !chosen.has_filename() || endsWithExtension(chosen.filename().string(), type))
    return chosen;
  chosen += "." + type.extensions.front();
  return chosen;
}

void FileDialog::accept() {
  // Qt's own dialog asks about the name in its field: complete it first. The
  // desktop's dialog has no such field; the road completes its answer. A
  // folder's name is left alone: Qt opens the folder.
  if (auto* field = saveType_ ? findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr) {
    const QString typed = field->text().trimmed();
    const QStringList files = selectedFiles();
    if (!typed.isEmpty() && files.size() == 1 && !QFileInfo(files.front()).isDir()) {
      const QString completed = QString::fromStdString(completedFileName(typed.toStdString(), *saveType_));
      if (completed != typed) field->setText(completed);
    }
  }
  QPointer<FileDialog> self(this);
  setProperty(kAsking, true);
  QFileDialog::accept();
  if (self) setProperty(kAsking, false);
}

bool fileDialogAsksWithin(const QWidget* widget) {
  if (!widget) return false;
  for (const QFileDialog* dialog : widget->findChildren<QFileDialog*>())
    if (dialog->property(FileDialog::kAsking).toBool()) return true;
  return false;
}

void endFileDialogQuestionsWithin(QWidget* widget) {
  if (!widget) return;
  for (QFileDialog* dialog : widget->findChildren<QFileDialog*>()) {
    if (!dialog->property(FileDialog::kAsking).toBool()) continue;
    for (QMessageBox* question : dialog->findChildren<QMessageBox*>())
      if (question->isVisible()) question->reject();
  }
}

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

void chooseSaveFile(QWidget* parent, const std::string& title, const std::string& proposedName, const FileType& type,
                    ChosenPath chosen) {
  auto* panel = new FileDialog(parent, QString::fromStdString(title), QString(), nameFilter(type));
  panel->setAcceptMode(QFileDialog::AcceptSave);
  panel->setFileMode(QFileDialog::AnyFile);
  panel->setSaveType(type);
  panel->selectFile(QString::fromStdString(completedFileName(proposedName, type)));
  QPointer<QWidget> owner(parent);
  openPanel(panel, [owner, title, type, chosen = std::move(chosen)](std::optional<std::filesystem::path> path) {
    if (!chosen) return;
    if (!path) return chosen(std::nullopt);
    const std::filesystem::path completed = completedSavePath(*path, type);
    std::error_code ec;
    if (completed == *path || !std::filesystem::exists(completed, ec)) return chosen(completed);
    // The desktop's own dialog asked about the name before it was completed.
    if (!owner) return;
    askToReplace(owner, completed, [owner, title, type, chosen, completed](bool replace) {
      if (replace) return chosen(completed);
      if (owner) chooseSaveFile(owner, title, completed.string(), type, chosen);
    });
  });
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
    chooseSaveFile(parent, {}, proposedName, type, std::move(chosen));
  };
  dialogs.chooseOpenPath = [parent](const std::vector<FileType>& types, ChosenPath chosen) {
    auto* panel = new FileDialog(parent);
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
