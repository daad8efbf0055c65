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

struct FileDialogs {
  // Where to save, proposing the name (without extension); none when cancelled.
  std::function<std::optional<std::filesystem::path>(const std::string& proposedName, const FileType& type)>
      chooseSavePath;
  // Which file to open among files of these types; none when cancelled.
  std::function<std::optional<std::filesystem::path>(const std::vector<FileType>& types)> chooseOpenPath;
  // Shows an alert and returns when it is dismissed.
  std::function<void(const std::string& title, const std::string& message)> showAlert;
};

}  // namespace talvenor
