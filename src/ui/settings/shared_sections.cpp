// The welcome window's key check and models blocks, on the Keyboard and AI
// pages as well.
#include "ui/onboarding/key_check_section.h"
#include "ui/onboarding/model_section.h"
#include "ui/settings/ai_page.h"
#include "ui/settings/keyboard_page.h"

namespace talvenor {

void addKeyCheckSection(SettingsPage& page, UiContext& context) {
  if (context.state) page.addSection(new KeyCheckSection(context, true));
}

void addModelsSection(SettingsPage& page, UiContext& context) {
  if (context.state) page.addSection(new ModelSection(context, true, false));
}

}  // namespace talvenor
