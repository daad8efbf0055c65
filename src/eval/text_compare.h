#pragma once
// How the harness compares a result with its expected text (a word-level
// similarity) and how it finds its inputs in folders.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packs/word_pack.h"

namespace talvenor::eval {

// Lower-cased runs of letters, marks and numbers, in text order: "E-Mail"
// gives "e" and "mail", "3,5" gives "3" and "5".
std::vector<std::string> wordTokens(std::string_view text);

// 1 − word edit distance / the longer word count; 1 for two texts without
// words, 0 when only one of them has words. Symmetric.
double wordSimilarity(std::string_view result, std::string_view expected);

// The entries directly inside a folder, hidden ones included; empty when the
// folder cannot be listed.
std::vector<std::filesystem::path> folderEntries(const std::filesystem::path& folder);

// The extensions the audio evaluation takes, compared in lower case.
bool isAudioFileName(const std::filesystem::path& path);
// The paths whose extension, lower-cased, is an audio extension, in the given order.
std::vector<std::filesystem::path> audioFiles(const std::vector<std::filesystem::path>& paths);
// The paths whose extension is exactly "json", in the given order.
std::vector<std::filesystem::path> caseFiles(const std::vector<std::filesystem::path>& paths);

// The audio files of a folder sorted by file name.
std::vector<std::filesystem::path> audioFilesIn(const std::filesystem::path& folder);
// The ".json" files of a folder sorted by path.
std::vector<std::filesystem::path> jsonFilesIn(const std::filesystem::path& folder);

// The word packs of a folder: its ".json" files in path order, each decoded
// as one plain pack document; files that cannot be read or decoded are
// passed over. No path or no folder gives none.
std::vector<WordPack> loadPacks(const std::optional<std::string>& folder);

}  // namespace talvenor::eval
