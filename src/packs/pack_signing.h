#pragma once
// The signing side of the signed pack files, for the maker's pack tool and
// for tests (which sign with a key made on the spot). The program itself
// only verifies.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor {

class PackSigningKey {
 public:
  // A fresh Ed25519 key pair.
  static PackSigningKey generate();
  // A private key in PEM form (as `openssl genpkey -algorithm ed25519` writes it).
  static std::optional<PackSigningKey> fromPem(std::string_view pem);

  // The raw public key in standard base64, the form of the trusted key table.
  std::string publicKeyBase64() const;
  // The 64-byte signature of the message.
  std::string sign(std::string_view message) const;

 private:
  struct Key;
  std::shared_ptr<const Key> key_;
};

// "tlp1.<keyId>.<payload>.<signature>" for the document bytes; the payload
// in base64url with or without padding, the signature without.
std::string makeSignedPackFile(std::string_view document, std::string_view keyId, const PackSigningKey& key,
                               bool padding = false);
// The same envelope with another leading tag.
std::string makeSignedDocument(std::string_view tag, std::string_view document, std::string_view keyId,
                               const PackSigningKey& key, bool padding = false);

// What the pack service serves: each pack document signed as "<id>.tlp" and
// a catalogue of format 1 listing them in the given order as "index.tlp".
// Throws std::invalid_argument for a document that is no pack, a pack id the
// program would refuse, or an id given twice.
std::map<std::string, std::string> makePackRelease(const std::vector<std::string>& packDocuments,
                                                   std::string_view keyId, const PackSigningKey& key);

}  // namespace talvenor
