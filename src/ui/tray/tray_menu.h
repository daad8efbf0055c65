#pragma once
// The tray menu on screen: its items are built from the program's state each
// time it opens, then shown by the tray icon's QMenu.
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

#include "ui/tray/tray_menu_model.h"

namespace talvenor {

class TrayMenu final : public QObject {
 public:
  using Inputs = std::function<TrayMenuInputs()>;
  using Handler = std::function<void(TrayCommand, const std::string& argument)>;

  // `syncMenu` is placed where the model puts the device-sync submenu; it stays owned by the caller.
  TrayMenu(QMenu& menu, Inputs inputs, Handler handler, QMenu* syncMenu = nullptr);

  // Fills the menu from the current state; runs before every opening.
  void rebuild();
  // The items of the last rebuild.
  const std::vector<TrayMenuItem>& items() const { return items_; }
  void setSyncMenu(QMenu* syncMenu) { syncMenu_ = syncMenu; }

 private:
  void fill(QMenu& menu, const std::vector<TrayMenuItem>& items);

  QMenu& menu_;
  Inputs inputs_;
  Handler handler_;
  QPointer<QMenu> syncMenu_;
  std::vector<TrayMenuItem> items_;
  std::vector<QMenu*> submenus_;
};

}  // namespace talvenor
