#pragma once
// The open, save and folder dialogs pages ask through, so that a page's
// logic runs the same in tests, where FakeFilePanels answers.
#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace talvenor {

struct FilePanelType {
  std::string label;                    // "JSON", "Comma-separated text"
  std::vector<std::string> extensions;  // without the dot; the first is added when saving
};

class FilePanels {
 public:
  virtual ~FilePanels() = default;
  // None when the user cancels.
  virtual std::optional<std::filesystem::path> chooseOpenFile(const std::string& title,
                                                              const std::vector<FilePanelType>& types) = 0;
  virtual std::optional<std::filesystem::path> chooseSaveFile(const std::string& title,
                                                              const std::string& proposedName,
                                                              const FilePanelType& type) = 0;
  virtual std::optional<std::filesystem::path> chooseFolder(const std::string& title) = 0;
};

// The desktop's dialogs (through the portal where the desktop has one), over `parent`.
class QtFilePanels final : public FilePanels {
 public:
  explicit QtFilePanels(QWidget* parent = nullptr) : parent_(parent) {}
  std::optional<std::filesystem::path> chooseOpenFile(const std::string& title,
                                                      const std::vector<FilePanelType>& types) override;
  std::optional<std::filesystem::path> chooseSaveFile(const std::string& title, const std::string& proposedName,
                                                      const FilePanelType& type) override;
  std::optional<std::filesystem::path> chooseFolder(const std::string& title) override;

 private:
  QWidget* parent_;
};

// Answers with the paths a test sets; records what was asked.
class FakeFilePanels final : public FilePanels {
 public:
  std::optional<std::filesystem::path> nextOpen;
  std::optional<std::filesystem::path> nextSave;
  std::optional<std::filesystem::path> nextFolder;
  struct Request {
    std::string kind;  // "open", "save", "folder"
    std::string title;
    std::string proposedName;
    std::vector<FilePanelType> types;
  };
  std::vector<Request> requests;

  std::optional<std::filesystem::path> chooseOpenFile(const std::string& title,
                                                      const std::vector<FilePanelType>& types) override;
  std::optional<std::filesystem::path> chooseSaveFile(const std::string& title, const std::string& proposedName,
                                                      const FilePanelType& type) override;
  std::optional<std::filesystem::path> chooseFolder(const std::string& title) override;
};

}  // namespace talvenor
