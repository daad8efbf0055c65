#include "ui/settings/keyboard_page.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "core/settings/key_names.h"
#include "core/settings/model_recommendation.h"
#include "core/settings/personalization_store.h"
#include "state/app_state.h"
#include "input/key_shortcut.h"
#include "input/shortcut_recorder.h"
#include "ui/kit/colors.h"
#include "ui/kit/context_help.h"
#include "ui/kit/placeholder_page.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A title with a grey explanation below it.
QWidget* twoLineLabel(const std::string& title, const std::string& detail, QLabel** extra = nullptr) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* top = new QLabel(qs(title));
  top->setWordWrap(true);
  layout->addWidget(top);
  layout->addWidget(makeCaption(qs(detail)));
  if (extra) {
    *extra = makeCaption(QString(), CaptionTone::warning);
    layout->addWidget(*extra);
  }
  return box;
}

// Left Ctrl as the dictation key leaves Shift to mark a command.
ModifierKey commandModifier(TriggerKey dictationKey) {
  return dictationKey == TriggerKey::leftControl ? ModifierKey::shift : ModifierKey::ctrl;
}

}  // namespace

std::vector<TriggerKey> modeKeyOptions(TriggerKey dictationKey, std::optional<TriggerKey> otherModeKey) {
  std::vector<TriggerKey> keys;
  for (TriggerKey key : EnumCases<TriggerKey>::all) {
    if (key == TriggerKey::leftControl || key == dictationKey || key == otherModeKey) continue;
    keys.push_back(key);
  }
  return keys;
}

std::string commandDefaultText(TriggerKey dictationKey) {
  return localizedFormat("%@ + dictation key", {keyName(commandModifier(dictationKey))});
}

std::vector<UsageLine> usageLines(TriggerKey dictationKey, bool tapStartsHandsFree,
                                  std::optional<TriggerKey> handsFreeKey) {
  std::vector<UsageLine> lines;
  lines.push_back({"hand.point.down", localized("Hold: push-to-talk, release to insert")});
  lines.push_back({"hand.tap", tapStartsHandsFree && !handsFreeKey
                                   ? localized("Tap once: hands-free, tap again to finish")
                                   : localized("Tap twice: hands-free, tap again to finish")});
  const ModifierKey modifier = commandModifier(dictationKey);
  lines.push_back({modifier == ModifierKey::shift ? "shift" : "control",
                   localizedFormat("With %@: command on the selected text", {keyName(modifier)})});
  lines.push_back({"escape", localized("Esc: cancel, in hands-free pause (key continues, Esc again discards)")});
  return lines;
}

ModePickerEntries modePickerEntries(TriggerKey dictationKey, std::optional<TriggerKey> value,
                                    std::optional<TriggerKey> otherModeKey) {
  ModePickerEntries entries;
  entries.keys.push_back(std::nullopt);
  for (TriggerKey key : modeKeyOptions(dictationKey, otherModeKey)) entries.keys.push_back(key);
  auto found = std::find(entries.keys.begin(), entries.keys.end(), value);
  if (found == entries.keys.end()) {
    entries.keys.push_back(value);
    found = entries.keys.end() - 1;
  }
  entries.selected = static_cast<int>(found - entries.keys.begin());
  return entries;
}

KeyboardPage::KeyboardPage(UiContext& context)
    : SettingsPage(MainSection::keyboard), context_(context), store_(context.state->store()) {
  SettingsGroup* keyGroup = addGroup(qs(localized("Dictation key")));
  dictationKey_ = new QComboBox;
  for (TriggerKey key : EnumCases<TriggerKey>::all) dictationKey_->addItem(qs(label(key)), static_cast<int>(key));
  dictationKey_->setAccessibleName(qs(localized("Dictation key")));
  keyGroup->addRow(new HelpLabel("Dictation key", "triggerKey"), dictationKey_);
  for (int i = 0; i < 4; ++i) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new QLabel;
    icon->setFixedSize(16, 16);
    auto* line = new QLabel;
    line->setWordWrap(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
    line->setPalette(palette);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(line, 1);
    usage_.push_back(line);
    usageIcons_.push_back(icon);
    keyGroup->addWidget(row);
  }
  tap_ = new QCheckBox;
  tap_->setAccessibleName(qs(localized("One tap starts hands-free")));
  keyGroup->addRow(twoLineLabel(localized("One tap starts hands-free"),
                                localized("A short tap on the dictation key starts hands-free, without a second tap. "
                                          "Holding still dictates. Applies as long as no own hands-free key is "
                                          "chosen.")),
                   tap_);

  SettingsGroup* modes = addGroup(
      qs(localized("Keys per mode")),
      qs(localized("Tap the hands-free key once to start and once to finish. Hold the command key while you speak the "
                   "instruction. The standard ways keep working. For a mouse button or another key combination, use "
                   "the shortcut “Start or finish hands-free” below.")));
  handsFree_ = new QComboBox;
  modes->addRow(qs(localized("Hands-free")), handsFree_);
  command_ = new QComboBox;
  modes->addRow(qs(localized("Command mode")), command_);

  addKeyCheckSection(*this, context);

  SettingsGroup* shortcuts = addGroup(
      qs(localized("Shortcuts")), qs(localized("Except hands-free, the actions are also in the Talvenor menu in the tray.")));
  for (ShortcutAction action : EnumCases<ShortcutAction>::all) {
    QLabel* failed = nullptr;
    QWidget* text = twoLineLabel(title(action), detail(action), &failed);
    ShortcutRecorder* recorder = nullptr;
    if (context.shortcuts) {
      ShortcutRecorder::Binding binding = storedShortcutBinding(store_, *context.shortcuts, action);
      // A recorder that is still recording registers the map when it stops,
      // just after this: the refused-combination notes are read after that.
      binding.set = [this, set = binding.set](std::optional<KeyShortcut> shortcut) {
        set(shortcut);
        QTimer::singleShot(0, this, [this] { refreshShortcuts(); });
      };
      recorder = new ShortcutRecorder(*context.shortcuts, std::move(binding), suggestedShortcut(action));
      recorder->setAccessibleName(qs(title(action)));
      recorder->button()->setAccessibleName(qs(title(action)));
    }
    shortcuts->addRow(text, recorder);
    shortcutRows_.emplace_back(recorder, failed);
  }

  refreshKeys();
  refreshShortcuts();

  QObject::connect(dictationKey_, &QComboBox::activated, this, [this](int index) {
    store_.setTriggerKey(static_cast<TriggerKey>(dictationKey_->itemData(index).toInt()));
  });
  QObject::connect(tap_, &QCheckBox::clicked, this, [this](bool on) { store_.setTapStartsHandsFree(on); });
  auto modeKey = [](QComboBox* box, int index) -> std::optional<TriggerKey> {
    const QVariant data = box->itemData(index);
    if (!data.isValid() || data.toInt() < 0) return std::nullopt;
    return static_cast<TriggerKey>(data.toInt());
  };
  QObject::connect(handsFree_, &QComboBox::activated, this,
                   [this, modeKey](int index) { store_.setHandsFreeKey(modeKey(handsFree_, index)); });
  QObject::connect(command_, &QComboBox::activated, this,
                   [this, modeKey](int index) { store_.setCommandKey(modeKey(command_, index)); });

  // The key bindings follow the stored keys, wherever a change comes from;
  // the conflicts read the bindings just applied.
  observer_ = store_.addObserver([this](PersonalSetting field) {
    switch (field) {
      case PersonalSetting::triggerKey:
      case PersonalSetting::handsFreeKey:
      case PersonalSetting::commandKey:
        context_.state->applyHotkeySettings();
        context_.state->refreshKeyConflicts();
        refreshKeys();
        break;
      case PersonalSetting::tapStartsHandsFree: refreshKeys(); break;
      case PersonalSetting::shortcuts: refreshShortcuts(); break;
      default: break;
    }
  });
}

KeyboardPage::~KeyboardPage() { store_.removeObserver(observer_); }

ShortcutRecorder* KeyboardPage::recorder(ShortcutAction action) const {
  return shortcutRows_[static_cast<std::size_t>(action)].first;
}

QLabel* KeyboardPage::failedNote(ShortcutAction action) const {
  return shortcutRows_[static_cast<std::size_t>(action)].second;
}

void KeyboardPage::fillModePicker(QComboBox* box, std::optional<TriggerKey> value, std::optional<TriggerKey> other,
                                  const std::string& noneText) {
  const ModePickerEntries entries = modePickerEntries(store_.triggerKey(), value, other);
  box->clear();
  for (const auto& key : entries.keys)
    box->addItem(key ? qs(label(*key)) : qs(noneText), key ? static_cast<int>(*key) : -1);
  box->setCurrentIndex(entries.selected);
}

void KeyboardPage::refreshKeys() {
  const TriggerKey key = store_.triggerKey();
  dictationKey_->setCurrentIndex(dictationKey_->findData(static_cast<int>(key)));
  const auto lines = usageLines(key, store_.tapStartsHandsFree(), store_.handsFreeKey());
  for (std::size_t i = 0; i < usage_.size(); ++i) {
    usage_[i]->setText(qs(lines[i].text));
    usageIcons_[i]->setPixmap(symbolIcon(lines[i].symbol, secondaryTextColor(usage_[i]->palette()))
                                  .pixmap(QSize(16, 16), usageIcons_[i]->devicePixelRatioF()));
    usageIcons_[i]->setProperty("symbol", qs(lines[i].symbol));
  }
  tap_->setChecked(store_.tapStartsHandsFree());
  fillModePicker(handsFree_, store_.handsFreeKey(), store_.commandKey(), localized("Tap the dictation key twice"));
  fillModePicker(command_, store_.commandKey(), store_.handsFreeKey(), commandDefaultText(key));
}

void KeyboardPage::refreshShortcuts() {
  for (std::size_t i = 0; i < shortcutRows_.size(); ++i) {
    auto [recorder, failed] = shortcutRows_[i];
    if (recorder) recorder->refresh();
    const auto action = EnumCases<ShortcutAction>::all[i];
    const bool refused = context_.shortcuts && context_.shortcuts->failed().count(action) > 0;
    failed->setText(refused ? qs(localized("Another app already uses this combination.")) : QString());
    failed->setVisible(refused);
  }
}


QWidget* makeKeyboardSettingsPage(UiContext& context) {
  if (!context.state) return makePlaceholderPage(MainSection::keyboard);
  return new KeyboardPage(context);
}

}  // namespace talvenor
