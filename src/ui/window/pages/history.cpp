// The page of the section "history": the history list.
#include "ui/data/history_page.h"
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeHistoryPage(UiContext& context) {
  // Windows built without the stores (some tests) keep the placeholder.
  if (!context.history || !context.wallClock || !context.queue) return makePlaceholderPage(MainSection::history);
  return new HistoryPage(context);
}

}  // namespace talvenor
