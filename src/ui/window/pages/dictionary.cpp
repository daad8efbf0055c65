// The page of the section "dictionary": the dictionary.
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeDictionaryPage(UiContext&) { return makePlaceholderPage(MainSection::dictionary); }

}  // namespace talvenor
