#pragma once
// Whether a model file on disk is the file the listing names, and the reuse
// of a copy from a local Hugging Face hub cache. Files are hashed in 8 MiB
// blocks, and only when their size already matches.
#include <filesystem>
#include <string>

#include "cleanup/mirror_downloader.h"

namespace talvenor {

// The file's verification key in the entry's scheme: "sha256:" of the
// content for a large-file-storage entry, else "git:" and the git blob hash
// (made with the entry's size) when it has a git object id, else "size:" and
// the file's size (-1 when unreadable). Throws std::filesystem::filesystem_error
// when the file cannot be opened or read.
std::string verifyFile(const std::filesystem::path& file, const MirrorDownloader::Entry& entry);

// Succeeds when the file is a complete copy of the entry; otherwise deletes
// it and throws MirrorDownloadError::mismatch with the entry's path. A file
// that cannot be read is kept and its read error thrown.
void checkDownloadedFile(const std::filesystem::path& file, const MirrorDownloader::Entry& entry);

// Whether `file` is what the engines' loaders take for a model file named
// `name`: for ".gguf" a GGUF header (version 2 or 3) whose keys name an
// architecture and whose tensors lie in the file; for ".bin" the ggml magic
// or such a GGUF file. Files of other kinds (configuration, vocabulary) are
// not judged here and pass. A file that cannot be read does not pass.
bool looksLikeModelFile(const std::filesystem::path& file, const std::string& name);

// The hub cache: HF_HUB_CACHE when set (even empty), else HF_HOME/hub when
// HF_HOME is set, else ~/.cache/huggingface/hub.
std::filesystem::path hubCacheFolder();

// Places a verified copy of the entry from the hub cache's snapshots of the
// repository at `destination` (whose folder exists); false when the cache
// holds none. The copy is proven where it is placed. Throws when the
// destination cannot be replaced or the copy fails.
bool reuseFromHubCache(const std::string& repository, const MirrorDownloader::Entry& entry,
                       const std::filesystem::path& destination, const LocalModelSources& sources = {});

}  // namespace talvenor
