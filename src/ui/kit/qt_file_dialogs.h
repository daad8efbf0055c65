#pragma once
// The Qt windows behind FileDialogs: file dialogs for saving and opening,
// and a warning alert. Each is modal to the parent's window and goes with
// the parent, so that a page replaced while one is open takes it along.
//
// Every save of the program goes through chooseSaveFile: the name is
// completed with the type's extension before anyone asks whether to replace
// a file, so that the question is about the file that is then written.
#include <QFileDialog>
#include <filesystem>
#include <optional>
#include <string>

#include "corrections/file_dialogs.h"

class QWidget;

namespace talvenor {

// The name a save starts with, and the name a save writes: `name` with the
// type's first extension added, unless it already ends in one of the type's
// extensions (any case).
std::string completedFileName(const std::string& name, const FileType& type);
std::filesystem::path completedSavePath(std::filesystem::path chosen, const FileType& type);

// Qt's file dialog as the program opens it. In a save the typed name is
// completed before Qt's own "already exists" question is asked. Qt asks that
// question, and "not found" in an open dialog, inside accept() in a loop of
// its own; while it runs, the dialog carries the property kAsking.
class FileDialog final : public QFileDialog {
 public:
  static constexpr const char* kAsking = "talvenorAsking";
  using QFileDialog::QFileDialog;
  void setSaveType(talvenor::FileType type) { saveType_ = std::move(type); }
  void accept() override;

 private:
  std::optional<talvenor::FileType> saveType_;
};

// Whether a file dialog within `widget` is inside a question of its own
// now; deleting `widget` would pull the dialog from under that loop.
bool fileDialogAsksWithin(const QWidget* widget);
// Answers such questions as "No" would: their loops return once the stack
// gets back to them; the dialogs themselves stay open.
void endFileDialogQuestionsWithin(QWidget* widget);

FileDialogs qtFileDialogs(QWidget* parent);

// Asks where to save `proposedName` as `type`, over `parent`'s window;
// `chosen` gets the completed path, none when cancelled, and nothing when
// the dialog went with `parent`.
void chooseSaveFile(QWidget* parent, const std::string& title, const std::string& proposedName, const FileType& type,
                    ChosenPath chosen);
// Opens `panel` (on the heap, parented) modal to its window; `chosen` gets the
// first selected file when accepted, none when cancelled.
void openPanel(QFileDialog* panel, ChosenPath chosen);
// A warning alert that returns at once.
void showAlert(QWidget* parent, const std::string& title, const std::string& message);

}  // namespace talvenor
