// The page of the section "permissions": the Permissions page.
#include "ui/onboarding/permissions_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makePermissionsPage(UiContext& context) { return new PermissionsPage(context); }

}  // namespace talvenor
