#include "ui/kit/app_icons.h"

#include <QFileInfo>
#include <map>

#include "platform/desktop/desktop_entries.h"
#include "ui/kit/colors.h"
#include "ui/kit/symbols.h"

namespace talvenor {

QIcon applicationIcon(const std::optional<std::string>& appId) {
  // Main thread only, like every window: the cache needs no lock.
  static std::map<std::string, QIcon> cache;
  const std::string key = appId.value_or(std::string());
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  QIcon icon;
  if (!key.empty()) {
    if (auto entry = DesktopEntries::shared().find(key); entry && !entry->icon.empty()) {
      const QString name = QString::fromStdString(entry->icon);
      icon = QFileInfo(name).isAbsolute() ? QIcon(name) : QIcon::fromTheme(name);
    }
  }
  if (icon.isNull()) icon = symbolIcon("app", QColor(142, 142, 147));
  cache.emplace(key, icon);
  return icon;
}

}  // namespace talvenor
