#pragma once
// The installed applications as their desktop files describe them: the
// name to show and the icon, found by desktop-file id or by window class.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor {

struct DesktopEntry {
  std::string id;    // "org.gnome.TextEditor" (the file's id without ".desktop")
  std::string name;  // Name, in the interface language where the file has it
  std::string icon;  // an icon-theme name or an absolute path; may be empty
  std::string startupWMClass;
  bool noDisplay = false;  // a helper the menus do not list
  friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

class DesktopEntries {
 public:
  // "applications" in $XDG_DATA_HOME and each of $XDG_DATA_DIRS, the first
  // holding an id winning.
  static std::vector<std::filesystem::path> applicationFolders();

  explicit DesktopEntries(std::vector<std::filesystem::path> folders = applicationFolders());

  // One desktop file as the application it starts (its id the file's name
  // without ".desktop"); none unless it is a shown application.
  static std::optional<DesktopEntry> read(const std::filesystem::path& file);

  // By desktop-file id (with or without ".desktop"), else by the window
  // class the entry names (compared without case). Hidden entries count as
  // not installed. The folders are read on the first call.
  std::optional<DesktopEntry> find(std::string_view appKey) const;

  // The one index of the running program.
  static const DesktopEntries& shared();

 private:
  void scan() const;

  std::vector<std::filesystem::path> folders_;
  mutable std::once_flag scanned_;
  mutable std::map<std::string, DesktopEntry> byID_;
  mutable std::map<std::string, std::string> byWindowClass_;  // lower-cased class -> id
};

}  // namespace talvenor
