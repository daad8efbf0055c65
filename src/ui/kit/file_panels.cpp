#include "ui/kit/file_panels.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QStringList>
#include <QUrl>

#include "core/base/localization.h"
#include "ui/kit/qt_file_dialogs.h"
#include "platform/desktop/desktop_entries.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

QString filterFor(const FilePanelType& type) {
  QStringList patterns;
  for (const auto& ext : type.extensions) patterns << "*." + QString::fromStdString(ext);
  return QString::fromStdString(type.label) + " (" + patterns.join(' ') + ")";
}

std::optional<std::filesystem::path> pathOf(const QString& chosen) {
  if (chosen.isEmpty()) return std::nullopt;
  return std::filesystem::path(chosen.toStdString());
}

FileType fileTypeOf(const FilePanelType& type) { return FileType{type.label, type.extensions}; }

}  // namespace

std::string savePanelName(const std::string& proposedName, const FilePanelType& type) {
  return completedFileName(proposedName, fileTypeOf(type));
}

std::filesystem::path completedSavePath(std::filesystem::path chosen, const FilePanelType& type) {
  return talvenor::completedSavePath(std::move(chosen), fileTypeOf(type));
}

void openFileDialog(QFileDialog* dialog, ChosenPath chosen) {
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
    std::optional<std::filesystem::path> path;
    if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
      path = pathOf(dialog->selectedFiles().front());
    if (chosen) chosen(std::move(path));
  });
  dialog->open();
}

namespace {

// The window part a dialog belongs to: the asking one, else the fallback,
// else the window the user works in.
QWidget* ownerOf(QWidget* over, QWidget* fallback) {
  if (over) return over;
  if (fallback) return fallback;
  return QApplication::activeWindow();
}

}  // namespace

void QtFilePanels::chooseOpenFile(QWidget* over, const std::string& title, const std::vector<FilePanelType>& types,
                                  ChosenPath chosen) {
  QStringList filters;
  for (const auto& type : types) filters << filterFor(type);
  auto* dialog = new FileDialog(ownerOf(over, fallback_), QString::fromStdString(title), QString(), filters.join(";;"));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  openFileDialog(dialog, std::move(chosen));
}

void QtFilePanels::chooseSaveFile(QWidget* over, const std::string& title, const std::string& proposedName,
                                  const FilePanelType& type, ChosenPath chosen) {
  talvenor::chooseSaveFile(ownerOf(over, fallback_), title, proposedName, fileTypeOf(type), std::move(chosen));
}

void QtFilePanels::chooseFolder(QWidget* over, const std::string& title, ChosenPath chosen) {
  auto* dialog = new FileDialog(ownerOf(over, fallback_), QString::fromStdString(title));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  openFileDialog(dialog, std::move(chosen));
}

const std::pair<QString, QIcon>& ApplicationNamesModel::application(const QString& path) const {
  auto found = shown_.find(path);
  if (found == shown_.end()) {
    std::pair<QString, QIcon> application;
    if (const auto entry = DesktopEntries::read(path.toStdString()); entry && !entry->noDisplay) {
      application.first = QString::fromStdString(entry->name);
      const QString icon = QString::fromStdString(entry->icon);
      if (!icon.isEmpty()) application.second = QFileInfo(icon).isAbsolute() ? QIcon(icon) : QIcon::fromTheme(icon);
      if (application.second.isNull()) application.second = symbolIcon("app", QColor(142, 142, 147));
    }
    found = shown_.insert(path, application);
  }
  return *found;
}

bool ApplicationNamesModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QString path =
      sourceModel()->index(sourceRow, 0, sourceParent).data(QFileSystemModel::FilePathRole).toString();
  return !path.endsWith(".desktop") || !application(path).first.isEmpty();
}

QVariant ApplicationNamesModel::data(const QModelIndex& index, int role) const {
  if (index.column() != 0 || (role != Qt::DisplayRole && role != Qt::DecorationRole))
    return QSortFilterProxyModel::data(index, role);
  const QString path = QSortFilterProxyModel::data(index, QFileSystemModel::FilePathRole).toString();
  if (!path.endsWith(".desktop")) return QSortFilterProxyModel::data(index, role);
  const auto& shown = application(path);
  if (shown.first.isEmpty()) return QSortFilterProxyModel::data(index, role);
  return role == Qt::DisplayRole ? QVariant(shown.first) : QVariant(shown.second);
}

void QtFilePanels::chooseApplication(QWidget* over, const std::string& title,
                                     const std::vector<std::filesystem::path>& folders, ChosenPath chosen) {
  auto* dialog = new FileDialog(ownerOf(over, fallback_), QString::fromStdString(title));
  // The desktop's own dialog cannot show the applications' names.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setViewMode(QFileDialog::List);
  dialog->setNameFilter(QString::fromStdString(localized("Applications")) + " (*.desktop)");
  dialog->setProxyModel(new ApplicationNamesModel(dialog));
  QList<QUrl> places;
  for (const auto& folder : folders) places << QUrl::fromLocalFile(QString::fromStdString(folder.string()));
  dialog->setSidebarUrls(places);
  if (!folders.empty()) dialog->setDirectory(QString::fromStdString(folders.front().string()));
  openFileDialog(dialog, std::move(chosen));
}

void FakeFilePanels::chooseApplication(QWidget*, const std::string& title,
                                       const std::vector<std::filesystem::path>& folders, ChosenPath chosen) {
  Request request{"application", title, {}, {}, {}};
  request.folders = folders;
  requests.push_back(std::move(request));
  if (chosen) chosen(std::exchange(nextOpen, std::nullopt));
}

void FakeFilePanels::chooseOpenFile(QWidget*, const std::string& title, const std::vector<FilePanelType>& types,
                                    ChosenPath chosen) {
  requests.push_back({"open", title, {}, types});
  if (chosen) chosen(std::exchange(nextOpen, std::nullopt));
}

void FakeFilePanels::chooseSaveFile(QWidget*, const std::string& title, const std::string& proposedName,
                                    const FilePanelType& type, ChosenPath chosen) {
  const std::string shown = savePanelName(proposedName, type);
  requests.push_back({"save", title, proposedName, {type}, shown});
  std::optional<std::filesystem::path> path = std::exchange(nextSave, std::nullopt);
  if (!path) {
    if (auto folder = std::exchange(nextSaveFolder, std::nullopt)) path = *folder / shown;
  }
  if (path) path = completedSavePath(std::move(*path), type);
  if (chosen) chosen(std::move(path));
}

void FakeFilePanels::chooseFolder(QWidget*, const std::string& title, ChosenPath chosen) {
  requests.push_back({"folder", title, {}, {}});
  if (chosen) chosen(std::exchange(nextFolder, std::nullopt));
}

}  // namespace talvenor
