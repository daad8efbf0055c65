#include "cleanup/file_verification.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/base/log.h"
#include "core/base/paths.h"

namespace talvenor {
namespace {

constexpr std::size_t kHashBlock = 8 * 1024 * 1024;

[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

std::string hex(const unsigned char* bytes, unsigned int length) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// The digest of an optional header followed by the whole file.
std::string digestOf(const std::filesystem::path& file, const EVP_MD* algorithm, const std::string& header) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throwErrno("open", file);
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), algorithm, nullptr);
  EVP_DigestUpdate(context.get(), header.data(), header.size());
  std::vector<unsigned char> block(kHashBlock);
  while (true) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      errno = saved;
      throwErrno("read", file);
    }
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  return hex(digest, length);
}

}  // namespace

std::string verifyFile(const std::filesystem::path& file, const MirrorDownloader::Entry& entry) {
  if (entry.lfsOid) return "sha256:" + digestOf(file, EVP_sha256(), "");
  if (entry.oid) {
    const std::string header = "blob " + std::to_string(entry.size) + std::string(1, '\0');
    return "git:" + digestOf(file, EVP_sha1(), header);
  }
  // Only the size decides; the file must still open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throwErrno("open", file);
  ::close(fd);
  return "size:" + std::to_string(fileSize(file).value_or(-1));
}

void checkDownloadedFile(const std::filesystem::path& file, const MirrorDownloader::Entry& entry) {
  // The size first: a file of the wrong length is never read.
  if (fileSize(file) == entry.size && verifyFile(file, entry) == entry.verificationKey()) return;
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  throw MirrorDownloadError::mismatch(entry.path);
}

std::filesystem::path hubCacheFolder() {
  if (const char* cache = std::getenv("HF_HUB_CACHE")) return cache;
  if (const char* home = std::getenv("HF_HOME")) return std::filesystem::path(home) / "hub";
  return homeFolder() / ".cache" / "huggingface" / "hub";
}

bool reuseFromHubCache(const std::string& repository, const MirrorDownloader::Entry& entry,
                       const std::filesystem::path& destination) {
  std::string folderName = "models--" + repository;
  std::string::size_type slash;
  while ((slash = folderName.find('/')) != std::string::npos) folderName.replace(slash, 1, "--");
  const std::filesystem::path snapshots = hubCacheFolder() / folderName / "snapshots";

  std::error_code ec;
  std::vector<std::filesystem::path> revisions;
  for (const auto& item : std::filesystem::directory_iterator(snapshots, ec)) revisions.push_back(item.path());
  std::sort(revisions.begin(), revisions.end());

  for (const auto& revision : revisions) {
    // Snapshot files are usually links into the cache's blobs.
    const std::filesystem::path candidate = std::filesystem::canonical(revision / entry.path, ec);
    if (ec) continue;
    if (fileSize(candidate) != entry.size) continue;
    try {
      if (verifyFile(candidate, entry) != entry.verificationKey()) continue;
    } catch (const std::exception&) {
      continue;
    }
    if (std::filesystem::exists(destination, ec)) std::filesystem::remove(destination);
    try {
      std::filesystem::copy_file(candidate, destination);
    } catch (...) {
      std::error_code ignored;
      std::filesystem::remove(destination, ignored);  // never leave half a copy
      throw;
    }
    appLog().notice("model file reused from Hugging Face cache: %{public}s", entry.path);
    return true;
  }
  return false;
}

}  // namespace talvenor
