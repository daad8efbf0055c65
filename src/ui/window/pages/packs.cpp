// The page of the section "packs": the packages page.
#include "ui/packages/packages_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makePacksPage(UiContext& context) { return new PacksPage(context); }

}  // namespace talvenor
