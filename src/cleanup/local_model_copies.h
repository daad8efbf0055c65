#pragma once
// Model files that are on this computer already: a copy the user put into a
// models folder, or a file of a local Hugging Face hub cache. They are used
// only when their bytes prove what they are, and without a request where
// the proof needs none:
// - a pinned file (its SHA-256 and size known to the program) matches its pin;
// - a hub-cache file whose blob is named by the SHA-256 of its content (the
//   cache names large files so) hashes to that name, or a small one named by
//   its git object id hashes to that id.
// With a listing from the model server at hand, a copy is checked against it
// instead, and a download is spared.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/download_errors.h"
#include "cleanup/mirror_downloader.h"

namespace talvenor {

// A local file proven to be one of the repository's files, and the listing
// entry that describes it.
struct LocalProof {
  std::filesystem::path source;
  MirrorDownloader::Entry entry;
  bool fromHubCache = false;
};

// The copy of `path` of `repository` that proves itself without a request:
// a pinned file at `place`, in a copy folder or in the hub cache, or a
// self-proving hub-cache blob. None when there is none.
std::optional<LocalProof> proveWithoutServer(const LocalModelSources& sources, const std::string& repository,
                                             const std::string& path, const std::filesystem::path& place);

// A copy at `place` or in a copy folder that matches the listed entry; none
// when there is none. Files of the wrong size are never read.
std::optional<std::filesystem::path> listedCopy(const LocalModelSources& sources, const MirrorDownloader::Entry& entry,
                                                const std::filesystem::path& place);

// Brings a proven file to `place` (whose folder exists): a hub-cache file is
// copied (the cache is only read), a copy in a copy folder is moved. Throws
// std::filesystem::filesystem_error.
void placeLocalCopy(const std::filesystem::path& source, const std::filesystem::path& place, bool fromHubCache);

// The paths of the repository's snapshots in the hub cache below which a
// file of that path lies, in a fixed order.
std::vector<std::filesystem::path> hubCacheSnapshots(const std::string& repository);

// After no copy proved itself: the first literal file of `patterns` that
// lies on this computer all the same, and why it was not used (a hub-cache
// blob named by a digest did not match it; any other copy needs the server).
// Nothing is read but names and links. None when no such file lies here.
std::optional<LocalCopyRefused> unprovenLocalCopy(const LocalModelSources& sources, const std::string& repository,
                                                  const std::vector<std::string>& patterns,
                                                  const std::filesystem::path& folder);

}  // namespace talvenor
