#include "ui/kit/placeholder_page.h"

#include "core/base/localization.h"

namespace talvenor {

SettingsPage* makePlaceholderPage(MainSection section, QWidget* parent) {
  auto* page = new SettingsPage(section, parent);
  auto* line = makeCaption(QString::fromStdString(localized("This page is not available yet.")));
  line->setAlignment(Qt::AlignHCenter);
  page->addSection(line);
  return page;
}

}  // namespace talvenor
