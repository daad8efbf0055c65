#pragma once
// What every page of the main window is handed: the program's state and
// stores. Pointers, since tests build pages with only the parts they need;
// a page checks the ones it uses. Fields are added as pages need them.
#include <QCoreApplication>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ui/kit/main_section.h"

namespace talvenor {

class AppState;
class PackManager;
class HistoryStore;
class NoteStore;
class UsageStatsStore;
class SyncEngine;
class CodingProjects;
class SuggestionStore;
class GlobalShortcutCenter;
class PermissionHelpers;
class SettingsFile;
class MainQueue;
class MonotonicClock;
class WallClock;
class FilePanels;
class Clipboard;
class LoginItemService;
class HardwareDeviceMonitor;
class Updater;
struct HistoryItem;
enum class StyleLevel;
enum class CleanupBackend;

struct UiContext {
  AppState* state = nullptr;
  SettingsFile* settings = nullptr;
  PermissionHelpers* permissions = nullptr;
  PackManager* packs = nullptr;
  // The coding projects; their store is made on first use (`projects->store()`).
  CodingProjects* projects = nullptr;
  HistoryStore* history = nullptr;
  NoteStore* notes = nullptr;
  UsageStatsStore* stats = nullptr;
  SuggestionStore* suggestions = nullptr;
  // Made at launch; none in the preview and before sync is set up.
  SyncEngine* sync = nullptr;
  GlobalShortcutCenter* shortcuts = nullptr;

  MainQueue* queue = nullptr;
  MonotonicClock* clock = nullptr;
  WallClock* wallClock = nullptr;
  FilePanels* filePanels = nullptr;
  Clipboard* clipboard = nullptr;
  // The login item (General page).
  LoginItemService* loginItem = nullptr;
  // The sound server's device lists (Audio page); none in tests without one.
  HardwareDeviceMonitor* audioDevices = nullptr;
  // The update check, the guide at an entry and the feedback window (About page).
  Updater* updater = nullptr;
  std::function<void(const std::string&)> showGuide;
  std::function<void()> showFeedback;
  // Whether a local clean-up model's file lies on this computer already
  // (the local models section offers it when the chosen one is missing).
  std::function<bool(CleanupBackend)> modelOnComputer;
  // Shows a file or folder selected in the file manager's window of its parent.
  std::function<void(const std::filesystem::path&)> showInFiles;

  // Opens the main window, at a section when one is given (a page that leads
  // to another page calls it).
  std::function<void(std::optional<MainSection>)> showMainWindow;

  // Ends the program the one way every way out takes: a dictation being
  // written is finished first. None: Qt's quit, as in tests of a page alone.
  std::function<void()> quit;

  // The history's "Clean up again": the item's raw text through the rules and
  // the clean-up model once more, the result stored; `done` gets the updated
  // item, or none when there was nothing to clean up.
  std::function<void(const HistoryItem&, std::optional<StyleLevel>, std::function<void(std::optional<HistoryItem>)>)>
      cleanUpHistoryItem;
};

// How a page ends the program: through the context's quit when there is one.
inline std::function<void()> programQuit(const UiContext& context) {
  if (context.quit) return context.quit;
  return [] { QCoreApplication::quit(); };
}

}  // namespace talvenor
