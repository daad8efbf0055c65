#pragma once
// The Keyboard page: the dictation key and how it is used, separate keys for
// hands-free and command dictation, and the global shortcuts.
#include <optional>
#include <string>
#include <vector>

#include "core/types/settings_types.h"
#include "ui/kit/settings_page.h"
#include "ui/kit/ui_context.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace talvenor {

class PersonalizationStore;
class ShortcutRecorder;

// The keys a mode picker offers after its no-key entry: never Left Control,
// never the dictation key, never the key of the other mode.
std::vector<TriggerKey> modeKeyOptions(TriggerKey dictationKey, std::optional<TriggerKey> otherModeKey);
// The no-key entry of the command picker names the modifier the dictation key leaves free.
std::string commandDefaultText(TriggerKey dictationKey);

// The four how-to lines under the dictation key.
struct UsageLine {
  std::string symbol;
  std::string text;
};
std::vector<UsageLine> usageLines(TriggerKey dictationKey, bool tapStartsHandsFree,
                                  std::optional<TriggerKey> handsFreeKey);

// One mode picker's entries: none first, the offered keys, and a stored key
// that is not offered (settings from another computer) as its own entry, so
// that the picker never shows an empty choice.
struct ModePickerEntries {
  std::vector<std::optional<TriggerKey>> keys;
  int selected = 0;
};
ModePickerEntries modePickerEntries(TriggerKey dictationKey, std::optional<TriggerKey> value,
                                    std::optional<TriggerKey> otherModeKey);

class KeyboardPage final : public SettingsPage {
 public:
  explicit KeyboardPage(UiContext& context);
  ~KeyboardPage() override;

  QComboBox* dictationKey() const { return dictationKey_; }
  QCheckBox* tapToggle() const { return tap_; }
  QComboBox* handsFreeKey() const { return handsFree_; }
  QComboBox* commandKey() const { return command_; }
  const std::vector<QLabel*>& usageLabels() const { return usage_; }
  // Each how-to line's symbol, its name in the property "symbol".
  const std::vector<QLabel*>& usageIcons() const { return usageIcons_; }
  ShortcutRecorder* recorder(ShortcutAction action) const;
  QLabel* failedNote(ShortcutAction action) const;

 private:
  void refreshKeys();
  void refreshShortcuts();
  void fillModePicker(QComboBox* box, std::optional<TriggerKey> value, std::optional<TriggerKey> other,
                      const std::string& noneText);

  UiContext& context_;
  PersonalizationStore& store_;
  int observer_ = 0;
  QComboBox* dictationKey_;
  QCheckBox* tap_;
  std::vector<QLabel*> usage_;
  std::vector<QLabel*> usageIcons_;
  QComboBox* handsFree_;
  QComboBox* command_;
  std::vector<std::pair<ShortcutRecorder*, QLabel*>> shortcutRows_;
};

// Where the shared key check goes, between the mode keys and the shortcuts
// (it is the welcome window's block and joins the page from there).
void addKeyCheckSection(SettingsPage& page, UiContext& context);

QWidget* makeKeyboardSettingsPage(UiContext& context);

}  // namespace talvenor
