#include "ui/kit/file_panels.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QStringList>
#include <QUrl>

#include "core/base/localization.h"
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

bool endsWithExtension(const std::string& name, const FilePanelType& type) {
  const QString lowered = QString::fromStdString(name).toLower();
  for (const auto& ext : type.extensions)
    if (lowered.endsWith("." + QString::fromStdString(ext).toLower())) return true;
  return false;
}

}  // namespace

std::string savePanelName(const std::string& proposedName, const FilePanelType& type) {
  if (type.extensions.empty() || endsWithExtension(proposedName, type)) return proposedName;
  return proposedName + "." + type.extensions.front();
}

std::filesystem::path completedSavePath(std::filesystem::path chosen, const FilePanelType& type) {
  // "Dictionary v1.2" has an extension of sorts, but not the type's: the
  // import dialog, which filters by the type, would hide the file.
  if (type.extensions.empty() || !chosen.has_filename() || endsWithExtension(chosen.filename().string(), type))
    return chosen;
  chosen += "." + type.extensions.front();
  return chosen;
}

std::optional<std::filesystem::path> QtFilePanels::chooseOpenFile(const std::string& title,
                                                                  const std::vector<FilePanelType>& types) {
  QStringList filters;
  for (const auto& type : types) filters << filterFor(type);
  return pathOf(QFileDialog::getOpenFileName(parent_, QString::fromStdString(title), QString(), filters.join(";;")));
}

std::optional<std::filesystem::path> QtFilePanels::chooseSaveFile(const std::string& title,
                                                                  const std::string& proposedName,
                                                                  const FilePanelType& type) {
  const QString name = QString::fromStdString(savePanelName(proposedName, type));
  auto chosen = pathOf(QFileDialog::getSaveFileName(parent_, QString::fromStdString(title), name, filterFor(type)));
  if (!chosen) return std::nullopt;
  return completedSavePath(std::move(*chosen), type);
}

std::optional<std::filesystem::path> QtFilePanels::chooseFolder(const std::string& title) {
  return pathOf(QFileDialog::getExistingDirectory(parent_, QString::fromStdString(title)));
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

std::optional<std::filesystem::path> QtFilePanels::chooseApplication(const std::string& title,
                                                                     const std::vector<std::filesystem::path>& folders) {
  QFileDialog dialog(parent_, QString::fromStdString(title));
  // The desktop's own dialog cannot show the applications' names.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setViewMode(QFileDialog::List);
  dialog.setNameFilter(QString::fromStdString(localized("Applications")) + " (*.desktop)");
  dialog.setProxyModel(new ApplicationNamesModel(&dialog));
  QList<QUrl> places;
  for (const auto& folder : folders) places << QUrl::fromLocalFile(QString::fromStdString(folder.string()));
  dialog.setSidebarUrls(places);
  if (!folders.empty()) dialog.setDirectory(QString::fromStdString(folders.front().string()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return pathOf(dialog.selectedFiles().front());
}

std::optional<std::filesystem::path> FakeFilePanels::chooseApplication(const std::string& title,
                                                                       const std::vector<std::filesystem::path>& folders) {
  Request request{"application", title, {}, {}, {}};
  request.folders = folders;
  requests.push_back(std::move(request));
  return std::exchange(nextOpen, std::nullopt);
}

std::optional<std::filesystem::path> FakeFilePanels::chooseOpenFile(const std::string& title,
                                                                    const std::vector<FilePanelType>& types) {
  requests.push_back({"open", title, {}, types});
  return std::exchange(nextOpen, std::nullopt);
}

std::optional<std::filesystem::path> FakeFilePanels::chooseSaveFile(const std::string& title,
                                                                    const std::string& proposedName,
                                                                    const FilePanelType& type) {
  const std::string shown = savePanelName(proposedName, type);
  requests.push_back({"save", title, proposedName, {type}, shown});
  std::optional<std::filesystem::path> chosen = std::exchange(nextSave, std::nullopt);
  if (!chosen) {
    if (auto folder = std::exchange(nextSaveFolder, std::nullopt)) chosen = *folder / shown;
  }
  if (!chosen) return std::nullopt;
  return completedSavePath(std::move(*chosen), type);
}

std::optional<std::filesystem::path> FakeFilePanels::chooseFolder(const std::string& title) {
  requests.push_back({"folder", title, {}, {}});
  return std::exchange(nextFolder, std::nullopt);
}

}  // namespace talvenor
