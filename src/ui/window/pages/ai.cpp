// The page of the section "ai": the AI page.
#include "ui/settings/ai_page.h"
#include "ui/window/page_table.h"

namespace talvenor {

QWidget* makeAiPage(UiContext& context) { return makeAISettingsPage(context); }

}  // namespace talvenor
