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

  std::filesystem::path entryPath() const;
  // The text of the entry that `registerItem` writes.
  std::optional<std::string> entryText() const;

 private:
  std::filesystem::path executable_;
  std::filesystem::path configHome_;
};

}  // namespace talvenor
