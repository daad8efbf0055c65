// The page of the section "data": the sync and data page.
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeDataPage(UiContext&) { return makePlaceholderPage(MainSection::data); }

}  // namespace talvenor
