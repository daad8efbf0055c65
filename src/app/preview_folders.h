#pragma once
// The preview shows the user's settings and data but must not change them:
// it runs over a scratch copy of the program's folders, removed at its end.
#include <cstdint>
#include <filesystem>

namespace talvenor {

class PreviewFolders {
 public:
  // Copies the program's settings and data folders (files up to
  // `largestCopied` bytes: models and other large files are left out, the
  // preview loads none) into a new scratch folder and points the XDG folder
  // variables of this process at it, the log and cache folders included.
  explicit PreviewFolders(std::uintmax_t largestCopied = 32u << 20);
  ~PreviewFolders();
  PreviewFolders(const PreviewFolders&) = delete;
  PreviewFolders& operator=(const PreviewFolders&) = delete;

  // Empty when no scratch folder could be made; the preview then stops.
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace talvenor
