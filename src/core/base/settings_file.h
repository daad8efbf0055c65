#pragma once
// The settings file: the program's switches and small values as one JSON
// object, read once when opened and written whole and atomically on every
// change. Typed reads tell an absent key from a value of the wrong type.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_io.h"

namespace talvenor {

template <class T>
struct SettingRead {
  enum class State { absent, unreadable, present };
  State state = State::absent;
  T value{};

  bool present() const { return state == State::present; }
  bool absent() const { return state == State::absent; }
  bool unreadable() const { return state == State::unreadable; }
  T valueOr(T fallback) const { return present() ? value : std::move(fallback); }
};

class SettingsFile {
 public:
  // Opens and reads the file; a missing file is an empty store, an unreadable
  // one too (it is kept aside before the first write).
  explicit SettingsFile(std::filesystem::path path);
  // With a write still failing: one more try, as the program ends.
  ~SettingsFile();

  // "settings.json" in the configuration folder.
  static std::filesystem::path defaultPath();

  const std::filesystem::path& path() const { return file_.path(); }

  bool contains(const std::string& key) const;
  SettingRead<bool> readBool(const std::string& key) const;
  SettingRead<std::int64_t> readInt(const std::string& key) const;  // integers only
  SettingRead<double> readDouble(const std::string& key) const;     // any number
  SettingRead<std::string> readString(const std::string& key) const;
  SettingRead<std::vector<std::string>> readStringList(const std::string& key) const;
  std::optional<Json> readJson(const std::string& key) const;

  // Each write replaces the file at once; false when it could not be written
  // (logged, the value stays in memory).
  bool set(const std::string& key, Json value);
  bool remove(const std::string& key);

  // Re-reads the file (another process or a restore changed it).
  void reload();

  // When the file could not be read as it was opened: keeps it aside now
  // and gives where it went, once; none otherwise, and none when it could
  // not be moved.
  std::optional<std::filesystem::path> keepUnreadableAside();

  // Called once, on the first write that fails, with the folder that could
  // not be written; later failures call nothing. Runs on the writer's thread,
  // outside the file's lock.
  void onFirstWriteFailure(std::function<void(const std::filesystem::path& folder)> handler);
  // Whether the last write failed (since the file was opened, or since a
  // write worked again).
  bool writeFailed() const;
  // Why it failed, in the user's words ("the disk is full"); none while the
  // file holds every value.
  std::optional<std::string> writeFailureCause() const;
  // Writes the values again after a failed write; true once the file holds
  // them, and a later failure is told again.
  bool saveAgain();

 private:
  bool writeLocked();
  bool afterWrite(bool written, std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  JsonFile file_;
  Json values_ = Json::object();
  bool writeFailed_ = false;
  std::string failureCause_;
  bool unreadableAtOpen_ = false;
  std::function<void(const std::filesystem::path&)> failureHandler_;
};

}  // namespace talvenor
