// The talvenor executable: a tray application.
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include "core/base/localization.h"
#include "core/base/log.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Talvenor");
  QApplication::setApplicationVersion(TALVENOR_VERSION);
  QApplication::setOrganizationDomain("talvenor.com");
  QApplication::setDesktopFileName("com.talvenor.app");
  // A tray program keeps running with no window open.
  QApplication::setQuitOnLastWindowClosed(false);

  talvenor::appLog().notice("launch Talvenor %{public}s (%{public}s)", std::string(TALVENOR_VERSION),
                            std::string(TALVENOR_BUILD));

  QSystemTrayIcon tray(QIcon(":/icons/menubar.svg"));
  tray.setToolTip("Talvenor");
  QMenu menu;
  QObject::connect(menu.addAction(QString::fromStdString(talvenor::localized("Quit Talvenor"))), &QAction::triggered, &app, &QApplication::quit);
  tray.setContextMenu(&menu);
  tray.show();

  return app.exec();
}
