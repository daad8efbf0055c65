#pragma once
// The control that assigns a global shortcut to one action: it shows the
// combination or a suggestion; a click records the next key press, which
// sets the combination, removes it (⌫, Delete) or cancels (Esc). While it
// records, the global shortcuts are suspended, so that pressing one records
// it instead of running its action.
#include <QKeySequence>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/settings/personalization_store.h"
#include "input/key_shortcut.h"
#include "input/shortcut_center.h"

class QKeyEvent;
class QPushButton;
class QToolButton;

namespace talvenor {

class ShortcutRecorder final : public QWidget {
 public:
  // The action's entry of the stored map.
  struct Binding {
    std::function<std::optional<KeyShortcut>()> get;
    std::function<void(std::optional<KeyShortcut>)> set;
  };

  ShortcutRecorder(GlobalShortcutCenter& center, Binding binding, KeyShortcut suggestion, QWidget* parent = nullptr);
  ~ShortcutRecorder() override;

  void startRecording();
  void stopRecording();
  bool isRecording() const { return recording_; }
  // Shows the binding's value again after it changed elsewhere.
  void refresh();

  QPushButton* button() const { return button_; }
  QToolButton* removeButton() const { return remove_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void handleKeyPress(const QKeyEvent& event);

  GlobalShortcutCenter& center_;
  Binding binding_;
  KeyShortcut suggestion_;
  bool recording_ = false;
  QPushButton* button_;
  QToolButton* remove_;
};

// The binding of the keyboard settings page: writing a combination first
// takes an equal one away from every other action, then sets or removes the
// action's entry, stores the map and registers it.
ShortcutRecorder::Binding storedShortcutBinding(PersonalizationStore& store, GlobalShortcutCenter& center,
                                                ShortcutAction action);
// Control and Option (⌃⌥, Ctrl+Alt here) with the action's letter.
KeyShortcut suggestedShortcut(ShortcutAction action);

// The press a key event makes; none for a modifier key alone, which only
// begins a combination.
std::optional<ShortcutKeyPress> pressFromKeyEvent(const QKeyEvent& event);
// The combination as a menu item's key equivalent; none for the function keys.
std::optional<QKeySequence> menuKeySequence(const KeyShortcut& shortcut);

}  // namespace talvenor
