#include "platform/keys/stream_shortcuts.h"

#include <linux/input-event-codes.h>

namespace talvenor {
namespace {

unsigned modifierOf(std::uint16_t code) {
  switch (code) {
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL: return KeyChord::kCtrl;
    case KEY_LEFTALT:
    case KEY_RIGHTALT: return KeyChord::kAlt;
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT: return KeyChord::kShift;
    case KEY_LEFTMETA:
    case KEY_RIGHTMETA: return KeyChord::kSuper;
    default: return 0;
  }
}

}  // namespace

StreamShortcuts::StreamShortcuts(std::unique_ptr<KeySource> source) : source_(std::move(source)) {
  source_->setSink([this](const RawKeyEvent& event) { handle(event); });
}

int StreamShortcuts::grab(int id, const KeyChord& chord) {
  if (chord.code == 0) return kGrabNoSuchKey;
  chords_[id] = chord;
  return kGrabOk;
}

unsigned StreamShortcuts::heldModifiers() const {
  unsigned modifiers = 0;
  for (std::uint16_t code : held_) modifiers |= modifierOf(code);
  return modifiers;
}

void StreamShortcuts::handle(const RawKeyEvent& event) {
  if (event.action == RawKeyEvent::Action::release) {
    held_.erase(event.code);
    return;
  }
  // A held combination fires once.
  if (event.action == RawKeyEvent::Action::repeat || !held_.insert(event.code).second) return;
  if (modifierOf(event.code) != 0) return;
  unsigned modifiers = heldModifiers();
  for (const auto& [id, chord] : chords_) {
    if (chord.code != event.code || chord.modifiers != modifiers) continue;
    if (fired_) fired_(id);
    return;
  }
}

}  // namespace talvenor
