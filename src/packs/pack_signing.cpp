/*
 * Makes and uses Ed25519 keys and wraps signed text as dot-separated envelopes. A key comes from
 * generate() or fromPem(), and both hand out an object with key_ set; publicKeyBase64() and sign()
 * use it without a null check. makePackRelease() checks each pack, passes it through
 * makeSignedPackFile() and makeSignedDocument(), and signs the catalogue last, once the packs have
 * supplied its rows.
 */
#include "packs/pack_signing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

#include "packs/base64.h"
#include "packs/pack_catalog.h"
#include "packs/word_pack.h"

namespace talvenor {

// Owns the OpenSSL handle. Copies of a PackSigningKey share one Key, so the handle is freed once,
// with the last copy. EVP_PKEY_free() accepts null, which covers a key that failed to load.
struct PackSigningKey::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

PackSigningKey PackSigningKey::generate() {
  auto key = std::make_shared<Key>();
  key->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!key->pkey) throw std::runtime_error("Ed25519 key generation failed");
  PackSigningKey made;
  made.key_ = std::move(key);
  return made;
}

std::optional<PackSigningKey> PackSigningKey::fromPem(std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return std::nullopt;
  auto key = std::make_shared<Key>();
  key->pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  // PEM can also hold RSA or other keys. They are refused because the 32-byte and 64-byte buffers
  // in publicKeyBase64() and sign() fit Ed25519.
  if (!key->pkey || EVP_PKEY_get_id(key->pkey) != EVP_PKEY_ED25519) return std::nullopt;
  PackSigningKey made;
  made.key_ = std::move(key);
  return made;
}

std::string PackSigningKey::publicKeyBase64() const {
  unsigned char raw[32];
  std::size_t length = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key_->pkey, raw, &length) != 1) throw std::runtime_error("no public key");
  return packs::encodeBase64(std::string_view(reinterpret_cast<const char*>(raw), length));
}

std::string PackSigningKey::sign(std::string_view message) const {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  // Ed25519 does its own hashing, so the digest argument is null and the message goes in whole, in
  // one call.
  const bool ok = context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_->pkey) == 1 &&
                  EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                                 reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(context);
  if (!ok) throw std::runtime_error("Ed25519 signing failed");
  signature.resize(length);
  return signature;
}

std::string makeSignedPackFile(std::string_view document, std::string_view keyId, const PackSigningKey& key,
                               bool padding) {
  return makeSignedDocument("tlp1", document, keyId, key, padding);
}

std::string makeSignedDocument(std::string_view tag, std::string_view document, std::string_view keyId,
                               const PackSigningKey& key, bool padding) {
  // The signature covers the tag and key id too, and the payload in its encoded form, so padding
  // changes the signed bytes. Tag "tlp1", key id "k1" and document "abc" give the signed text
  // "tlp1.k1.YWJj".
  std::string signedPart(tag);
  signedPart += '.';
  signedPart += keyId;
  signedPart += '.';
  signedPart += packs::encodeBase64Url(document, padding);
  return signedPart + "." + packs::encodeBase64Url(key.sign(signedPart), false);
}

std::map<std::string, std::string> makePackRelease(const std::vector<std::string>& packDocuments,
                                                   std::string_view keyId, const PackSigningKey& key) {
  std::map<std::string, std::string> files;
  PackCatalog catalog;
  catalog.format = 1;
  for (const auto& document : packDocuments) {
    const auto json = nlohmann::json::parse(document, nullptr, false);
    std::string reason;
    const auto pack = json.is_discarded() ? std::nullopt : wordPackFromJson(json, &reason);
    if (!pack) throw std::invalid_argument("not a word pack: " + (reason.empty() ? "malformed JSON" : reason));
    // The id becomes a file name, and "index" is taken by the catalogue. "de-2" passes; "De" and
    // "a.b" do not.
    const bool storable = !pack->id.empty() && pack->id != "index" &&
                          pack->id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
    if (!storable) throw std::invalid_argument("pack id not usable as a file name: " + pack->id);
    if (!files.emplace(pack->id + ".tlp", makeSignedPackFile(document, keyId, key)).second) {
      throw std::invalid_argument("pack id given twice: " + pack->id);
    }
    catalog.packs.push_back({pack->id, pack->package, pack->name, pack->version, pack->language,
                             static_cast<std::int64_t>(pack->entries.size())});
  }
  files["index.tlp"] = makeSignedPackFile(packCatalogToJson(catalog).dump(), keyId, key);
  return files;
}

}  // namespace talvenor
