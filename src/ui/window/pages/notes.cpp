// The page of the section "notes": the notes.
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeNotesPage(UiContext&) { return makePlaceholderPage(MainSection::notes); }

}  // namespace talvenor
