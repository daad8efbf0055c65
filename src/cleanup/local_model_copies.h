#pragma once
// Model files that are on this computer already: a copy the user put into a
// models folder, or a file of a local Hugging Face hub cache. They are used
// only when their bytes prove what they are, and without a request where
// the proof needs none:
// - a pinned file (its SHA-256 and size known to the program) matches its pin;
// - a hub-cache file whose blob is named by the SHA-256 of its content (the
//   cache names large files so) hashes to that name, or a small one named by
//   its git object id hashes to that id, and has the size that the catalogue,
//   a pin or the last listing gives for the file.
// With a listing from the model server at hand, a copy is checked against it
// instead, and a download is spared.
//
// The proof is always made on what is placed: the file is first copied next
// to its place and that copy is hashed. A file swapped after a check can
// therefore never be placed under the check's name, and a file another
// program rewrites later does not change the model.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/download_errors.h"
#include "cleanup/mirror_downloader.h"

namespace talvenor {

// A local file that may be one of the repository's files, and the listing
// entry that its bytes must match.
struct LocalProof {
  std::filesystem::path source;
  MirrorDownloader::Entry entry;
  bool fromHubCache = false;
};

// The files on this computer that may be `path` of `repository` without a
// request, in the order they are tried: pinned copies (at `place`, in a copy
// folder, in the hub cache), then self-named hub-cache blobs. Only sizes are
// looked at: a file whose size differs from its entry's, from `listed`'s
// when an earlier listing is known, or from what the catalogue or a pin
// knows when none is (or of which nothing is known), is left out unread.
std::vector<LocalProof> localCandidates(const LocalModelSources& sources, const std::string& repository,
                                        const std::string& path, const std::filesystem::path& place,
                                        const std::optional<MirrorDownloader::Entry>& listed);

// A copy at `place` or in a copy folder that the listed entry may be; only
// files of the entry's size.
std::vector<LocalProof> listedCandidates(const LocalModelSources& sources, const MirrorDownloader::Entry& entry,
                                         const std::filesystem::path& place);

// A candidate brought next to its place and proven there.
struct StagedCopy {
  std::filesystem::path file;  // the proven file: a copy beside the place, or the place itself
};

// Why a candidate was not staged.
enum class StageRefusal { none, mismatch, notAModel };

// Brings `candidate` beside `place` (whose folder exists) and proves what was
// brought: its size, the header the engines' loaders expect, and its hash.
// None when the bytes do not prove the entry; nothing is left behind then.
// Throws std::filesystem::filesystem_error when the copy cannot be made.
std::optional<StagedCopy> stageLocalCopy(const LocalProof& candidate, const std::filesystem::path& place,
                                         const LocalModelSources& sources, StageRefusal& refusal);
// Puts a staged copy into place. A copy the user put into a copy folder is
// then removed (it was moved); the hub cache is only read.
void commitLocalCopy(const StagedCopy& staged, const std::filesystem::path& place, const LocalProof& candidate);
// Drops a staged copy that will not be used.
void discardLocalCopy(const StagedCopy& staged, const std::filesystem::path& place);

// The first candidate that proves itself, placed at `place`; none when none
// does. `notAModel` is set when a candidate was refused for its header.
std::optional<LocalProof> placeFirstProven(const std::vector<LocalProof>& candidates, const std::filesystem::path& place,
                                           const LocalModelSources& sources, bool* notAModel = nullptr);

// The suffix of a staged copy beside its place.
inline constexpr const char* kStagedSuffix = ".checking";

// The paths of the repository's snapshots in the hub cache below which a
// file of that path lies, in a fixed order.
std::vector<std::filesystem::path> hubCacheSnapshots(const std::string& repository);

// After no copy proved itself: the literal files of `patterns` that lie on
// this computer all the same, and why they were not used (a hub-cache blob
// named by a digest, of the size `listed`, a pin or the catalogue gives, did
// not match it; any other copy needs the server); the first such file's
// reason, with every file of that reason.
// Nothing is read but names and links. None when no such file lies here.
std::optional<LocalCopyRefused> unprovenLocalCopy(const LocalModelSources& sources, const std::string& repository,
                                                  const std::vector<std::string>& patterns,
                                                  const std::filesystem::path& folder,
                                                  const std::vector<MirrorDownloader::Entry>& listed = {});

}  // namespace talvenor
