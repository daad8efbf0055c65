#pragma once
// The page of a section whose page is not built yet: its header and one line.
#include "ui/kit/settings_page.h"

namespace talvenor {

SettingsPage* makePlaceholderPage(MainSection section, QWidget* parent = nullptr);

}  // namespace talvenor
