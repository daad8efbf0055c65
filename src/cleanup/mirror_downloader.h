#pragma once
// Model files from the model server (a Hugging Face-style host: a recursive
// file listing below "api/models/", files below "/resolve/" with byte
// ranges) into a model folder on disk.
//
// Each model folder keeps a manifest, ".talvenor-manifest.json": the last
// listing of the revision and the verification key of every file that
// passed its check. With a complete manifest a model is used without any
// request; otherwise only missing or changed files are fetched, smallest
// first. A file travels into "<name>.partial" in ranged requests whose size
// follows the measured speed, survives failures and restarts of the program
// (the next call continues from its length), and is moved into place only
// after its SHA-256, git blob hash or size matched the listing. A copy in a
// local Hugging Face hub cache is used instead of a download.
//
// Paths and names from outside are checked: a repository id must be
// owner/name of letters, digits, ".", "_" and "-"; a listed path that is
// absolute or holds "..", ".", empty segments or backslashes is refused, and
// nothing is written or made outside the model folder. Files the listing no
// longer names are removed when a listing arrives.
//
// Calls block (run them on a worker thread) and may run on several threads;
// two calls for the same folder and files share one download.
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cleanup/http_client.h"
#include "core/base/cancellation.h"
#include "core/base/clock.h"
#include "core/base/errors.h"

namespace talvenor {

// The downloader's own failures.
class MirrorDownloadError : public std::runtime_error, public LocalizedError {
 public:
  enum class Kind { http, mismatch, emptyListing, notAModel };

  // The server answered `status` for a file (`name` its path) or for the
  // listing (`name` the repository id and " (file list)").
  static MirrorDownloadError http(int status, std::string name);
  // The file at `path` did not match the listing and was deleted.
  static MirrorDownloadError mismatch(std::string path);
  // No listed file matched the patterns.
  static MirrorDownloadError emptyListing(std::string repository);
  // A file on this computer named as the model at `path` is no model file.
  static MirrorDownloadError notAModel(std::string path);

  Kind kind() const { return kind_; }
  int status() const { return status_; }
  const std::string& name() const { return name_; }
  std::string localizedDescription() const override;

 private:
  MirrorDownloadError(Kind kind, int status, std::string name);
  Kind kind_;
  int status_;
  std::string name_;
};

// A repository id, revision or listed path that would leave the models
// folder, or a listing that could not be read.
class ModelReferenceError : public std::runtime_error, public LocalizedError {
 public:
  enum class Kind { unsafeRepository, unsafeRevision, unreadableListing };
  ModelReferenceError(Kind kind, std::string name);
  Kind kind() const { return kind_; }
  std::string localizedDescription() const override;

 private:
  Kind kind_;
  std::string name_;
};

// The models folder, or a folder in it, cannot be made: a file stands where
// a folder must be, or the place cannot be written.
class ModelFolderError : public std::runtime_error, public LocalizedError {
 public:
  // `blocking`: the file in the way, when there is one.
  ModelFolderError(std::filesystem::path folder, std::filesystem::path blocking, std::error_code code);
  const std::filesystem::path& blocking() const { return blocking_; }
  std::string localizedDescription() const override;

 private:
  std::filesystem::path folder_;
  std::filesystem::path blocking_;
};

// Makes `folder` with its missing parents. A full disk throws as it is;
// anything else in the way throws ModelFolderError.
void createModelFolder(const std::filesystem::path& folder);

// owner/name, each part of letters, digits, ".", "_" and "-", not starting with ".".
bool isSafeRepositoryId(std::string_view id);
// A relative path of one or more "/"-separated segments; no segment empty,
// "." or ".."; no backslash or NUL.
bool isSafeRelativePath(std::string_view path);

// The size of the item at `path`, or none when it cannot be read.
std::optional<std::int64_t> fileSize(const std::filesystem::path& path);

// The folder of all models: TALVENOR_MODELS_DIR, else "Models" in the data
// folder. Not created here.
std::filesystem::path modelsDirectory();
// The folder of the local language models: TALVENOR_MLX_DIR, else "mlx" in
// the folder of all models. Not created here.
std::filesystem::path mlxModelsDirectory();

// A model file whose content the program knows without the model server.
struct PinnedModelFile {
  std::string repository;  // owner/name
  std::string path;        // inside the repository
  std::int64_t size = 0;
  std::string sha256;  // 64 lowercase hex digits
  bool operator==(const PinnedModelFile&) const = default;
};

// The program's own pins of its catalogue files: only those whose digest is
// recorded from a trustworthy source. A file without a pin is still proven
// by a hub-cache blob, or checked against the server's listing.
const std::vector<PinnedModelFile>& pinnedModelFiles();

// A file the program's catalogue names, with its size where the program
// knows it without the model server.
struct CatalogueFile {
  std::string repository;  // owner/name
  std::string path;        // inside the repository
  std::int64_t size = 0;
  bool operator==(const CatalogueFile&) const = default;
};

// What the file system tells of a file: a file whose identity differs from
// the one recorded at its check is checked again before it is used.
struct FileIdentity {
  std::int64_t size = -1;
  std::int64_t modifiedNs = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  bool operator==(const FileIdentity&) const = default;
};
// None when the file cannot be looked at.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

// Where copies are looked for, besides a file's own place in its model folder.
struct LocalModelSources {
  std::vector<PinnedModelFile> pins = pinnedModelFiles();
  // The catalogue's files of known size. A hub-cache blob named by its own
  // digest is taken without the server only when it has the size the
  // catalogue, a pin or the last listing gives for the file: its name alone
  // proves only that it is some file, not that it is this model.
  std::vector<CatalogueFile> catalogue;
  // Folders of the program's own where a user may have copied files, found
  // by file name; a copy found there is moved to its place, not duplicated.
  std::vector<std::filesystem::path> copyFolders;
  // Called with a file just before it is taken; lets a test change the file
  // at the worst moment.
  std::function<void(const std::filesystem::path&)> beforeTaking;
};

class MirrorDownloader {
 public:
  // One file of a repository listing.
  struct Entry {
    std::string type;                   // only "file" items are kept
    std::string path;                   // relative to the repository root
    std::int64_t size = 0;              // 0 when the listing gives none
    std::optional<std::string> oid;     // git blob SHA-1, 40 hex digits
    std::optional<std::string> lfsOid;  // SHA-256 of a large-file-storage file, 64 hex digits

    // What a complete copy must satisfy: "sha256:…", else "git:…", else "size:…".
    std::string verificationKey() const;
    bool operator==(const Entry&) const = default;
  };

  // The content of ".talvenor-manifest.json".
  // A copy on this computer that did not prove itself, as it was then: not
  // read again while it stays so (a large blob would be hashed at every start).
  struct RefusedCopy {
    std::string source;  // absolute
    FileIdentity identity;
    bool notAModel = false;
    bool operator==(const RefusedCopy&) const = default;
  };

  struct Manifest {
    std::vector<Entry> entries;                  // the whole listing last fetched
    std::map<std::string, std::string> verified;  // path -> the key it passed against
    // path -> the file as it was when it passed; "identities" in the file.
    std::map<std::string, FileIdentity> identities;
    std::vector<RefusedCopy> refused;  // "refused" in the file

    static constexpr const char* kFileName = ".talvenor-manifest.json";
    // Missing, unreadable, undecodable or incomplete: empty.
    static Manifest read(const std::filesystem::path& folder);
    // The listed files recorded as verified against their listed key that
    // lie in `folder` with their listed size, in listing order.
    std::vector<std::string> verifiedFiles(const std::filesystem::path& folder) const;
    // Whether the recorded file at `path` is still the one that passed: its
    // identity unchanged, or else its bytes hashed again to the recorded key
    // (then its identity is recorded anew; a file that fails loses its
    // record). Sets `changed` when the manifest changed.
    bool stillVerified(const std::filesystem::path& folder, const Entry& entry, bool& changed);
    bool wasRefused(const std::filesystem::path& source, bool* notAModel = nullptr) const;
    // Compact JSON, replaced atomically. Throws std::filesystem::filesystem_error.
    void write(const std::filesystem::path& folder) const;
    std::string encode() const;
    bool operator==(const Manifest&) const = default;
  };

  // Bytes: the total of the files to fetch and how many are done.
  struct Progress {
    std::int64_t total = 0;
    std::int64_t completed = 0;
    bool operator==(const Progress&) const = default;
  };
  using ProgressCallback = std::function<void(const Progress&)>;
  // Waits between attempts; throws NetworkError(cancelled) when the token is
  // cancelled meanwhile. Tests pass one on virtual time.
  using Sleep = std::function<void(std::chrono::duration<double> seconds, const CancellationToken& token)>;

  static constexpr std::int64_t kMiB = 1024 * 1024;

  std::string host;                                                // the model server's base address
  std::filesystem::path root;                                      // the models folder
  std::pair<std::int64_t, std::int64_t> rangeSizes{4 * kMiB, 64 * kMiB};  // bytes per ranged request
  HttpClient* client = &HttpClient::shared();
  std::chrono::milliseconds requestTimeout{60000};  // of each request, idle
  // The whole listing, however steadily its bytes trickle in.
  std::chrono::milliseconds listingDeadline{120000};
  // The longest listing taken: a model repository lists some dozen files,
  // a few hundred bytes each; a longer answer is refused unread.
  std::size_t maxListingBytes = std::size_t{2} << 20;
  Sleep sleep;                                      // none: a real wait
  const MonotonicClock* clock = nullptr;            // none: the system's
  // Copies on this computer that spare a download, or stand in for the
  // listing when the server cannot be reached.
  LocalModelSources local;

  // The files of `repository` at `revision` ("main" when none) matching any
  // of `patterns` (shell wildcards; "*" also matches "/") into
  // root/repository/revision. With `freshListing` clear, a folder whose
  // manifest proves it complete is returned without a request. Returns the
  // folder. Throws MirrorDownloadError, ModelReferenceError, NetworkError,
  // std::filesystem::filesystem_error.
  std::filesystem::path download(const std::string& repository, const std::optional<std::string>& revision,
                                 const std::vector<std::string>& patterns, bool freshListing,
                                 const ProgressCallback& progress, const CancellationToken& cancellation = {}) const;
  // The same into a folder of the caller's choosing.
  std::filesystem::path downloadInto(const std::filesystem::path& folder, const std::string& repository,
                                     const std::optional<std::string>& revision,
                                     const std::vector<std::string>& patterns, bool freshListing,
                                     const ProgressCallback& progress,
                                     const CancellationToken& cancellation = {}) const;

  // The "file" items of the revision's listing, in the server's order. One
  // request, no retries.
  std::vector<Entry> listFiles(const std::string& repository, const std::string& revision,
                               const CancellationToken& cancellation = {}) const;

  // One file to `destination` through its partial file: continued from the
  // partial file's length, checked, then moved into place.
  void downloadFile(const std::string& repository, const std::string& revision, const Entry& entry,
                    const std::filesystem::path& destination, Progress& progress, std::int64_t progressBase,
                    const ProgressCallback& callback, const CancellationToken& cancellation) const;

  // Runs `operation`; after a failure that `isRetryable` accepts it is run
  // again after 1, 2 and 4 s (at most four runs), each retry logged.
  template <class F>
  auto withRetry(F&& operation, const CancellationToken& cancellation, long firstAttempt = 1) const
      -> decltype(operation());

  // The request size after one that moved `requested` bytes in `elapsed`
  // seconds: about two seconds' worth at that speed, within `rangeSizes`.
  std::int64_t nextChunkSize(std::int64_t requested, double elapsedSeconds) const;

 private:
  std::filesystem::path run(const std::filesystem::path& folder, const std::string& repository,
                            const std::string& revision, const std::vector<std::string>& patterns, bool freshListing,
                            const ProgressCallback& progress, const CancellationToken& cancellation) const;
  bool placeProvenCopies(const std::filesystem::path& folder, const std::filesystem::path& base,
                         const std::string& repository, const std::vector<std::string>& patterns,
                         Manifest& manifest, std::optional<std::string>& refusedNotAModel) const;
  void wait(std::chrono::duration<double> seconds, const CancellationToken& cancellation) const;
  void logRetry(long attempt, const std::exception_ptr& error) const;
  MonoTime now() const;
};

// Whether a failed request is worth another attempt: a 429 or 5xx answer to
// the listing, a time-out, a lost or refused connection, an unknown host, a
// failed secure connection, or an empty answer.
bool isRetryable(const std::exception_ptr& error);

// Every requested entry is recorded as verified with its current key and
// lies in `folder` with its listed size. Nothing is hashed.
bool allFilesVerified(const std::filesystem::path& folder, const std::vector<std::string>& patterns,
                      const std::vector<MirrorDownloader::Entry>& entries,
                      const std::map<std::string, std::string>& verified);

// allFilesVerified, and every such file still the one that passed its check
// (Manifest::stillVerified); a manifest that changed on the way is written.
bool allFilesStillVerified(const std::filesystem::path& folder, const std::vector<std::string>& patterns,
                           MirrorDownloader::Manifest& manifest);

// A path matches when any pattern matches it as fnmatch does with no flags.
bool matchesAnyPattern(const std::string& path, const std::vector<std::string>& patterns);

// Removes the folders (all revisions) of the repositories, and an owner
// folder left empty; returns the ids whose folder was removed, in order.
std::vector<std::string> removeRetiredModels(const std::vector<std::string>& repositories,
                                             const std::filesystem::path& modelsFolder);
bool removeModelFolder(const std::string& repository, const std::filesystem::path& modelsFolder);

// ---------------------------------------------------------------------------

template <class F>
auto MirrorDownloader::withRetry(F&& operation, const CancellationToken& cancellation, long firstAttempt) const
    -> decltype(operation()) {
  for (long attempt = firstAttempt;; ++attempt) {
    try {
      return operation();
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      if (attempt > 3 || !isRetryable(error)) throw;
      logRetry(attempt, error);
      wait(std::chrono::duration<double>(static_cast<double>(1L << (attempt - 1))), cancellation);
    }
  }
}

}  // namespace talvenor
