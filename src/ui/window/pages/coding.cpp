// The page of the section "coding": the coding projects.
#include "ui/coding/coding_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeCodingPage(UiContext& context) { return new CodingPage(context); }

}  // namespace talvenor
