/*
 * Turns a text, or a paste or copy shortcut, into a flat list of key events and pauses. The two
 * typing functions split the text into grapheme clusters, look each one up in a table and hand the
 * result to a typist object, which appends events to one script and remembers the modifiers held
 * so far. That memory makes the order matter: modifiers are set before each press, and all of them
 * are let go before the script is moved out. Paste and copy need no such memory and write their
 * few events directly.
 */
#include "input/key_typing.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include "text/text.h"

namespace talvenor {

namespace {

using KeyboardLayout::Key;

// CR LF arriving as one cluster counts as one break, so it makes one Return and not two.
bool isLineBreak(std::string_view c) { return c == "\n" || c == "\r\n" || c == "\r"; }

// The held modifiers of one typing call and the events that change them.
class Typist {
 public:
  Typist(std::uint32_t secondFlag, std::uint16_t secondCode, TypingPauses pauses, bool carries)
      : secondFlag_(secondFlag), secondCode_(secondCode), pauses_(pauses), carries_(carries) {}

  // Goes from the held modifiers to the wanted ones with only the events that differ. The flags
  // change before each event is made, so an event shows the state after it: from Shift to the
  // third level gives Shift up with no flags, then the second modifier down with its own flag. One
  // pause covers the whole change.
  void hold(bool shift, bool second) {
    // An unchanged state costs neither events nor a pause, so in a run of capitals Shift goes down
    // once.
    if (shift == shift_ && second == second_) return;
    if (second_ && !second) {
      flags_ &= ~secondFlag_;
      modifier(KeyEvent::Kind::modifierUp, secondCode_, XKB_KEY_ISO_Level3_Shift);
    }
    if (shift_ && !shift) {
      flags_ &= ~kShiftFlag;
      modifier(KeyEvent::Kind::modifierUp, keycode::kLeftShift, XKB_KEY_Shift_L);
    } else if (!shift_ && shift) {
      flags_ |= kShiftFlag;
      modifier(KeyEvent::Kind::modifierDown, keycode::kLeftShift, XKB_KEY_Shift_L);
    }
    if (second && !second_) {
      flags_ |= secondFlag_;
      modifier(KeyEvent::Kind::modifierDown, secondCode_, XKB_KEY_ISO_Level3_Shift);
    }
    pause(pauses_.modifier);
    // Stored last, because the comparisons above need the old state.
    shift_ = shift;
    second_ = second;
  }

  // Has to end every script, or the target would go on seeing a modifier as held. With nothing
  // held it adds nothing, not even a pause.
  void releaseAll() {
    if (!shift_ && !second_) return;
    if (second_) {
      flags_ &= ~secondFlag_;
      modifier(KeyEvent::Kind::modifierUp, secondCode_, XKB_KEY_ISO_Level3_Shift);
    }
    if (shift_) {
      flags_ &= ~kShiftFlag;
      modifier(KeyEvent::Kind::modifierUp, keycode::kLeftShift, XKB_KEY_Shift_L);
    }
    pause(pauses_.modifier);
    shift_ = second_ = false;
  }

  // Return or Tab, with nothing held.
  void controlKey(std::uint16_t code, std::uint32_t keysym) {
    // A Shift left over from a capital would turn Tab into Shift+Tab.
    releaseAll();
    press(code, keysym, {});
    pause(pauses_.key);
  }

  // Down and up share code, flags and character. An empty character, as for a dead key, never
  // counts as carried, even for a typist that carries text.
  void press(std::uint16_t code, std::uint32_t keysym, const std::string& character) {
    KeyEvent event{KeyEvent::Kind::down, code, keysym, flags_, character, carries_ && !character.empty()};
    script.push_back(event);
    event.kind = KeyEvent::Kind::up;
    script.push_back(event);
  }

  // A character no key makes: its code points one by one, each through a
  // temporary keymap entry, with nothing held.
  void withoutKey(std::string_view character) {
    hold(false, false);
    std::size_t pos = 0;
    // The decoder moves `pos` on. A letter followed by a combining mark that has no composed form
    // makes two presses here, but only one pause after both.
    while (pos < character.size()) {
      char32_t cp = text::nextCodePoint(character, pos);
      std::string one;
      text::appendCodePoint(one, cp);
      // Code 0 stands for no key of the layout; the keysym tells what to make.
      press(0, xkb_utf32_to_keysym(cp), one);
    }
    pause(pauses_.key);
  }

  void pause(Seconds d) { script.push_back(KeyPause{d}); }

  KeyScript script;

 private:
  // Reads `flags_` as it stands, so callers change the flags first.
  void modifier(KeyEvent::Kind kind, std::uint16_t code, std::uint32_t keysym) {
    script.push_back(KeyEvent{kind, code, keysym, flags_, {}, false});
  }

  std::uint32_t secondFlag_;
  std::uint16_t secondCode_;
  TypingPauses pauses_;
  bool carries_;
  std::uint32_t flags_ = 0;
  bool shift_ = false;
  bool second_ = false;
};

// The key shortcuts with the letter go to on this layout; where it sits on
// most layouts otherwise.
Key letterKey(const KeyboardLayoutData* layout, char letter, std::uint16_t usual, std::uint32_t keysym) {
  // Falls through to the usual key both without a layout and when none of its groups has the
  // letter.
  if (layout)
    if (auto k = KeyboardLayout::shortcutKey(*layout, letter)) return *k;
  return Key{usual, false, false, false, keysym};
}

Key vKey(const KeyboardLayoutData* layout) { return letterKey(layout, 'v', keycode::kV, XKB_KEY_v); }

}  // namespace

TypingScript remoteTypingScript(std::string_view text, const KeyboardLayout::KeyTable& table, bool german,
                                TypingPauses pauses, bool withoutKey) {
  TypingScript out;
  Typist typist(kAltGrFlag, keycode::kRightAlt, pauses, true);
  // Replaced before splitting, so that an ellipsis becomes three clusters and three key presses.
  // The clusters are views into this string, which must therefore outlive the loop.
  const std::string replaced = KeyboardLayout::remoteText(text);
  for (std::string_view c : text::graphemes(replaced)) {
    // Line breaks and tabs are taken out before the lookup, since the key table holds no control
    // characters.
    if (isLineBreak(c)) {
      typist.controlKey(keycode::kReturn, XKB_KEY_Return);
      continue;
    }
    if (c == "\t") {
      typist.controlKey(keycode::kTab, XKB_KEY_Tab);
      continue;
    }
    const std::string character(c);
    const Key* k = KeyboardLayout::find(table, c);
    // A key that needs the local third level is passed over here, even though the table has it.
    // "@" on a German layout thus goes on to the AltGr branch.
    if (k && !k->option) {
      typist.hold(k->shift, false);
      typist.press(k->code, k->keysym, character);
      typist.pause(pauses.key);
      continue;
    }
    if (german) {
      auto b = KeyboardLayout::germanAltGr().find(character);
      const Key* base = b == KeyboardLayout::germanAltGr().end() ? nullptr : KeyboardLayout::find(table, b->second);
      // The table names the key by what it makes unmodified: "@" leads to "q", whose key is then
      // pressed with right Alt held. A base that itself needs Shift or the third level can't be
      // used that way.
      if (base && !base->option && !base->shift) {
        std::size_t pos = 0;
        typist.hold(false, true);
        // The keysym is that of the wanted character, "@", and not that of the base key.
        typist.press(base->code, xkb_utf32_to_keysym(text::nextCodePoint(c, pos)), character);
        typist.pause(pauses.key);
        continue;
      }
    }
    if (withoutKey) {
      typist.withoutKey(c);
      continue;
    }
    ++out.leftOut;
  }
  // Must come before the move below, which takes the events out of the typist.
  typist.releaseAll();
  out.script = std::move(typist.script);
  return out;
}

TypingScript layoutTypingScript(std::string_view text, const KeyboardLayout::SequenceTable& table,
                                std::uint16_t optionKey, TypingPauses pauses, bool withoutKey) {
  TypingScript out;
  Typist typist(kOptionFlag, optionKey, pauses, false);
  for (std::string_view c : text::graphemes(text)) {
    if (isLineBreak(c)) {
      typist.controlKey(keycode::kReturn, XKB_KEY_Return);
      continue;
    }
    if (c == "\t") {
      typist.controlKey(keycode::kTab, XKB_KEY_Tab);
      continue;
    }
    const auto* keys = KeyboardLayout::find(table, c);
    if (!keys || keys->empty()) {
      if (withoutKey) typist.withoutKey(c);
      else ++out.leftOut;
      continue;
    }
    // A circumflex dead key and "a" give two presses, the first with no character and the second
    // with "â". Modifiers are set for each key, as the dead key may need Shift and the letter not.
    // The pause follows the whole sequence.
    for (std::size_t i = 0; i < keys->size(); ++i) {
      const Key& k = (*keys)[i];
      typist.hold(k.shift, k.option);
      // The character belongs to the last key; a dead key makes nothing alone.
      typist.press(k.code, k.keysym, i + 1 == keys->size() ? std::string(c) : std::string());
    }
    typist.pause(pauses.key);
  }
  typist.releaseAll();
  out.script = std::move(typist.script);
  return out;
}

KeyScript localPasteScript(const KeyboardLayoutData* layout, bool terminal) {
  const Key v = vKey(layout);
  // The modifiers exist only as flags on the two events; no modifier key goes down or up.
  const std::uint32_t flags = kControlFlag | (terminal ? kShiftFlag : 0u);
  // Built step by step: GCC 12 warns wrongly on variants in a brace list.
  KeyScript script;
  script.push_back(KeyEvent{KeyEvent::Kind::down, v.code, v.keysym, flags, {}, false});
  script.push_back(KeyEvent{KeyEvent::Kind::up, v.code, v.keysym, flags, {}, false});
  return script;
}

KeyScript copyScript(const KeyboardLayoutData* layout) {
  const Key c = letterKey(layout, 'c', keycode::kC, XKB_KEY_c);
  KeyScript script;
  script.push_back(KeyEvent{KeyEvent::Kind::down, c.code, c.keysym, kControlFlag, {}, false});
  script.push_back(KeyEvent{KeyEvent::Kind::up, c.code, c.keysym, kControlFlag, {}, false});
  return script;
}

KeyScript remotePasteScript(const KeyboardLayoutData* layout, Seconds step) {
  const Key v = vKey(layout);
  KeyScript script;
  // Ctrl down already carries its flag and Ctrl up carries none, the same state-after-the-event
  // rule as in typing.
  script.push_back(KeyEvent{KeyEvent::Kind::modifierDown, keycode::kLeftControl, XKB_KEY_Control_L, kControlFlag, {}, false});
  script.push_back(KeyPause{step});
  script.push_back(KeyEvent{KeyEvent::Kind::down, v.code, v.keysym, kControlFlag, {}, false});
  script.push_back(KeyPause{step});
  script.push_back(KeyEvent{KeyEvent::Kind::up, v.code, v.keysym, kControlFlag, {}, false});
  script.push_back(KeyPause{step});
  script.push_back(KeyEvent{KeyEvent::Kind::modifierUp, keycode::kLeftControl, XKB_KEY_Control_L, 0, {}, false});
  return script;
}

}  // namespace talvenor
