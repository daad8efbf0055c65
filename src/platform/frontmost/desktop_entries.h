#pragma once
// The installed applications' desktop files, as far as the frontmost
// application needs them: a window class or an executable to the desktop-file
// id and the application's name.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor {

struct DesktopEntry {
  std::string id;              // "org.gnome.TextEditor": the file's path below applications/, "/" made "-"
  std::string name;            // Name, or Name[lang] for the given language
  std::string startupWMClass;  // StartupWMClass, may be empty
  std::string executable;      // the base name of the program Exec starts, may be empty
};

// The [Desktop Entry] group of one file; none for a file that is not an
// application entry or is hidden. `language` picks a localized Name ("de").
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string id, std::string_view language);

class DesktopEntries {
 public:
  // The folders searched, in order of precedence: $XDG_DATA_HOME/applications,
  // then each of $XDG_DATA_DIRS with /applications. The first file of an id wins.
  static std::vector<std::filesystem::path> defaultFolders();

  DesktopEntries(std::vector<std::filesystem::path> folders, std::string language);

  // The entry of a window: StartupWMClass equal to the class or the instance
  // name, else an id whose last dot-separated part equals one of them (both
  // ignoring case). Class first.
  std::optional<DesktopEntry> forWindowClass(std::string_view instance, std::string_view windowClass);
  // The entry whose Exec starts this program (a base name).
  std::optional<DesktopEntry> forExecutable(std::string_view executable);

 private:
  void load();

  std::vector<std::filesystem::path> folders_;
  std::string language_;
  bool loaded_ = false;
  std::vector<DesktopEntry> entries_;
};

}  // namespace talvenor
