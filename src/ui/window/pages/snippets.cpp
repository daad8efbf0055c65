// The page of the section "snippets": the snippets.
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeSnippetsPage(UiContext&) { return makePlaceholderPage(MainSection::snippets); }

}  // namespace talvenor
