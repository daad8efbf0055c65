#include "packs/signed_pack_file.h"

#include <openssl/evp.h>

#include <vector>

#include "packs/base64.h"
#include "text/text.h"

namespace talvenor {

namespace {

constexpr std::string_view kTag = "tlp1";

// base64url with optional padding, read as standard base64.
std::optional<std::string> decodePiece(std::string_view piece) {
  std::string standard(piece);
  for (char& c : standard) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  while (standard.size() % 4 != 0) standard += '=';
  return packs::decodeBase64(standard);
}

std::vector<std::string_view> splitAtDots(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

template <class T>
PackOpening<T> decodeDocument(const PackOpening<std::string>& payload,
                              std::optional<T> (*fromJson)(const nlohmann::json&, std::string*)) {
  if (!payload) return *payload.failure();
  const nlohmann::json json = nlohmann::json::parse(payload.value(), nullptr, false);
  if (json.is_discarded()) return SignedPackFile::Failure::content;
  auto record = fromJson(json, nullptr);
  if (!record) return SignedPackFile::Failure::content;
  return std::move(*record);
}

}  // namespace

std::string_view toString(SignedPackFile::Failure failure) {
  switch (failure) {
    case SignedPackFile::Failure::format: return "format";
    case SignedPackFile::Failure::unknownKey: return "unknownKey";
    case SignedPackFile::Failure::signature: return "signature";
    case SignedPackFile::Failure::content: return "content";
  }
  return "format";
}

struct PackVerificationKey::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

std::optional<PackVerificationKey> PackVerificationKey::fromRaw(std::string_view raw) {
  if (raw.size() != 32) return std::nullopt;
  auto key = std::make_shared<Key>();
  key->pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  if (!key->pkey) return std::nullopt;
  PackVerificationKey made;
  made.key_ = std::move(key);
  return made;
}

bool PackVerificationKey::verifies(std::string_view message, std::string_view signature) const {
  if (!key_ || signature.size() != 64) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context) return false;
  bool valid = false;
  if (EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key_->pkey) == 1) {
    valid = EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  }
  EVP_MD_CTX_free(context);
  return valid;
}

const std::map<std::string, std::string>& packSigningKeys() {
  // The maker's key; its private half signs the catalogue and the packs and
  // is kept away from this repository.
  static const std::map<std::string, std::string> table{
      {"p1", "dEkaPT3rJXM2yNOAU3b/kTUPTq7DIfY1Y0kFzxuzL/Y="},
  };
  return table;
}

PackKeyTable verificationKeys(const std::map<std::string, std::string>& table) {
  PackKeyTable keys;
  for (const auto& [id, text] : table) {
    const auto raw = packs::decodeBase64(text);
    if (!raw) continue;
    if (auto key = PackVerificationKey::fromRaw(*raw)) keys.emplace(id, std::move(*key));
  }
  return keys;
}

PackOpening<std::string> openSignedPackFile(std::string_view text, const PackKeyTable& keys) {
  return openSignedDocument(text, kTag, keys);
}

PackOpening<std::string> openSignedDocument(std::string_view text, std::string_view tag, const PackKeyTable& keys) {
  const std::string_view trimmed = text::trimmed(text);
  const auto pieces = splitAtDots(trimmed);
  if (pieces.size() != 4 || pieces[0] != tag) return SignedPackFile::Failure::format;
  auto payload = decodePiece(pieces[2]);
  if (!payload) return SignedPackFile::Failure::format;
  const auto signature = decodePiece(pieces[3]);
  if (!signature) return SignedPackFile::Failure::format;
  const auto key = keys.find(std::string(pieces[1]));
  if (key == keys.end()) return SignedPackFile::Failure::unknownKey;
  // Signed is the text before the last dot, the payload as it stands there.
  const std::string_view message = trimmed.substr(0, pieces[0].size() + pieces[1].size() + pieces[2].size() + 2);
  if (!key->second.verifies(message, *signature)) return SignedPackFile::Failure::signature;
  return std::move(*payload);
}

PackOpening<PackCatalog> openCatalogFile(std::string_view text, const PackKeyTable& keys) {
  return decodeDocument<PackCatalog>(openSignedPackFile(text, keys), &packCatalogFromJson);
}

PackOpening<WordPack> openPackFile(std::string_view text, const PackKeyTable& keys) {
  return decodeDocument<WordPack>(openSignedPackFile(text, keys), &wordPackFromJson);
}

}  // namespace talvenor
