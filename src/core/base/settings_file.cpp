/*
 * Holds the settings as one JSON object in memory and writes the whole object to disk on each
 * change. Reads look only at memory, under the mutex, and tell a missing key from one of the wrong
 * type. A failed write leaves the change in memory and sets writeFailed_, which saveAgain, also
 * called by the destructor, uses to try once more.
 */
#include "core/base/settings_file.h"

#include "core/base/log.h"
#include "core/base/paths.h"

#include <utility>

namespace talvenor {

SettingsFile::SettingsFile(std::filesystem::path path) : file_(std::move(path)) {
  reload();
  unreadableAtOpen_ = file_.needsKeepAside();
}

std::optional<std::filesystem::path> SettingsFile::keepUnreadableAside() {
  std::lock_guard lock(mutex_);
  // The exchange makes this a one-time action: a second call returns nothing, whatever the first
  // one achieved.
  if (!std::exchange(unreadableAtOpen_, false)) return std::nullopt;
  // A write may have kept it aside already.
  if (!file_.keepAside() || file_.keptAsidePath().empty()) return std::nullopt;
  return file_.keptAsidePath();
}

std::filesystem::path SettingsFile::defaultPath() { return configFolder() / "settings.json"; }

void SettingsFile::reload() {
  auto loaded = file_.load();
  std::lock_guard lock(mutex_);
  // Emptied first, so a missing or unreadable file leaves an object without keys rather than the
  // earlier values.
  values_ = Json::object();
  switch (loaded.status) {
    case JsonFile::Status::missing: break;
    case JsonFile::Status::ok:
      if (loaded.value.is_object()) {
        values_ = Json::parse(loaded.value.dump());
      } else {
        // The load itself reported ok for such a file, so file_ has to be told that its content is
        // not usable as settings.
        file_.markUnreadable("not an object");
        appLog().error("settings file unreadable: %{public}s", std::string("not an object"));
      }
      break;
    case JsonFile::Status::unreadable:
      appLog().error("settings file unreadable: %{public}s", loaded.error);
      break;
  }
}

bool SettingsFile::contains(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return values_.contains(key);
}

namespace {
// The caller holds the mutex. A missing key returns the default SettingRead, and a failed check
// gives unreadable with the value left unset. The check runs before get, which must not be asked
// to convert the wrong type.
template <class T, class Check, class Get>
SettingRead<T> readAs(const Json& values, const std::string& key, Check check, Get get) {
  SettingRead<T> r;
  auto it = values.find(key);
  if (it == values.end()) return r;
  if (!check(*it)) {
    r.state = SettingRead<T>::State::unreadable;
    return r;
  }
  r.state = SettingRead<T>::State::present;
  r.value = get(*it);
  return r;
}
}  // namespace

SettingRead<bool> SettingsFile::readBool(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return readAs<bool>(values_, key, [](const Json& j) { return j.is_boolean(); },
                      [](const Json& j) { return j.get<bool>(); });
}

SettingRead<std::int64_t> SettingsFile::readInt(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return readAs<std::int64_t>(
      values_, key,
      [](const Json& j) {
        return j.is_number_integer() ||
               (j.is_number_unsigned() && j.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX));
      },
      [](const Json& j) { return j.get<std::int64_t>(); });
}

SettingRead<double> SettingsFile::readDouble(const std::string& key) const {
  std::lock_guard lock(mutex_);
  // Whole numbers pass as well, so a stored 3 reads as 3.0.
  return readAs<double>(values_, key, [](const Json& j) { return j.is_number(); },
                        [](const Json& j) { return j.get<double>(); });
}

SettingRead<std::string> SettingsFile::readString(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return readAs<std::string>(values_, key, [](const Json& j) { return j.is_string(); },
                             [](const Json& j) { return j.get<std::string>(); });
}

SettingRead<std::vector<std::string>> SettingsFile::readStringList(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return readAs<std::vector<std::string>>(
      values_, key,
      [](const Json& j) {
        if (!j.is_array()) return false;
        // One element that is not a string makes the whole list unreadable, as in ["a", 1]; an
        // empty array is a valid, present list.
        for (const auto& e : j)
          if (!e.is_string()) return false;
        return true;
      },
      [](const Json& j) { return j.get<std::vector<std::string>>(); });
}

std::optional<Json> SettingsFile::readJson(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

// The caller holds mutex_, so the written bytes are one consistent state of values_. The cause of
// a failure is stored for writeFailureCause.
bool SettingsFile::writeLocked() {
  const std::string bytes =
      encodeJson(values_, JsonFormat{.prettyPrinted = true, .sortedKeys = true, .withoutEscapingSlashes = true});
  std::string error;
  int errorNumber = 0;
  if (file_.save(bytes, &error, &errorNumber)) return true;
  appLog().error("write failed %{public}s: %{public}s", file_.path().filename().string(), error);
  failureCause_ = saveFailureCause(errorNumber, error);
  return false;
}

// Calls the handler for the first failure only; later ones just return false until saveAgain
// clears writeFailed_. The handler is copied and the lock released before the call, because the
// mutex is not recursive and the handler may use this object.
bool SettingsFile::afterWrite(bool written, std::unique_lock<std::mutex>& lock) {
  if (written || writeFailed_) return written;
  writeFailed_ = true;
  auto handler = failureHandler_;
  lock.unlock();
  if (handler) handler(path().parent_path());
  return false;
}

bool SettingsFile::set(const std::string& key, Json value) {
  std::unique_lock lock(mutex_);
  // Memory changes before the write and is not rolled back, so after a failure reads see the new
  // value and saveAgain can still store it.
  values_[key] = std::move(value);
  return afterWrite(writeLocked(), lock);
}

bool SettingsFile::remove(const std::string& key) {
  std::unique_lock lock(mutex_);
  values_.erase(key);
  return afterWrite(writeLocked(), lock);
}

void SettingsFile::onFirstWriteFailure(std::function<void(const std::filesystem::path& folder)> handler) {
  std::unique_lock lock(mutex_);
  failureHandler_ = std::move(handler);
  // A failure before anyone listened is still told.
  if (writeFailed_ && failureHandler_) {
    // Called from a copy, since another thread may replace failureHandler_ once the lock is
    // released.
    auto call = failureHandler_;
    lock.unlock();
    call(path().parent_path());
  }
}

bool SettingsFile::writeFailed() const {
  std::lock_guard lock(mutex_);
  return writeFailed_;
}

std::optional<std::string> SettingsFile::writeFailureCause() const {
  std::lock_guard lock(mutex_);
  if (!writeFailed_) return std::nullopt;
  return failureCause_;
}

SettingsFile::~SettingsFile() {
  // Without an earlier failure nothing is written here. Otherwise this is the last attempt, and
  // only its failure is logged as final.
  if (!writeFailed() || saveAgain()) return;
  appLog().error("settings not saved at the end: %{public}s", writeFailureCause().value_or(std::string()));
}

bool SettingsFile::saveAgain() {
  std::lock_guard lock(mutex_);
  // Nothing is owed to the disk, so this counts as success without a write.
  if (!writeFailed_) return true;
  if (!writeLocked()) return false;
  writeFailed_ = false;
  return true;
}

}  // namespace talvenor
