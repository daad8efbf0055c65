// The page of the section "keyboard": the Keyboard page.
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeKeyboardPage(UiContext&) { return makePlaceholderPage(MainSection::keyboard); }

}  // namespace talvenor
