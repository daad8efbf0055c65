// The page of the section "audio": the Audio page.
#include "ui/kit/placeholder_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeAudioPage(UiContext&) { return makePlaceholderPage(MainSection::audio); }

}  // namespace talvenor
