// Stores, loads or removes the sync key the way the program does, one action
// per run, so that a test can see the key survive a restart.
//   key_tool store <64 hex digits> | load | remove
// Exit status: 0 done (load prints the key in hex), 1 no key, 2 failed.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/keychain/secret_service_keychain.h"
#include "sync/sync_keys.h"

using namespace talvenor;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  SecretServiceKeychain keychain;
  SyncKeyStore store(keychain, SyncKeyStore::keyFileFromEnvironment());
  const std::string action = argv[1];
  if (action == "store" && argc == 3 && std::strlen(argv[2]) == 64) {
    SyncCrypto::Key key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(std::stoi(std::string(argv[2] + 2 * i, 2), nullptr, 16));
    KeyStorage result = store.store(key);
    std::puts(result == KeyStorage::failed ? "failed" : result == KeyStorage::local ? "local" : "synchronised");
    return result == KeyStorage::failed ? 2 : 0;
  }
  if (action == "load") {
    auto key = store.load();
    if (!key) return 1;
    for (auto b : *key) std::printf("%02x", b);
    std::puts("");
    return 0;
  }
  if (action == "probe") {
    // Whether the Secret Service answers at all.
    auto found = keychain.find(SyncKeyStore::serviceName(), "probe");
    if (found.status != KeychainLookup::Status::failed) return 0;
    std::fprintf(stderr, "%s\n", found.error.c_str());
    return 2;
  }
  if (action == "remove") {
    store.remove();
    return 0;
  }
  return 2;
}
