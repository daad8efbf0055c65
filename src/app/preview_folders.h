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
  //
  // A copy with files left out must never meet the user's sync folder, where
  // a missing history would travel as deleted: sync is off in the copy and
  // the sync key is a scratch copy too (TALVENOR_SYNC_KEYFILE). Only the
  // demonstration (`syncDemonstration`) syncs, against a scratch copy of the
  // sync folder's Talvenor subfolder.
  explicit PreviewFolders(bool syncDemonstration = false, std::uintmax_t largestCopied = 32u << 20);
  ~PreviewFolders();
  PreviewFolders(const PreviewFolders&) = delete;
  PreviewFolders& operator=(const PreviewFolders&) = delete;

  // Empty when no scratch folder could be made; the preview then stops.
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace talvenor
