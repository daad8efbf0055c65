// The page of the section "general": the General page.
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeGeneralPage(UiContext&) { return makePlaceholderPage(MainSection::general); }

}  // namespace talvenor
