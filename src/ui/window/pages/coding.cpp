// The page of the section "coding": the coding projects.
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeCodingPage(UiContext&) { return makePlaceholderPage(MainSection::coding); }

}  // namespace talvenor
