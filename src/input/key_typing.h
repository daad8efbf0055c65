#pragma once
// The key events and pauses that type a text or paste it, built from the
// layout's tables before the first key is sent. Playing them is the back
// end's business.
#include <string_view>

#include "input/keyboard_layout.h"
#include "platform/insertion/insertion_backend.h"

namespace talvenor {

struct TypingPauses {
  Seconds key{0.008};       // after every character, Return and Tab
  Seconds modifier{0.015};  // after every change of the held modifiers
};

struct TypingScript {
  KeyScript script;
  int leftOut = 0;  // characters for which no key was found
};

// For a remote-desktop client: typographic characters replaced first, keys
// that need no third level (Shift allowed), AltGr for what a German Windows
// layout types with it, every event carrying its character. Characters no
// key makes go through a temporary keymap entry when `withoutKey` allows it,
// else they are left out.
TypingScript remoteTypingScript(std::string_view text, const KeyboardLayout::KeyTable& table, bool german,
                                TypingPauses pauses, bool withoutKey);

// With every key of the current layout, Shift and the third level, and dead
// keys; bare key events. `optionKey` holds the third level.
TypingScript layoutTypingScript(std::string_view text, const KeyboardLayout::SequenceTable& table,
                                std::uint16_t optionKey, TypingPauses pauses, bool withoutKey);

// Ctrl+V as one key down and up carrying the modifiers (Ctrl+Shift+V for a
// terminal), no pause between them. V is the layout's shortcut key for "v";
// without a layout, where it sits on most layouts.
KeyScript localPasteScript(const KeyboardLayoutData* layout, bool terminal);
// Ctrl+C the same way, for copying the selection through the clipboard.
KeyScript copyScript(const KeyboardLayoutData* layout);
// Ctrl+V as four separate events `step` apart: Ctrl down, V down, V up, Ctrl up.
KeyScript remotePasteScript(const KeyboardLayoutData* layout, Seconds step);

}  // namespace talvenor
