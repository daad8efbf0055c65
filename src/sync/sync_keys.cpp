#include "sync/sync_keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/json_io.h"
#include "core/base/log.h"

namespace talvenor {

SyncKeyStore::SyncKeyStore(Keychain& keychain, std::optional<std::filesystem::path> keyFile)
    : keychain_(keychain), keyFile_(std::move(keyFile)) {}

const std::optional<std::filesystem::path>& SyncKeyStore::keyFileFromEnvironment() {
  static const std::optional<std::filesystem::path> file = []() -> std::optional<std::filesystem::path> {
    const char* value = std::getenv(kKeyFileVariable);
    if (!value) return std::nullopt;
    return std::filesystem::path(value);
  }();
  return file;
}

std::string SyncKeyStore::serviceName() { return std::string("com.talvenor.app") + ".sync"; }

std::optional<SyncCrypto::Key> SyncKeyStore::load() {
  if (keyFile_) {
    auto bytes = readWholeFile(*keyFile_);
    if (!bytes) return std::nullopt;
    return SyncCrypto::keyFromBytes(*bytes);
  }
  KeychainLookup found = keychain_.find(serviceName(), kAccount);
  if (found.status != KeychainLookup::Status::found) return std::nullopt;
  return SyncCrypto::keyFromBytes(found.data);
}

KeyStorage SyncKeyStore::store(const SyncCrypto::Key& key) {
  const std::string bytes(reinterpret_cast<const char*>(key.data()), key.size());
  if (keyFile_) {
    std::string error;
    if (writePrivateFileAtomically(*keyFile_, bytes, &error)) return KeyStorage::local;
    const int code = errno;
    appLog().error("sync key could not be stored: %{public}d", code);
    return KeyStorage::failed;
  }
  KeychainResult result = keychain_.store(serviceName(), kAccount, kLabel, bytes);
  if (!result.ok) {
    appLog().error("sync key could not be stored: %{public}d", result.code);
    return KeyStorage::failed;
  }
  return keychain_.synchronises() ? KeyStorage::synchronised : KeyStorage::local;
}

void SyncKeyStore::remove() {
  if (keyFile_) {
    std::error_code ec;
    std::filesystem::remove(*keyFile_, ec);
    return;
  }
  keychain_.remove(serviceName(), kAccount);
}

bool writePrivateFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why + ": " + std::strerror(errno);
    return false;
  };
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string tmpl = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // created with mode 0600
  if (fd < 0) return fail("cannot create a temporary file in " + folder.string());
  auto abandon = [&](const std::string& why) {
    int saved = errno;
    ::close(fd);
    ::unlink(name.data());
    errno = saved;
    return fail(why);
  };
  if (::fchmod(fd, 0600) != 0) return abandon("cannot restrict " + path.string());
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("cannot write " + path.string());
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return abandon("cannot flush " + path.string());
  ::close(fd);
  if (::rename(name.data(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(name.data());
    errno = saved;
    return fail("cannot replace " + path.string());
  }
  return true;
}

}  // namespace talvenor
