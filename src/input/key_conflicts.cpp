#include "input/key_conflicts.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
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

std::string readFirstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The program's file name: the executable, else the first argument it was started with.
std::string executableName(const std::filesystem::path& processFolder) {
  std::error_code error;
  auto target = std::filesystem::read_symlink(processFolder / "exe", error);
  if (!error && !target.empty()) {
    std::string name = target.filename().string();
    // A replaced executable reads "name (deleted)".
    if (auto cut = name.rfind(" (deleted)"); cut != std::string::npos && cut + 10 == name.size()) name.resize(cut);
    return name;
  }
  std::ifstream in(processFolder / "cmdline", std::ios::binary);
  std::string first;
  std::getline(in, first, '\0');
  return std::filesystem::path(first).filename().string();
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

  for (const ProgramRow& row : kPrograms) {
    auto match = std::find_if(inputs.programs.begin(), inputs.programs.end(), [&](const RunningProgram& program) {
      return lower(program.identifier).find(row.key) != std::string::npos ||
             lower(program.name).find(row.key) != std::string::npos;
    });
    if (match == inputs.programs.end()) continue;
    std::string name = match->name.empty() ? std::string(row.displayName) : match->name;
    out.push_back({"app-" + std::string(row.displayName), localizedFormat("%@ is running", {name}),
                   localized("This app may also use the fn key. If there are problems, quit it or change the key there."),
                   KeyConflict::Severity::hint, std::nullopt});
  }
  return out;
}

std::vector<RunningProgram> runningPrograms(const std::filesystem::path& proc, long self) {
  std::vector<std::pair<long, std::filesystem::path>> processes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(proc, error)) {
    const std::string id = entry.path().filename().string();
    if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (id.size() > 18) continue;
    long pid = std::stol(id);
    if (pid != self) processes.emplace_back(pid, entry.path());
  }
  std::sort(processes.begin(), processes.end());
  std::vector<RunningProgram> out;
  out.reserve(processes.size());
  // A process that ends while it is read gives empty strings, as a program
  // without a name does.
  for (const auto& [pid, folder] : processes) out.push_back({executableName(folder), readFirstLine(folder / "comm")});
  return out;
}

LinuxKeyConflictDetector::LinuxKeyConflictDetector(std::filesystem::path proc) : proc_(std::move(proc)) {}

std::vector<KeyConflict> LinuxKeyConflictDetector::detect() {
  KeyConflictInputs inputs;
  inputs.programs = runningPrograms(proc_, static_cast<long>(::getpid()));
  return detectKeyConflicts(inputs);
}

}  // namespace talvenor
