#pragma once
// A signed release feed and a package for the update tests: a signing key
// made for the test run, the feed of a release and a minimal Debian package.
#include <openssl/evp.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/base/main_queue.h"
#include "packs/pack_signing.h"
#include "support/release_feed.h"

namespace talvenor::testing {

inline std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += "0123456789abcdef"[digest[i] >> 4];
    hex += "0123456789abcdef"[digest[i] & 15];
  }
  return hex;
}

inline const PackSigningKey& releaseTestKey() {
  static const PackSigningKey key = PackSigningKey::generate();
  return key;
}

inline PackKeyTable releaseTestKeys() { return verificationKeys({{"t1", releaseTestKey().publicKeyBase64()}}); }

inline ReleaseInfo releaseFor(const std::string& package, const std::string& version = "0.2.0") {
  ReleaseInfo info;
  info.version = version;
  info.build = 2;
  info.notes = {{"en", "Faster start. Dictation into terminals keeps the line breaks."},
                {"de", "Schnellerer Start. Diktate ins Terminal behalten die Zeilenumbrüche."}};
  info.packageFile = "talvenor_" + version + "_amd64.deb";
  info.packageSize = package.size();
  info.packageSha256 = sha256Hex(package);
  return info;
}

inline std::string signedFeed(const ReleaseInfo& info) {
  return makeSignedDocument(kReleaseFeedTag, releaseInfoToJson(info), "t1", releaseTestKey());
}

// The start of a Debian package (an ar archive whose first member is
// "debian-binary") and filler.
inline const std::string& smallPackage() {
  static const std::string bytes =
      std::string("!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n") + std::string(5000, 'p');
  return bytes;
}

// Runs the queue until the condition holds; workers post from their threads.
template <class Condition>
bool runUntil(ManualQueue& queue, Condition condition, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    queue.runReady();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace talvenor::testing
