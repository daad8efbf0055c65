/*
 * Lets the user record a shortcut by pressing it, and converts between Qt's key events, stored
 * shortcuts and menu key sequences. While a recorder records, it filters the key events of the
 * whole application and keeps the global shortcuts suspended, so that a combination already in use
 * reaches it. A press goes through handleKeyPress, is written through the binding, and then
 * stopRecording registers everything again. Every way out of recording has to pass through
 * stopRecording, or the shortcuts would stay off.
 */
#include "input/shortcut_recorder.h"

#include <algorithm>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <X11/keysym.h>

#include "core/base/localization.h"
#include "input/key_codes.h"

namespace talvenor {
namespace {

// The recorder that records now; starting another one ends its recording,
// so the shortcuts are suspended exactly while one records.
ShortcutRecorder* activeRecorder = nullptr;

QString qs(const std::string& text) { return QString::fromStdString(text); }

bool isModifierKey(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
    // A key Qt can't name is passed over in silence like a modifier, so it brings no beep.
    case Qt::Key_unknown: return true;
    default: return false;
  }
}

// The keysym of a Qt key, for events that carry no native key code.
std::uint32_t keysymOfQtKey(int key) {
  // Must come before the Latin-1 range, which contains it: Qt names letters by their capitals,
  // while the keysym wanted is that of the small letter, so Key_C gives XK_c.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<std::uint32_t>(key - Qt::Key_A + XK_a);
  // In this range Qt's values, the keysyms and the Latin-1 code points are the same numbers.
  if (key >= Qt::Key_Space && key <= Qt::Key_ydiaeresis) return static_cast<std::uint32_t>(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return static_cast<std::uint32_t>(XK_F1 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return XK_Return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return XK_Tab;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_PageUp: return XK_Prior;
    case Qt::Key_PageDown: return XK_Next;
    case Qt::Key_Insert: return XK_Insert;
    default: return 0;
  }
}

// Tries three sources in turn and goes on to the next when one is missing or has no match. A scan
// code of 38 is looked up as kernel code 30; codes up to 8 are no use, as the subtraction would
// leave nothing.
std::uint16_t keyCodeOf(const QKeyEvent& event) {
  // The physical key first, as the stored codes and the grabs go by it;
  // X11 and Wayland both give the kernel's code plus 8.
  if (quint32 scan = event.nativeScanCode(); scan > 8)
    if (auto code = keycodes::macFromKernel(static_cast<std::uint16_t>(scan - 8))) return *code;
  if (quint32 keysym = event.nativeVirtualKey(); keysym != 0)
    if (auto code = keycodes::macFromKeysym(keysym)) return *code;
  if (auto code = keycodes::macFromKeysym(keysymOfQtKey(event.key()))) return *code;
  return keycodes::kUnknown;
}

}  // namespace

// None for a modifier alone. Super isn't carried into the flags, so a caller that cares has to
// check the event itself, as handleKeyPress does.
std::optional<ShortcutKeyPress> pressFromKeyEvent(const QKeyEvent& event) {
  if (isModifierKey(event.key())) return std::nullopt;
  ShortcutKeyPress press;
  press.keyCode = keyCodeOf(event);
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  // ⌘ is Ctrl on Linux.
  if (modifiers & Qt::ControlModifier) press.flags |= ShortcutKeyPress::kCommandFlag;
  if (modifiers & Qt::AltModifier) press.flags |= ShortcutKeyPress::kOptionFlag;
  if (modifiers & Qt::ShiftModifier) press.flags |= ShortcutKeyPress::kShiftFlag;
  // What the key types with Shift but without Ctrl or Alt: Qt's key value,
  // which is the character for every printable key.
  const int key = event.key();
  // Key_Escape is the first of Qt's keys that stand for no character. Arrows and function keys lie
  // above it and leave `characters` empty.
  if (key >= Qt::Key_Space && key < Qt::Key_Escape) {
    char32_t c = static_cast<char32_t>(key);
    press.characters = QString::fromUcs4(&c, 1).toStdString();
  }
  return press;
}

std::optional<QKeySequence> menuKeySequence(const KeyShortcut& shortcut) {
  int key = 0;
  if (shortcut.key == "Space") key = Qt::Key_Space;
  else if (shortcut.key == "↩") key = Qt::Key_Return;
  else if (shortcut.key == "⇥") key = Qt::Key_Tab;
  else if (shortcut.key == "←") key = Qt::Key_Left;
  else if (shortcut.key == "→") key = Qt::Key_Right;
  else if (shortcut.key == "↑") key = Qt::Key_Up;
  else if (shortcut.key == "↓") key = Qt::Key_Down;
  else {
    const QList<uint> name = QString::fromStdString(shortcut.key).toUcs4();
    // A name of several characters that isn't listed above, such as "F5", gives no sequence.
    if (name.size() != 1) return std::nullopt;
    // Qt names a character key by its upper-case form.
    key = static_cast<int>(QChar::toUpper(static_cast<char32_t>(name.front())));
  }
  Qt::KeyboardModifiers modifiers;
  // Control and command both become Ctrl, so two stored shortcuts that differ only in this look
  // the same in a menu.
  if (shortcut.modifiers & (KeyShortcut::kControl | KeyShortcut::kCommand)) modifiers |= Qt::ControlModifier;
  if (shortcut.modifiers & KeyShortcut::kOption) modifiers |= Qt::AltModifier;
  if (shortcut.modifiers & KeyShortcut::kShift) modifiers |= Qt::ShiftModifier;
  return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

KeyShortcut suggestedShortcut(ShortcutAction action) {
  constexpr std::uint32_t kControlOption = KeyShortcut::kControl | KeyShortcut::kOption;
  switch (action) {
    case ShortcutAction::quickHistory: return {4, kControlOption, "H"};
    case ShortcutAction::pasteLast: return {9, kControlOption, "V"};
    case ShortcutAction::reprocessLast: return {15, kControlOption, "R"};
    case ShortcutAction::quickAdd: return {2, kControlOption, "D"};
    case ShortcutAction::toggleHandsFree: return {3, kControlOption, "F"};
  }
  // Reached only by a value outside the cases above.
  return {};
}

// The binding holds references to the store and the center, so both must outlive any recorder that
// uses it.
ShortcutRecorder::Binding storedShortcutBinding(PersonalizationStore& store, GlobalShortcutCenter& center,
                                                ShortcutAction action) {
  ShortcutRecorder::Binding binding;
  binding.get = [&store, action]() -> std::optional<KeyShortcut> {
    auto it = store.shortcuts().find(action);
    if (it == store.shortcuts().end()) return std::nullopt;
    return it->second;
  };
  // One combination belongs to one action. If "paste last" has Ctrl+Alt+V and the same is recorded
  // for "quick add", the first loop takes it from "paste last" before the second edit stores it.
  binding.set = [&store, &center, action](std::optional<KeyShortcut> shortcut) {
    if (shortcut) {
      store.editShortcuts([&](ShortcutMap& map) {
        std::erase_if(map, [&](const auto& entry) { return entry.first != action && entry.second == *shortcut; });
      });
    }
    store.editShortcuts([&](ShortcutMap& map) {
      if (shortcut) map[action] = *shortcut;
      else map.erase(action);
    });
    // During a recording the center is suspended and only stores this map; stopRecording then
    // registers it. Outside one, as with the remove button, it registers at once.
    center.apply(store.shortcuts());
  };
  return binding;
}

ShortcutRecorder::ShortcutRecorder(GlobalShortcutCenter& center, Binding binding, KeyShortcut suggestion,
                                   QWidget* parent)
    : QWidget(parent),
      center_(center),
      binding_(std::move(binding)),
      suggestion_(std::move(suggestion)),
      button_(new QPushButton(this)),
      remove_(new QToolButton(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addWidget(button_, 0, Qt::AlignVCenter);
  row->addWidget(remove_, 0, Qt::AlignVCenter);
  remove_->setAutoRaise(true);
  remove_->setIcon(QIcon::fromTheme("edit-clear", style()->standardIcon(QStyle::SP_LineEditClearButton)));
  remove_->setToolTip(qs(localized("Remove shortcut")));
  remove_->setAccessibleName(qs(localized("Remove shortcut")));
  QObject::connect(button_, &QPushButton::clicked, this, [this] {
    if (recording_) stopRecording();
    else startRecording();
  });
  // Needs no recording to be stopped, as the button is hidden during one.
  QObject::connect(remove_, &QToolButton::clicked, this, [this] {
    binding_.set(std::nullopt);
    refresh();
  });
  refresh();
}

// Ending a recording here still calls the center and reads the binding, so both must be usable
// until the widget is gone.
ShortcutRecorder::~ShortcutRecorder() { stopRecording(); }

// Starts from the application's font and palette each time, so a colour or font set for an earlier
// state doesn't stay on.
void ShortcutRecorder::refresh() {
  const std::optional<KeyShortcut> current = binding_.get();
  QFont font = QApplication::font();
  QPalette palette = QApplication::palette();
  QString text;
  if (recording_) {
    text = qs(localized("Press keys …"));
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Highlight));
  } else if (current) {
    text = qs(displayString(*current));
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  } else {
    text = qs(localizedFormat("e.g. %@", {displayString(suggestion_)}));
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::PlaceholderText));
  }
  button_->setText(text);
  button_->setFont(font);
  button_->setPalette(palette);
  // As wide as its text with room to spare: the text is measured at the
  // logical size, and drawn at a higher pixel ratio it can come out wider.
  const int advance = QFontMetrics(font).horizontalAdvance(text);
  // A text 100 wide asks for at least 100 + 10 + 24 = 134; a short one gets 96 or the button's own
  // hint. The hint is read after the text and font are set, as it depends on them.
  button_->setMinimumWidth(std::max({96, button_->sizeHint().width(), advance + advance / 10 + 24}));
  button_->setToolTip(qs(localized(recording_ ? "Press the combination, ⌫ removes it, Esc cancels"
                                              : "Click to record a shortcut")));
  remove_->setVisible(current.has_value() && !recording_);
}

void ShortcutRecorder::startRecording() {
  if (recording_) return;
  // Must happen before suspending below: the other recorder's stop lifts the suspension and
  // registers the shortcuts again.
  if (activeRecorder && activeRecorder != this) activeRecorder->stopRecording();
  activeRecorder = this;
  recording_ = true;
  // Suspended before unregistering, so that an `apply` from elsewhere in the meantime stores its
  // map without grabbing the keys again.
  center_.setSuspended(true);
  center_.unregisterAll();
  // On the application and not on the button, so keys are caught whichever widget has the focus.
  qApp->installEventFilter(this);
  refresh();
}

void ShortcutRecorder::stopRecording() {
  if (!recording_) return;
  // Cleared first, so that refresh shows the idle state and a further call returns at once.
  recording_ = false;
  if (activeRecorder == this) activeRecorder = nullptr;
  qApp->removeEventFilter(this);
  // Has to come before `apply`, which would otherwise only store the map. The map applied is the
  // center's own, already renewed if the binding was just set.
  center_.setSuspended(false);
  center_.apply(center_.shortcuts());
  refresh();
}

// A hidden recorder would otherwise go on swallowing the application's keys.
void ShortcutRecorder::hideEvent(QHideEvent* event) {
  stopRecording();
  QWidget::hideEvent(event);
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
  if (!recording_) return QWidget::eventFilter(watched, event);
  // Accepting the override makes Qt send the key as an ordinary press, which the next branch
  // records.
  if (event->type() == QEvent::ShortcutOverride) {
    // No menu or window shortcut acts on the keys being recorded.
    event->accept();
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    handleKeyPress(static_cast<const QKeyEvent&>(*event));
    // Swallows the press even when it is refused or a modifier alone; releases pass on.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ShortcutRecorder::handleKeyPress(const QKeyEvent& event) {
  if (isModifierKey(event.key())) return;
  // Modifiers aren't looked at, so Ctrl+Backspace removes the shortcut as well and can't be
  // recorded. The same goes for Escape below.
  if (event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Delete) {
    // Set before stopping, so that the stop registers the map without this entry.
    binding_.set(std::nullopt);
    stopRecording();
    return;
  }
  if (event.key() == Qt::Key_Escape) {
    stopRecording();
    return;
  }
  auto press = pressFromKeyEvent(event);
  // Super belongs to the desktop; a combination recorded without it would
  // not be the one the user pressed.
  std::optional<KeyShortcut> shortcut =
      press && !(event.modifiers() & Qt::MetaModifier) ? shortcutFromPress(*press) : std::nullopt;
  // A refused combination beeps and leaves the recording on, so the user can try another one.
  if (!shortcut || shortcut->keyCode == keycodes::kUnknown) {
    QApplication::beep();
    return;
  }
  binding_.set(*shortcut);
  stopRecording();
}

}  // namespace talvenor
