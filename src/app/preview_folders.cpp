#include "app/preview_folders.h"

#include <cstdlib>
#include <string>

#include "core/base/paths.h"
#include "core/base/settings_file.h"
#include "sync/sync_engine.h"
#include "sync/sync_folder.h"
#include "sync/sync_keys.h"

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

// The copy's sync: off, and its folder a scratch copy (for the
// demonstration) or none.
void keepSyncInScratch(const std::filesystem::path& root, bool demonstration, std::uintmax_t largest) {
  namespace fs = std::filesystem;
  SettingsFile settings(root / "config" / "Talvenor" / "settings.json");
  if (settings.readBool(SyncEngine::kEnabledKey).valueOr(false)) settings.set(SyncEngine::kEnabledKey, false);
  const auto folder = settings.readString(kSyncFolderSettingKey);
  if (!settings.contains(kSyncFolderSettingKey)) return;
  if (!demonstration) {
    settings.remove(kSyncFolderSettingKey);
    return;
  }
  const fs::path scratch = root / "sync";
  std::error_code ec;
  fs::create_directories(scratch, ec);
  if (folder.present() && !folder.value.empty() && fs::path(folder.value).is_absolute())
    copyTree(fs::path(folder.value) / kSyncSubfolder, scratch / kSyncSubfolder, largest);
  settings.set(kSyncFolderSettingKey, scratch.string());
}

// The key the copy's sync may read and replace: a copy of the key file the
// environment names, else none (the keyring is never written by a preview).
void keepKeyInScratch(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  const fs::path scratchKey = root / "sync.key";
  if (const char* named = std::getenv(SyncKeyStore::kKeyFileVariable); named && *named) {
    std::error_code ec;
    fs::copy_file(named, scratchKey, fs::copy_options::overwrite_existing, ec);
  }
  ::setenv(SyncKeyStore::kKeyFileVariable, scratchKey.c_str(), 1);
}

}  // namespace

PreviewFolders::PreviewFolders(bool syncDemonstration, std::uintmax_t largestCopied) {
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
  // After the variables: whatever the settings file logs goes to the scratch log.
  keepSyncInScratch(root_, syncDemonstration, largestCopied);
  keepKeyInScratch(root_);
}

PreviewFolders::~PreviewFolders() {
  if (root_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

}  // namespace talvenor
