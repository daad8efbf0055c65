#include "sync/sync_crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <memory>

#include "core/base/localization.h"

namespace talvenor::SyncCrypto {
namespace {

// Mixed into the key identifier; every computer of the user uses the same.
constexpr std::string_view kIdentifierLabel = "talvenor.sync.1";
static_assert(kIdentifierLabel.size() == 15);

constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

CryptoError::CryptoError(Kind kind)
    : std::runtime_error(kind == Kind::notOurFormat ? "not a sealed sync file" : "wrong sync key"), kind_(kind) {}

std::string CryptoError::localizedDescription() const {
  if (kind_ == Kind::notOurFormat) return localized("A file in the sync folder is not a Talvenor file.");
  return localized(
      "The data in the sync folder was encrypted with a different key. Enter the recovery code of your first "
      "computer.");
}

std::string DecompressionError::localizedDescription() const {
  return localized("A file in the sync folder could not be unpacked.");
}

std::optional<std::string> deflateRaw(std::string_view data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::string out;
  out.resize(deflateBound(&zs, static_cast<uLong>(data.size())));
  zs.next_in = const_cast<Bytef*>(bytes(data));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  size_t produced = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}

std::string inflateRaw(std::string_view data, std::size_t limit) {
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) throw DecompressionError("the decompressor could not start");
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  zs.next_in = const_cast<Bytef*>(bytes(data));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[65536];
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    int rc = inflate(&zs, Z_NO_FLUSH);
    size_t got = sizeof buffer - zs.avail_out;
    if (out.size() + got > limit) throw DecompressionError("the unpacked file is larger than allowed");
    out.append(buffer, got);
    if (rc == Z_STREAM_END) return out;
    if (rc != Z_OK) throw DecompressionError("the compressed data are damaged");
    if (zs.avail_in == 0 && got == 0) throw DecompressionError("the compressed data end too early");
  }
}

std::string sealSyncFile(std::string_view plaintext, const Key& key) {
  std::optional<std::string> compressed = deflateRaw(plaintext);
  const bool useCompressed = compressed && compressed->size() < plaintext.size();
  const std::string_view payload = useCompressed ? std::string_view(*compressed) : plaintext;

  std::string out;
  out.reserve(kOverhead + payload.size());
  out.append(kMagic);
  out.push_back(useCompressed ? 1 : 0);
  unsigned char nonce[kNonceBytes];
  if (RAND_bytes(nonce, sizeof nonce) != 1) throw CipherError("no random bytes for the nonce");
  out.append(reinterpret_cast<const char*>(nonce), sizeof nonce);

  CipherContext c;
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce) != 1)
    throw CipherError("the cipher could not start");
  const size_t start = out.size();
  out.resize(start + payload.size() + kTagBytes);
  auto* dst = reinterpret_cast<unsigned char*>(out.data() + start);
  int written = 0;
  if (!payload.empty() && EVP_EncryptUpdate(c.ctx, dst, &written, bytes(payload), static_cast<int>(payload.size())) != 1)
    throw CipherError("the cipher failed");
  int tail = 0;
  if (EVP_EncryptFinal_ex(c.ctx, dst + written, &tail) != 1) throw CipherError("the cipher failed");
  if (static_cast<size_t>(written + tail) != payload.size()) throw CipherError("the cipher failed");
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, dst + payload.size()) != 1)
    throw CipherError("the cipher gave no tag");
  return out;
}

std::string openSyncFile(std::string_view sealed, const Key& key, std::size_t limit) {
  if (sealed.size() <= kOverhead) throw CryptoError(CryptoError::Kind::notOurFormat);
  if (sealed.substr(0, 4) != kMagic) throw CryptoError(CryptoError::Kind::notOurFormat);
  const bool compressed = (static_cast<unsigned char>(sealed[4]) & 1) != 0;
  std::string_view nonce = sealed.substr(5, kNonceBytes);
  std::string_view body = sealed.substr(5 + kNonceBytes, sealed.size() - kOverhead);
  std::string_view tag = sealed.substr(sealed.size() - kTagBytes);

  CipherContext c;
  if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), bytes(nonce)) != 1)
    throw CryptoError(CryptoError::Kind::wrongKey);
  std::string plain(body.size(), '\0');
  int written = 0;
  if (EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &written, bytes(body),
                        static_cast<int>(body.size())) != 1)
    throw CryptoError(CryptoError::Kind::wrongKey);
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, const_cast<unsigned char*>(bytes(tag))) != 1)
    throw CryptoError(CryptoError::Kind::wrongKey);
  int tail = 0;
  if (EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + written, &tail) != 1)
    throw CryptoError(CryptoError::Kind::wrongKey);
  plain.resize(static_cast<size_t>(written + tail));
  if (!compressed) {
    if (plain.size() > limit) throw DecompressionError("the file is larger than allowed");
    return plain;
  }
  return inflateRaw(plain, limit);
}

Key randomKey() {
  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) throw CipherError("no random bytes for a new key");
  return key;
}

std::string keyIdentifier(const Key& key) {
  std::string input(reinterpret_cast<const char*>(key.data()), key.size());
  input.append(kIdentifierLabel);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes(input), input.size(), digest);
  std::string out;
  char hex[3];
  for (int i = 0; i < 6; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    out += hex;
  }
  return out;
}

std::string recoveryCode(const Key& key) {
  std::string chars;
  unsigned buffer = 0;
  int bits = 0;
  for (std::uint8_t b : key) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      chars += kBase32Alphabet[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
    buffer &= (1u << bits) - 1;
  }
  if (bits > 0) chars += kBase32Alphabet[(buffer << (5 - bits)) & 31];
  std::string code;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (i && i % 4 == 0) code += '-';
    code += chars[i];
  }
  return code;
}

std::optional<Key> keyFromRecoveryCode(std::string_view text) {
  std::string kept;
  for (char raw : text) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
    if (c == '0') c = 'O';
    else if (c == '1') c = 'I';
    else if (c == '8') c = 'B';
    if (kBase32Alphabet.find(c) != std::string_view::npos) kept += c;
  }
  if (kept.size() != 52) return std::nullopt;
  Key key{};
  unsigned buffer = 0;
  int bits = 0;
  size_t n = 0;
  for (char c : kept) {
    buffer = (buffer << 5) | static_cast<unsigned>(kBase32Alphabet.find(c));
    bits += 5;
    if (bits >= 8) {
      if (n < key.size()) key[n++] = static_cast<std::uint8_t>((buffer >> (bits - 8)) & 0xff);
      bits -= 8;
      buffer &= (1u << bits) - 1;
    }
  }
  return key;
}

std::optional<Key> keyFromBytes(std::string_view data) {
  if (data.size() != 32) return std::nullopt;
  Key key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(data[i]);
  return key;
}

}  // namespace talvenor::SyncCrypto
