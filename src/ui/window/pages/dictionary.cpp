// The page of the section "dictionary": the dictionary.
#include "ui/vocabulary/dictionary_page.h"
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeDictionaryPage(UiContext& context) {
  if (!context.state) return makePlaceholderPage(MainSection::dictionary);
  return new DictionaryPage(context);
}

}  // namespace talvenor
