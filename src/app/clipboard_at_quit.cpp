#include "app/clipboard_at_quit.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QVariantMap>
#include <cstdio>

#include "core/base/localization.h"
#include "core/base/log.h"
#include "text/text.h"

namespace talvenor {

std::string clipboardEndsNotice(const std::string& text) {
  if (text.empty())
    return localized("Talvenor has ended. No clipboard manager keeps the clipboard, so what was on it is gone.");
  constexpr std::size_t kLongest = 120;
  std::string shown;
  const auto pieces = text::graphemes(text);
  if (pieces.size() <= kLongest) {
    shown = text;
  } else {
    for (std::size_t i = 0; i + 1 < kLongest; ++i) shown += pieces[i];
    shown += "…";
  }
  return localizedFormat("Talvenor has ended. No clipboard manager keeps the clipboard, so its text is gone: “%@”",
                         {shown});
}

void tellClipboardEnds(const std::string& text) {
  const std::string notice = clipboardEndsNotice(text);
  std::fprintf(stderr, "%s\n", notice.c_str());
  appLog().notice("clipboard: the user is told which text ends with the program (%{public}ld characters)",
                  static_cast<long>(text::graphemeCount(text)));
  QDBusInterface notifications("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", QDBusConnection::sessionBus());
  if (!notifications.isValid()) return;
  notifications.setTimeout(1000);
  const QDBusReply<uint> reply =
      notifications.call("Notify", QString("Talvenor"), uint(0), QString("com.talvenor.app"), QString("Talvenor"),
                         QString::fromStdString(notice), QStringList(), QVariantMap(), int(-1));
  if (!reply.isValid()) appLog().notice("clipboard: no desktop notification: %{public}s", reply.error().message().toStdString());
}

}  // namespace talvenor
