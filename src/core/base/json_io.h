#pragma once
// JSON encoding in the layout of the store files, atomic file replacement and
// the store-file helper that keeps an unreadable file aside before it is
// first overwritten.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace talvenor {

using Json = nlohmann::json;                // object keys kept sorted
using OrderedJson = nlohmann::ordered_json; // object keys kept in insertion order

struct JsonFormat {
  bool prettyPrinted = false;          // two-space indent, "key" : value
  bool sortedKeys = false;             // sort object keys by their UTF-8 bytes
  bool withoutEscapingSlashes = false; // write "/" instead of "\/"
};

// Encodes like the platform encoder: integral floating-point values without a
// fraction, shortest round-trip digits otherwise, non-ASCII text as UTF-8.
std::string encodeJson(const Json& value, JsonFormat format = {});
std::string encodeJson(const OrderedJson& value, JsonFormat format = {});

// The pieces of that encoding, for writers that build large files directly:
// a quoted string and a number exactly as encodeJson writes them.
void appendJsonString(std::string& out, std::string_view text, JsonFormat format = {});
void appendJsonNumber(std::string& out, double value);
// A value as it is encoded nested `depth` levels deep (its lines indented to
// match), and the line break with the indentation of a level: the pieces of
// a large document written one after another without building it whole.
void appendJson(std::string& out, const Json& value, JsonFormat format, int depth);
void appendJson(std::string& out, const OrderedJson& value, JsonFormat format, int depth);
void appendJsonNewline(std::string& out, JsonFormat format, int depth);

// A whole number that fits in 64 bits, written as an integer or as a number
// without a fraction; none for anything else (converting a larger number, or
// 1e300, would be undefined).
template <class J>
std::optional<std::int64_t> jsonWholeNumber(const J& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.template get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.template get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = v.template get<double>();
    // 2^63 is exactly representable; every smaller whole double converts.
    if (std::isfinite(d) && d == std::floor(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
      return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// Replaces the file with the bytes: a temporary file in the same folder is
// written, flushed to disk and renamed over the target, so a reader sees the
// old or the new content, never a mix. Creates the folder when missing.
// Returns false with a reason on failure; the old file is then untouched.
// `errorNumber`, when given, gets the errno of the failure.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr,
                         int* errorNumber = nullptr);

// Why a save failed, in the user's words: "the disk is full" for a full disk
// or quota, "the folder cannot be written" for a missing right or a
// read-only disk, else the system's reason.
std::string saveFailureCause(int errorNumber, const std::string& reason);

// Removes what an atomic write killed mid-way leaves in `folder`: its own
// temporary files ("." + name + ".tmp-" and six letters or digits), and
// nothing else. Only for a folder no other process is writing to (at the
// start of the one program). Returns how many were removed.
std::size_t removeStaleTemporaryFiles(const std::filesystem::path& folder);

// Reads a whole file. Returns nullopt when it cannot be read (error says why;
// errorIsMissing tells a missing file from an unreadable one).
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::string* error = nullptr,
                                         bool* errorIsMissing = nullptr);

// Why a text is not JSON, without quoting any of it (files hold user data).
std::string jsonParseErrorDescription(const std::exception& error);

// One JSON file of a store. `load` tells a missing file from one that cannot
// be read or decoded; once a file was unreadable, the next `save` first moves
// it aside to "<stem>.unreadable-<date>-<time><ext>" and logs that at the
// error level, so what the user had is never overwritten silently.
class JsonFile {
 public:
  enum class Status { missing, ok, unreadable };
  struct Loaded {
    Status status = Status::missing;
    OrderedJson value;  // valid when status is ok
    std::string error;  // why it was unreadable
  };

  explicit JsonFile(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }

  Loaded load();
  // The caller could parse the JSON but not decode it into its records.
  void markUnreadable(const std::string& reason);
  bool needsKeepAside() const;

  // Writes the bytes atomically, after keeping an unreadable file aside. A
  // failure is logged at the error level and returns false.
  bool save(std::string_view bytes);
  // The same, for stores with a failure line of their own: the reason goes
  // to `error` and nothing is logged here.
  bool save(std::string_view bytes, std::string* error, int* errorNumber = nullptr);
  bool save(const OrderedJson& value, JsonFormat format) { return save(encodeJson(value, format)); }
  bool save(const Json& value, JsonFormat format) { return save(encodeJson(value, format)); }

  // Where the last kept-aside file went (empty when none).
  std::filesystem::path keptAsidePath() const;
  // Keeps an unreadable file aside now rather than before the next write;
  // false when it could not be moved.
  bool keepAside();

 private:
  bool keepAsideLocked();

  std::filesystem::path path_;
  mutable std::mutex mutex_;
  bool unreadable_ = false;
  std::filesystem::path keptAside_;
};

}  // namespace talvenor
