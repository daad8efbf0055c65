// The page of the section "history": the history list.
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeHistoryPage(UiContext&) { return makePlaceholderPage(MainSection::history); }

}  // namespace talvenor
