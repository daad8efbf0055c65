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

std::vector<std::filesystem::path> copiesByName(const LocalModelSources& sources, const std::string& path) {
  std::vector<std::filesystem::path> found;
  const std::string name = std::filesystem::path(path).filename().string();
  for (const auto& folder : sources.copyFolders) found.push_back(folder / name);
  return found;
}

// The entry a hub-cache snapshot file claims by the name of its blob: the
// cache names a blob by the digest of its content.
std::optional<LocalProof> selfNamedBlob(const std::filesystem::path& snapshotFile, const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(snapshotFile, ec))) return std::nullopt;
  const std::filesystem::path blob = std::filesystem::canonical(snapshotFile, ec);
  if (ec || blob.parent_path().filename() != "blobs") return std::nullopt;
  const std::string name = blob.filename().string();
  const auto size = fileSize(blob);
  // An empty file proves nothing but the empty hash.
  if (!size || *size <= 0) return std::nullopt;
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
  return LocalProof{blob, entry, true};
}

// Whether a candidate's claim fits what is known of the file before any of
// it is read.
bool fitsBeforeReading(const LocalProof& candidate, const std::optional<MirrorDownloader::Entry>& listed,
                       const LocalModelSources& sources, const std::string& repository) {
  if (fileSize(candidate.source) != candidate.entry.size) return false;
  if (listed) {
    if (listed->size != candidate.entry.size) return false;
    // The same scheme must give the same key: another digest is another file.
    if (listed->lfsOid && candidate.entry.lfsOid && listed->lfsOid != candidate.entry.lfsOid) return false;
    if (!listed->lfsOid && listed->oid && candidate.entry.oid && listed->oid != candidate.entry.oid) return false;
    return true;
  }
  // Without a listing only a size the program knows lets a file be read:
  // a blob's name proves what its bytes are, not that they are this model.
  for (const auto& pin : sources.pins)
    if (pin.repository == repository && pin.path == candidate.entry.path && pin.size == candidate.entry.size) return true;
  for (const auto& file : sources.catalogue)
    if (file.repository == repository && file.path == candidate.entry.path && file.size == candidate.entry.size)
      return true;
  return false;
}

std::filesystem::path stagedPath(const std::filesystem::path& place) {
  std::filesystem::path staged = place;
  staged += kStagedSuffix;
  return staged;
}

// Whether the file's bytes are the entry's, and a model file where its name
// says so. The size first: a file of the wrong length is never read.
StageRefusal prove(const std::filesystem::path& file, const MirrorDownloader::Entry& entry) {
  if (fileSize(file) != entry.size) return StageRefusal::mismatch;
  if (!looksLikeModelFile(file, entry.path)) return StageRefusal::notAModel;
  try {
    return verifyFile(file, entry) == entry.verificationKey() ? StageRefusal::none : StageRefusal::mismatch;
  } catch (const std::exception&) {
    return StageRefusal::mismatch;
  }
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

std::vector<LocalProof> localCandidates(const LocalModelSources& sources, const std::string& repository,
                                        const std::string& path, const std::filesystem::path& place,
                                        const std::optional<MirrorDownloader::Entry>& listed) {
  const auto snapshots = hubCacheSnapshots(repository);
  std::vector<LocalProof> candidates;
  if (const auto pin = pinFor(sources, repository, path)) {
    MirrorDownloader::Entry entry;
    entry.type = "file";
    entry.path = path;
    entry.size = pin->size;
    entry.lfsOid = pin->sha256;
    candidates.push_back({place, entry, false});
    for (auto& copy : copiesByName(sources, path)) candidates.push_back({std::move(copy), entry, false});
    for (const auto& snapshot : snapshots) {
      std::error_code ec;
      auto resolved = std::filesystem::canonical(snapshot / path, ec);
      if (!ec) candidates.push_back({std::move(resolved), entry, true});
    }
  }
  for (const auto& snapshot : snapshots) {
    if (auto blob = selfNamedBlob(snapshot / path, path)) candidates.push_back(std::move(*blob));
  }
  std::erase_if(candidates, [&](const LocalProof& c) {
    if (fitsBeforeReading(c, listed, sources, repository)) return false;
    if (c.fromHubCache && fileSize(c.source))
      appLog().notice("Hugging Face cache file of the wrong size for %{public}s, not read", path);
    return true;
  });
  return candidates;
}

std::vector<LocalProof> listedCandidates(const LocalModelSources& sources, const MirrorDownloader::Entry& entry,
                                         const std::filesystem::path& place) {
  std::vector<LocalProof> candidates{{place, entry, false}};
  for (auto& copy : copiesByName(sources, entry.path)) candidates.push_back({std::move(copy), entry, false});
  std::erase_if(candidates, [&](const LocalProof& c) { return fileSize(c.source) != entry.size; });
  return candidates;
}

std::optional<StagedCopy> stageLocalCopy(const LocalProof& candidate, const std::filesystem::path& place,
                                         const LocalModelSources& sources, StageRefusal& refusal) {
  namespace fs = std::filesystem;
  refusal = StageRefusal::none;
  if (sources.beforeTaking) sources.beforeTaking(candidate.source);
  std::error_code ec;
  if (fs::equivalent(candidate.source, place, ec)) {
    // Already in its place: that file is what is proven.
    refusal = prove(place, candidate.entry);
    if (refusal != StageRefusal::none) return std::nullopt;
    return StagedCopy{place};
  }
  // A copy of its own: a link would share the bytes with a file that the
  // hub cache's tools, or the user, may rewrite later.
  StagedCopy staged{stagedPath(place)};
  fs::remove(staged.file, ec);
  try {
    fs::copy_file(candidate.source, staged.file, fs::copy_options::overwrite_existing);
  } catch (...) {
    fs::remove(staged.file, ec);  // never half a copy
    throw;
  }
  refusal = prove(staged.file, candidate.entry);
  if (refusal != StageRefusal::none) {
    fs::remove(staged.file, ec);
    return std::nullopt;
  }
  return staged;
}

void commitLocalCopy(const StagedCopy& staged, const std::filesystem::path& place, const LocalProof& candidate) {
  namespace fs = std::filesystem;
  if (staged.file == place) return;
  fs::rename(staged.file, place);
  // The user's copy in the program's own folder: taken over, so that a large
  // model does not lie there twice. The hub cache is only read.
  std::error_code ec;
  if (!candidate.fromHubCache) fs::remove(candidate.source, ec);
}

void discardLocalCopy(const StagedCopy& staged, const std::filesystem::path& place) {
  if (staged.file == place) return;
  std::error_code ignored;
  std::filesystem::remove(staged.file, ignored);
}

std::optional<LocalProof> placeFirstProven(const std::vector<LocalProof>& candidates, const std::filesystem::path& place,
                                           const LocalModelSources& sources, bool* notAModel) {
  for (const auto& candidate : candidates) {
    StageRefusal refusal = StageRefusal::none;
    const auto staged = stageLocalCopy(candidate, place, sources, refusal);
    if (!staged) {
      if (refusal == StageRefusal::notAModel) {
        appLog().notice("file on this computer is not a model file, not used: %{public}s", candidate.entry.path);
        if (notAModel) *notAModel = true;
      }
      continue;
    }
    commitLocalCopy(*staged, place, candidate);
    return candidate;
  }
  return std::nullopt;
}

std::optional<LocalCopyRefused> unprovenLocalCopy(const LocalModelSources& sources, const std::string& repository,
                                                  const std::vector<std::string>& patterns,
                                                  const std::filesystem::path& folder,
                                                  const std::vector<MirrorDownloader::Entry>& listed) {
  namespace fs = std::filesystem;
  using Reason = LocalCopyRefused::Reason;
  const auto snapshots = hubCacheSnapshots(repository);
  const auto refusalOf = [&](const std::string& path) -> std::optional<Reason> {
    // A self-named blob that did not prove itself: its bytes are not its name.
    for (const auto& snapshot : snapshots) {
      std::error_code ec;
      if (!fs::is_symlink(fs::symlink_status(snapshot / path, ec))) continue;
      const fs::path blob = fs::canonical(snapshot / path, ec);
      if (ec || blob.parent_path().filename() != "blobs") continue;
      const std::string name = blob.filename().string();
      // Of the size this file should have: its bytes are not its name. Of
      // another size, or one nothing here knows: only the server can tell.
      const auto size = fileSize(blob);
      const auto known = [&](std::int64_t expected) { return size == expected; };
      bool sized = std::any_of(listed.begin(), listed.end(),
                               [&](const MirrorDownloader::Entry& e) { return e.path == path && known(e.size); });
      for (const auto& pin : sources.pins) sized = sized || (pin.repository == repository && pin.path == path && known(pin.size));
      for (const auto& file : sources.catalogue)
        sized = sized || (file.repository == repository && file.path == path && known(file.size));
      if (sized && (isLowerHex(name, 64) || isLowerHex(name, 40))) return Reason::cacheMismatch;
    }
    bool found = fileSize(folder / path).has_value();
    for (const auto& copy : copiesByName(sources, path)) found = found || fileSize(copy).has_value();
    for (const auto& snapshot : snapshots) found = found || fileSize(snapshot / path).has_value();
    if (found) return Reason::needsServer;
    return std::nullopt;
  };
  // Every such file is named, under the first one's reason.
  std::optional<Reason> reason;
  std::vector<std::string> paths;
  for (const auto& path : patterns) {
    if (path.find_first_of("*?[") != std::string::npos) continue;
    const auto found = refusalOf(path);
    if (!found || (reason && *found != *reason)) continue;
    reason = found;
    paths.push_back(path);
  }
  if (!reason) return std::nullopt;
  return LocalCopyRefused(*reason, std::move(paths));
}

}  // namespace talvenor
