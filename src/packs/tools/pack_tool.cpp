// The maker's pack tool: signs pack documents with a private Ed25519 key and
// writes them, with their catalogue, as the pack service serves them.
//
//   talvenor-pack-tool --key KEY.pem [--key-id p1] --out FOLDER PACK.json...
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/json_io.h"
#include "packs/pack_signing.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: talvenor-pack-tool --key KEY.pem [--key-id ID] --out FOLDER PACK.json...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string keyFile;
  std::string keyId = "p1";
  std::filesystem::path out;
  std::vector<std::filesystem::path> packs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--key" || arg == "--key-id" || arg == "--out") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--key") keyFile = value;
      else if (arg == "--key-id") keyId = value;
      else out = value;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else {
      packs.emplace_back(arg);
    }
  }
  if (keyFile.empty() || out.empty() || packs.empty()) return usage();

  std::string error;
  const auto pem = talvenor::readWholeFile(keyFile, &error);
  if (!pem) {
    std::fprintf(stderr, "talvenor-pack-tool: %s: %s\n", keyFile.c_str(), error.c_str());
    return 1;
  }
  const auto key = talvenor::PackSigningKey::fromPem(*pem);
  if (!key) {
    std::fprintf(stderr, "talvenor-pack-tool: %s holds no Ed25519 private key\n", keyFile.c_str());
    return 1;
  }
  std::vector<std::string> documents;
  for (const auto& pack : packs) {
    const auto text = talvenor::readWholeFile(pack, &error);
    if (!text) {
      std::fprintf(stderr, "talvenor-pack-tool: %s: %s\n", pack.c_str(), error.c_str());
      return 1;
    }
    documents.push_back(*text);
  }
  try {
    for (const auto& [name, container] : talvenor::makePackRelease(documents, keyId, *key)) {
      if (!talvenor::writeFileAtomically(out / name, container + "\n", &error)) {
        std::fprintf(stderr, "talvenor-pack-tool: %s: %s\n", (out / name).c_str(), error.c_str());
        return 1;
      }
      std::printf("%s\n", (out / name).c_str());
    }
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "talvenor-pack-tool: %s\n", e.what());
    return 1;
  }
  std::printf("public key %s: %s\n", keyId.c_str(), key->publicKeyBase64().c_str());
  return 0;
}
