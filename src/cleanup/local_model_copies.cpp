#include "cleanup/local_model_copies.h"

#include <algorithm>

#include "cleanup/file_verification.h"
#include "core/base/log.h"

namespace talvenor {
namespace {

bool isLowerHex(const std::string& text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<PinnedModelFile> pinFor(const LocalModelSources& sources, const std::string& repository,
                                      const std::string& path) {
  for (const auto& pin : sources.pins) {
    if (pin.repository == repository && pin.path == path) return pin;
  }
  return std::nullopt;
}

// Whether `file` is a complete copy of `entry`: the size first, so a file of
// the wrong length is never read.
bool matches(const std::filesystem::path& file, const MirrorDownloader::Entry& entry) {
  if (fileSize(file) != entry.size) return false;
  try {
    return verifyFile(file, entry) == entry.verificationKey();
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::filesystem::path> copiesByName(const LocalModelSources& sources, const std::string& path) {
  std::vector<std::filesystem::path> found;
  const std::string name = std::filesystem::path(path).filename().string();
  for (const auto& folder : sources.copyFolders) found.push_back(folder / name);
  return found;
}

// The hub cache's own proof: a snapshot file that leads to a blob named by
// the digest of its content.
std::optional<LocalProof> selfProvingBlob(const std::filesystem::path& snapshotFile, const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(snapshotFile, ec))) return std::nullopt;
  const std::filesystem::path blob = std::filesystem::canonical(snapshotFile, ec);
  if (ec || blob.parent_path().filename() != "blobs") return std::nullopt;
  const std::string name = blob.filename().string();
  const auto size = fileSize(blob);
  if (!size) return std::nullopt;
  MirrorDownloader::Entry entry;
  entry.type = "file";
  entry.path = path;
  entry.size = *size;
  if (isLowerHex(name, 64)) {
    entry.lfsOid = name;
  } else if (isLowerHex(name, 40)) {
    entry.oid = name;
  } else {
    return std::nullopt;
  }
  if (!matches(blob, entry)) {
    appLog().notice("Hugging Face cache file does not match its name, not used: %{public}s", path);
    return std::nullopt;
  }
  return LocalProof{blob, entry, true};
}

}  // namespace

const std::vector<PinnedModelFile>& pinnedModelFiles() {
  // No digest of the catalogue's files is recorded anywhere the program can
  // trust yet; a pin goes here once one is (repository, path, size, SHA-256).
  static const std::vector<PinnedModelFile> pins;
  return pins;
}

std::vector<std::filesystem::path> hubCacheSnapshots(const std::string& repository) {
  std::string folderName = "models--" + repository;
  for (auto slash = folderName.find('/'); slash != std::string::npos; slash = folderName.find('/'))
    folderName.replace(slash, 1, "--");
  std::error_code ec;
  std::vector<std::filesystem::path> snapshots;
  for (const auto& item : std::filesystem::directory_iterator(hubCacheFolder() / folderName / "snapshots", ec))
    snapshots.push_back(item.path());
  std::sort(snapshots.begin(), snapshots.end());
  return snapshots;
}

std::optional<LocalProof> proveWithoutServer(const LocalModelSources& sources, const std::string& repository,
                                             const std::string& path, const std::filesystem::path& place) {
  const auto snapshots = hubCacheSnapshots(repository);
  if (const auto pin = pinFor(sources, repository, path)) {
    MirrorDownloader::Entry entry;
    entry.type = "file";
    entry.path = path;
    entry.size = pin->size;
    entry.lfsOid = pin->sha256;
    std::vector<std::filesystem::path> candidates{place};
    for (auto& copy : copiesByName(sources, path)) candidates.push_back(std::move(copy));
    const std::size_t ownCopies = candidates.size();
    for (const auto& snapshot : snapshots) {
      std::error_code ec;
      auto resolved = std::filesystem::canonical(snapshot / path, ec);
      if (!ec) candidates.push_back(std::move(resolved));
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (matches(candidates[i], entry)) return LocalProof{candidates[i], entry, i >= ownCopies};
    }
  }
  for (const auto& snapshot : snapshots) {
    if (auto proof = selfProvingBlob(snapshot / path, path)) return proof;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> listedCopy(const LocalModelSources& sources, const MirrorDownloader::Entry& entry,
                                                const std::filesystem::path& place) {
  if (matches(place, entry)) return place;
  for (const auto& copy : copiesByName(sources, entry.path)) {
    if (matches(copy, entry)) return copy;
  }
  return std::nullopt;
}

void placeLocalCopy(const std::filesystem::path& source, const std::filesystem::path& place, bool fromHubCache) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::equivalent(source, place, ec)) return;
  if (!fromHubCache) {
    // The user's copy in the program's own folder: moved, so that a large
    // model does not lie there twice. Another file system: copied below.
    fs::rename(source, place, ec);
    if (!ec) return;
  }
  fs::path temporary = place;
  temporary += ".partial";
  try {
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing);
    fs::rename(temporary, place);
  } catch (...) {
    fs::remove(temporary, ec);  // never half a copy
    throw;
  }
}

std::optional<LocalCopyRefused> unprovenLocalCopy(const LocalModelSources& sources, const std::string& repository,
                                                  const std::vector<std::string>& patterns,
                                                  const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const auto snapshots = hubCacheSnapshots(repository);
  for (const auto& path : patterns) {
    if (path.find_first_of("*?[") != std::string::npos) continue;
    // A self-named blob that did not prove itself: its bytes are not its name.
    for (const auto& snapshot : snapshots) {
      std::error_code ec;
      if (!fs::is_symlink(fs::symlink_status(snapshot / path, ec))) continue;
      const fs::path blob = fs::canonical(snapshot / path, ec);
      if (ec || blob.parent_path().filename() != "blobs") continue;
      const std::string name = blob.filename().string();
      if (isLowerHex(name, 64) || isLowerHex(name, 40))
        return LocalCopyRefused(LocalCopyRefused::Reason::cacheMismatch, path);
    }
    bool found = fileSize(folder / path).has_value();
    for (const auto& copy : copiesByName(sources, path)) found = found || fileSize(copy).has_value();
    for (const auto& snapshot : snapshots) found = found || fileSize(snapshot / path).has_value();
    if (found) return LocalCopyRefused(LocalCopyRefused::Reason::needsServer, path);
  }
  return std::nullopt;
}

}  // namespace talvenor
