#pragma once
// Sealing of the files in the sync folder with the one sync key: "TLV1", a
// flag byte (bit 0: the payload was compressed as raw DEFLATE) and the
// AES-256-GCM combined form (12-byte nonce, ciphertext, 16-byte tag). Also
// the key identifier and the recovery code that carries the key to another
// computer. Safe from any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/base/errors.h"

namespace talvenor::SyncCrypto {

using Key = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kMagic = "TLV1";
inline constexpr std::string_view kBase32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// Header, nonce and tag: a file that can be opened is longer than this.
inline constexpr std::size_t kOverhead = 4 + 1 + 12 + 16;
// An opened file larger than this is refused, so that a small file cannot
// expand into all of the computer's memory.
inline constexpr std::size_t kMaximumOpenedSize = std::size_t{256} << 20;
// The largest sealed file that can open within that limit (stored without
// compression): anything larger is refused before it is read.
inline constexpr std::size_t kMaximumSealedSize = kMaximumOpenedSize + kOverhead;

class CryptoError final : public std::runtime_error, public LocalizedError {
 public:
  enum class Kind { notOurFormat, wrongKey };
  explicit CryptoError(Kind kind);
  Kind kind() const { return kind_; }
  std::string localizedDescription() const override;
  friend bool operator==(const CryptoError& a, const CryptoError& b) { return a.kind_ == b.kind_; }

 private:
  Kind kind_;
};

// An authenticated payload that does not inflate, or inflates beyond the limit.
class DecompressionError final : public std::runtime_error, public LocalizedError {
 public:
  explicit DecompressionError(const std::string& reason) : std::runtime_error(reason) {}
  std::string localizedDescription() const override;
};

// The cipher itself failed (no random bytes, a library fault).
class CipherError final : public std::runtime_error, public LocalizedError {
 public:
  explicit CipherError(const std::string& reason) : std::runtime_error(reason) {}
  std::string localizedDescription() const override { return what(); }
};

// Throws CipherError.
std::string sealSyncFile(std::string_view plaintext, const Key& key);
// Throws CryptoError or DecompressionError.
std::string openSyncFile(std::string_view sealed, const Key& key, std::size_t limit = kMaximumOpenedSize);

// A fresh key from the system's secure random source; throws CipherError.
Key randomKey();
// 12 lower-case hexadecimal characters, the same on every computer.
std::string keyIdentifier(const Key& key);
// 13 groups of 4 Base32 characters joined by "-".
std::string recoveryCode(const Key& key);
// Upper-cases, reads 0/1/8 as O/I/B, drops everything outside the alphabet
// and needs exactly 52 characters; anything else gives none.
std::optional<Key> keyFromRecoveryCode(std::string_view text);
std::optional<Key> keyFromBytes(std::string_view bytes);  // exactly 32 bytes

// Raw DEFLATE (no header, no checksum); none when it fails.
std::optional<std::string> deflateRaw(std::string_view data);
// Throws DecompressionError when the stream is broken, truncated or larger than `limit`.
std::string inflateRaw(std::string_view data, std::size_t limit);

}  // namespace talvenor::SyncCrypto
