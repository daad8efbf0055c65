// The page of the section "ai": the AI page.
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeAiPage(UiContext&) { return makePlaceholderPage(MainSection::ai); }

}  // namespace talvenor
