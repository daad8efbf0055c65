#include "app/preview_folders.h"

#include <cstdlib>
#include <string>

#include "core/base/paths.h"

namespace talvenor {
namespace {

void copyTree(const std::filesystem::path& from, const std::filesystem::path& to, std::uintmax_t largest) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(from, ec)) return;
  fs::create_directories(to, ec);
  for (auto it = fs::recursive_directory_iterator(from, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const auto target = to / fs::relative(it->path(), from, ec);
    if (ec) break;
    std::error_code entryError;
    if (it->is_symlink(entryError)) continue;
    if (it->is_directory(entryError)) {
      fs::create_directories(target, entryError);
    } else if (it->is_regular_file(entryError) && it->file_size(entryError) <= largest && !entryError) {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, entryError);
    }
  }
}

}  // namespace

PreviewFolders::PreviewFolders(std::uintmax_t largestCopied) {
  const auto config = configFolderPath();
  const auto data = dataFolderPath();
  std::string pattern = (std::filesystem::temp_directory_path() / "talvenor-preview-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return;
  root_ = pattern;
  copyTree(config, root_ / "config" / "Talvenor", largestCopied);
  copyTree(data, root_ / "data" / "Talvenor", largestCopied);
  ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
}

PreviewFolders::~PreviewFolders() {
  if (root_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

}  // namespace talvenor
