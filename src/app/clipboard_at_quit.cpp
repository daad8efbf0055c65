#include "app/clipboard_at_quit.h"

#include "app/single_instance.h"

#include <QDBusConnection>
#include <unistd.h>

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
  // Only to a terminal: an autostarted program's standard error ends in the
  // system journal, which must not keep dictated text.
  if (isatty(STDERR_FILENO)) std::fprintf(stderr, "%s\n", notice.c_str());
  appLog().notice("clipboard: the user is told which text ends with the program (%{public}ld characters)",
                  static_cast<long>(text::graphemeCount(text)));
  if (!notifyDesktop(QDBusConnection::sessionBus(), QStringLiteral("Talvenor"), QString::fromStdString(notice), false,
                     1000))
    appLog().notice("clipboard: no desktop notification was shown");
}

}  // namespace talvenor
