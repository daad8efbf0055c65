#pragma once
// The login item as an XDG autostart entry: a desktop file in
// $XDG_CONFIG_HOME/autostart that the session starts at login.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/autostart/login_item.h"

namespace talvenor {

// One argument of a desktop file's Exec key, quoted and escaped as the
// Desktop Entry Specification asks; none for text it cannot carry (a line
// break or another control character).
std::optional<std::string> desktopExecArgument(const std::string& argument);

class XdgAutostart : public LoginItemService {
 public:
  static constexpr const char* kFileName = "com.talvenor.app.desktop";

  // `executable` is the program to start; `configHome` the configuration
  // folder ($XDG_CONFIG_HOME, else ~/.config, when empty).
  explicit XdgAutostart(std::filesystem::path executable, std::filesystem::path configHome = {});

  std::optional<std::string> registerItem() override;
  std::optional<std::string> unregisterItem() override;
  // `enabled` while our entry exists and is not hidden or switched off.
  LoginItemStatus status() override;

  // An enabled entry that starts another copy of the program (a build tree
  // run once wrote its own path) goes to this one when this one is the
  // installed program, or when the other is gone; an entry the user switched
  // off stays as it is. The entry's former Exec value when it was rewritten.
  std::optional<std::string> takeBack(bool installed);
  // The program as a package installs it (below /usr or /opt), not a build tree.
  static bool isInstalledLocation(const std::filesystem::path& executable);

  std::filesystem::path entryPath() const;
  // The text of the entry that `registerItem` writes.
  std::optional<std::string> entryText() const;

 private:
  std::filesystem::path executable_;
  std::filesystem::path configHome_;
};

}  // namespace talvenor
