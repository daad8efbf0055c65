// The page of the section "packs": the packages page.
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makePacksPage(UiContext&) { return makePlaceholderPage(MainSection::packs); }

}  // namespace talvenor
