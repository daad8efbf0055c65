#include "ui/onboarding/key_check_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "core/base/clock.h"
#include "core/base/localization.h"
#include "core/base/log.h"
#include "state/permission_helpers.h"
#include "core/settings/model_recommendation.h"
#include "core/settings/personalization_store.h"
#include "state/app_state.h"
#include "ui/kit/adaptive_group.h"
#include "ui/kit/colors.h"
#include "ui/kit/context_help.h"
#include "ui/kit/settings_page.h"

namespace talvenor {

namespace {

QWidget* headerLabel(bool inForm) {
  auto* label = new QWidget;
  auto* layout = new QHBoxLayout(label);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* title = new QLabel(qs(localized("Key check")));
  // Bold as the form's other group headers.
  if (inForm) {
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
  }
  layout->addWidget(title);
  layout->addWidget(new ContextHelpButton("keyCheck"));
  layout->addStretch(1);
  return label;
}

}  // namespace

KeyCheckSection::KeyCheckSection(UiContext& context, bool inForm, QWidget* parent)
    : QWidget(parent), context_(context), inForm_(inForm), ticker_(context.queue, [this] {
        now_ = now();
        refresh();
      }) {
  now_ = now();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* group = new AdaptiveGroup(inForm, headerLabel(inForm), this);
  layout->addWidget(group);

  conflicts_ = new QWidget;
  auto* conflictLayout = new QVBoxLayout(conflicts_);
  conflictLayout->setContentsMargins(0, 0, 0, 0);
  conflictRows_ = new QVBoxLayout;
  conflictRows_->setSpacing(8);
  conflictLayout->addLayout(conflictRows_);
  keyboardSettings_ = new QPushButton(qs(localized("Open Keyboard settings")));
  auto* settingsRow = new QHBoxLayout;
  settingsRow->addWidget(keyboardSettings_);
  settingsRow->addStretch(1);
  conflictLayout->addLayout(settingsRow);
  noKeyboardSettings_ = makeCaption(qs(localized(
      "No keyboard settings program was found on this computer. Change the key's other use in your desktop's "
      "settings.")), CaptionTone::warning);
  noKeyboardSettings_->hide();
  conflictLayout->addWidget(noKeyboardSettings_);
  if (!inForm) conflictLayout->addWidget(new AdaptiveDivider(false));
  group->addRow(conflicts_);
  connect(keyboardSettings_, &QPushButton::clicked, this, [this] {
    // Nothing to open: said so, rather than a button that does nothing.
    const bool opened = context_.permissions && context_.permissions->openPrivacySettings("Keyboard");
    noKeyboardSettings_->setVisible(!opened);
  });

  auto* testRow = new QWidget;
  auto* testLayout = new QHBoxLayout(testRow);
  testLayout->setContentsMargins(0, 0, 0, 0);
  auto* statusColumn = new QVBoxLayout;
  statusColumn->setSpacing(2);
  auto* statusLine = new QHBoxLayout;
  statusSymbol_ = new StatusSymbol;
  spinner_ = new QProgressBar;
  spinner_->setRange(0, 0);
  spinner_->setFixedSize(40, 8);
  spinner_->setTextVisible(false);
  spinner_->setAccessibleName(qs(localized("Waiting for the key")));
  statusText_ = new QLabel;
  statusText_->setWordWrap(true);
  statusLine->addWidget(statusSymbol_);
  statusLine->addWidget(spinner_);
  statusLine->addWidget(statusText_, 1);
  statusColumn->addLayout(statusLine);
  failureHint_ = makeCaption(qs(localized(
      "External keyboards often don't send fn to the computer. In that case choose the right Alt key as dictation "
      "key under Settings › Keyboard.")));
  statusColumn->addWidget(failureHint_);
  testLayout->addLayout(statusColumn, 1);
  test_ = new QPushButton;
  testLayout->addWidget(test_, 0, Qt::AlignVCenter);
  group->addRow(testRow);
  connect(test_, &QPushButton::clicked, this, [this] { startTest(); });

  if (context_.state) {
    stateObserver_ = context_.state->addObserver([this](StateField field) {
      if (field == StateField::keyConflicts) rebuildConflicts();
      if (field == StateField::lastTriggerPress || field == StateField::hotkeyActive) refresh();
    });
    storeObserver_ = context_.state->store().addObserver([this](PersonalSetting setting) {
      if (setting == PersonalSetting::triggerKey) {
        rebuildConflicts();
        refresh();
      }
    });
  }
  rebuildConflicts();
  refresh();
}

KeyCheckSection::~KeyCheckSection() {
  if (context_.state) {
    if (stateObserver_ >= 0) context_.state->removeObserver(stateObserver_);
    if (storeObserver_ >= 0) context_.state->store().removeObserver(storeObserver_);
  }
}

WallTime KeyCheckSection::now() const {
  return context_.wallClock ? context_.wallClock->now() : std::chrono::system_clock::now();
}

KeyTestStatus KeyCheckSection::status() const {
  return keyTestStatus(started_, context_.state ? context_.state->lastTriggerPress() : std::nullopt, now_);
}

void KeyCheckSection::startTest() {
  started_ = now();
  now_ = *started_;
  if (isVisible()) ticker_.start();
  appLog().notice("key check started");
  refresh();
}

void KeyCheckSection::rebuildConflicts() {
  while (QLayoutItem* item = conflictRows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const TriggerKey key = context_.state ? context_.state->store().triggerKey() : TriggerKey::fn;
  static const std::vector<KeyConflict> none;
  const auto& list = context_.state ? context_.state->keyConflicts() : none;
  const ConflictBlock block = talvenor::conflictBlock(key, list);
  conflicts_->setVisible(block.shown);
  keyboardSettings_->setVisible(block.offersKeyboardSettings);
  if (!block.shown) return;
  if (block.free) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* symbol = new StatusSymbol;
    symbol->setSymbol("checkmark.circle.fill", Tint::green);
    // The key by the name the key pickers show ("Fn / Right Ctrl").
    auto* text = new QLabel(qs(localizedFormat("%@ is free, no other function found", {label(key)})));
    QPalette green = text->palette();
    green.setColor(QPalette::WindowText, tintTextColor(Tint::green, isDarkPalette(palette())));
    text->setPalette(green);
    layout->addWidget(symbol);
    layout->addWidget(text, 1);
    conflictRows_->addWidget(row);
    return;
  }
  for (const KeyConflict& conflict : list) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* symbol = new StatusSymbol;
    if (conflict.severity == KeyConflict::Severity::warning)
      symbol->setSymbol("exclamationmark.triangle.fill", Tint::orange);
    else
      symbol->setSymbol("info.circle", std::nullopt);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Titles and details come from the detection as they are.
    auto* title = new QLabel(qs(conflict.title));
    title->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(makeCaption(qs(conflict.detail)));
    layout->addLayout(texts, 1);
    conflictRows_->addWidget(row);
  }
}

void KeyCheckSection::refresh() {
  const KeyTestStatus current = status();
  if (current != shown_ && (current == KeyTestStatus::success || current == KeyTestStatus::failure))
    appLog().notice("key check %{public}s", std::string(current == KeyTestStatus::success ? "passed" : "failed"));
  shown_ = current;
  const TriggerKey key = context_.state ? context_.state->store().triggerKey() : TriggerKey::fn;
  statusText_->setText(qs(keyTestText(current, key)));
  QPalette textPalette = palette();
  const bool dark = isDarkPalette(palette());
  spinner_->setVisible(current == KeyTestStatus::waiting);
  statusSymbol_->setVisible(current == KeyTestStatus::success || current == KeyTestStatus::failure);
  failureHint_->setVisible(current == KeyTestStatus::failure);
  switch (current) {
    case KeyTestStatus::notStarted:
      textPalette.setColor(QPalette::WindowText, secondaryTextColor(palette()));
      break;
    case KeyTestStatus::success:
      statusSymbol_->setSymbol("checkmark.circle.fill", Tint::green);
      textPalette.setColor(QPalette::WindowText, tintTextColor(Tint::green, dark));
      break;
    case KeyTestStatus::failure:
      statusSymbol_->setSymbol("exclamationmark.triangle.fill", Tint::orange);
      textPalette.setColor(QPalette::WindowText, tintTextColor(Tint::orange, dark));
      break;
    case KeyTestStatus::waiting: break;
  }
  statusText_->setPalette(textPalette);
  test_->setText(qs(keyTestButton(started_)));
  // Room around the label in every language ("Taste testen", "Erneut testen").
  test_->setMinimumWidth(test_->fontMetrics().horizontalAdvance(test_->text()) + 28);
  test_->setEnabled(context_.state && context_.state->hotkeyActive());
}

void KeyCheckSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Colours follow the window the section was placed in.
  retone(failureHint_, CaptionTone::secondary);
  rebuildConflicts();
  if (started_) ticker_.start();
  refresh();
}

void KeyCheckSection::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  ticker_.stop();
}

}  // namespace talvenor
