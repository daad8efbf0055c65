// The page of the section "permissions": the Permissions page.
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makePermissionsPage(UiContext&) { return makePlaceholderPage(MainSection::permissions); }

}  // namespace talvenor
