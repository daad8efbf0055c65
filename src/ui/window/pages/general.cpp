// The page of the section "general": the General page.
#include "ui/settings/general_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeGeneralPage(UiContext& context) { return makeGeneralSettingsPage(context); }

}  // namespace talvenor
