#pragma once
// Signed pack files: one line "tlp1.<key id>.<payload>.<signature>", the
// payload a JSON document in base64url, the signature Ed25519 over everything
// before the last dot. Opening one checks the form, the key, the signature
// and only then the document. Pure functions: no log, no files, no state.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "packs/pack_catalog.h"
#include "packs/word_pack.h"

namespace talvenor {

struct SignedPackFile {
  // Why a file was refused, in the order the checks run.
  enum class Failure { format, unknownKey, signature, content };
};

std::string_view toString(SignedPackFile::Failure failure);

// A value or the reason it could not be had.
template <class T>
class PackOpening {
 public:
  PackOpening(T value) : state_(std::move(value)) {}  // NOLINT: a value is a success
  PackOpening(SignedPackFile::Failure failure) : state_(failure) {}  // NOLINT
  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<T>(state_); }
  T& value() { return std::get<T>(state_); }
  std::optional<SignedPackFile::Failure> failure() const {
    if (ok()) return std::nullopt;
    return std::get<SignedPackFile::Failure>(state_);
  }

 private:
  std::variant<T, SignedPackFile::Failure> state_;
};

// An Ed25519 public key ready for verifying.
class PackVerificationKey {
 public:
  // The 32 raw bytes of a public key; nothing when they make no key.
  static std::optional<PackVerificationKey> fromRaw(std::string_view raw);
  bool verifies(std::string_view message, std::string_view signature) const;

 private:
  struct Key;
  std::shared_ptr<const Key> key_;
};

using PackKeyTable = std::map<std::string, PackVerificationKey>;

// The keys whose signatures the program trusts, key id -> the raw public key
// in standard base64. Built into the program: no setting or file adds to it.
const std::map<std::string, std::string>& packSigningKeys();

// The table turned into keys; an entry that does not decode to a valid key is
// left out.
PackKeyTable verificationKeys(const std::map<std::string, std::string>& table);

PackOpening<std::string> openSignedPackFile(std::string_view text, const PackKeyTable& keys);
// The same envelope with another leading tag, for other signed documents
// (the release feed): a document of one kind never opens as another.
PackOpening<std::string> openSignedDocument(std::string_view text, std::string_view tag, const PackKeyTable& keys);
PackOpening<PackCatalog> openCatalogFile(std::string_view text, const PackKeyTable& keys);
PackOpening<WordPack> openPackFile(std::string_view text, const PackKeyTable& keys);

}  // namespace talvenor
