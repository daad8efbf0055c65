// The page of the section "notes": the notes.
#include "ui/kit/placeholder_page.h"
#include "ui/notes/notes_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeNotesPage(UiContext& context) {
  if (!context.notes || !context.queue) return makePlaceholderPage(MainSection::notes);
  return new NotesPage(context);
}

}  // namespace talvenor
