#pragma once
// The keychain on the desktop's Secret Service (GNOME Keyring, KWallet,
// KeePassXC), reached through libsecret. Items live in the default
// collection and stay on this computer.
#include "platform/keychain/keychain.h"

namespace talvenor {

class SecretServiceKeychain final : public Keychain {
 public:
  KeychainLookup find(const std::string& service, const std::string& account) override;
  KeychainResult store(const std::string& service, const std::string& account, const std::string& label,
                       const std::string& data) override;
  KeychainResult remove(const std::string& service, const std::string& account) override;
  bool synchronises() const override { return false; }
};

}  // namespace talvenor
