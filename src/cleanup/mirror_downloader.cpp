#include "cleanup/mirror_downloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "cleanup/file_verification.h"
#include "cleanup/local_model_copies.h"
#include "core/base/json_io.h"
#include "core/base/localization.h"
#include "core/base/log.h"
#include "core/base/paths.h"

namespace talvenor {
namespace {

constexpr std::size_t kCopyBlock = 4 * 1024 * 1024;
// A server that keeps answering from another offset than asked, or with
// "whole" answers that are not the whole file, makes the file start over at
// most this often.
constexpr int kMaxRestarts = 2;

[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// For the log: in English.
std::string describe(const std::exception_ptr& error) {
  const EnglishForLog english;
  try {
    std::rethrow_exception(error);
  } catch (const LocalizedError& e) {
    return e.localizedDescription();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown error";
}

void writeAll(int fd, const char* data, std::size_t size, const std::filesystem::path& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("write", path);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// One chunk's body: an unnamed file beside the partial file, gone when
// closed, so a chunk cut off by a crash leaves nothing behind.
class ChunkFile {
 public:
  explicit ChunkFile(const std::filesystem::path& folder) : folder_(folder) {
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      // File systems without unnamed files: a named one, unlinked at once.
      std::string name = (folder / ".talvenor-chunk-XXXXXX").string();
      fd_ = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd_ < 0) throwErrno("create chunk file", folder);
      ::unlink(name.c_str());
    }
  }
  ~ChunkFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ChunkFile(const ChunkFile&) = delete;
  ChunkFile& operator=(const ChunkFile&) = delete;

  void write(std::string_view piece) { writeAll(fd_, piece.data(), piece.size(), folder_); }

  // Copies the chunk to the end of `target` in 4 MiB blocks; the bytes copied.
  std::int64_t appendTo(int target, const std::filesystem::path& targetPath) {
    if (::lseek(fd_, 0, SEEK_SET) < 0) throwErrno("seek chunk file", folder_);
    std::vector<char> block(kCopyBlock);
    std::int64_t total = 0;
    while (true) {
      const ssize_t n = ::read(fd_, block.data(), block.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throwErrno("read chunk file", folder_);
      }
      if (n == 0) break;
      writeAll(target, block.data(), static_cast<std::size_t>(n), targetPath);
      total += n;
    }
    return total;
  }

 private:
  std::filesystem::path folder_;
  int fd_ = -1;
};

// The open partial file; closed on every way out.
class PartialFile {
 public:
  explicit PartialFile(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) throwErrno("open partial file", path_);
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) throwErrno("seek partial file", path_);
    length_ = end;
  }
  ~PartialFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  int fd() const { return fd_; }
  std::int64_t length() const { return length_; }
  void grow(std::int64_t bytes) { length_ += bytes; }
  void truncate() {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0) throwErrno("truncate partial file", path_);
    length_ = 0;
  }
  void close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throwErrno("close partial file", path_);
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::int64_t length_ = 0;
};

// "bytes 100-199/1000" -> 100.
std::optional<std::int64_t> rangeStart(const std::optional<std::string>& contentRange) {
  if (!contentRange) return std::nullopt;
  std::string_view v = *contentRange;
  if (v.substr(0, 6) != "bytes ") return std::nullopt;
  v.remove_prefix(6);
  std::int64_t start = 0;
  std::size_t digits = 0;
  while (digits < v.size() && v[digits] >= '0' && v[digits] <= '9') {
    start = start * 10 + (v[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits >= v.size() || v[digits] != '-') return std::nullopt;
  return start;
}

MirrorDownloader::Entry decodeEntry(const Json& item) {
  auto text = [&](const char* key) -> const Json& {
    const auto it = item.find(key);
    if (it == item.end() || !it->is_string()) throw std::invalid_argument(key);
    return *it;
  };
  if (!item.is_object()) throw std::invalid_argument("entry");
  MirrorDownloader::Entry entry;
  entry.type = text("type").get<std::string>();
  entry.path = text("path").get<std::string>();
  if (auto it = item.find("size"); it != item.end() && !it->is_null()) {
    if (!it->is_number_integer()) throw std::invalid_argument("size");
    entry.size = it->get<std::int64_t>();
  }
  if (auto it = item.find("oid"); it != item.end() && !it->is_null()) {
    if (!it->is_string()) throw std::invalid_argument("oid");
    entry.oid = it->get<std::string>();
  }
  if (auto it = item.find("lfs"); it != item.end() && !it->is_null()) {
    if (!it->is_object()) throw std::invalid_argument("lfs");
    const auto oid = it->find("oid");
    if (oid == it->end() || !oid->is_string()) throw std::invalid_argument("lfs.oid");
    entry.lfsOid = oid->get<std::string>();
  }
  return entry;
}

OrderedJson encodeEntry(const MirrorDownloader::Entry& entry) {
  OrderedJson item = OrderedJson::object();
  item["type"] = entry.type;
  item["path"] = entry.path;
  item["size"] = entry.size;
  if (entry.oid) item["oid"] = *entry.oid;
  if (entry.lfsOid) item["lfs"] = OrderedJson{{"oid", *entry.lfsOid}};
  return item;
}

// Downloads of one folder that are running; a second call for the same
// folder and files waits for the first and shares its result.
struct SharedDownload {
  std::string request;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::filesystem::path result;
  std::exception_ptr error;
  std::vector<MirrorDownloader::ProgressCallback> listeners;

  void report(const MirrorDownloader::Progress& progress) {
    std::vector<MirrorDownloader::ProgressCallback> copy;
    {
      std::lock_guard lock(mutex);
      copy = listeners;
    }
    for (const auto& listener : copy) {
      if (listener) listener(progress);
    }
  }
};

std::mutex runningMutex;
std::condition_variable runningChanged;
std::map<std::string, std::shared_ptr<SharedDownload>> running;

constexpr auto kCancellationPoll = std::chrono::milliseconds(100);

// Whether `path` lies inside `base` (a canonical folder) once its missing
// folders are made: the deepest part of it that exists must resolve inside.
// A dangling link counts as outside.
bool staysInside(const std::filesystem::path& base, const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path existing = path;
  while (!existing.empty() && !fs::exists(fs::symlink_status(existing, ec))) existing = existing.parent_path();
  const fs::path resolved = fs::canonical(existing, ec);
  if (ec) return false;
  const auto [inside, ignored] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
  return inside == base.end();
}

bool hasWildcard(const std::string& pattern) { return pattern.find_first_of("*?[") != std::string::npos; }

// Relative paths of the regular files and links below `folder`.
void collectFiles(const std::filesystem::path& folder, std::set<std::string>& into) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec)) continue;
    into.insert(it->path().lexically_relative(folder).generic_string());
  }
}

}  // namespace

// Places the requested files that prove themselves without the server and
// records them; true when every literal pattern and every wildcard pattern
// found at least one proven file.
bool MirrorDownloader::placeProvenCopies(const std::filesystem::path& folder, const std::filesystem::path& base,
                                         const std::string& repository, const std::vector<std::string>& patterns,
                                         Manifest& manifest, std::optional<std::string>& refusedNotAModel) const {
  // The paths a pattern may mean: literal ones as they stand, wildcards
  // matched against what this computer holds.
  std::set<std::string> candidates;
  bool anyWildcard = false;
  for (const auto& pattern : patterns) {
    if (hasWildcard(pattern)) anyWildcard = true;
    else candidates.insert(pattern);
  }
  if (anyWildcard) {
    for (const auto& entry : manifest.entries) candidates.insert(entry.path);
    for (const auto& snapshot : hubCacheSnapshots(repository)) collectFiles(snapshot, candidates);
    collectFiles(folder, candidates);
    for (const auto& copies : local.copyFolders) {
      std::error_code ec;
      for (const auto& item : std::filesystem::directory_iterator(copies, ec))
        candidates.insert(item.path().filename().string());
    }
  }
  // Each file is staged beside its place and proven there; only when the
  // whole set is proven does any of it go into place.
  struct Proven {
    LocalProof proof;
    StagedCopy staged;
  };
  std::vector<Proven> proven;
  const auto discardAll = [&] {
    for (const auto& p : proven) discardLocalCopy(p.staged, folder / p.proof.entry.path);
  };
  std::set<std::string> satisfied;
  for (const auto& path : candidates) {
    if (!isSafeRelativePath(path) || path == Manifest::kFileName || path.ends_with(".partial") ||
        path.ends_with(kStagedSuffix))
      continue;
    if (!matchesAnyPattern(path, patterns)) continue;
    const std::filesystem::path place = folder / path;
    if (!staysInside(base, place.parent_path())) continue;
    // What the last listing said of the file, when there was one.
    std::optional<Entry> listed;
    for (const auto& entry : manifest.entries) {
      if (entry.path == path) listed = entry;
    }
    std::optional<Proven> found;
    for (const auto& candidate : localCandidates(local, repository, path, place, listed)) {
      createModelFolder(place.parent_path());
      if (!staysInside(base, place.parent_path())) break;
      // Refused before and unchanged since: not read again.
      bool wasNotAModel = false;
      if (manifest.wasRefused(candidate.source, &wasNotAModel)) {
        if (wasNotAModel && !refusedNotAModel) refusedNotAModel = path;
        continue;
      }
      const auto identity = fileIdentity(candidate.source);
      StageRefusal refusal = StageRefusal::none;
      auto staged = stageLocalCopy(candidate, place, local, refusal);
      if (staged) {
        found = Proven{candidate, *staged};
        break;
      }
      if (identity && fileIdentity(candidate.source) == identity) {
        std::erase_if(manifest.refused, [&](const RefusedCopy& r) { return r.source == candidate.source.string(); });
        manifest.refused.push_back({candidate.source.string(), *identity, refusal == StageRefusal::notAModel});
        try {
          manifest.write(folder);
        } catch (const std::exception&) {
        }
      }
      if (refusal == StageRefusal::notAModel) {
        appLog().notice("file on this computer is not a model file, not used: %{public}s", path);
        if (!refusedNotAModel) refusedNotAModel = path;
      } else if (candidate.fromHubCache) {
        appLog().notice("Hugging Face cache file does not match its name, not used: %{public}s", path);
      }
    }
    if (!found) {
      // A literal file that cannot be proven makes the whole set unproven.
      if (std::find(patterns.begin(), patterns.end(), path) != patterns.end()) {
        if (fileSize(place) || std::any_of(local.copyFolders.begin(), local.copyFolders.end(), [&](const auto& f) {
              return fileSize(f / std::filesystem::path(path).filename()).has_value();
            })) {
          appLog().notice("model file on this computer cannot be checked without the model server: %{public}s", path);
        }
        discardAll();
        return false;
      }
      continue;
    }
    for (const auto& pattern : patterns)
      if (::fnmatch(pattern.c_str(), path.c_str(), 0) == 0) satisfied.insert(pattern);
    proven.push_back(std::move(*found));
  }
  if (proven.empty() || satisfied.size() != std::set<std::string>(patterns.begin(), patterns.end()).size()) {
    discardAll();
    return false;
  }

  for (const auto& [proof, staged] : proven) {
    const std::filesystem::path place = folder / proof.entry.path;
    commitLocalCopy(staged, place, proof);
    std::erase_if(manifest.entries, [&](const Entry& e) { return e.path == proof.entry.path; });
    manifest.entries.push_back(proof.entry);
    // The key of the bytes hashed at their place, nothing taken on trust.
    manifest.verified[proof.entry.path] = proof.entry.verificationKey();
    if (auto id = fileIdentity(place)) manifest.identities[proof.entry.path] = *id;
    manifest.write(folder);
    appLog().notice("model file checked without the model server: %{public}s%{public}s", proof.entry.path,
                    std::string(proof.fromHubCache ? " (Hugging Face cache)" : ""));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Errors

MirrorDownloadError::MirrorDownloadError(Kind kind, int status, std::string name)
    : std::runtime_error(kind == Kind::http       ? "model server error " + std::to_string(status) + " for " + name
                         : kind == Kind::mismatch  ? name + " damaged during the download"
                         : kind == Kind::notAModel ? name + " on this computer is no model file"
                                                   : "no files for " + name),
      kind_(kind),
      status_(status),
      name_(std::move(name)) {}

MirrorDownloadError MirrorDownloadError::http(int status, std::string name) {
  return MirrorDownloadError(Kind::http, status, std::move(name));
}
MirrorDownloadError MirrorDownloadError::mismatch(std::string path) {
  return MirrorDownloadError(Kind::mismatch, 0, std::move(path));
}
MirrorDownloadError MirrorDownloadError::emptyListing(std::string repository) {
  return MirrorDownloadError(Kind::emptyListing, 0, std::move(repository));
}
MirrorDownloadError MirrorDownloadError::notAModel(std::string path) {
  return MirrorDownloadError(Kind::notAModel, 0, std::move(path));
}

std::string MirrorDownloadError::localizedDescription() const {
  switch (kind_) {
    case Kind::http:
      return localizedFormat("The model server answered with error %ld for %@.", {std::to_string(status_), name_});
    case Kind::mismatch:
      return localizedFormat("%@ was damaged during the download and has been deleted. Please try again.", {name_});
    case Kind::notAModel:
      return localizedFormat("The file %@ on this computer is not a model file and was not used. Remove it, or connect "
                             "to the internet so that the model can be downloaded.",
                             {name_});
    case Kind::emptyListing: break;
  }
  return localizedFormat("The model server has no files for %@.", {name_});
}

ModelReferenceError::ModelReferenceError(Kind kind, std::string name)
    : std::runtime_error("model reference refused: " + name), kind_(kind), name_(std::move(name)) {}

std::string ModelReferenceError::localizedDescription() const {
  switch (kind_) {
    case Kind::unsafeRepository: return localizedFormat("The model name \"%@\" is not valid.", {name_});
    case Kind::unsafeRevision: return localizedFormat("The model version \"%@\" is not valid.", {name_});
    case Kind::unreadableListing: break;
  }
  return localizedFormat("The file list of the model server for %@ could not be read.", {name_});
}

ModelFolderError::ModelFolderError(std::filesystem::path folder, std::filesystem::path blocking, std::error_code code)
    : std::runtime_error("models folder unusable: " + folder.string() + ": " + code.message()),
      folder_(std::move(folder)),
      blocking_(std::move(blocking)) {}

std::string ModelFolderError::localizedDescription() const {
  if (!blocking_.empty()) {
    return localizedFormat(
        "The models folder %@ cannot be made: %@ is a file, not a folder. Move that file away, or name another "
        "folder with TALVENOR_MODELS_DIR.",
        {folder_.string(), blocking_.string()});
  }
  return localizedFormat(
      "The models folder %@ cannot be written. Allow writing there, or name another folder with TALVENOR_MODELS_DIR.",
      {folder_.string()});
}

void createModelFolder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec) return;
  if (ec.value() == ENOSPC || ec.value() == EDQUOT) throw fs::filesystem_error("create model folder", folder, ec);
  // The nearest part of the path that exists and is no folder is in the way.
  fs::path blocking;
  for (fs::path part = folder; !part.empty() && part != part.parent_path(); part = part.parent_path()) {
    std::error_code ignored;
    if (!fs::exists(fs::symlink_status(part, ignored))) continue;
    if (!fs::is_directory(part, ignored)) blocking = part;
    break;
  }
  throw ModelFolderError(folder, blocking, ec);
}

// ---------------------------------------------------------------------------
// Names and paths

bool isSafeRepositoryId(std::string_view id) {
  const auto slash = id.find('/');
  if (slash == std::string_view::npos || id.find('/', slash + 1) != std::string_view::npos) return false;
  for (std::string_view part : {id.substr(0, slash), id.substr(slash + 1)}) {
    if (part.empty() || part.front() == '.' || part.front() == '-') return false;
    for (char c : part) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
      if (!ok) return false;
    }
  }
  return true;
}

bool isSafeRelativePath(std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  while (true) {
    const auto end = path.find('/', start);
    const std::string_view segment = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::optional<std::int64_t> fileSize(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  return static_cast<std::int64_t>(size);
}

std::filesystem::path modelsDirectory() {
  if (const char* folder = std::getenv("TALVENOR_MODELS_DIR")) return folder;
  return dataFolder() / "Models";
}

std::filesystem::path mlxModelsDirectory() {
  // The older variable names the language models' folder itself.
  if (const char* folder = std::getenv("TALVENOR_MLX_DIR")) return folder;
  return modelsDirectory() / "mlx";
}

// ---------------------------------------------------------------------------
// Entries and manifest

std::string MirrorDownloader::Entry::verificationKey() const {
  if (lfsOid) return "sha256:" + *lfsOid;
  if (oid) return "git:" + *oid;
  return "size:" + std::to_string(size);
}

std::string MirrorDownloader::Manifest::encode() const {
  OrderedJson doc = OrderedJson::object();
  doc["entries"] = OrderedJson::array();
  for (const auto& entry : entries) doc["entries"].push_back(encodeEntry(entry));
  doc["verified"] = OrderedJson::object();
  for (const auto& [path, key] : verified) doc["verified"][path] = key;
  const auto identityJson = [](const FileIdentity& id) {
    OrderedJson j = OrderedJson::object();
    j["size"] = id.size;
    j["modified"] = id.modifiedNs;
    j["inode"] = id.inode;
    j["device"] = id.device;
    return j;
  };
  if (!identities.empty()) {
    doc["identities"] = OrderedJson::object();
    for (const auto& [path, id] : identities) doc["identities"][path] = identityJson(id);
  }
  if (!refused.empty()) {
    doc["refused"] = OrderedJson::array();
    for (const auto& r : refused) {
      OrderedJson j = identityJson(r.identity);
      j["source"] = r.source;
      j["notAModel"] = r.notAModel;
      doc["refused"].push_back(std::move(j));
    }
  }
  return encodeJson(doc);
}

MirrorDownloader::Manifest MirrorDownloader::Manifest::read(const std::filesystem::path& folder) {
  const auto bytes = readWholeFile(folder / kFileName);
  if (!bytes) return {};
  const Json doc = Json::parse(*bytes, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  const auto entries = doc.find("entries");
  const auto verified = doc.find("verified");
  if (entries == doc.end() || !entries->is_array() || verified == doc.end() || !verified->is_object()) return {};
  Manifest manifest;
  try {
    for (const auto& item : *entries) {
      Entry entry = decodeEntry(item);
      if (isSafeRelativePath(entry.path)) manifest.entries.push_back(std::move(entry));
    }
    for (const auto& [path, key] : verified->items()) {
      if (!key.is_string()) return {};
      manifest.verified[path] = key.get<std::string>();
    }
  } catch (const std::exception&) {
    return {};
  }
  // What a file was like when it passed, and what was refused: a record
  // that cannot be read only means that a file is hashed once more.
  const auto identityOf = [](const Json& j) -> std::optional<FileIdentity> {
    if (!j.is_object()) return std::nullopt;
    const auto size = j.find("size"), modified = j.find("modified"), inode = j.find("inode"), device = j.find("device");
    if (size == j.end() || !size->is_number_integer() || modified == j.end() || !modified->is_number_integer() ||
        inode == j.end() || !inode->is_number_unsigned() || device == j.end() || !device->is_number_unsigned())
      return std::nullopt;
    return FileIdentity{size->get<std::int64_t>(), modified->get<std::int64_t>(), inode->get<std::uint64_t>(),
                        device->get<std::uint64_t>()};
  };
  if (const auto ids = doc.find("identities"); ids != doc.end() && ids->is_object()) {
    for (const auto& [path, j] : ids->items())
      if (auto id = identityOf(j)) manifest.identities[path] = *id;
  }
  if (const auto refused = doc.find("refused"); refused != doc.end() && refused->is_array()) {
    for (const auto& j : *refused) {
      const auto id = identityOf(j);
      const auto source = j.find("source");
      const auto notAModel = j.find("notAModel");
      if (!id || source == j.end() || !source->is_string()) continue;
      manifest.refused.push_back({source->get<std::string>(), *id,
                                  notAModel != j.end() && notAModel->is_boolean() && notAModel->get<bool>()});
    }
  }
  return manifest;
}

std::vector<std::string> MirrorDownloader::Manifest::verifiedFiles(const std::filesystem::path& folder) const {
  std::vector<std::string> paths;
  for (const auto& entry : entries) {
    const auto key = verified.find(entry.path);
    if (key == verified.end() || key->second != entry.verificationKey()) continue;
    if (fileSize(folder / entry.path) == entry.size) paths.push_back(entry.path);
  }
  return paths;
}

bool MirrorDownloader::Manifest::stillVerified(const std::filesystem::path& folder, const Entry& entry, bool& changed) {
  const auto key = verified.find(entry.path);
  if (key == verified.end() || key->second != entry.verificationKey()) return false;
  const std::filesystem::path file = folder / entry.path;
  const auto now = fileIdentity(file);
  if (!now || now->size != entry.size) return false;
  if (const auto recorded = identities.find(entry.path); recorded != identities.end() && recorded->second == *now)
    return true;
  // Rewritten in place, replaced, or recorded by an older version: hashed again.
  bool same = false;
  try {
    same = verifyFile(file, entry) == entry.verificationKey();
  } catch (const std::exception&) {
  }
  changed = true;
  if (same && fileIdentity(file) == now) {
    identities[entry.path] = *now;
    return true;
  }
  appLog().notice("model file changed since its check, not used: %{public}s", entry.path);
  verified.erase(entry.path);
  identities.erase(entry.path);
  return false;
}

bool MirrorDownloader::Manifest::wasRefused(const std::filesystem::path& source, bool* notAModel) const {
  const auto now = fileIdentity(source);
  if (!now) return false;
  for (const auto& r : refused) {
    if (r.source == source.string() && r.identity == *now) {
      if (notAModel) *notAModel = r.notAModel;
      return true;
    }
  }
  return false;
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::int64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
                      static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_dev)};
}

bool allFilesStillVerified(const std::filesystem::path& folder, const std::vector<std::string>& patterns,
                           MirrorDownloader::Manifest& manifest) {
  if (!allFilesVerified(folder, patterns, manifest.entries, manifest.verified)) return false;
  bool changed = false, all = true;
  for (const auto& entry : manifest.entries) {
    if (!matchesAnyPattern(entry.path, patterns)) continue;
    if (!manifest.stillVerified(folder, entry, changed)) {
      all = false;
      break;
    }
  }
  if (changed) {
    try {
      manifest.write(folder);
    } catch (const std::exception&) {
    }
  }
  return all;
}

void MirrorDownloader::Manifest::write(const std::filesystem::path& folder) const {
  std::string error;
  if (!writeFileAtomically(folder / kFileName, encode(), &error)) {
    throw std::filesystem::filesystem_error("write manifest: " + error, folder / kFileName,
                                            std::error_code(errno ? errno : EIO, std::generic_category()));
  }
}

bool matchesAnyPattern(const std::string& path, const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return ::fnmatch(pattern.c_str(), path.c_str(), 0) == 0; });
}

bool allFilesVerified(const std::filesystem::path& folder, const std::vector<std::string>& patterns,
                      const std::vector<MirrorDownloader::Entry>& entries,
                      const std::map<std::string, std::string>& verified) {
  bool any = false;
  for (const auto& entry : entries) {
    if (!matchesAnyPattern(entry.path, patterns)) continue;
    any = true;
    const auto key = verified.find(entry.path);
    if (key == verified.end() || key->second != entry.verificationKey()) return false;
    if (fileSize(folder / entry.path) != entry.size) return false;
  }
  return any;
}

// ---------------------------------------------------------------------------
// Retries

bool isRetryable(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const MirrorDownloadError& e) {
    return e.kind() == MirrorDownloadError::Kind::http && (e.status() == 429 || e.status() >= 500);
  } catch (const NetworkError& e) {
    switch (e.code()) {
      case NetworkError::Code::timedOut:
      case NetworkError::Code::networkConnectionLost:
      case NetworkError::Code::cannotConnectToHost:
      case NetworkError::Code::cannotFindHost:
      case NetworkError::Code::secureConnectionFailed:
      // An empty answer counts as a failed attempt, so it cannot repeat forever.
      case NetworkError::Code::zeroByteResource: return true;
      default: return false;
    }
  } catch (...) {
  }
  return false;
}

void MirrorDownloader::logRetry(long attempt, const std::exception_ptr& error) const {
  appLog().notice("model download attempt %{public}ld failed, retrying: %{public}s", attempt, describe(error));
}

void MirrorDownloader::wait(std::chrono::duration<double> seconds, const CancellationToken& cancellation) const {
  if (sleep) {
    sleep(seconds, cancellation);
    return;
  }
  cancellation.sleepFor(seconds);
  if (cancellation.isCancelled()) throw NetworkError(NetworkError::Code::cancelled);
}

MonoTime MirrorDownloader::now() const {
  if (clock) return clock->now();
  return std::chrono::duration_cast<MonoTime>(std::chrono::steady_clock::now().time_since_epoch());
}

std::int64_t MirrorDownloader::nextChunkSize(std::int64_t requested, double elapsedSeconds) const {
  const double elapsed = std::max(elapsedSeconds, 0.05);
  const double next = std::trunc(static_cast<double>(requested) / elapsed * 2);
  if (!(next > static_cast<double>(rangeSizes.first))) return rangeSizes.first;
  if (next >= static_cast<double>(rangeSizes.second)) return rangeSizes.second;
  return static_cast<std::int64_t>(next);
}

// ---------------------------------------------------------------------------
// Listing

std::vector<MirrorDownloader::Entry> MirrorDownloader::listFiles(const std::string& repository,
                                                                 const std::string& revision,
                                                                 const CancellationToken& cancellation) const {
  HttpRequest request;
  request.url = appendingPath(host, "api/models/" + repository + "/tree/" + revision) + "?recursive=true";
  request.timeout = requestTimeout;
  // A byte now and then keeps the idle time-out away; the listing is small,
  // and a server that takes minutes for it is not answering.
  request.deadline = listingDeadline;
  request.maxBodyBytes = maxListingBytes;
  request.cancellation = cancellation;
  const HttpResponse response = client->send(request);
  if (!response.isSuccess()) throw MirrorDownloadError::http(response.status, repository + " (file list)");
  const Json doc = Json::parse(response.body, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) {
    throw ModelReferenceError(ModelReferenceError::Kind::unreadableListing, repository);
  }
  std::vector<Entry> files;
  try {
    for (const auto& item : doc) {
      Entry entry = decodeEntry(item);
      if (entry.type == "file") files.push_back(std::move(entry));
    }
  } catch (const std::invalid_argument&) {
    throw ModelReferenceError(ModelReferenceError::Kind::unreadableListing, repository);
  }
  return files;
}

// ---------------------------------------------------------------------------
// One file

void MirrorDownloader::downloadFile(const std::string& repository, const std::string& revision, const Entry& entry,
                                    const std::filesystem::path& destination, Progress& progress,
                                    std::int64_t progressBase, const ProgressCallback& callback,
                                    const CancellationToken& cancellation) const {
  const std::filesystem::path folder = destination.parent_path();
  std::filesystem::path partialPath = destination;
  partialPath += ".partial";
  if (fileSize(partialPath).value_or(0) > entry.size) {
    std::error_code ignored;
    std::filesystem::remove(partialPath, ignored);
  }
  PartialFile partial(partialPath);
  if (partial.length() != 0) {
    appLog().notice("model download resumed %{public}s at %{public}lld bytes", entry.path, partial.length());
  }

  const std::string url = appendingPath(host, repository + "/resolve/" + revision + "/" + entry.path);
  std::int64_t chunk = rangeSizes.first;
  int restarts = 0;
  while (partial.length() < entry.size) {
    if (cancellation.isCancelled()) throw NetworkError(NetworkError::Code::cancelled);
    const std::int64_t offset = partial.length();
    const std::int64_t last = std::min(entry.size, offset + chunk) - 1;
    const MonoTime start = now();

    struct Answer {
      HttpResponse head;
      std::shared_ptr<ChunkFile> body;
      std::int64_t bytes = 0;
    };
    Answer answer = withRetry(
        [&] {
          Answer a;
          a.body = std::make_shared<ChunkFile>(folder);
          HttpRequest request;
          request.url = url;
          request.headers = {{"Range", "bytes=" + std::to_string(offset) + "-" + std::to_string(last)}};
          request.timeout = requestTimeout;
          request.cancellation = cancellation;
          a.head = client->send(request, [&](const HttpResponse& head, std::string_view piece) {
            if (!head.isSuccess()) return;  // an error page is not the file
            a.body->write(piece);
            a.bytes += static_cast<std::int64_t>(piece.size());
          });
          if (a.head.isSuccess() && a.bytes == 0) throw NetworkError(NetworkError::Code::zeroByteResource);
          return a;
        },
        cancellation);

    const double elapsed = std::chrono::duration<double>(now() - start).count();
    chunk = nextChunkSize(last - offset + 1, elapsed);

    if (!answer.head.isSuccess()) throw MirrorDownloadError::http(answer.head.status, entry.path);
    if (answer.head.status == 200) {
      // The whole file instead of the range. A server that keeps doing so
      // without sending the whole file must not make this loop forever.
      if (offset > 0 && ++restarts > kMaxRestarts) {
        throw NetworkError(NetworkError::Code::badServerResponse, "whole answers that are not the whole file");
      }
      partial.truncate();
    } else if (answer.head.status == 206 && rangeStart(answer.head.header("Content-Range")) != offset) {
      // Bytes from somewhere else cannot be appended: start the file over.
      if (++restarts > kMaxRestarts) {
        throw NetworkError(NetworkError::Code::badServerResponse, "answers from another offset than asked");
      }
      appLog().notice("model download restarted %{public}s: the server answered from another offset", entry.path);
      partial.truncate();
      continue;
    }
    partial.grow(answer.body->appendTo(partial.fd(), partialPath));
    progress.completed = progressBase + partial.length();
    if (callback) callback(progress);
  }
  partial.close();

  // Only a checked file replaces what is in place.
  checkDownloadedFile(partialPath, entry);
  std::error_code ec;
  if (std::filesystem::exists(destination, ec)) std::filesystem::remove(destination);
  std::filesystem::rename(partialPath, destination);
}

// ---------------------------------------------------------------------------
// A revision's files

std::filesystem::path MirrorDownloader::download(const std::string& repository,
                                                 const std::optional<std::string>& revision,
                                                 const std::vector<std::string>& patterns, bool freshListing,
                                                 const ProgressCallback& progress,
                                                 const CancellationToken& cancellation) const {
  const std::string rev = revision.value_or("main");
  if (!isSafeRepositoryId(repository)) throw ModelReferenceError(ModelReferenceError::Kind::unsafeRepository, repository);
  if (!isSafeRelativePath(rev)) throw ModelReferenceError(ModelReferenceError::Kind::unsafeRevision, rev);
  return downloadInto(root / repository / rev, repository, rev, patterns, freshListing, progress, cancellation);
}

std::filesystem::path MirrorDownloader::downloadInto(const std::filesystem::path& folder,
                                                     const std::string& repository,
                                                     const std::optional<std::string>& revision,
                                                     const std::vector<std::string>& patterns, bool freshListing,
                                                     const ProgressCallback& progress,
                                                     const CancellationToken& cancellation) const {
  const std::string rev = revision.value_or("main");
  if (!isSafeRepositoryId(repository)) throw ModelReferenceError(ModelReferenceError::Kind::unsafeRepository, repository);
  if (!isSafeRelativePath(rev)) throw ModelReferenceError(ModelReferenceError::Kind::unsafeRevision, rev);

  std::string request = repository + '\n' + rev + '\n' + (freshListing ? "fresh" : "stored");
  for (const auto& pattern : patterns) request += '\n' + pattern;
  const std::string key = std::filesystem::absolute(folder).lexically_normal().string();

  std::shared_ptr<SharedDownload> mine;
  {
    std::unique_lock lock(runningMutex);
    while (true) {
      const auto it = running.find(key);
      if (it == running.end()) {
        mine = std::make_shared<SharedDownload>();
        mine->request = request;
        running[key] = mine;
        break;
      }
      const std::shared_ptr<SharedDownload> other = it->second;
      if (other->request == request) {
        // The same files into the same folder: wait for that download.
        lock.unlock();
        std::unique_lock wait(other->mutex);
        const std::size_t slot = other->listeners.size();
        other->listeners.push_back(progress);
        while (!other->done) {
          other->finished.wait_for(wait, kCancellationPoll);
          if (!other->done && cancellation.isCancelled()) {
            other->listeners[slot] = nullptr;
            throw NetworkError(NetworkError::Code::cancelled);
          }
        }
        if (other->error) std::rethrow_exception(other->error);
        return other->result;
      }
      // Other files of the same folder: one after the other.
      runningChanged.wait_for(lock, kCancellationPoll);
      if (cancellation.isCancelled()) throw NetworkError(NetworkError::Code::cancelled);
    }
  }

  auto finish = [&](std::filesystem::path result, std::exception_ptr error) {
    {
      std::lock_guard lock(mine->mutex);
      mine->done = true;
      mine->result = std::move(result);
      mine->error = error;
    }
    mine->finished.notify_all();
    {
      std::lock_guard lock(runningMutex);
      running.erase(key);
    }
    runningChanged.notify_all();
  };
  try {
    auto shared = mine;
    std::filesystem::path result = run(
        folder, repository, rev, patterns, freshListing,
        [&progress, shared](const Progress& p) {
          if (progress) progress(p);
          shared->report(p);
        },
        cancellation);
    finish(result, nullptr);
    return result;
  } catch (...) {
    finish({}, std::current_exception());
    throw;
  }
}

std::filesystem::path MirrorDownloader::run(const std::filesystem::path& folder, const std::string& repository,
                                            const std::string& revision, const std::vector<std::string>& patterns,
                                            bool freshListing, const ProgressCallback& progress,
                                            const CancellationToken& cancellation) const {
  createModelFolder(folder);
  const std::filesystem::path base = std::filesystem::canonical(folder);
  Manifest manifest = Manifest::read(folder);

  if (!freshListing && allFilesStillVerified(folder, patterns, manifest)) {
    Progress done{1, 1};
    progress(done);
    return folder;
  }

  std::vector<Entry> listing;
  // Without the listing, files on this computer that prove themselves; tried
  // once, after the first failed attempt, so that a copy spares the retries.
  bool provenTried = false;
  std::optional<std::string> notAModel;
  const auto placeProven = [&] {
    if (provenTried) return false;
    provenTried = true;
    return placeProvenCopies(folder, base, repository, patterns, manifest, notAModel);
  };
  // A file that lies here but could not be used is named, not the network alone.
  bool refusedSaid = false;
  const auto throwRefusedCopy = [&] {
    if (auto refused = unprovenLocalCopy(local, repository, patterns, folder, manifest.entries)) {
      refusedSaid = true;
      appLog().notice("model file on this computer not used: %{public}s", std::string(refused->what()));
      std::throw_with_nested(*refused);
    }
  };
  try {
    try {
      listing = listFiles(repository, revision, cancellation);
    } catch (...) {
      const std::exception_ptr first = std::current_exception();
      if (!isRetryable(first)) throw;
      // A fresh listing was asked for: it is worth the retries.
      if (!freshListing) {
        if (placeProven()) {
          Progress done{1, 1};
          progress(done);
          return folder;
        }
        // The user put a file here to do without the server: why it is not
        // used is said at once, not after the retries.
        if (!notAModel) throwRefusedCopy();
      }
      logRetry(1, first);
      wait(std::chrono::duration<double>(1.0), cancellation);
      listing = withRetry([&] { return listFiles(repository, revision, cancellation); }, cancellation, 2);
    }
  } catch (...) {
    if (refusedSaid) throw;
    if (allFilesStillVerified(folder, patterns, manifest)) return folder;
    if (placeProven()) {
      Progress done{1, 1};
      progress(done);
      return folder;
    }
    // The user is told of a file that looks like the model and is none,
    // rather than of the network alone.
    if (notAModel) throw MirrorDownloadError::notAModel(*notAModel);
    throwRefusedCopy();
    throw;
  }
  // A listed path must stay inside the folder; anything else is dropped.
  std::erase_if(listing, [](const Entry& entry) {
    if (isSafeRelativePath(entry.path)) return false;
    appLog().notice("model listing entry refused: %{public}s", entry.path);
    return true;
  });

  std::vector<Entry> wanted;
  for (const auto& entry : listing) {
    if (matchesAnyPattern(entry.path, patterns)) wanted.push_back(entry);
  }
  if (wanted.empty()) throw MirrorDownloadError::emptyListing(repository);

  Progress total;
  for (const auto& entry : wanted) total.total += entry.size;
  std::stable_sort(wanted.begin(), wanted.end(), [](const Entry& a, const Entry& b) { return a.size < b.size; });

  std::map<std::string, std::string> verified = manifest.verified;
  // Files the server no longer lists go, with what was recorded of them:
  // a model file left behind must never be taken for the model.
  std::set<std::string> listed;
  for (const auto& entry : listing) listed.insert(entry.path);
  std::set<std::string> gone;
  for (const auto& entry : manifest.entries) {
    if (!listed.contains(entry.path)) gone.insert(entry.path);
  }
  for (const auto& [path, key] : verified) {
    if (!listed.contains(path)) gone.insert(path);
  }
  for (const auto& path : gone) {
    verified.erase(path);
    manifest.identities.erase(path);
    if (!isSafeRelativePath(path) || !staysInside(base, (folder / path).parent_path())) continue;
    std::error_code ignored;
    std::filesystem::path partial = folder / path;
    partial += ".partial";
    const bool removed = std::filesystem::remove(folder / path, ignored);
    std::filesystem::remove(partial, ignored);
    if (removed) appLog().notice("model file no longer listed, removed: %{public}s", path);
  }
  manifest.entries = listing;
  if (!gone.empty()) {
    manifest.verified = verified;
    manifest.write(folder);
  }

  for (const auto& entry : wanted) {
    if (cancellation.isCancelled()) throw NetworkError(NetworkError::Code::cancelled);
    const std::filesystem::path place = folder / entry.path;
    const std::int64_t progressBase = total.completed;
    manifest.verified = verified;
    bool changed = false;
    const bool complete = manifest.stillVerified(folder, entry, changed);
    if (changed) {
      verified = manifest.verified;
      manifest.write(folder);
    }
    if (!complete) {
      // A link inside the folder must not lead the file, or a folder made
      // for it, out of it: checked before anything is made, and again after.
      const auto refuse = [&] {
        appLog().notice("model listing entry refused: %{public}s", entry.path);
        return ModelReferenceError(ModelReferenceError::Kind::unreadableListing, repository);
      };
      if (!staysInside(base, place.parent_path())) throw refuse();
      std::filesystem::create_directories(place.parent_path());
      if (!staysInside(base, place.parent_path())) throw refuse();
      if (placeFirstProven(listedCandidates(local, entry, place), place, local)) {
        // Put there by the user, or left by an earlier start: checked against
        // the listing where it now lies, so no download is needed.
        appLog().notice("model file found on this computer and checked: %{public}s", entry.path);
      } else if (!reuseFromHubCache(repository, entry, place, local)) {
        downloadFile(repository, revision, entry, place, total, progressBase, progress, cancellation);
      }
      verified[entry.path] = entry.verificationKey();
      manifest.verified = verified;
      if (auto id = fileIdentity(place)) manifest.identities[entry.path] = *id;
      manifest.write(folder);
    }
    total.completed = progressBase + entry.size;
    progress(total);
  }
  return folder;
}

// ---------------------------------------------------------------------------
// Retired models

bool removeModelFolder(const std::string& repository, const std::filesystem::path& modelsFolder) {
  if (!isSafeRepositoryId(repository)) return false;
  const std::filesystem::path folder = modelsFolder / repository;
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) return false;
  std::filesystem::remove_all(folder, ec);
  if (ec) return false;
  const std::filesystem::path owner = folder.parent_path();
  if (owner.lexically_normal() != modelsFolder.lexically_normal()) {
    std::error_code listed;
    if (std::filesystem::is_empty(owner, listed) && !listed) std::filesystem::remove(owner, listed);
  }
  return true;
}

std::vector<std::string> removeRetiredModels(const std::vector<std::string>& repositories,
                                             const std::filesystem::path& modelsFolder) {
  std::vector<std::string> removed;
  for (const auto& repository : repositories) {
    if (removeModelFolder(repository, modelsFolder)) removed.push_back(repository);
  }
  return removed;
}

}  // namespace talvenor
