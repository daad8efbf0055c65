#pragma once
// The sync folder on disk: "Talvenor" inside the folder the user chose, which
// their file-sync program (Syncthing, Nextcloud, a network share) keeps in
// step between computers. It holds "vault.json" and one folder per computer
// below "devices"; each computer writes only its own. Nothing here writes or
// deletes outside the "Talvenor" folder or through a link inside it.
//
// These operations block; the engine runs them off the main thread.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "records/history_item.h"
#include "records/usage_stats.h"
#include "sync/sync_crypto.h"
#include "sync/sync_documents.h"

namespace talvenor {

inline constexpr const char* kSyncSubfolder = "Talvenor";
inline constexpr const char* kVaultFile = "vault.json";
inline constexpr const char* kDevicesFolder = "devices";
inline constexpr const char* kProfileFile = "profile.tlvenc";
inline constexpr const char* kStatsFile = "stats.tlvenc";
inline constexpr const char* kNotesFile = "notes.tlvenc";
inline constexpr const char* kHistoryEditsFile = "history-edits.tlvenc";

// The folder the user chose for sync, as stored in the settings.
inline constexpr const char* kSyncFolderSettingKey = "syncFolder";

class SyncFileError final : public std::runtime_error, public LocalizedError {
 public:
  explicit SyncFileError(const std::string& what) : std::runtime_error(what) {}
  std::string localizedDescription() const override;
};

// "Talvenor" inside the chosen folder while that folder exists; none otherwise.
std::optional<std::filesystem::path> syncFolderLocation(const std::optional<std::filesystem::path>& chosen);

// A device identifier that can name a folder of its own: not empty, no "/",
// no "..", no leading ".".
bool isUsableDeviceFolderName(std::string_view name);

// "history-YYYY-MM.tlvenc" or "history-edits.tlvenc": the history files a
// reader takes (copies a file-sync program makes on a conflict are not).
bool isHistoryFileName(std::string_view name);

struct RemoteDevice {
  std::string folder;  // the device folder's name
  DeviceProfile profile;
  std::optional<DeviceStats> stats;
  std::vector<HistoryItem> history;
  std::optional<std::vector<NoteRecord>> notes;
};

// Device folder name and file name (placeholders under the file's own name)
// to the file's modification date.
using RemoteListing = std::map<std::string, TimePoint>;

// What a read left out: a device or file that did not open or decode.
struct ReadProblem {
  std::string device;
  std::string file;
  std::string reason;  // never file content
  bool wrongKey = false;  // sealed with another key
  bool refused = false;   // not a regular file of a sync file's size: nothing this program wrote
  friend bool operator==(const ReadProblem&, const ReadProblem&) = default;
};

// A file of the sync folder, read without following a link and without
// waiting: only a regular file no larger than `limit` is read. A link, a
// FIFO, a device or a larger file is refused with a reason.
struct SyncFileRead {
  std::optional<std::string> bytes;
  bool missing = false;
  std::string refused;  // why it was not read (empty when read or missing)
};
SyncFileRead readSyncFile(const std::filesystem::path& file,
                          std::size_t limit = SyncCrypto::kMaximumSealedSize);
// The bytes of `readSyncFile`, or none.
std::optional<std::string> readCoordinated(const std::filesystem::path& file,
                                           std::size_t limit = SyncCrypto::kMaximumSealedSize);
// Creates the missing folders below the sync folder and replaces the file
// atomically. Throws SyncFileError, also for a target outside `syncFolder`.
void writeCoordinated(const std::string& bytes, const std::filesystem::path& file,
                      const std::filesystem::path& syncFolder);
// True when the item is gone afterwards (also when it was never there).
bool deleteCoordinated(const std::filesystem::path& item, const std::filesystem::path& syncFolder);

bool vaultPresent(const std::filesystem::path& syncFolder);
std::optional<Vault> readVault(const std::filesystem::path& syncFolder);
void writeVault(const Vault& vault, const std::filesystem::path& syncFolder);

// The names of the other computers' folders, sorted, without the own folder
// and without names beginning with ".".
std::vector<std::string> otherDeviceFolders(const std::filesystem::path& syncFolder, const std::string& ownID);

// Every other computer whose profile opens and decodes; a file that does not
// is left out and reported in `problems`, the rest is still read. With
// `includeOwn`, this computer's own folder is read last as well, its data
// also when its profile does not open.
std::vector<RemoteDevice> readRemoteDevices(const std::filesystem::path& syncFolder, const std::string& ownID,
                                            const SyncCrypto::Key& key, bool includeHistory, bool includeNotes,
                                            TimePoint readAt, std::vector<ReadProblem>* problems = nullptr,
                                            bool includeOwn = false);

// Seals and writes the files whose plaintext changed, or whose copy in the
// own folder is missing, does not open with the key or holds other content;
// removes the files the set no longer holds, also those of this program's
// names that reached the own folder otherwise (a copy the file-sync program
// brought back), except the names `keep` accepts, which are left as they
// are. Returns the new map of written hashes. A removal that fails keeps its
// name, so the next pass tries again. Throws on sealing or writing errors.
struct WriteCounts {
  long written = 0;
  long removed = 0;
};
std::map<std::string, std::string> writeSyncFiles(const std::map<std::string, std::string>& files,
                                                  const std::map<std::string, std::string>& written,
                                                  const SyncCrypto::Key& key, const std::filesystem::path& syncFolder,
                                                  const std::string& ownID, WriteCounts* counts = nullptr,
                                                  const std::function<bool(const std::string&)>& keep = {});

RemoteListing listRemoteFiles(const std::filesystem::path& syncFolder, const std::string& ownID);

// Removes the whole "Talvenor" folder; true when it is gone afterwards (also
// when it never existed), false when anything of it is left or the folder
// has another name (which is never removed).
bool removeSyncFolder(const std::filesystem::path& syncFolder);

}  // namespace talvenor
