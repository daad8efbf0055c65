// The page of the section "data": the sync and data page.
#include "state/app_state.h"
#include "ui/datapage/data_page.h"
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeDataPage(UiContext& context) {
  if (!context.state || !context.history || !context.notes || !context.stats || !context.queue)
    return makePlaceholderPage(MainSection::data);
  return new DataPage(context, context.state->store());
}

}  // namespace talvenor
