// The page of the section "about": the About page.
#include "ui/settings/about_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeAboutPage(UiContext& context) { return makeAboutSettingsPage(context); }

}  // namespace talvenor
