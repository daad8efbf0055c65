#pragma once
// The Permissions page of the main window: the access rows inside the form.
#include "ui/kit/settings_page.h"
#include "ui/kit/ui_context.h"

namespace talvenor {

class PermissionsSection;

class PermissionsPage final : public SettingsPage {
 public:
  explicit PermissionsPage(UiContext& context, QWidget* parent = nullptr);
  PermissionsSection* section() const { return section_; }

 private:
  PermissionsSection* section_;
};

}  // namespace talvenor
