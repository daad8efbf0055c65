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

namespace {

// Reads a GGUF header the way a loader walks it, within the file's length.
class GgufHeader {
 public:
  explicit GgufHeader(int fd, std::uint64_t fileSize) : fd_(fd), size_(fileSize) {}

  // The header's key-value pairs and tensor table lie in the file, name an
  // architecture, and every tensor's data starts inside the file.
  bool loads() {
    std::uint32_t magic = 0, version = 0;
    std::uint64_t tensors = 0, pairs = 0;
    if (!u32(magic) || magic != 0x46554747u || !u32(version) || version < 2 || version > 3) return false;
    if (!u64(tensors) || !u64(pairs) || tensors == 0 || tensors > (1u << 20) || pairs > (1u << 16)) return false;
    std::string architecture;
    std::uint64_t alignment = 32;
    for (std::uint64_t i = 0; i < pairs; ++i) {
      std::string key;
      std::uint32_t type = 0;
      if (!string(key) || !u32(type)) return false;
      if (key == "general.architecture" && type == 8) {
        if (!string(architecture)) return false;
      } else if (key == "general.alignment" && type == 4) {
        std::uint32_t value = 0;
        if (!u32(value) || value == 0 || (value & (value - 1)) != 0) return false;
        alignment = value;
      } else if (!skipValue(type, 0)) {
        return false;
      }
    }
    if (architecture.empty()) return false;
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t i = 0; i < tensors; ++i) {
      std::string tensorName;
      std::uint32_t dims = 0, type = 0;
      std::uint64_t offset = 0, extent = 0;
      if (!string(tensorName) || !u32(dims) || dims == 0 || dims > 4) return false;
      for (std::uint32_t d = 0; d < dims; ++d)
        if (!u64(extent) || extent == 0) return false;
      if (!u32(type) || !u64(offset) || offset % alignment != 0) return false;
      offsets.push_back(offset);
    }
    const std::uint64_t dataStart = (at_ + alignment - 1) / alignment * alignment;
    if (dataStart >= size_) return false;
    for (const auto offset : offsets)
      if (offset >= size_ - dataStart) return false;
    return true;
  }

 private:
  bool read(void* into, std::size_t n) {
    if (n > size_ - std::min(size_, at_)) return false;
    auto* bytes = static_cast<unsigned char*>(into);
    std::size_t have = 0;
    while (have < n) {
      if (bufferAt_ == bufferEnd_) {
        const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bufferAt_ = 0;
        bufferEnd_ = static_cast<std::size_t>(got);
      }
      const std::size_t take = std::min(n - have, bufferEnd_ - bufferAt_);
      std::memcpy(bytes + have, buffer_ + bufferAt_, take);
      have += take;
      bufferAt_ += take;
    }
    at_ += n;
    return true;
  }
  bool skip(std::uint64_t n) {
    if (n > size_ - std::min(size_, at_)) return false;
    unsigned char scratch[4096];
    while (n > 0) {
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof scratch));
      if (!read(scratch, step)) return false;
      n -= step;
    }
    return true;
  }
  bool u32(std::uint32_t& v) {
    unsigned char b[4];
    if (!read(b, 4)) return false;
    v = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    return true;
  }
  bool u64(std::uint64_t& v) {
    std::uint32_t low = 0, high = 0;
    if (!u32(low) || !u32(high)) return false;
    v = low | static_cast<std::uint64_t>(high) << 32;
    return true;
  }
  bool string(std::string& out) {
    std::uint64_t length = 0;
    if (!u64(length) || length > (1u << 16)) return false;
    out.resize(static_cast<std::size_t>(length));
    return read(out.data(), out.size());
  }
  bool skipValue(std::uint32_t type, int depth) {
    static constexpr std::uint64_t kSizes[] = {1, 1, 2, 2, 4, 4, 4, 1, 0, 0, 8, 8, 8};
    if (type > 12) return false;
    if (type == 8) {
      std::string ignored;
      return string(ignored);
    }
    if (type != 9) return skip(kSizes[type]);
    std::uint32_t elementType = 0;
    std::uint64_t count = 0;
    if (depth > 2 || !u32(elementType) || !u64(count) || elementType > 12) return false;
    if (elementType != 8 && elementType != 9) {
      if (count > (size_ - std::min(size_, at_)) / kSizes[elementType]) return false;
      return skip(count * kSizes[elementType]);
    }
    for (std::uint64_t i = 0; i < count; ++i)
      if (!skipValue(elementType, depth + 1)) return false;
    return true;
  }

  int fd_;
  std::uint64_t size_;
  std::uint64_t at_ = 0;
  unsigned char buffer_[65536];
  std::size_t bufferAt_ = 0, bufferEnd_ = 0;
};

}  // namespace

bool looksLikeModelFile(const std::filesystem::path& file, const std::string& name) {
  const auto endsWith = [&](std::string_view tail) {
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  const bool gguf = endsWith(".gguf");
  const bool ggml = endsWith(".bin");
  if (!gguf && !ggml) return true;
  const auto size = fileSize(file);
  if (!size) return false;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char head[8] = {};
  std::size_t have = 0;
  while (have < sizeof head) {
    const ssize_t n = ::pread(fd, head + have, sizeof head - have, static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  // A GGUF file must load as far as its header goes: its keys, an
  // architecture and a tensor table whose data lies in the file; a few bytes
  // that begin like one are no model.
  const bool startsGguf = have >= 4 && std::memcmp(head, "GGUF", 4) == 0;
  const bool isGguf = startsGguf && std::make_unique<GgufHeader>(fd, static_cast<std::uint64_t>(*size))->loads();
  ::close(fd);
  if (gguf) return isGguf;
  constexpr std::uint32_t kGgmlMagic = 0x67676d6c;  // "ggml", little-endian
  const std::uint32_t magic = static_cast<std::uint32_t>(head[0]) | static_cast<std::uint32_t>(head[1]) << 8 |
                              static_cast<std::uint32_t>(head[2]) << 16 | static_cast<std::uint32_t>(head[3]) << 24;
  return isGguf || (have >= 8 && magic == kGgmlMagic);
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
