#pragma once
// The Inserting page: how a finished dictation goes through the clipboard,
// and whether the program learns from corrections right after inserting.
#include "ui/kit/settings_page.h"
#include "ui/kit/ui_context.h"

class QCheckBox;

namespace talvenor {

class PersonalizationStore;

// The code-editor switch can be changed only while learning is on; dimming it
// keeps its stored value.
bool codeLearningEditable(const PersonalizationStore& store);

class InsertingPage final : public SettingsPage {
 public:
  explicit InsertingPage(PersonalizationStore& store);
  ~InsertingPage() override;

  QCheckBox* restoreClipboard() const { return restore_; }
  QCheckBox* keepWithoutField() const { return keep_; }
  QCheckBox* autoLearn() const { return learn_; }
  QCheckBox* autoLearnInCode() const { return learnInCode_; }

 private:
  void refresh();

  PersonalizationStore& store_;
  int observer_ = 0;
  QCheckBox* restore_;
  QCheckBox* keep_;
  QCheckBox* learn_;
  QCheckBox* learnInCode_;
};

QWidget* makeInsertingSettingsPage(UiContext& context);

}  // namespace talvenor
