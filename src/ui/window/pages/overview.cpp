// The page of the section "overview": the dashboard.
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeOverviewPage(UiContext&) { return makePlaceholderPage(MainSection::overview); }

}  // namespace talvenor
