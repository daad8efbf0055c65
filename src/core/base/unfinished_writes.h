#pragma once
// Writes that must leave nothing readable behind when the program dies half
// way, and the sweep at the start that removes what such writes and the
// atomic saves of the stores left. Beside json_io.h, whose atomic write and
// temporary names these share.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvenor {

// Like removeStaleTemporaryFiles through the whole tree below `folder`
// (links not followed), also removing files that end in one of
// `ownSuffixes`; for folders only the program writes (project and model folders).
std::size_t removeStaleTemporaryFilesBelow(const std::filesystem::path& folder,
                                           const std::vector<std::string>& ownSuffixes = {});
// The same for the temporary files of `fileName` alone, for a folder other
// programs write to as well (the autostart folder).
std::size_t removeStaleTemporaryFilesOf(const std::filesystem::path& folder, std::string_view fileName);

// Writes a file into a folder the user chose, so that nothing readable stays
// there when the program dies half way: on the same file system the
// temporary file lies in `ownFolder` (swept at the next start) and is renamed
// into place; otherwise it lies beside `path`, its name noted in `ownFolder`
// beforehand. Otherwise like writeFileAtomically.
bool writeFileOutside(const std::filesystem::path& path, std::string_view bytes, const std::filesystem::path& ownFolder,
                      std::string* error = nullptr);
// Removes the temporary files that writes outside noted in `ownFolder` and
// did not finish; only at the start of the one program. Returns how many.
std::size_t removeUnfinishedOutsideWrites(const std::filesystem::path& ownFolder);

// Every folder the program writes, for the sweep at its start.
struct ProgramFolders {
  std::filesystem::path journals;            // where writes outside note their files
  std::vector<std::filesystem::path> flat;   // the program's own, their own level
  std::vector<std::filesystem::path> trees;  // the program's own, with everything below
  std::vector<std::string> treeSuffixes;     // further temporary names in the trees
  // Folders other programs write to as well, each with the one file of ours in it.
  std::vector<std::pair<std::filesystem::path, std::string>> shared;
};
// What saves and checks cut short by a crash or a kill left in them: only
// the program's own temporary names. Returns how many were removed.
std::size_t removeLeftoversOfUnfinishedWrites(const ProgramFolders& folders);

}  // namespace talvenor
