// The page of the section "snippets": the snippets.
#include "ui/vocabulary/snippets_page.h"
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeSnippetsPage(UiContext& context) {
  if (!context.state) return makePlaceholderPage(MainSection::snippets);
  return new SnippetsPage(context);
}

}  // namespace talvenor
