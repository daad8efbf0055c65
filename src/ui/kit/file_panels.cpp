#include "ui/kit/file_panels.h"

#include <QFileDialog>
#include <QStringList>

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

}  // namespace

std::optional<std::filesystem::path> QtFilePanels::chooseOpenFile(const std::string& title,
                                                                  const std::vector<FilePanelType>& types) {
  QStringList filters;
  for (const auto& type : types) filters << filterFor(type);
  return pathOf(QFileDialog::getOpenFileName(parent_, QString::fromStdString(title), QString(), filters.join(";;")));
}

std::optional<std::filesystem::path> QtFilePanels::chooseSaveFile(const std::string& title,
                                                                  const std::string& proposedName,
                                                                  const FilePanelType& type) {
  QString name = QString::fromStdString(proposedName);
  if (!type.extensions.empty()) name += "." + QString::fromStdString(type.extensions.front());
  auto chosen = pathOf(QFileDialog::getSaveFileName(parent_, QString::fromStdString(title), name, filterFor(type)));
  // The type's extension when the user typed a name without one.
  if (chosen && !chosen->has_extension() && !type.extensions.empty()) chosen->replace_extension(type.extensions.front());
  return chosen;
}

std::optional<std::filesystem::path> QtFilePanels::chooseFolder(const std::string& title) {
  return pathOf(QFileDialog::getExistingDirectory(parent_, QString::fromStdString(title)));
}

std::optional<std::filesystem::path> FakeFilePanels::chooseOpenFile(const std::string& title,
                                                                    const std::vector<FilePanelType>& types) {
  requests.push_back({"open", title, {}, types});
  return std::exchange(nextOpen, std::nullopt);
}

std::optional<std::filesystem::path> FakeFilePanels::chooseSaveFile(const std::string& title,
                                                                    const std::string& proposedName,
                                                                    const FilePanelType& type) {
  requests.push_back({"save", title, proposedName, {type}});
  return std::exchange(nextSave, std::nullopt);
}

std::optional<std::filesystem::path> FakeFilePanels::chooseFolder(const std::string& title) {
  requests.push_back({"folder", title, {}, {}});
  return std::exchange(nextFolder, std::nullopt);
}

}  // namespace talvenor
