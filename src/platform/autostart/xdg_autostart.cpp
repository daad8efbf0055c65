#include "platform/autostart/xdg_autostart.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "core/base/json_io.h"
#include "core/base/localization.h"
#include "core/base/paths.h"

namespace talvenor {
namespace {

std::filesystem::path defaultConfigHome() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return config;
  return homeFolder() / ".config";
}

std::string trim(std::string s) {
  size_t b = s.find_first_not_of(" \t\r");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The keys of the file's [Desktop Entry] group (a later line wins); none
// when the file cannot be read.
std::optional<std::map<std::string, std::string>> desktopEntryKeys(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::map<std::string, std::string> keys;
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    line = trim(line);
    if (!line.empty() && line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const auto eq = line.find('=');
    if (eq != std::string::npos) keys[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  return keys;
}

}  // namespace

std::optional<std::string> desktopExecArgument(const std::string& argument) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = argument.empty();
  for (unsigned char c : argument) {
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    if (kReserved.find(static_cast<char>(c)) != std::string_view::npos) quote = true;
  }
  // First the Exec quoting, then the escaping of every string value.
  std::string exec;
  if (quote) exec += '"';
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) exec += '\\';
    if (c == '%') exec += '%';  // a literal percent sign is doubled: fields start with one
    exec += c;
  }
  if (quote) exec += '"';
  std::string value;
  for (char c : exec) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

XdgAutostart::XdgAutostart(std::filesystem::path executable, std::filesystem::path configHome)
    : executable_(std::move(executable)), configHome_(std::move(configHome)) {}

std::filesystem::path XdgAutostart::entryPath() const {
  return (configHome_.empty() ? defaultConfigHome() : configHome_) / "autostart" / kFileName;
}

std::optional<std::string> XdgAutostart::entryText() const {
  auto exec = desktopExecArgument(executable_.string());
  if (!exec || executable_.empty()) return std::nullopt;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Talvenor\n"
         "Comment=Dictation\n"
         "Exec=" + *exec + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string> XdgAutostart::registerItem() {
  auto text = entryText();
  if (!text) return "The program's location cannot be written into an autostart entry.";
  std::string error;
  int errorNumber = 0;
  if (!writeFileAtomically(entryPath(), *text, &error, &errorNumber))
    return localizedFormat("The autostart entry could not be written: %@.", {saveFailureCause(errorNumber, error)});
  return std::nullopt;
}

std::optional<std::string> XdgAutostart::unregisterItem() {
  std::error_code ec;
  std::filesystem::remove(entryPath(), ec);  // an absent entry is already what is wanted
  if (ec) return ec.message();
  return std::nullopt;
}

namespace {

// The program an Exec value starts: its first argument, unquoted.
std::filesystem::path execProgram(const std::string& value) {
  // The string escapes first (a doubled backslash is one), then the quoting.
  std::string exec;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    exec += value[i];
  }
  if (exec.empty() || exec.front() != '"') return exec.substr(0, exec.find(' '));
  std::string program;
  for (std::size_t i = 1; i < exec.size() && exec[i] != '"'; ++i) {
    if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
    program += exec[i];
  }
  return program;
}

}  // namespace

bool XdgAutostart::isInstalledLocation(const std::filesystem::path& executable) {
  const std::string path = executable.lexically_normal().string();
  return path.starts_with("/usr/") || path.starts_with("/opt/");
}

std::optional<std::string> XdgAutostart::takeBack(bool installed) {
  if (status() != LoginItemStatus::enabled) return std::nullopt;
  const auto ours = entryText();
  if (!ours) return std::nullopt;
  std::optional<std::string> exec;
  if (const auto keys = desktopEntryKeys(entryPath()); keys && keys->contains("Exec")) exec = keys->at("Exec");
  const auto ourExec = desktopExecArgument(executable_.string());
  if (!exec || exec == ourExec) return std::nullopt;
  std::error_code ec;
  const bool otherGone = !std::filesystem::exists(execProgram(*exec), ec);
  if (!installed && !otherGone) return std::nullopt;
  if (registerItem()) return std::nullopt;
  return *exec;
}

LoginItemStatus XdgAutostart::status() {
  const auto keys = desktopEntryKeys(entryPath());
  if (!keys) return LoginItemStatus::notRegistered;
  const auto is = [&](const char* key, const char* value) { return keys->contains(key) && keys->at(key) == value; };
  if (is("Hidden", "true") || is("X-GNOME-Autostart-enabled", "false")) return LoginItemStatus::notRegistered;
  return LoginItemStatus::enabled;
}

}  // namespace talvenor
