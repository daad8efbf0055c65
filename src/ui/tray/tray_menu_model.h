#pragma once
// The tray menu as data: built afresh from the program's state every time the
// menu opens, so what it shows is decided here and tested without a tray.
#include <optional>
#include <string>
#include <vector>

#include "services/phase.h"
#include "services/services.h"
#include "core/types/settings_types.h"

namespace talvenor {

enum class TrayCommand {
  none,
  retryModels,
  openSection,  // `argument`: the section's raw name
  checkForUpdates,
  pasteLast,    // `argument`: the text
  copyText,     // `argument`: the text
  quickHistory,
  reprocessLast,
  quickAdd,
  showFeedback,
  showHelp,     // `argument`: the chapter or tour id; empty opens the guide as it was left
  syncMenu,     // where the device-sync submenu stands
  quit,
};

struct TrayMenuItem {
  enum class Kind { text, action, separator, submenu };
  Kind kind = Kind::action;
  std::string title;
  TrayCommand command = TrayCommand::none;
  std::string argument;
  // The user's shortcut for the item, as a key sequence text ("Ctrl+Alt+H"); empty for none.
  std::string shortcut;
  std::vector<TrayMenuItem> children;
  // The symbol drawn beside the title ("lightbulb"); empty for none.
  std::string symbol;

  friend bool operator==(const TrayMenuItem&, const TrayMenuItem&) = default;
};

struct PracticeTourEntry {
  std::string id;
  std::string title;
  std::optional<std::string> package;
};

// Everything the menu reads, gathered by the caller at the moment it opens.
struct TrayMenuInputs {
  // Lines under the status line (one per "\n"), such as why the keyboard
  // cannot be read or why settings are not saved.
  std::optional<std::string> notice;
  ModelState speechModel;
  ModelState cleanupModel;
  CleanupBackend cleanupBackend = CleanupBackend::off;
  std::string triggerKeyLabel;
  std::vector<KeyConflict> keyConflicts;
  bool hotkeyActive = false;
  bool microphoneAuthorized = false;
  bool accessibilityTrusted = false;
  std::optional<std::string> pendingUpdateVersion;
  std::optional<std::string> lastDictationText;
  // The final texts of the visible history items, newest first; the caller may cut it to eight.
  std::vector<std::string> recentTexts;
  bool hasLastRecording = false;
  std::size_t suggestionCount = 0;
  std::vector<PracticeTourEntry> tours;
  std::vector<std::string> packagesOn;
  bool updaterRunning = false;
  // Which windows exist in this build; items that open a missing one are left out.
  bool hasFeedback = false;
  bool hasGuide = false;
  bool hasSyncMenu = false;
  std::string pasteLastShortcut;
  std::string quickHistoryShortcut;
  std::string reprocessLastShortcut;
  std::string quickAddShortcut;
};

// The first line: loading progress, failures or "Ready – hold … to dictate".
std::string trayStatusLine(const TrayMenuInputs& inputs);
// A history item's title: its first non-empty line, cut to 48 graphemes and "…" beyond 50.
std::string recentTitle(const std::string& text);
std::vector<TrayMenuItem> buildTrayMenu(const TrayMenuInputs& inputs);

}  // namespace talvenor
