// The page of the section "inserting": the Inserting page.
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeInsertingPage(UiContext&) { return makePlaceholderPage(MainSection::inserting); }

}  // namespace talvenor
