#include "input/key_conflicts.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "core/base/localization.h"
#include "text/text.h"

namespace talvenor {
namespace {

struct ProgramRow {
  std::string_view key;  // matched in lower case against identifier and name
  std::string_view displayName;
};

constexpr ProgramRow kPrograms[] = {
    {"org.pqrs.karabiner", "Karabiner-Elements"},
    {"wispr", "Wispr Flow"},
    {"superwhisper", "Superwhisper"},
    {"macwhisper", "MacWhisper"},
    {"voiceink", "VoiceInk"},
    {"aqua voice", "Aqua Voice"},
    {"spokenly", "Spokenly"},
    // Handy's executable; its Linux builds carry no other identifier.
    {"handy", "Handy"},
};

std::string lower(std::string_view text) { return text::lowercased(text); }

bool isInteger(const nlohmann::json& value) { return value.is_number_integer() || value.is_number_unsigned(); }

// The shortcut entry holds an enabled double press of the Fn modifier.
bool dictationOnFnTwice(const nlohmann::json& entry) {
  if (!entry.is_object()) return false;
  auto enabled = entry.find("enabled");
  if (enabled == entry.end()) return false;
  bool on = (enabled->is_boolean() && enabled->get<bool>()) || (isInteger(*enabled) && enabled->get<std::int64_t>() != 0);
  if (!on) return false;
  auto value = entry.find("value");
  if (value == entry.end() || !value->is_object()) return false;
  auto type = value->find("type");
  if (type == value->end() || !type->is_string() || type->get<std::string>() != "modifier") return false;
  auto parameters = value->find("parameters");
  if (parameters == value->end() || !parameters->is_array() || parameters->empty()) return false;
  const auto& first = parameters->front();
  return isInteger(first) && (first.get<std::int64_t>() & 0x800000) != 0;
}

// The first `limit` bytes of a small file; empty when it cannot be read.
std::string readSmall(const std::string& path, size_t limit = 256) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out(limit, '\0');
  ssize_t n = ::read(fd, out.data(), limit);
  ::close(fd);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string baseName(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The program's file name: the executable, else the first argument it was
// started with (the executables of other users' processes cannot be read).
std::string executableName(const std::string& processFolder) {
  char target[4096];
  ssize_t n = ::readlink((processFolder + "/exe").c_str(), target, sizeof target - 1);
  if (n > 0) {
    std::string name = baseName(std::string_view(target, static_cast<size_t>(n)));
    // A replaced executable reads "name (deleted)".
    constexpr std::string_view kDeleted = " (deleted)";
    if (name.size() > kDeleted.size() && name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
    return name;
  }
  std::string command = readSmall(processFolder + "/cmdline", 4096);
  return baseName(std::string_view(command.c_str()));
}

}  // namespace

std::vector<KeyConflict> detectKeyConflicts(const KeyConflictInputs& inputs) {
  std::vector<KeyConflict> out;

  const auto usage = inputs.fnUsage;
  if (!usage || *usage < 0 || *usage > 3) {
    out.push_back({"fnUsage", localized("Assignment of the Fn key unknown"),
                   localized("Check in your desktop's keyboard settings that Fn and Right Ctrl start no other action."),
                   KeyConflict::Severity::hint, std::nullopt});
  } else if (*usage != 0) {
    static constexpr std::pair<std::string_view, std::string_view> kUses[] = {
        {"The 🌐 key also switches the input source", "fn also switches the input source · check settings"},
        {"The 🌐 key also opens Emoji & Symbols", "fn also opens Emoji & Symbols · check settings"},
        {"The 🌐 key also starts Apple's dictation", "fn also starts Apple's dictation · check settings"},
    };
    const auto& [titleText, noticeText] = kUses[*usage - 1];
    out.push_back({"fnUsage", localized(titleText), localized("Under Keyboard, set “Press 🌐 key to” to “Do Nothing”."),
                   KeyConflict::Severity::warning, localized(noticeText)});
  }

  if (inputs.dictationEnabled && inputs.dictationShortcut && dictationOnFnTwice(*inputs.dictationShortcut)) {
    out.push_back({"dictationShortcut", localized("Apple's dictation starts with “Press 🌐 twice”"),
                   localized("This conflicts with hands-free mode. Change the shortcut under Keyboard › Dictation or "
                             "turn dictation off."),
                   KeyConflict::Severity::warning, localized("fn twice also starts Apple's dictation · check settings")});
  }

  std::vector<std::pair<std::string, std::string>> lowered;
  lowered.reserve(inputs.programs.size());
  for (const RunningProgram& program : inputs.programs)
    lowered.emplace_back(lower(program.identifier), lower(program.name));
  for (const ProgramRow& row : kPrograms) {
    auto hit = std::find_if(lowered.begin(), lowered.end(), [&](const auto& program) {
      return program.first.find(row.key) != std::string::npos || program.second.find(row.key) != std::string::npos;
    });
    if (hit == lowered.end()) continue;
    const RunningProgram* match = &inputs.programs[static_cast<size_t>(hit - lowered.begin())];
    std::string name = match->name.empty() ? std::string(row.displayName) : match->name;
    out.push_back({"app-" + std::string(row.displayName), localizedFormat("%@ is running", {name}),
                   localized("This app may also use the fn key. If there are problems, quit it or change the key there."),
                   KeyConflict::Severity::hint, std::nullopt});
  }
  return out;
}

std::vector<RunningProgram> runningPrograms(const std::filesystem::path& proc, long self) {
  std::vector<long> pids;
  if (DIR* folder = ::opendir(proc.c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      std::string_view id = entry->d_name;
      if (id.empty() || id.size() > 18 || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        continue;
      long pid = std::stol(std::string(id));
      if (pid != self) pids.push_back(pid);
    }
    ::closedir(folder);
  }
  std::sort(pids.begin(), pids.end());
  std::vector<RunningProgram> out;
  out.reserve(pids.size());
  // A process that ends while it is read gives empty strings, as a program
  // without a name does.
  for (long pid : pids) {
    const std::string folder = proc.string() + "/" + std::to_string(pid);
    std::string name = readSmall(folder + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    out.push_back({executableName(folder), std::move(name)});
  }
  return out;
}

LinuxKeyConflictDetector::LinuxKeyConflictDetector(std::filesystem::path proc) : proc_(std::move(proc)) {}

std::vector<KeyConflict> LinuxKeyConflictDetector::detect() {
  KeyConflictInputs inputs;
  inputs.programs = runningPrograms(proc_, static_cast<long>(::getpid()));
  return detectKeyConflicts(inputs);
}

}  // namespace talvenor
