#include "support/diagnostic_report.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <fstream>
#include <memory>
#include <thread>

#include "core/base/log.h"
#include "core/base/main_queue.h"
#include "core/base/paths.h"
#include "core/base/thread_start.h"
#include "core/base/utf8.h"
#include "support/crash_handler.h"
#include "support/log_collection.h"
#include "text/text.h"

namespace talvenor {
namespace {

std::string yesNo(bool value) { return value ? "yes" : "no"; }
std::string trueFalse(bool value) { return value ? "true" : "false"; }

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

bool isWordByte(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// Each occurrence of `what` that is not part of a longer word replaced by
// "~"; with `wordStart`, it must not continue one either.
std::string replacedWhole(const std::string& text, const std::string& what, bool wordStart) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(what, from);
    if (at == std::string::npos) break;
    const std::size_t end = at + what.size();
    const bool starts = !wordStart || at == 0 || !isWordByte(static_cast<unsigned char>(text[at - 1]));
    const bool ends = end == text.size() || !isWordByte(static_cast<unsigned char>(text[end]));
    out.append(text, from, at - from);
    out += starts && ends ? std::string("~") : what;
    from = end;
  }
  out.append(text, from);
  return out;
}

// Each path component that is exactly `name` ("/media/al/", "/run/user/al")
// replaced by "~"; the name elsewhere in the text is left alone, so that a
// user called "app" or "no" does not blank words of the report.
std::string replacedPathComponent(const std::string& text, const std::string& name) {
  auto endsComponent = [](unsigned char c) { return c == '/' || (!isWordByte(c) && c != '.' && c != '-'); };
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(name, from);
    if (at == std::string::npos) break;
    const std::size_t end = at + name.size();
    const bool starts = at > 0 && text[at - 1] == '/';
    const bool ends = end == text.size() || endsComponent(static_cast<unsigned char>(text[end]));
    out.append(text, from, at - from);
    out += starts && ends ? std::string("~") : name;
    from = end;
  }
  out.append(text, from);
  return out;
}

std::string osReleaseName() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string value = line.substr(12);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return "Linux";
}

}  // namespace

std::string iso8601(std::chrono::system_clock::time_point date) {
  const std::time_t t = std::chrono::system_clock::to_time_t(date);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

DiagnosticReport::Sources DiagnosticReport::Sources::program() {
  Sources sources;
  sources.logFile = stateFolder() / "talvenor.log";
  sources.crashFolders = {crashRecordsFolder()};
  sources.homeFolder = talvenor::homeFolder();
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name) sources.userName = entry->pw_name;
  return sources;
}

std::string DiagnosticReport::modelStateText(const ModelState& state) {
  switch (state.kind) {
    case ModelState::Kind::loading: {
      const double percent = std::trunc(state.progress * 100);
      return "loading " + std::to_string(static_cast<long long>(percent)) + " %";
    }
    case ModelState::Kind::failed: return "failed: " + state.message;
    case ModelState::Kind::notLoaded: return "not loaded";
    case ModelState::Kind::ready: return "ready";
  }
  return "not loaded";
}

std::string DiagnosticReport::syncSummary(const SyncFacts& sync) {
  if (!sync.enabled) return "off";
  const std::string status = "status " + sync.status;
  return joined({"dictionary " + trueFalse(sync.dictionary) + ", settings " + trueFalse(sync.settings) +
                     ", statistics " + trueFalse(sync.statistics) + ", notes " + trueFalse(sync.notes) +
                     ", history " + trueFalse(sync.history),
                 status, "devices " + std::to_string(sync.devices), "key in keyring " + trueFalse(sync.keyInKeyring)},
                "; ");
}

std::optional<std::string> DiagnosticReport::cpuBrand() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) != 0) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string_view name = text::trimmed(std::string_view(line).substr(colon + 1));
    if (name.empty()) return std::nullopt;
    return wellFormedUtf8(name);
  }
  return std::nullopt;
}

std::string DiagnosticReport::systemVersion() {
  std::string version = osReleaseName();
  utsname names{};
  if (::uname(&names) == 0) version += std::string(", kernel ") + names.release;
  return version;
}

std::vector<DiagnosticReport::Section> DiagnosticReport::stateSections(const ReportFacts& f) {
  std::vector<Section> sections;
  sections.push_back({"App",
                      {"Version: " + f.shortVersion.value_or("?") + " (" + f.buildNumber.value_or("?") + ")",
                       "Signature changed since last launch: " + yesNo(f.signatureChanged),
                       "Automatic update checks: " + yesNo(f.automaticallyChecks) + ", last check: " +
                           (f.lastUpdateCheck ? iso8601(*f.lastUpdateCheck) : "never") +
                           ", waiting update: " + f.pendingUpdate.value_or("none")}});

  static const std::vector<std::string> thermalWords{"nominal", "fair", "serious", "critical"};
  const bool knownThermal =
      std::find(thermalWords.begin(), thermalWords.end(), f.thermalState) != thermalWords.end();
  sections.push_back({"Computer",
                      {"System: " + f.systemVersion, "Processor: " + f.cpuBrand.value_or("?"),
                       "Memory: " + std::to_string(f.memoryGigabytes) + " GB", "Power saver: " + yesNo(f.powerSaver),
                       "Thermal state: " + (knownThermal ? f.thermalState : std::string("unknown")),
                       "App language: " + f.appLanguage + ", system locale: " + f.systemLocale}});

  std::vector<std::string> rulesOnly;  // the map keeps the names in ascending order
  for (const auto& [category, useModel] : f.cleanupModelByCategory)
    if (!useModel) rulesOnly.push_back(category);
  std::string cleanup = "Cleanup: " + f.cleanupBackend;
  if (!rulesOnly.empty()) cleanup += ", rules only in: " + joined(rulesOnly, ", ");
  sections.push_back(
      {"Settings",
       {"Trigger key: " + f.triggerKey, cleanup, "Dictation language: " + f.language,
        "Restore clipboard: " + yesNo(f.restoreClipboard) + ", sounds: " + yesNo(f.playSounds) + " (" +
            f.startSound + "), lower other audio: " + yesNo(f.lowerAudioWhileRecording) +
            ", ignore background voices: " + yesNo(f.ignoreBackgroundVoices),
        "Dictionary suggestions (auto-learn): " + yesNo(f.autoLearn) + ", in code: " + yesNo(f.autoLearnInCode) +
            ", email format: " + yesNo(f.emailLayout),
        "History: " + yesNo(f.historyEnabled) + " (" + f.historyRetention + ")", "Sync: " + f.syncSummary,
        "Microphone: " + f.inputDeviceName.value_or("system default"),
        "Sound output: " + f.outputDeviceName.value_or("system default"),
        "Dictionary entries: " + std::to_string(f.dictionaryEntries) + ", snippets: " + std::to_string(f.snippets) +
            ", history entries: " + std::to_string(f.historyEntries)}});

  sections.push_back({"State",
                      {"Speech recognition: " + modelStateText(f.speechModel),
                       "AI cleanup: " + modelStateText(f.cleanupModel),
                       "Hotkey active: " + yesNo(f.hotkeyActive) + ", key conflicts: " + std::to_string(f.keyConflicts),
                       "Microphone permission: " + yesNo(f.microphonePermission) +
                           ", accessibility: " + yesNo(f.accessibility) +
                           ", input monitoring: " + yesNo(f.inputMonitoring)}});
  return sections;
}

std::string DiagnosticReport::renderReport(const std::vector<Section>& sections,
                                           std::chrono::system_clock::time_point created) {
  std::string out = "Talvenor diagnostic report\nCreated: " + iso8601(created) + "\n";
  out += "Contains version, computer, settings, states and Talvenor log entries. No dictated text, no audio, no "
         "history.\n";
  for (const auto& section : sections) {
    out += "\n## ";
    out += section.title;
    out += '\n';
    for (std::size_t i = 0; i < section.lines.size(); ++i) {
      if (i) out += '\n';
      out += section.lines[i];
    }
    out += '\n';
  }
  return out;
}

std::string DiagnosticReport::redacted(std::string text, const std::filesystem::path& home,
                                       const std::string& userName) {
  std::string homeText = home.string();
  while (homeText.size() > 1 && homeText.back() == '/') homeText.pop_back();
  // The home folder where a path ends or goes on below it ("/home/al/", not "/home/alice").
  if (homeText.size() > 1) text = replacedWhole(text, homeText, false);
  if (userName.empty()) return text;
  return replacedPathComponent(text, userName);
}

std::string DiagnosticReport::assemble(const std::vector<Section>& stateSections, const Sources& sources,
                                       std::chrono::system_clock::time_point now) {
  std::vector<Section> sections = stateSections;
  sections.push_back({"Log (24 hours)", collectLogEntries(sources.logFile, now)});
  for (auto& section : crashReportSection(now, sources.crashFolders)) sections.push_back(std::move(section));
  return redacted(renderReport(sections, now), sources.homeFolder, sources.userName);
}

void DiagnosticReport::build(const ReportFacts& facts, const Sources& sources, MainQueue& queue,
                             std::function<void(std::string)> done) {
  auto sections = stateSections(facts);
  auto answer = [&queue, done = std::move(done)](std::shared_ptr<std::string> text) {
    postFromDetachedWork(queue, [done, text] { done(std::move(*text)); });
  };
  // The report always comes: without the collected parts when they fail.
  auto failed = [sections, sources, answer](const std::exception_ptr&) {
    auto fallback = sections;
    fallback.push_back({"Log (24 hours)", {"(could not be collected)"}});
    answer(std::make_shared<std::string>(
        redacted(renderReport(fallback, std::chrono::system_clock::now()), sources.homeFolder, sources.userName)));
  };
  startDetached(
      "diagnostics",
      [sections = std::move(sections), sources, answer] {
        answer(std::make_shared<std::string>(assemble(sections, sources, std::chrono::system_clock::now())));
      },
      std::move(failed));
}

std::string DiagnosticReport::diagnosticFileName(std::chrono::system_clock::time_point date) {
  const std::time_t t = std::chrono::system_clock::to_time_t(date);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Talvenor-Diagnostics-%d-%02d-%02d-%02d%02d.txt", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
  return buffer;
}

}  // namespace talvenor
