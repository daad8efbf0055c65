#pragma once
// The open, save and folder dialogs pages ask through, so that a page's
// logic runs the same in tests, where FakeFilePanels answers.
#include <QHash>
#include <QIcon>
#include <QSortFilterProxyModel>
#include <QWidget>

class QFileDialog;
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvenor {

struct FilePanelType {
  std::string label;                    // "JSON", "Comma-separated text"
  std::vector<std::string> extensions;  // without the dot; the first is added when saving
};

// The name a save dialog starts with: the proposed name with the type's first
// extension added, unless it already ends in one of the type's extensions.
std::string savePanelName(const std::string& proposedName, const FilePanelType& type);
// What a save dialog hands back: the chosen path with the type's first
// extension added when the name does not already end in one of the type's.
std::filesystem::path completedSavePath(std::filesystem::path chosen, const FilePanelType& type);

// What a dialog hands back: the path, or none when the user cancels.
using ChosenPath = std::function<void(std::optional<std::filesystem::path>)>;

// Each dialog belongs to `over`, the part of a window that asked: it is
// modal to that window, goes when `over` goes, and `chosen` then never runs.
// The answer comes once the dialog closes, never before the call returns in
// the program (the fake answers at once).
class FilePanels {
 public:
  virtual ~FilePanels() = default;
  virtual void chooseOpenFile(QWidget* over, const std::string& title, const std::vector<FilePanelType>& types,
                              ChosenPath chosen) = 0;
  virtual void chooseSaveFile(QWidget* over, const std::string& title, const std::string& proposedName,
                              const FilePanelType& type, ChosenPath chosen) = 0;
  virtual void chooseFolder(QWidget* over, const std::string& title, ChosenPath chosen) = 0;
  // One application's desktop file: starts in the first of `folders`, the
  // others a click away, and lists the applications by name and icon.
  virtual void chooseApplication(QWidget* over, const std::string& title,
                                 const std::vector<std::filesystem::path>& folders, ChosenPath chosen) = 0;
};

// Shows the desktop files of a file model as the applications they start:
// their names and icons in place of the files' names and icons. Desktop
// files that start no listed application (hidden, helpers, links) are left out.
class ApplicationNamesModel final : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  QVariant data(const QModelIndex& index, int role) const override;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  const std::pair<QString, QIcon>& application(const QString& path) const;
  // Each file read once: the view asks on every paint. No name: not an application.
  mutable QHash<QString, std::pair<QString, QIcon>> shown_;
};

// The desktop's dialogs (through the portal where the desktop has one),
// over the asking part's window, or over `fallback` when none is named.
class QtFilePanels final : public FilePanels {
 public:
  explicit QtFilePanels(QWidget* fallback = nullptr) : fallback_(fallback) {}
  void chooseOpenFile(QWidget* over, const std::string& title, const std::vector<FilePanelType>& types,
                      ChosenPath chosen) override;
  void chooseSaveFile(QWidget* over, const std::string& title, const std::string& proposedName,
                      const FilePanelType& type, ChosenPath chosen) override;
  void chooseFolder(QWidget* over, const std::string& title, ChosenPath chosen) override;
  void chooseApplication(QWidget* over, const std::string& title, const std::vector<std::filesystem::path>& folders,
                         ChosenPath chosen) override;

 private:
  QWidget* fallback_;
};

// Opens `dialog` (made on the heap, parented to the asking part) modal to
// its window; `chosen` gets its first selected file once it is accepted,
// none when it is cancelled, and nothing when the dialog goes with its parent.
void openFileDialog(QFileDialog* dialog, ChosenPath chosen);

// Answers with the paths a test sets; records what was asked. Saving works
// on names as the desktop's dialog does.
class FakeFilePanels final : public FilePanels {
 public:
  std::optional<std::filesystem::path> nextOpen;
  // A path the user types in the save dialog.
  std::optional<std::filesystem::path> nextSave;
  // The folder the user saves into, keeping the name the dialog offered.
  std::optional<std::filesystem::path> nextSaveFolder;
  std::optional<std::filesystem::path> nextFolder;
  struct Request {
    std::string kind;  // "open", "save", "folder"
    std::string title;
    std::string proposedName;
    std::vector<FilePanelType> types;
    std::string shownName;  // the name a save dialog offered
    std::vector<std::filesystem::path> folders;  // where an application dialog starts, then the others
  };
  std::vector<Request> requests;

  void chooseOpenFile(QWidget* over, const std::string& title, const std::vector<FilePanelType>& types,
                      ChosenPath chosen) override;
  void chooseSaveFile(QWidget* over, const std::string& title, const std::string& proposedName,
                      const FilePanelType& type, ChosenPath chosen) override;
  void chooseFolder(QWidget* over, const std::string& title, ChosenPath chosen) override;
  // Answers with `nextOpen`.
  void chooseApplication(QWidget* over, const std::string& title, const std::vector<std::filesystem::path>& folders,
                         ChosenPath chosen) override;
};

}  // namespace talvenor
