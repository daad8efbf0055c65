// The page of the section "audio": the Audio page.
#include "ui/settings/audio_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeAudioPage(UiContext& context) { return makeAudioSettingsPage(context); }

}  // namespace talvenor
