#pragma once
// Reads a project folder into a vocabulary for dictation: the names of two or
// more words in its folder and file names and in the identifiers its source
// files declare, weighted by how often and where they occur, each with the
// spoken forms a dictation of it produces. Plain functions of the folder and
// constant tables; safe on any thread.
//
// The folder can come from another program's window title, so everything
// read from it is outside input: git runs with an argument vector, its
// configuration hooks switched off and a time and output limit; no file is
// read through a symbolic link that leads out of the folder; a whole scan
// has a time limit and reads at most a fixed amount of source text.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "packs/word_pack.h"

namespace talvenor {

// How long a scan and its git run may take and how much git may print.
struct RepoScanLimits {
  std::chrono::milliseconds gitTimeLimit{20000};
  std::size_t gitOutputLimit = 32u * 1024u * 1024u;
  // After this the scan stops listing and reading and keeps what it found.
  std::chrono::milliseconds scanTimeLimit{120000};
  // Set from another thread to end the scan early with what it found.
  const std::atomic<bool>* cancel = nullptr;
};

struct RepoScanner {
  struct Result {
    std::vector<WordPack::Entry> entries;  // highest weight first
    std::int64_t files = 0;                // paths listed, read or not

    friend bool operator==(const Result&, const Result&) = default;
  };

  using Limits = RepoScanLimits;

  static constexpr std::size_t kMaxFiles = 20000;
  static constexpr std::size_t kMaxEntries = 5000;
  static constexpr std::uintmax_t kMaxFileBytes = 524288;
  static constexpr std::uintmax_t kMaxTotalBytes = 62914560;
  // Longer names, or names of more words, are not names anyone dictates (a
  // generated identifier can run to thousands of words); they are left out,
  // so that no alias of the project's term table grows long.
  static constexpr std::size_t kMaxNameBytes = 100;
  static constexpr std::size_t kMaxNameWords = 10;
  // Whether a name (without its extension) is one the vocabulary takes: two
  // words at least, within the limits above.
  static bool isVocabularyName(std::string_view name);

  static const std::set<std::string>& stopWords();
  static const std::set<std::string>& codeExtensions();
  static const std::set<std::string>& ignoredFolders();
  static const char* declarationPattern();
  // The first of the usual places of git that holds an executable; found once.
  static const std::optional<std::filesystem::path>& gitPath();
  static const std::vector<std::filesystem::path>& gitCandidates();

  static Result scan(const std::filesystem::path& root, const Limits& limits = {});
  static Result scan(const std::filesystem::path& root, const std::optional<std::filesystem::path>& git,
                     const Limits& limits);
  static std::vector<std::string> listFiles(const std::filesystem::path& root,
                                            const std::optional<std::filesystem::path>& git, const Limits& limits);
  static std::optional<std::vector<std::string>> gitListFiles(const std::filesystem::path& root,
                                                              const std::optional<std::filesystem::path>& git,
                                                              const Limits& limits = {});
  // The arguments git is started with to list the files of a root.
  static std::vector<std::string> gitArguments(const std::filesystem::path& root);

  static std::vector<std::string> identifierWords(std::string_view name);
  static std::optional<std::string> spokenForm(std::string_view name);
  static WordPack::Entry entry(std::string_view name);
  // A file name's base and extension: the extension follows the last "."
  // that is neither the first nor the last character.
  static std::pair<std::string_view, std::string_view> splitExtension(std::string_view name);
};

}  // namespace talvenor
