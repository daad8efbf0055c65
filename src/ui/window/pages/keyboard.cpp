// The page of the section "keyboard": the Keyboard page.
#include "ui/settings/keyboard_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeKeyboardPage(UiContext& context) { return makeKeyboardSettingsPage(context); }

}  // namespace talvenor
