// The page of the section "overview": the dashboard.
#include "ui/data/overview_page.h"
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeOverviewPage(UiContext& context) {
  // Windows built without the stores (some tests) keep the placeholder.
  if (!context.stats || !context.settings || !context.wallClock) return makePlaceholderPage(MainSection::overview);
  return new OverviewPage(context);
}

}  // namespace talvenor
