#include "ui/tray/tray_menu.h"

#include <QAction>
#include <QKeySequence>

#include "ui/kit/colors.h"
#include "ui/kit/symbols.h"

namespace talvenor {

TrayMenu::TrayMenu(QMenu& menu, Inputs inputs, Handler handler, QMenu* syncMenu)
    : menu_(menu), inputs_(std::move(inputs)), handler_(std::move(handler)), syncMenu_(syncMenu) {
  connect(&menu_, &QMenu::aboutToShow, this, [this] { rebuild(); });
  rebuild();
}

void TrayMenu::rebuild() {
  items_ = buildTrayMenu(inputs_());
  menu_.clear();
  for (QMenu* sub : submenus_) sub->deleteLater();
  submenus_.clear();
  fill(menu_, items_);
}

void TrayMenu::fill(QMenu& menu, const std::vector<TrayMenuItem>& items) {
  for (const TrayMenuItem& item : items) {
    // A dictation's "&" is text, not a mnemonic; "Open Talvenor …" is reached by its first letter.
    QString title = QString::fromStdString(item.title).replace("&", "&&");
    if (item.command == TrayCommand::openSection && item.argument == "overview") title.prepend("&");
    switch (item.kind) {
      case TrayMenuItem::Kind::separator: menu.addSeparator(); break;
      case TrayMenuItem::Kind::text: menu.addAction(title)->setEnabled(false); break;
      case TrayMenuItem::Kind::submenu:
        if (item.command == TrayCommand::syncMenu) {
          if (syncMenu_) menu.addMenu(syncMenu_);
        } else {
          auto* sub = new QMenu(title, &menu);
          submenus_.push_back(sub);
          fill(*sub, item.children);
          menu.addMenu(sub);
        }
        break;
      case TrayMenuItem::Kind::action: {
        QAction* act = menu.addAction(title);
        if (!item.shortcut.empty()) act->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
        if (!item.symbol.empty()) act->setIcon(symbolIcon(item.symbol, tintColor(Tint::yellow)));
        // Copies: the menu is rebuilt (and the item list replaced) before the action may run.
        connect(act, &QAction::triggered, this,
                [handler = handler_, command = item.command, argument = item.argument] { handler(command, argument); });
        break;
      }
    }
  }
}

}  // namespace talvenor
