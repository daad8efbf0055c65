#include "ui/settings/inserting_page.h"

#include <QCheckBox>
#include <QLabel>

#include "core/base/localization.h"
#include "core/settings/personalization_store.h"
#include "state/app_state.h"
#include "ui/kit/context_help.h"
#include "ui/kit/placeholder_page.h"

namespace talvenor {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

bool codeLearningEditable(const PersonalizationStore& store) { return store.autoLearn(); }

InsertingPage::InsertingPage(PersonalizationStore& store) : SettingsPage(MainSection::inserting), store_(store) {
  SettingsGroup* clipboard = addGroup(qs(localized("Clipboard")));
  restore_ = new QCheckBox;
  restore_->setAccessibleName(qs(localized("Restore clipboard after inserting")));
  auto* restoreLabel = new HelpLabel("Restore clipboard after inserting", "clipboard");
  // One line while it fits: a wrapped title would take the narrowest width.
  restoreLabel->title()->setWordWrap(false);
  clipboard->addRow(restoreLabel, restore_);
  clipboard->addCaption(
      qs(localized("Talvenor inserts the text via the clipboard and then puts your previous clipboard content back.")));
  keep_ = new QCheckBox;
  clipboard->addRow(qs(localized("Keep the text on the clipboard when there is no text field")), keep_);
  clipboard->addCaption(qs(localized(
      "For example when the desktop is active. The pill then shows “No text field” and you paste with Ctrl+V.")));

  SettingsGroup* after = addGroup(qs(localized("After inserting")));
  learn_ = new QCheckBox;
  after->addRow(qs(localized("Learn from my corrections")), learn_);
  learnInCode_ = new QCheckBox;
  after->addRow(qs(localized("Also in code editors and terminals")), learnInCode_);
  after->addCaption(qs(localized("When you correct a word right after inserting, Talvenor suggests it for the "
                                 "dictionary. It only reads the text field it just wrote into, never password "
                                 "fields, and adds nothing without asking.")));

  refresh();
  QObject::connect(restore_, &QCheckBox::clicked, this, [this](bool on) { store_.setRestoreClipboard(on); });
  QObject::connect(keep_, &QCheckBox::clicked, this, [this](bool on) { store_.setClipboardWithoutTextField(on); });
  QObject::connect(learn_, &QCheckBox::clicked, this, [this](bool on) { store_.setAutoLearn(on); });
  QObject::connect(learnInCode_, &QCheckBox::clicked, this, [this](bool on) { store_.setAutoLearnInCode(on); });
  // Changes from elsewhere (another computer's settings) show at once.
  observer_ = store_.addObserver([this](PersonalSetting field) {
    switch (field) {
      case PersonalSetting::restoreClipboard:
      case PersonalSetting::clipboardWithoutTextField:
      case PersonalSetting::autoLearn:
      case PersonalSetting::autoLearnInCode: refresh(); break;
      default: break;
    }
  });
}

InsertingPage::~InsertingPage() { store_.removeObserver(observer_); }

void InsertingPage::refresh() {
  restore_->setChecked(store_.restoreClipboard());
  keep_->setChecked(store_.clipboardWithoutTextField());
  learn_->setChecked(store_.autoLearn());
  learnInCode_->setChecked(store_.autoLearnInCode());
  learnInCode_->setEnabled(codeLearningEditable(store_));
}

QWidget* makeInsertingSettingsPage(UiContext& context) {
  if (!context.state) return makePlaceholderPage(MainSection::inserting);
  return new InsertingPage(context.state->store());
}

}  // namespace talvenor
