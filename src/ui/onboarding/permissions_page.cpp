#include "ui/onboarding/permissions_page.h"

#include "ui/onboarding/permissions_section.h"

namespace talvenor {

PermissionsPage::PermissionsPage(UiContext& context, QWidget* parent)
    : SettingsPage(MainSection::permissions, parent), section_(new PermissionsSection(context, true, false)) {
  // The page's header already says "Permissions".
  addSection(section_);
}

}  // namespace talvenor
