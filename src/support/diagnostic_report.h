#pragma once
// The diagnostic report: a plain-text description of the program's version,
// the computer, the settings, the states of models and permissions, the
// program's own log entries of the last 24 hours and its recent crash
// records. It never carries dictated text, audio or history entries, and the
// user's home folder and name are shown as "~".
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/phase.h"

namespace talvenor {

class MainQueue;

// Everything the report shows about the program, read on the main thread by
// the application (src/app) from its state, stores and update controller.
struct ReportFacts {
  // App
  std::optional<std::string> shortVersion;  // "?" when absent
  std::optional<std::string> buildNumber;
  bool signatureChanged = false;
  bool automaticallyChecks = false;
  std::optional<std::chrono::system_clock::time_point> lastUpdateCheck;  // "never" when absent
  std::optional<std::string> pendingUpdate;                              // "none" when absent
  // Computer
  std::string systemVersion;
  std::optional<std::string> cpuBrand;  // "?" when absent
  std::int64_t memoryGigabytes = 0;
  bool powerSaver = false;
  std::string thermalState = "nominal";
  std::string appLanguage = "en";
  std::string systemLocale;
  // Settings (raw values of the stored enumerations)
  std::string triggerKey;
  std::string cleanupBackend;
  // Category name -> its "useCleanupModel" option where the option is set.
  std::map<std::string, bool> cleanupModelByCategory;
  std::string language;
  bool restoreClipboard = false;
  bool playSounds = false;
  std::string startSound;
  bool lowerAudioWhileRecording = false;
  bool ignoreBackgroundVoices = false;
  bool autoLearn = false;
  bool autoLearnInCode = false;
  bool emailLayout = false;
  bool historyEnabled = false;
  std::string historyRetention;
  std::string syncSummary = "off";
  std::optional<std::string> inputDeviceName;
  std::optional<std::string> outputDeviceName;
  std::size_t dictionaryEntries = 0;
  std::size_t snippets = 0;
  std::size_t historyEntries = 0;
  // State
  ModelState speechModel;
  ModelState cleanupModel;
  bool hotkeyActive = false;
  std::size_t keyConflicts = 0;
  bool microphonePermission = false;
  bool accessibility = false;
  bool inputMonitoring = false;
};

// What the sync summary line is made of.
struct SyncFacts {
  bool enabled = false;
  bool dictionary = false, settings = false, statistics = false, notes = false, history = false;
  // The status as the sync engine describes it ("synced(2026-…)", "failed(\"…\")").
  std::string status;
  std::size_t devices = 0;
  bool keyInKeyring = false;
};

struct DiagnosticReport {
  struct Section {
    std::string title;
    std::vector<std::string> lines;
    bool operator==(const Section&) const = default;
  };

  // Where the parts of a report come from; the program's own folders unless set.
  struct Sources {
    std::filesystem::path logFile;       // the log; its rotated copy sits beside it with ".1"
    std::vector<std::filesystem::path> crashFolders;
    std::filesystem::path homeFolder;    // shown as "~"
    std::string userName;                // shown as "~"
    static Sources program();
  };

  // "App", "Computer", "Settings" and "State", in this order.
  static std::vector<Section> stateSections(const ReportFacts& facts);
  static std::string renderReport(const std::vector<Section>& sections, std::chrono::system_clock::time_point created);
  // The state sections, the log and the crash records, rendered and with the
  // home folder and user name replaced. Blocks: reads files.
  static std::string assemble(const std::vector<Section>& stateSections, const Sources& sources,
                              std::chrono::system_clock::time_point now);
  // The same, with the files read on a thread of its own; `done` runs on the
  // main queue. The facts are taken by the caller on the main thread.
  static void build(const ReportFacts& facts, const Sources& sources, MainQueue& queue,
                    std::function<void(std::string)> done);

  // "Talvenor-Diagnostics-2026-12-15-0922.txt", local time.
  static std::string diagnosticFileName(std::chrono::system_clock::time_point date);

  static std::string modelStateText(const ModelState& state);
  static std::string syncSummary(const SyncFacts& sync);
  // The processor's name from /proc/cpuinfo; none when it cannot be read.
  static std::optional<std::string> cpuBrand();
  // The distribution's name and version with the kernel release.
  static std::string systemVersion();

  // The home folder and the user name replaced by "~" (the name only as a
  // whole word, so that it does not eat into other words).
  static std::string redacted(std::string text, const std::filesystem::path& home, const std::string& userName);
};

// "2026-12-15T09:22:31Z"
std::string iso8601(std::chrono::system_clock::time_point date);

}  // namespace talvenor
