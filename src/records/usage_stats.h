#pragma once
// Usage statistics per device and calendar day: what each finished dictation
// produced, the words the user corrected afterwards, and which applications
// and hours of the day the words went to. This device's numbers live in
// "stats.json"; the other devices' numbers arrive through device sync and
// stay in memory. Main thread only. Numbers that cannot be written stay in
// memory, say why (saveFailure) and are written again on saveAgain and at
// the store's end.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/json_io.h"
#include "core/base/main_queue.h"
#include "core/base/save_outcome.h"
#include "core/base/settings_file.h"
#include "records/calendar.h"

namespace talvenor {

// The numbers of one finished dictation, handed to UsageStatsStore::record.
struct DictationStatsEvent {
  TimePoint date;
  std::int64_t words = 0;
  double audioSeconds = 0;
  std::int64_t transcribeMs = 0;
  std::int64_t cleanupMs = 0;
  std::int64_t aiChangedWords = 0;
  std::int64_t dictionaryHits = 0;
  bool snippetUsed = false;
  bool isCommand = false;
  std::string app;  // bundle id, else the name; "notes" for the program's own notes
  std::optional<std::string> appName;
};

struct DayStats {
  static constexpr size_t kHours = 24;

  std::string day;
  std::int64_t dictations = 0;
  std::int64_t words = 0;
  double audioSeconds = 0;
  std::int64_t processingMs = 0;
  std::int64_t transcribeMs = 0;
  std::int64_t cleanupMs = 0;
  std::int64_t aiChangedWords = 0;
  std::int64_t dictionaryHits = 0;
  std::int64_t snippets = 0;
  std::int64_t commands = 0;
  std::int64_t userCorrections = 0;
  std::map<std::string, std::int64_t> wordsByApp;
  std::vector<std::int64_t> wordsByHour = std::vector<std::int64_t>(kHours, 0);

  DayStats() = default;
  explicit DayStats(std::string dayKey) : day(std::move(dayKey)) {}

  // Adds another day's numbers into this one; the day key stays.
  void add(const DayStats& other);

  friend bool operator==(const DayStats&, const DayStats&) = default;
};

struct DeviceStats {
  std::string deviceID;
  std::string deviceName;
  std::map<std::string, DayStats> days;  // by day key
  std::map<std::string, std::string> appNames;  // last display name per app key

  // Counts the event on the day of its date in the calendar.
  void add(const DictationStatsEvent& event, const Calendar& calendar);
  // Rewrites the old app keys of the days' words; true when a day changed.
  // `iosNotes` chooses the key the notes names map to.
  bool normalizeAppKeys(bool iosNotes);

  friend bool operator==(const DeviceStats&, const DeviceStats&) = default;
};

// Every field always written; reading fills missing numbers, maps and hour
// slots with their defaults and fails without "day", or without "deviceID",
// "deviceName" or "days".
Json dayStatsToJson(const DayStats& day);
std::optional<DayStats> dayStatsFromJson(const Json& json, std::string* why = nullptr);
Json deviceStatsToJson(const DeviceStats& stats);
std::optional<DeviceStats> deviceStatsFromJson(const Json& json, std::string* why = nullptr);

struct DateInterval {
  TimePoint start;
  TimePoint end;  // exclusive
  friend bool operator==(const DateInterval&, const DateInterval&) = default;
};

struct StatsSummary;

class UsageStatsStore {
 public:
  static constexpr const char* kFileName = "stats.json";
  static constexpr const char* kEnabledKey = "statsEnabled";
  static constexpr const char* kTypingWPMKey = "typingWPM";
  static constexpr std::int64_t kDefaultTypingWPM = 40;

  struct Dependencies {
    std::function<std::string()> deviceID;      // asked when no file gives one
    std::function<std::string()> computerName;  // this computer's user-visible name
    Calendar calendar = Calendar::current();     // where days and hours begin
  };

  // Loads the settings and "stats.json"; an undecodable file starts empty
  // and is kept aside before the first save replaces it.
  UsageStatsStore(SettingsFile& defaults, const std::filesystem::path& directory, Dependencies dependencies);
  // Tries once more when the last write failed.
  ~UsageStatsStore();
  UsageStatsStore(const UsageStatsStore&) = delete;
  UsageStatsStore& operator=(const UsageStatsStore&) = delete;

  // After every save; device sync sets it.
  std::function<void()> onChange;

  enum class Field { local, remote, isEnabled, typingWPM };
  using Observer = std::function<void(Field)>;
  int addObserver(Observer observer);
  void removeObserver(int id);

  const DeviceStats& local() const { return local_; }
  const std::map<std::string, DeviceStats>& remote() const { return remote_; }
  bool isEnabled() const { return isEnabled_; }
  std::int64_t typingWPM() const { return typingWPM_; }
  const std::filesystem::path& fileURL() const { return file_.path(); }
  const Calendar& calendar() const { return dependencies_.calendar; }

  // Both store the value and the setting; neither saves nor reports.
  void setEnabled(bool enabled);
  void setTypingWPM(std::int64_t wordsPerMinute);

  void record(const DictationStatsEvent& event);
  void addUserCorrections(std::int64_t count, TimePoint date);
  // Empties this device's days; names and the other devices stay.
  void reset();
  // The other devices' numbers from a sync pass; this device's own record
  // and repeated ids (after the first) are dropped. No save, no hook.
  void setRemote(const std::vector<DeviceStats>& devices);
  // Writes "stats.json", then calls the hook (also after a failed write).
  void save();
  // The file could not be read at start and has not been replaced yet: the
  // store is empty only because of that.
  bool fileUnreadable() const { return file_.needsKeepAside(); }

  // Why this device's newest numbers are not in the file ("the disk is
  // full"); none while the file holds them.
  std::optional<std::string> saveFailure() const { return saving_.failure(); }
  // `changed` runs on this queue when that changes.
  void reportSavesOn(MainQueue& queue, std::function<void()> changed);
  // Writes the numbers again when the last write failed (without the hook:
  // nothing changed); nothing otherwise.
  void saveAgain();

  // The numbers of the interval, this device's alone or all devices'.
  StatsSummary summary(const DateInterval& interval, bool allDevices) const;
  bool hasData() const;
  // This device's names first, then the others' for keys not yet named.
  std::map<std::string, std::string> allAppNames() const;

 private:
  void load();
  void notify(Field field);
  void write();

  SettingsFile& defaults_;
  Dependencies dependencies_;
  JsonFile file_;
  SaveOutcome saving_;
  DeviceStats local_;
  std::map<std::string, DeviceStats> remote_;
  bool isEnabled_ = true;
  std::int64_t typingWPM_ = kDefaultTypingWPM;
  int nextObserverId_ = 1;
  std::vector<std::pair<int, Observer>> observers_;
};

}  // namespace talvenor
