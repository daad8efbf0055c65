#include "cleanup/file_verification.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <memory>
#include <vector>

#include "cleanup/local_model_copies.h"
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

bool looksLikeModelFile(const std::filesystem::path& file, const std::string& name) {
  const auto endsWith = [&](std::string_view tail) {
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  const bool gguf = endsWith(".gguf");
  const bool ggml = endsWith(".bin");
  if (!gguf && !ggml) return true;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // GGUF: magic, version, tensor count and key count (24 bytes); the older
  // ggml form: its magic and at least its first parameters.
  unsigned char head[24] = {};
  std::size_t have = 0;
  while (have < sizeof head) {
    const ssize_t n = ::read(fd, head + have, sizeof head - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(head[at]) | static_cast<std::uint32_t>(head[at + 1]) << 8 |
           static_cast<std::uint32_t>(head[at + 2]) << 16 | static_cast<std::uint32_t>(head[at + 3]) << 24;
  };
  const bool isGguf = have == sizeof head && std::memcmp(head, "GGUF", 4) == 0 && u32(4) >= 1 && u32(4) <= 3;
  if (gguf) return isGguf;
  constexpr std::uint32_t kGgmlMagic = 0x67676d6c;  // "ggml", little-endian
  return isGguf || (have >= 8 && u32(0) == kGgmlMagic);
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
                       const std::filesystem::path& destination, const LocalModelSources& sources) {
  std::vector<LocalProof> candidates;
  for (const auto& revision : hubCacheSnapshots(repository)) {
    // Snapshot files are usually links into the cache's blobs.
    std::error_code ec;
    const std::filesystem::path candidate = std::filesystem::canonical(revision / entry.path, ec);
    if (ec || fileSize(candidate) != entry.size) continue;
    candidates.push_back({candidate, entry, true});
  }
  if (!placeFirstProven(candidates, destination, sources)) return false;
  appLog().notice("model file reused from Hugging Face cache: %{public}s", entry.path);
  return true;
}

}  // namespace talvenor
