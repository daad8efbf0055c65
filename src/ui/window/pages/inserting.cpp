// The page of the section "inserting": the Inserting page.
#include "ui/settings/inserting_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeInsertingPage(UiContext& context) { return makeInsertingSettingsPage(context); }

}  // namespace talvenor
