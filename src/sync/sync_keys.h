#pragma once
// Where this computer keeps the sync key: the desktop's keychain (Secret
// Service), or the file that TALVENOR_SYNC_KEYFILE names instead. Key
// operations never fail towards the caller; a failed store says so.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/keychain/keychain.h"
#include "sync/sync_crypto.h"

namespace talvenor {

enum class KeyStorage {
  synchronised,  // in a keychain that carries it to the user's other computers
  local,         // stored on this computer only; other computers need the recovery code
  failed,        // not stored; the key lives in memory for this run only
};

class SyncKeyStore {
 public:
  static constexpr const char* kAccount = "sync-key";
  static constexpr const char* kLabel = "Talvenor Sync";
  static constexpr const char* kKeyFileVariable = "TALVENOR_SYNC_KEYFILE";

  // `keychain` is not used at all while a key file is given.
  SyncKeyStore(Keychain& keychain, std::optional<std::filesystem::path> keyFile);

  // The key file the environment names, read once for the whole run.
  static const std::optional<std::filesystem::path>& keyFileFromEnvironment();
  // The program's identifier followed by ".sync".
  static std::string serviceName();

  const std::optional<std::filesystem::path>& keyFile() const { return keyFile_; }

  // The key, only when exactly 32 bytes are stored.
  std::optional<SyncCrypto::Key> load();
  // Replaces the stored key in place: the old one stays until the new one
  // is stored. A failure is logged and reported as `failed`.
  KeyStorage store(const SyncCrypto::Key& key);
  void remove();

 private:
  Keychain& keychain_;
  std::optional<std::filesystem::path> keyFile_;
};

// Writes the bytes through a temporary file of mode 0600 that replaces the
// target, so no other user can ever read them. False with a reason on failure.
bool writePrivateFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error);

}  // namespace talvenor
