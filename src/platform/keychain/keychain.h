#pragma once
// A store of small secrets kept by the desktop (the sync key). One item per
// service and account; its data are raw bytes.
#include <cstdint>
#include <optional>
#include <string>

namespace talvenor {

struct KeychainLookup {
  enum class Status { found, notFound, failed };
  Status status = Status::notFound;
  std::string data;   // raw bytes, when found
  int code = 0;       // the store's error code, when failed
  std::string error;  // why it failed; never holds the secret
};

struct KeychainResult {
  bool ok = false;
  int code = 0;
  std::string error;
};

class Keychain {
 public:
  virtual ~Keychain() = default;
  virtual KeychainLookup find(const std::string& service, const std::string& account) = 0;
  // Adds the item, or replaces the data of an item with the same service and
  // account in place: the old data stay until the new data are stored.
  virtual KeychainResult store(const std::string& service, const std::string& account, const std::string& label,
                               const std::string& data) = 0;
  virtual KeychainResult remove(const std::string& service, const std::string& account) = 0;
  // Whether stored items travel to the user's other computers by themselves.
  virtual bool synchronises() const = 0;
};

}  // namespace talvenor
