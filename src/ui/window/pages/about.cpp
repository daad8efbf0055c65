// The page of the section "about": the About page.
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeAboutPage(UiContext&) { return makePlaceholderPage(MainSection::about); }

}  // namespace talvenor
