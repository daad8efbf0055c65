#pragma once
// The device-sync entries of the tray menu: the status, choosing the folder
// that the user's file-sync program shares, a pass now, the recovery code
// shown and entered, and switching sync off.
#include <QMenu>
#include <QObject>
#include <functional>

#include "sync/sync_engine.h"

namespace talvenor {

class MainWindowController;

// Shows the main window at the data page and opens one of its sync sheets.
bool presentSyncSheet(MainWindowController& mainWindow, bool enterCode);

class SyncMenu final : public QObject {
 public:
  SyncMenu(SyncEngine& engine, QMenu& parent);
  ~SyncMenu() override;

  QMenu& menu() { return menu_; }
  // Opens the recovery-code sheet, or the one that takes a code, on the data
  // page of the main window; false when it could not (the menu then asks
  // in a dialog of its own).
  std::function<bool(bool enterCode)> presentSheet;
  // The status line as the menu shows it.
  static std::string statusText(const SyncEngine& engine);

 private:
  void refresh();
  void chooseFolder();
  void showCode();
  void enterCode();

  SyncEngine& engine_;
  int observer_ = 0;
  QMenu menu_;
  QAction* status_ = nullptr;
  QAction* keyNotice_ = nullptr;
  QAction* syncNow_ = nullptr;
  QAction* showCode_ = nullptr;
  QAction* enterCode_ = nullptr;
  QAction* reveal_ = nullptr;
  QAction* turnOff_ = nullptr;
};

}  // namespace talvenor
