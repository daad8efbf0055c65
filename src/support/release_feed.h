#pragma once
// The release feed: what the update service says the newest release is, as
// one signed line "tlu1.<key id>.<payload>.<signature>" (the envelope of the
// word packs, with a tag of its own). The payload is a JSON object:
//   {"format": 1, "version": "0.2.0", "build": 7,
//    "notes": {"en": "…", "de": "…"},
//    "package": {"file": "talvenor_0.2.0_amd64.deb", "size": 123, "sha256": "<hex>"}}
// The package file lies below the update service's address; its size and
// digest come only from the signed feed, so the download is checked against
// values nobody but the maker could have set.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "packs/signed_pack_file.h"

namespace talvenor {

struct ReleaseInfo {
  std::string version;
  std::int64_t build = 0;
  std::map<std::string, std::string> notes;  // language code -> text
  std::string packageFile;
  std::uint64_t packageSize = 0;
  std::string packageSha256;  // lower-case hex

  // The notes in the language, else the English ones, else any.
  std::string notesIn(std::string_view language) const;
  bool operator==(const ReleaseInfo&) const = default;
};

inline constexpr std::string_view kReleaseFeedTag = "tlu1";
inline constexpr const char* kReleaseFeedFile = "release-feed.tlu";

// The keys whose release feeds the program trusts, built in like the packs'.
const std::map<std::string, std::string>& releaseSigningKeys();

PackOpening<ReleaseInfo> openReleaseFeed(std::string_view text, const PackKeyTable& keys);
std::string releaseInfoToJson(const ReleaseInfo& info);

// Dotted version numbers compared part by part ("0.10.0" > "0.9.2"); on an
// equal version the higher build wins.
bool isNewerRelease(std::string_view version, std::int64_t build, std::string_view currentVersion,
                    std::int64_t currentBuild);

// Whether the file is the package the feed names: its size, its SHA-256 and
// the start of a Debian package.
bool packageMatches(const std::filesystem::path& file, const ReleaseInfo& info);

}  // namespace talvenor
