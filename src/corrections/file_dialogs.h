#pragma once
// The windows that exports, imports and backups ask through: where to save,
// which file to open, and an alert. The steps of each road live with its
// logic; the Qt windows behind them are a thin layer of their own, so the
// roads run the same with and without windows.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvenor {

struct FileType {
  std::string label;                    // "JSON", "Comma-separated text", …
  std::vector<std::string> extensions;  // without the dot; the first is added when saving
};

// What a dialog hands back: the path, or none when the user cancels.
using ChosenPath = std::function<void(std::optional<std::filesystem::path>)>;

// The answers come once the dialog closes, after the call has returned; a
// dialog that goes with its window never answers.
struct FileDialogs {
  // Where to save, proposing the name (without extension).
  std::function<void(const std::string& proposedName, const FileType& type, ChosenPath chosen)> chooseSavePath;
  // Which file to open among files of these types.
  std::function<void(const std::vector<FileType>& types, ChosenPath chosen)> chooseOpenPath;
  // Shows an alert; returns at once.
  std::function<void(const std::string& title, const std::string& message)> showAlert;
};

}  // namespace talvenor
