/*
 * Reads the signed release feed, decides whether a release is newer than the current one and
 * checks a package file against the feed. openReleaseFeed gives out a ReleaseInfo only after the
 * signed envelope has opened and the required fields have their types and forms. packageMatches
 * depends on that: it compares digests as text and so needs the lower-case form enforced there.
 * releaseInfoToJson goes the other way and writes the bare payload, without envelope or signature.
 */
#include "support/release_feed.h"

#include <openssl/evp.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace talvenor {
namespace {

bool isHexDigest(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A plain file name: no folder, nothing hidden, nothing the address would change.
bool isPlainFileName(const std::string& name) {
  // Refusing a leading dot rules out ".." along with hidden names, and the slash is not among the
  // allowed characters, so the name cannot lead into another folder.
  return !name.empty() && name.front() != '.' &&
         name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._+-~") ==
             std::string::npos;
}

std::optional<std::int64_t> versionPart(std::string_view part) {
  // The cap of nine digits keeps stoll well inside its range, so it cannot throw here.
  if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return std::stoll(std::string(part));
}

// Trailing zeros are dropped so that "0.2" and "0.2.0" both become 0, 2 and compare equal. A part
// that is empty or not a plain number counts as 0, and at least one part is left: an empty text
// gives a single 0.
std::vector<std::int64_t> versionParts(std::string_view version) {
  std::vector<std::int64_t> parts;
  std::size_t start = 0;
  while (start <= version.size()) {
    const std::size_t dot = version.find('.', start);
    const auto part = versionPart(version.substr(start, dot == std::string_view::npos ? dot : dot - start));
    parts.push_back(part.value_or(0));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  while (parts.size() > 1 && parts.back() == 0) parts.pop_back();
  return parts;
}

}  // namespace

std::string ReleaseInfo::notesIn(std::string_view language) const {
  if (auto it = notes.find(std::string(language)); it != notes.end()) return it->second;
  if (auto it = notes.find("en"); it != notes.end()) return it->second;
  // The map is ordered by language code, so with only "de" and "fr" at hand a request for "it"
  // gets "de".
  return notes.empty() ? std::string() : notes.begin()->second;
}

const std::map<std::string, std::string>& releaseSigningKeys() {
  // The maker's release key; its private half signs the feed and is kept
  // away from this repository.
  static const std::map<std::string, std::string> table{
      {"u1", "cTqBJxDBgPKd36w4Jw4h3MmVAn1+izJCM7xNZuQwILk="},
  };
  return table;
}

PackOpening<ReleaseInfo> openReleaseFeed(std::string_view text, const PackKeyTable& keys) {
  auto payload = openSignedDocument(text, kReleaseFeedTag, keys);
  if (!payload) return *payload.failure();
  const auto json = nlohmann::json::parse(payload.value(), nullptr, false);
  if (!json.is_object()) return SignedPackFile::Failure::content;
  // Each field is read only when it has its type: a signed feed is trusted
  // for what it says, not for being well formed.
  const auto format = json.find("format");
  if (format == json.end() || !format->is_number_integer() || format->get<std::int64_t>() != 1)
    return SignedPackFile::Failure::content;
  ReleaseInfo info;
  const auto version = json.find("version");
  const auto build = json.find("build");
  const auto package = json.find("package");
  if (version == json.end() || !version->is_string() || build == json.end() || !build->is_number_integer() ||
      package == json.end() || !package->is_object())
    return SignedPackFile::Failure::content;
  info.version = version->get<std::string>();
  info.build = build->get<std::int64_t>();
  if (info.version.empty() || versionParts(info.version).empty()) return SignedPackFile::Failure::content;
  // Notes are optional: a missing or mistyped object leaves them empty, and an entry that is not a
  // string is passed over without refusing the feed.
  if (const auto notes = json.find("notes"); notes != json.end() && notes->is_object())
    for (const auto& [language, text] : notes->items())
      if (text.is_string()) info.notes[language] = text.get<std::string>();
  const auto file = package->find("file");
  const auto size = package->find("size");
  const auto digest = package->find("sha256");
  // The JSON parser stores a whole number without a minus sign as unsigned, so sizes such as -5 or
  // 1.5 are refused.
  if (file == package->end() || !file->is_string() || size == package->end() || !size->is_number_unsigned() ||
      digest == package->end() || !digest->is_string())
    return SignedPackFile::Failure::content;
  info.packageFile = file->get<std::string>();
  info.packageSize = size->get<std::uint64_t>();
  info.packageSha256 = digest->get<std::string>();
  if (!isPlainFileName(info.packageFile) || !isHexDigest(info.packageSha256) || info.packageSize == 0)
    return SignedPackFile::Failure::content;
  return info;
}

std::string releaseInfoToJson(const ReleaseInfo& info) {
  nlohmann::json json{{"format", 1},
                      {"version", info.version},
                      {"build", info.build},
                      {"notes", info.notes},
                      {"package", {{"file", info.packageFile}, {"size", info.packageSize}, {"sha256", info.packageSha256}}}};
  return json.dump();
}

bool isNewerRelease(std::string_view version, std::int64_t build, std::string_view currentVersion,
                    std::int64_t currentBuild) {
  const auto a = versionParts(version);
  const auto b = versionParts(currentVersion);
  // The current version is the first range, so true means that it sorts before the offered one:
  // 0.9.2 against 0.10.0 is decided by 9 < 10. The build is not consulted when the versions
  // differ.
  if (a != b) return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
  return build > currentBuild;
}

bool packageMatches(const std::filesystem::path& file, const ReleaseInfo& info) {
  std::error_code ec;
  // The size is compared first, so a file of the wrong length is refused without being read and
  // hashed.
  if (std::filesystem::file_size(file, ec) != info.packageSize || ec) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return false;
  }
  std::string block(1 << 20, '\0');
  std::string start;
  bool ok = true;
  // A last read that comes up short sets the fail state, so its bytes are taken through gcount
  // before the loop tests the stream again.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    // The expected start is 21 bytes long, 8 for "!<arch>" with its line break and 13 for
    // "debian-binary"; it is collected across reads in case the first is shorter.
    if (start.size() < 21) start.append(block, 0, std::min<std::size_t>(got, 21 - start.size()));
    if (EVP_DigestUpdate(context, block.data(), got) != 1) ok = false;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Only bad() tells a read error apart, since reaching the end of the file sets the fail and end
  // flags as well.
  ok = ok && !in.bad() && EVP_DigestFinal_ex(context, digest, &length) == 1;
  EVP_MD_CTX_free(context);
  if (!ok) return false;
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // Each byte gives two digits, the high half first: 175 becomes "af".
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  // A Debian package is an ar archive whose first member is "debian-binary".
  return text == info.packageSha256 && start == "!<arch>\ndebian-binary";
}

}  // namespace talvenor
