/*
 * Moves the sealed device files and the vault between memory and the sync folder, and lists or
 * removes what is there. Device files are read through one size-limited function, then opened and
 * decoded; a failure there is recorded as a problem and the rest is still read. Writes and single
 * deletions first pass a path check against links and targets outside the folder. Nothing is
 * remembered between calls: the map of names to plaintext hashes that a write returns has to be
 * handed to the next write, which uses it to skip unchanged files and find stale ones.
 */
#include "sync/sync_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "core/base/json_io.h"
#include "core/base/localization.h"
#include "core/base/log.h"

namespace talvenor {

namespace fs = std::filesystem;

std::string SyncFileError::localizedDescription() const {
  return localizedFormat("The sync folder could not be written: %@", {what()});
}

// Only the chosen folder must exist; the subfolder in the result may still be missing. An error
// while looking counts as "not there", so an unreachable drive gives none. A relative path is
// refused because its meaning would depend on the working directory.
std::optional<fs::path> syncFolderLocation(const std::optional<fs::path>& chosen) {
  if (!chosen || chosen->empty() || !chosen->is_absolute()) return std::nullopt;
  std::error_code ec;
  if (!fs::is_directory(*chosen, ec)) return std::nullopt;
  return *chosen / kSyncSubfolder;
}

// The name is joined into paths below the devices folder, where a slash or ".." could lead
// elsewhere. The search for ".." covers the whole name, so "a..b" is refused too.
bool isUsableDeviceFolderName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  return name.find("..") == std::string_view::npos;
}

bool isHistoryFileName(std::string_view name) {
  if (name == kHistoryEditsFile) return true;
  constexpr std::string_view prefix = "history-", suffix = ".tlvenc";
  // The shortest dated name, "history-2024-05.tlvenc", has 8 + 7 + 7 = 22 characters. Checking the
  // length first also keeps the subtractions below from wrapping around.
  if (name.size() < prefix.size() + suffix.size() + 7) return false;
  if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix) return false;
  std::string_view key = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // "YYYY-MM" with at least four year digits.
  if (key.size() < 7 || key[key.size() - 3] != '-') return false;
  // Everything but the dash before the month must be a digit: "2024-05-06" passes the dash test
  // above and fails here at its first dash. Only the form counts, not whether the month exists.
  for (size_t i = 0; i < key.size(); ++i)
    if (i != key.size() - 3 && (key[i] < '0' || key[i] > '9')) return false;
  return true;
}

namespace {

// Refuses a target that is not below the sync folder or that would be
// reached through a link: the user's other files are never touched.
void checkInside(const fs::path& target, const fs::path& syncFolder) {
  // Both paths are compared as text, with ".." resolved first: "Talvenor/devices/../../x" becomes
  // "../x" relative to the root and is refused. A root written with a trailing slash has an empty
  // file name and is refused as well.
  const fs::path root = syncFolder.lexically_normal();
  const fs::path rel = target.lexically_normal().lexically_relative(root);
  if (root.filename() != kSyncSubfolder || rel.empty() || *rel.begin() == "..")
    throw SyncFileError(target.string() + " lies outside the sync folder");
  fs::path p = root;
  std::error_code ec;
  // Looks at the entry itself instead of what a link points to. A component that does not exist
  // yet is no link, so a path whose folders are still to be created passes.
  auto checkLink = [&](const fs::path& at) {
    if (fs::is_symlink(fs::symlink_status(at, ec))) throw SyncFileError(at.string() + " is a link");
  };
  // The check starts at the sync folder and goes down one component at a time. Folders above it
  // are not examined, so the folder the user chose may itself be reached through a link.
  checkLink(p);
  for (const auto& part : rel) {
    if (part == ".") continue;
    p /= part;
    checkLink(p);
  }
}

// A missing or unreadable folder gives an empty list, and an error on the way ends the list early;
// callers cannot tell either from a folder with fewer entries. Sorting makes the order the same on
// every run, since directory order is unspecified.
std::vector<std::string> listNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string describe(const std::exception& e) {
  if (auto* localizedError = dynamic_cast<const LocalizedError*>(&e)) {
    // Decoding errors name the member; the others say what failed.
    if (dynamic_cast<const SyncDecodingError*>(&e)) return e.what();
    return localizedError->localizedDescription();
  }
  return e.what();
}

// Whether this computer's file in the folder still opens with the key to the
// content it wrote: a file cut short, replaced or sealed with a former key is
// written again.
bool ownCopyHolds(const fs::path& file, const std::string& hash, const SyncCrypto::Key& key) {
  // The hash is that of the plaintext, so the copy has to be opened before it can be compared. A
  // missing or refused file counts as not holding, which makes the caller write it again.
  auto bytes = readSyncFile(file).bytes;
  if (!bytes) return false;
  try {
    return fileHash(SyncCrypto::openSyncFile(*bytes, key)) == hash;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

SyncFileRead readSyncFile(const fs::path& file, std::size_t limit) {
  SyncFileRead result;
  // No link is followed and nothing waits: a FIFO opens at once and is then
  // refused, a link to a device or to a file elsewhere is not opened at all.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // A stray file among the device folders holds no files either.
    if (errno == ENOENT || errno == ENOTDIR) result.missing = true;
    else if (errno == ELOOP) result.refused = "it is a link";
    else result.refused = std::strerror(errno);
    return result;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  // Type and size are asked of the open descriptor, not of the path, so they describe the very
  // file that is read below even if another one takes its name meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result.refused = std::strerror(errno);
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    result.refused = "it is not a regular file";
    return result;
  }
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > limit) {
    result.refused = "it is larger than a sync file can be";
    return result;
  }
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    // One read may return less than the buffer holds, so the loop runs until a read gives 0. An
    // interrupted read is simply repeated.
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.refused = std::strerror(errno);
      return result;
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (data.size() + static_cast<size_t>(n) > limit) {
      result.refused = "it is larger than a sync file can be";
      return result;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  // Set only after the end of the file was reached, so a failed read never hands out a partial
  // file. An empty file gives an empty string, which is not the same as none.
  result.bytes = std::move(data);
  return result;
}

std::optional<std::string> readCoordinated(const fs::path& file, std::size_t limit) {
  return readSyncFile(file, limit).bytes;
}

void writeCoordinated(const std::string& bytes, const fs::path& file, const fs::path& syncFolder) {
  // Checked before any folder is created, so that a refused target leaves no new directories
  // behind.
  checkInside(file, syncFolder);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) throw SyncFileError("cannot create " + file.parent_path().string() + ": " + ec.message());
  // The folders may have been made a moment ago: check again before writing.
  checkInside(file, syncFolder);
  std::string error;
  if (!writeFileAtomically(file, bytes, &error)) throw SyncFileError(error);
}

bool deleteCoordinated(const fs::path& item, const fs::path& syncFolder) {
  try {
    checkInside(item, syncFolder);
  } catch (const SyncFileError&) {
    return false;
  }
  std::error_code ec;
  // Removing an absent item is no error, so the error code decides and not the return value. A
  // folder that still has entries sets the error and gives false.
  fs::remove(item, ec);
  return !ec;
}

bool vaultPresent(const fs::path& syncFolder) {
  std::error_code ec;
  // Asks only whether an entry of that name exists, even a dangling link. readVault gives none
  // both for an absent and for an unreadable vault; this tells the two apart.
  return fs::exists(fs::symlink_status(syncFolder / kVaultFile, ec));
}

std::optional<Vault> readVault(const fs::path& syncFolder) {
  // A vault is a few hundred bytes.
  auto bytes = readCoordinated(syncFolder / kVaultFile, std::size_t{1} << 20);
  if (!bytes) return std::nullopt;
  return decodeVault(*bytes);
}

void writeVault(const Vault& vault, const fs::path& syncFolder) {
  writeCoordinated(encodeVault(vault), syncFolder / kVaultFile, syncFolder);
}

std::vector<std::string> otherDeviceFolders(const fs::path& syncFolder, const std::string& ownID) {
  std::vector<std::string> names;
  // Plain files lying among the device folders are listed too. Reading below such a name fails
  // with ENOTDIR, which readSyncFile reports as missing.
  for (auto& name : listNames(syncFolder / kDevicesFolder))
    if (name != ownID && !name.empty() && name.front() != '.') names.push_back(std::move(name));
  return names;
}

std::vector<RemoteDevice> readRemoteDevices(const fs::path& syncFolder, const std::string& ownID,
                                            const SyncCrypto::Key& key, bool includeHistory, bool includeNotes,
                                            TimePoint readAt, std::vector<ReadProblem>* problems, bool includeOwn) {
  auto problem = [&](const std::string& device, const std::string& file, const std::string& reason,
                     bool wrongKey = false, bool refused = false) {
    if (problems) problems->push_back({device, file, reason, wrongKey, refused});
  };
  // The bytes of one file; a missing file gives none quietly, a refused one
  // none with a problem.
  auto read = [&](const std::string& device, const fs::path& folder, const std::string& file) {
    SyncFileRead r = readSyncFile(folder / file);
    if (!r.refused.empty()) problem(device, file, "not read: " + r.refused, false, true);
    return std::move(r.bytes);
  };
  // Opens and decodes one file; what fails becomes a problem.
  auto open = [&](const std::string& device, const std::string& file, const std::string& bytes, auto decode) {
    try {
      return std::optional(decode(SyncCrypto::openSyncFile(bytes, key)));
    } catch (const SyncCrypto::CryptoError& e) {
      problem(device, file, describe(e), e.kind() == SyncCrypto::CryptoError::Kind::wrongKey);
    } catch (const std::exception& e) {
      problem(device, file, describe(e));
    }
    // Spells out the type decode returns, so that this empty result and the one in the try block
    // have the same type, as the lambda's deduced return type requires.
    return std::optional<decltype(decode(std::string()))>();
  };
  std::vector<RemoteDevice> devices;
  std::vector<std::string> names = otherDeviceFolders(syncFolder, ownID);
  if (includeOwn && isUsableDeviceFolderName(ownID)) names.push_back(ownID);
  for (const auto& name : names) {
    const fs::path folder = syncFolder / kDevicesFolder / name;
    // This computer's own files are read back for the data they hold: a
    // damaged own profile (rewritten by this pass) must not hide its
    // dictations and notes, which it would otherwise publish without.
    const bool own = includeOwn && name == ownID;
    RemoteDevice device;
    device.folder = name;
    // Preset so that the own device passes the ID comparison below even when its profile is
    // missing or did not open.
    device.profile.deviceID = name;
    auto profileBytes = read(name, folder, kProfileFile);
    if (!profileBytes && !own) continue;
    if (profileBytes) {
      auto profile =
          open(name, kProfileFile, *profileBytes, [](const std::string& b) { return decodeDeviceProfile(b); });
      if (profile) {
        device.profile = std::move(*profile);
      } else if (!own) {
        continue;
      }
    }
    // A profile counts only in the folder named after its device. If folder "A" holds a copy of
    // B's profile, A is skipped with a problem, and B is not listed twice.
    if (device.profile.deviceID != name) {
      problem(name, kProfileFile, "the profile belongs to another device");
      if (!own) continue;
      device.profile = DeviceProfile{};
      device.profile.deviceID = name;
    }
    if (auto bytes = read(name, folder, kStatsFile))
      device.stats = open(name, kStatsFile, *bytes, [](const std::string& b) { return decodeDeviceStats(b); });
    if (includeHistory) {
      // Names arrive sorted, so the items are joined month by month, with the edits file last
      // because digits sort before "e". A chunk that fails to open costs only its own items.
      for (const auto& file : listNames(folder)) {
        if (!isHistoryFileName(file)) continue;
        auto bytes = read(name, folder, file);
        if (!bytes) continue;
        if (auto chunk = open(name, file, *bytes, [](const std::string& b) { return decodeHistoryChunk(b); }))
          device.history.insert(device.history.end(), std::make_move_iterator(chunk->items.begin()),
                                std::make_move_iterator(chunk->items.end()));
      }
    }
    // Notes stay unset when they were not asked for, are missing or did not open; a file that
    // decodes to no notes gives an empty list instead.
    if (includeNotes) {
      if (auto bytes = read(name, folder, kNotesFile))
        if (auto file = open(name, kNotesFile, *bytes,
                             [readAt](const std::string& b) { return decodeNoteFile(b, readAt); }))
          device.notes = std::move(file->notes);
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

std::map<std::string, std::string> writeSyncFiles(const std::map<std::string, std::string>& files,
                                                  const std::map<std::string, std::string>& written,
                                                  const SyncCrypto::Key& key, const fs::path& syncFolder,
                                                  const std::string& ownID, WriteCounts* counts,
                                                  const std::function<bool(const std::string&)>& keep) {
  if (!isUsableDeviceFolderName(ownID)) throw SyncFileError("the device ID cannot name a folder");
  const fs::path own = syncFolder / kDevicesFolder / ownID;
  // Starts as a copy of the old map, so names that are skipped, kept or fail to be removed hold on
  // to their former hash.
  std::map<std::string, std::string> next = written;
  std::vector<std::pair<std::string, std::string>> toWrite;  // name, sealed bytes
  for (const auto& [name, plain] : files) {
    const std::string hash = fileHash(plain);
    auto it = written.find(name);
    // The cheap comparison of hashes comes first; the copy on disk is read and opened only when
    // the content seems unchanged.
    if (it != written.end() && it->second == hash && ownCopyHolds(own / name, hash, key)) continue;
    // All files are sealed before the first one is written, so an error in sealing leaves the
    // folder as it was.
    toWrite.emplace_back(name, SyncCrypto::sealSyncFile(plain, key));
    next[name] = hash;
  }
  std::set<std::string> stale;
  for (const auto& [name, hash] : written) stale.insert(name);
  for (const auto& name : listNames(own))
    if (name == kProfileFile || name == kStatsFile || name == kNotesFile || isHistoryFileName(name)) stale.insert(name);
  // What remains was written earlier or lies in the own folder, and is neither in the new set nor
  // kept. With April written before and only May in the new set, May is written and April's file
  // removed.
  std::erase_if(stale, [&](const std::string& name) { return files.count(name) || (keep && keep(name)); });

  std::error_code ec;
  checkInside(own, syncFolder);
  fs::create_directories(own, ec);
  if (ec) throw SyncFileError("cannot create " + own.string() + ": " + ec.message());
  // New files go out before stale ones are deleted, so content that moves from one file to another
  // is never absent from both. If a write throws, the caller gets no new map, and with its old one
  // the next call writes the changed files again.
  for (const auto& [name, sealed] : toWrite) writeCoordinated(sealed, own / name, syncFolder);
  long removed = 0;
  for (const auto& name : stale) {
    // Only names this program writes; anything else leaves the map untouched on disk.
    if (!isUsableDeviceFolderName(name)) {
      next.erase(name);
      continue;
    }
    if (deleteCoordinated(own / name, syncFolder)) {
      next.erase(name);
      ++removed;
    }
  }
  if (counts) *counts = {static_cast<long>(toWrite.size()), removed};
  if (!toWrite.empty() || removed)
    appLog().notice("sync wrote %{public}ld files, removed %{public}ld", static_cast<long>(toWrite.size()), removed);
  return next;
}

RemoteListing listRemoteFiles(const fs::path& syncFolder, const std::string& ownID) {
  RemoteListing listing;
  for (const auto& device : otherDeviceFolders(syncFolder, ownID)) {
    const fs::path folder = syncFolder / kDevicesFolder / device;
    for (const auto& name : listNames(folder)) {
      std::error_code ec;
      auto time = fs::last_write_time(folder / name, ec);
      // The file may have vanished since the folder was listed; it is left out and the listing
      // goes on.
      if (ec) continue;
      std::string key = name;
      // Turns a placeholder's name into the file's own: ".notes.tlvenc.icloud" loses the 7
      // characters of ".icloud", then its leading dot, and becomes "notes.tlvenc". If both exist,
      // the real file sorts later and its time replaces the placeholder's.
      for (size_t at; (at = key.find(".icloud")) != std::string::npos;) key.erase(at, 7);
      size_t first = key.find_first_not_of('.');
      size_t last = key.find_last_not_of('.');
      key = first == std::string::npos ? std::string() : key.substr(first, last - first + 1);
      auto sys = std::chrono::file_clock::to_sys(time);
      // Microseconds survive the ledger's number form unchanged.
      listing[device + "/" + key] =
          std::chrono::time_point_cast<TimePoint::duration>(std::chrono::floor<std::chrono::microseconds>(sys));
    }
  }
  return listing;
}

bool removeSyncFolder(const fs::path& syncFolder) {
  // Guards the recursive removal below: a path whose last component is anything else is left
  // alone, also one with a trailing slash, whose file name is empty.
  if (syncFolder.lexically_normal().filename() != kSyncSubfolder) return false;
  std::error_code ec;
  fs::remove_all(syncFolder, ec);
  // The state afterwards decides, not the error of the removal, so a folder that was never there
  // counts as gone and a partly removed one does not.
  return fs::symlink_status(syncFolder, ec).type() == fs::file_type::not_found;
}

}  // namespace talvenor
