#include "sync/sync_folder.h"

#include <algorithm>
#include <system_error>

#include "core/base/json_io.h"
#include "core/base/localization.h"
#include "core/base/log.h"

namespace talvenor {

namespace fs = std::filesystem;

std::string SyncFileError::localizedDescription() const {
  return localizedFormat("The sync folder could not be written: %@", {what()});
}

std::optional<fs::path> syncFolderLocation(const std::optional<fs::path>& chosen) {
  if (!chosen || chosen->empty() || !chosen->is_absolute()) return std::nullopt;
  std::error_code ec;
  if (!fs::is_directory(*chosen, ec)) return std::nullopt;
  return *chosen / kSyncSubfolder;
}

bool isUsableDeviceFolderName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  return name.find("..") == std::string_view::npos;
}

bool isHistoryFileName(std::string_view name) {
  if (name == kHistoryEditsFile) return true;
  constexpr std::string_view prefix = "history-", suffix = ".tlvenc";
  if (name.size() < prefix.size() + suffix.size() + 7) return false;
  if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix) return false;
  std::string_view key = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // "YYYY-MM" with at least four year digits.
  if (key.size() < 7 || key[key.size() - 3] != '-') return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (i != key.size() - 3 && (key[i] < '0' || key[i] > '9')) return false;
  return true;
}

namespace {

// Refuses a target that is not below the sync folder or that would be
// reached through a link: the user's other files are never touched.
void checkInside(const fs::path& target, const fs::path& syncFolder) {
  const fs::path root = syncFolder.lexically_normal();
  const fs::path rel = target.lexically_normal().lexically_relative(root);
  if (root.filename() != kSyncSubfolder || rel.empty() || *rel.begin() == "..")
    throw SyncFileError(target.string() + " lies outside the sync folder");
  fs::path p = root;
  std::error_code ec;
  auto checkLink = [&](const fs::path& at) {
    if (fs::is_symlink(fs::symlink_status(at, ec))) throw SyncFileError(at.string() + " is a link");
  };
  checkLink(p);
  for (const auto& part : rel) {
    if (part == ".") continue;
    p /= part;
    checkLink(p);
  }
}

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

}  // namespace

std::optional<std::string> readCoordinated(const fs::path& file) { return readWholeFile(file); }

void writeCoordinated(const std::string& bytes, const fs::path& file, const fs::path& syncFolder) {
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
  fs::remove(item, ec);
  return !ec;
}

bool vaultPresent(const fs::path& syncFolder) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(syncFolder / kVaultFile, ec));
}

std::optional<Vault> readVault(const fs::path& syncFolder) {
  auto bytes = readCoordinated(syncFolder / kVaultFile);
  if (!bytes) return std::nullopt;
  return decodeVault(*bytes);
}

void writeVault(const Vault& vault, const fs::path& syncFolder) {
  writeCoordinated(encodeVault(vault), syncFolder / kVaultFile, syncFolder);
}

std::vector<std::string> otherDeviceFolders(const fs::path& syncFolder, const std::string& ownID) {
  std::vector<std::string> names;
  for (auto& name : listNames(syncFolder / kDevicesFolder))
    if (name != ownID && !name.empty() && name.front() != '.') names.push_back(std::move(name));
  return names;
}

std::vector<RemoteDevice> readRemoteDevices(const fs::path& syncFolder, const std::string& ownID,
                                            const SyncCrypto::Key& key, bool includeHistory, bool includeNotes,
                                            TimePoint readAt, std::vector<ReadProblem>* problems) {
  auto problem = [&](const std::string& device, const std::string& file, const std::string& reason) {
    if (problems) problems->push_back({device, file, reason});
  };
  std::vector<RemoteDevice> devices;
  for (const auto& name : otherDeviceFolders(syncFolder, ownID)) {
    const fs::path folder = syncFolder / kDevicesFolder / name;
    auto profileBytes = readCoordinated(folder / kProfileFile);
    if (!profileBytes) continue;
    RemoteDevice device;
    device.folder = name;
    try {
      device.profile = decodeDeviceProfile(SyncCrypto::openSyncFile(*profileBytes, key));
    } catch (const std::exception& e) {
      problem(name, kProfileFile, describe(e));
      continue;
    }
    if (device.profile.deviceID != name) {
      problem(name, kProfileFile, "the profile belongs to another device");
      continue;
    }
    if (auto bytes = readCoordinated(folder / kStatsFile)) {
      try {
        device.stats = decodeDeviceStats(SyncCrypto::openSyncFile(*bytes, key));
      } catch (const std::exception& e) {
        problem(name, kStatsFile, describe(e));
      }
    }
    if (includeHistory) {
      for (const auto& file : listNames(folder)) {
        if (!isHistoryFileName(file)) continue;
        auto bytes = readCoordinated(folder / file);
        if (!bytes) continue;
        try {
          HistoryChunk chunk = decodeHistoryChunk(SyncCrypto::openSyncFile(*bytes, key));
          device.history.insert(device.history.end(), std::make_move_iterator(chunk.items.begin()),
                                std::make_move_iterator(chunk.items.end()));
        } catch (const std::exception& e) {
          problem(name, file, describe(e));
        }
      }
    }
    if (includeNotes) {
      if (auto bytes = readCoordinated(folder / kNotesFile)) {
        try {
          device.notes = decodeNoteFile(SyncCrypto::openSyncFile(*bytes, key), readAt).notes;
        } catch (const std::exception& e) {
          problem(name, kNotesFile, describe(e));
        }
      }
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

std::map<std::string, std::string> writeSyncFiles(const std::map<std::string, std::string>& files,
                                                  const std::map<std::string, std::string>& written,
                                                  const SyncCrypto::Key& key, const fs::path& syncFolder,
                                                  const std::string& ownID) {
  if (!isUsableDeviceFolderName(ownID)) throw SyncFileError("the device ID cannot name a folder");
  const fs::path own = syncFolder / kDevicesFolder / ownID;
  std::map<std::string, std::string> next = written;
  std::vector<std::pair<std::string, std::string>> toWrite;  // name, sealed bytes
  for (const auto& [name, plain] : files) {
    const std::string hash = fileHash(plain);
    auto it = written.find(name);
    std::error_code ec;
    if (it != written.end() && it->second == hash && fs::exists(own / name, ec)) continue;
    toWrite.emplace_back(name, SyncCrypto::sealSyncFile(plain, key));
    next[name] = hash;
  }
  std::vector<std::string> stale;
  for (const auto& [name, hash] : written)
    if (!files.count(name)) stale.push_back(name);

  std::error_code ec;
  checkInside(own, syncFolder);
  fs::create_directories(own, ec);
  if (ec) throw SyncFileError("cannot create " + own.string() + ": " + ec.message());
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
      if (ec) continue;
      std::string key = name;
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

void removeSyncFolder(const fs::path& syncFolder) {
  if (syncFolder.lexically_normal().filename() != kSyncSubfolder) return;
  std::error_code ec;
  fs::remove_all(syncFolder, ec);
}

}  // namespace talvenor
