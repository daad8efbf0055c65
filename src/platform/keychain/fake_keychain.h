#pragma once
// A keychain in memory for tests: the same replace-in-place semantics as the
// Secret Service, failures on request, and a count of every call.
#include <map>
#include <utility>

#include "platform/keychain/keychain.h"

namespace talvenor {

class FakeKeychain final : public Keychain {
 public:
  struct Item {
    std::string label;
    std::string data;
  };
  std::map<std::pair<std::string, std::string>, Item> items;
  bool failFind = false;
  bool failStore = false;
  bool failRemove = false;
  bool travels = false;
  int calls = 0;

  KeychainLookup find(const std::string& service, const std::string& account) override {
    ++calls;
    if (failFind) return {KeychainLookup::Status::failed, {}, 2, "the keyring is locked"};
    auto it = items.find({service, account});
    if (it == items.end()) return {};
    return {KeychainLookup::Status::found, it->second.data, 0, {}};
  }
  KeychainResult store(const std::string& service, const std::string& account, const std::string& label,
                       const std::string& data) override {
    ++calls;
    if (failStore) return {false, 2, "the keyring is locked"};
    items[{service, account}] = Item{label, data};
    return {true, 0, {}};
  }
  KeychainResult remove(const std::string& service, const std::string& account) override {
    ++calls;
    if (failRemove) return {false, 2, "the keyring is locked"};
    items.erase({service, account});
    return {true, 0, {}};
  }
  bool synchronises() const override { return travels; }
};

}  // namespace talvenor
