/*
 * Compiles the session's keymap with xkbcommon and reads it backwards, from the character wanted
 * to the key or keys that make it. Single keys are found by trying each key code under each
 * modifier state, dead-key pairs by feeding both symbols to the compose table. Tables are filled
 * by insertion that keeps the first entry, so the order of the loops decides which key wins.
 * Nothing compiled is kept between calls: each public function that takes a layout compiles it
 * again and returns none when that fails.
 */
#include "input/keyboard_layout.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "text/text.h"

namespace talvenor::KeyboardLayout {

namespace {

using ContextPtr = std::unique_ptr<xkb_context, decltype(&xkb_context_unref)>;
using KeymapPtr = std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)>;
using StatePtr = std::unique_ptr<xkb_state, decltype(&xkb_state_unref)>;

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Both filling and lookup go through here, so "e" plus a combining acute finds the entry stored as
// "é". ASCII is the same in NFC and skips the conversion.
std::string normalizedKey(std::string_view character) {
  return isAscii(character) ? std::string(character) : text::nfc(character);
}

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f); }

// A compiled layout with its active group; the tables are read from it.
struct Compiled {
  ContextPtr context{nullptr, &xkb_context_unref};
  KeymapPtr keymap{nullptr, &xkb_keymap_unref};
  xkb_layout_index_t group = 0;
  // Stays in force when no key of the active group gives Shift_L.
  std::uint16_t shiftCode = keycode::kLeftShift;
  std::optional<std::uint16_t> optionCode;
  xkb_keycode_t minCode = 8;
  xkb_keycode_t maxCode = 255;

  // A state with the layout's group and the given modifier keys held.
  StatePtr state(bool shift, bool option) const {
    StatePtr s(xkb_state_new(keymap.get()), &xkb_state_unref);
    if (!s) return s;
    // The group goes in as the locked layout. This has to precede the key presses, since the zero
    // masks would clear modifiers already down.
    xkb_state_update_mask(s.get(), 0, 0, 0, 0, 0, group);
    if (shift) xkb_state_update_key(s.get(), shiftCode, XKB_KEY_DOWN);
    // Without a third-level key the request is dropped silently, so the table builders skip such
    // states; otherwise they would list plain characters as needing the third level.
    if (option && optionCode) xkb_state_update_key(s.get(), *optionCode, XKB_KEY_DOWN);
    return s;
  }

  // Level-one symbol of a key in the active group.
  xkb_keysym_t baseSym(xkb_keycode_t code) const {
    const xkb_keysym_t* syms = nullptr;
    // A key that makes several symbols at once counts as making none.
    int n = xkb_keymap_key_get_syms_by_level(keymap.get(), code, group, 0, &syms);
    return n == 1 ? syms[0] : XKB_KEY_NoSymbol;
  }
};

std::optional<Compiled> compile(const KeyboardLayoutData& layout) {
  Compiled c;
  // The keymap text has to be complete in itself: the context gets no include paths and reads no
  // defaults from the environment.
  c.context.reset(xkb_context_new(
      static_cast<xkb_context_flags>(XKB_CONTEXT_NO_ENVIRONMENT_NAMES | XKB_CONTEXT_NO_DEFAULT_INCLUDES)));
  if (!c.context) return std::nullopt;
  xkb_context_set_log_level(c.context.get(), XKB_LOG_LEVEL_CRITICAL);
  c.keymap.reset(xkb_keymap_new_from_buffer(c.context.get(), layout.keymap.data(), layout.keymap.size(),
                                            XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!c.keymap) return std::nullopt;
  xkb_layout_index_t layouts = xkb_keymap_num_layouts(c.keymap.get());
  // A group the keymap doesn't have falls back to the first: with two layouts, group 2 becomes 0.
  c.group = layout.group < layouts ? layout.group : 0;
  // Held to 8 to 255, the range of X11 key codes, even when the keymap goes further; a last code
  // of 708 becomes 255.
  c.minCode = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(c.keymap.get()), 8);
  c.maxCode = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(c.keymap.get()), 255);
  std::optional<std::uint16_t> shift;
  for (xkb_keycode_t code = c.minCode; code <= c.maxCode; ++code) {
    xkb_keysym_t sym = c.baseSym(code);
    // The first left Shift found stays. For the third level the first key found stays too, unless
    // right Alt also has it, which then takes its place whichever comes first.
    if (sym == XKB_KEY_Shift_L && !shift) shift = static_cast<std::uint16_t>(code);
    if (sym == XKB_KEY_ISO_Level3_Shift && (!c.optionCode || code == keycode::kRightAlt))
      c.optionCode = static_cast<std::uint16_t>(code);
  }
  if (shift) c.shiftCode = *shift;
  return c;
}

// Told by the name, such as dead_acute. A symbol without a name gives a negative length and counts
// as not dead.
bool isDeadKeysym(xkb_keysym_t sym) {
  char name[64];
  return xkb_keysym_get_name(sym, name, sizeof name) > 0 && std::strncmp(name, "dead_", 5) == 0;
}

// What the key makes, as the table takes it: one character of one UTF-16
// unit that is no control and no white space other than the plain space.
std::optional<std::string> tableCharacter(char32_t cp) {
  // Zero is xkbcommon's answer for a key that makes no character; above 0xFFFF a character needs
  // two UTF-16 units.
  if (cp == 0 || cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  // Keeps out the no-break space, among others, which some layouts make with a modifier.
  if (cp != U' ' && text::isWhitespace(cp)) return std::nullopt;
  if (isControl(cp)) return std::nullopt;
  std::string s;
  text::appendCodePoint(s, cp);
  return s;
}

KeyTable buildKeyTable(const Compiled& c) {
  KeyTable table;
  for (auto [shift, option] : modifierStates) {
    if (option && !c.optionCode) continue;
    StatePtr state = c.state(shift, option);
    if (!state) continue;
    for (xkb_keycode_t code = c.minCode; code <= c.maxCode; ++code) {
      xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), code);
      // A dead key makes nothing by itself; buildDeadKeyTable pairs it with a second key.
      if (sym == XKB_KEY_NoSymbol || isDeadKeysym(sym)) continue;
      auto character = tableCharacter(xkb_state_key_get_utf32(state.get(), code));
      if (!character) continue;
      // `emplace` leaves an existing entry alone. A character on a plain key keeps it even if
      // Shift and another key make it too, and of two keys in the same state the lower code stays.
      table.emplace(normalizedKey(*character), Key{static_cast<std::uint16_t>(code), shift, option, false, sym});
    }
  }
  return table;
}

// The compose table that turns a dead key and a second key into a
// character; the same for every layout, so it is read once.
xkb_compose_table* composeTable() {
  // Both statics are set on the first call and live as long as the process. A failure is kept as
  // well: later calls get null again without another try.
  static xkb_context* context = [] {
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    if (ctx) xkb_context_set_log_level(ctx, XKB_LOG_LEVEL_CRITICAL);
    return ctx;
  }();
  // The locale is fixed, so the sequences don't depend on the user's language.
  static xkb_compose_table* table =
      context ? xkb_compose_table_new_from_locale(context, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS) : nullptr;
  return table;
}

SequenceTable buildDeadKeyTable(const Compiled& c) {
  SequenceTable table;
  xkb_compose_table* compose = composeTable();
  if (!compose) return table;
  struct Listed {
    Key key;
    xkb_keysym_t sym;
  };
  // Unlike the key table this keeps keys that make no character, because composing goes by symbols
  // and not by text.
  std::vector<Listed> all;
  for (auto [shift, option] : modifierStates) {
    if (option && !c.optionCode) continue;
    StatePtr state = c.state(shift, option);
    if (!state) continue;
    for (xkb_keycode_t code = c.minCode; code <= c.maxCode; ++code) {
      xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), code);
      if (sym == XKB_KEY_NoSymbol) continue;
      all.push_back({Key{static_cast<std::uint16_t>(code), shift, option, false, sym}, sym});
    }
  }
  std::vector<Listed> deadKeys;
  for (const auto& k : all)
    if (isDeadKeysym(k.sym)) deadKeys.push_back(k);
  if (deadKeys.empty()) return table;

  // Put first among the second keys, so an accent alone, such as "^", is made with the dead key
  // and space when both that and another key would compose it.
  const Key plainSpace{keycode::kSpace, false, false, false, XKB_KEY_space};
  std::vector<Listed> seconds{{plainSpace, XKB_KEY_space}};
  for (const auto& k : all) {
    // Already in the list from above.
    if (k.key.code == plainSpace.code && !k.key.shift && !k.key.option) continue;
    // A dead key is never the second one, so two dead keys in a row are not tried.
    if (isDeadKeysym(k.sym)) continue;
    seconds.push_back(k);
  }

  std::unique_ptr<xkb_compose_state, decltype(&xkb_compose_state_unref)> state(
      xkb_compose_state_new(compose, XKB_COMPOSE_STATE_NO_FLAGS), &xkb_compose_state_unref);
  if (!state) return table;
  for (const auto& dead : deadKeys) {
    for (const auto& second : seconds) {
      // Clears what the last pair left behind, whether it composed, was cancelled or still waited
      // for a third key.
      xkb_compose_state_reset(state.get());
      xkb_compose_state_feed(state.get(), dead.sym);
      xkb_compose_state_feed(state.get(), second.sym);
      // A sequence that needs a third key is still composing at this point and is passed over too.
      if (xkb_compose_state_get_status(state.get()) != XKB_COMPOSE_COMPOSED) continue;
      char utf8[64];
      int n = xkb_compose_state_get_utf8(state.get(), utf8, sizeof utf8);
      // The length returned is the one needed, without the closing zero, so 64 or more means the
      // text was cut off.
      if (n <= 0 || static_cast<std::size_t>(n) >= sizeof utf8) continue;
      std::string_view out(utf8, static_cast<std::size_t>(n));
      // The table's keys are single characters, so a sequence that makes several has no place in
      // it.
      if (text::graphemeCount(out) != 1) continue;
      std::size_t pos = 0;
      char32_t first = text::nextCodePoint(out, pos);
      if (first == 0 || isControl(first)) continue;
      table.emplace(normalizedKey(out), std::vector<Key>{dead.key, second.key});
    }
  }
  return table;
}

}  // namespace

// The pointer leads into `table` and is good only as long as that entry lives.
const Key* find(const KeyTable& table, std::string_view character) {
  auto it = table.find(normalizedKey(character));
  return it == table.end() ? nullptr : &it->second;
}

const std::vector<Key>* find(const SequenceTable& table, std::string_view character) {
  auto it = table.find(normalizedKey(character));
  return it == table.end() ? nullptr : &it->second;
}

std::optional<KeyTable> keyTable(const KeyboardLayoutData& layout) {
  auto c = compile(layout);
  if (!c) return std::nullopt;
  return buildKeyTable(*c);
}

std::optional<SequenceTable> deadKeyTable(const KeyboardLayoutData& layout) {
  auto c = compile(layout);
  if (!c) return std::nullopt;
  return buildDeadKeyTable(*c);
}

std::optional<SequenceTable> sequenceTable(const KeyboardLayoutData& layout) {
  auto c = compile(layout);
  if (!c) return std::nullopt;
  SequenceTable table;
  // Single keys go in first, so a layout with its own "é" key types it with one stroke and the
  // dead-key pair for it is dropped.
  for (const auto& [character, key] : buildKeyTable(*c)) table.emplace(character, std::vector<Key>{key});
  for (auto& [character, keys] : buildDeadKeyTable(*c)) table.emplace(character, std::move(keys));
  return table;
}

// None has two meanings here: the keymap didn't compile, or it has no third-level key.
std::optional<std::uint16_t> optionKeyCode(const KeyboardLayoutData& layout) {
  auto c = compile(layout);
  if (!c) return std::nullopt;
  return c->optionCode;
}

std::optional<Key> shortcutKey(const KeyboardLayoutData& layout, char letter) {
  auto c = compile(layout);
  if (!c) return std::nullopt;
  // The cast keeps a `char` above 127 from turning into a huge code point where `char` is signed.
  const xkb_keysym_t wanted = xkb_utf32_to_keysym(static_cast<unsigned char>(letter));
  // Only level one is searched, so the key found never needs a modifier of its own.
  auto findIn = [&](xkb_layout_index_t group) -> std::optional<Key> {
    for (xkb_keycode_t code = c->minCode; code <= c->maxCode; ++code) {
      const xkb_keysym_t* syms = nullptr;
      if (xkb_keymap_key_get_syms_by_level(c->keymap.get(), code, group, 0, &syms) == 1 && syms[0] == wanted)
        return Key{static_cast<std::uint16_t>(code), false, false, false, wanted};
    }
    return std::nullopt;
  };
  // With a Cyrillic group active and a Latin one beside it, "v" isn't found here, and the loop
  // below returns the key that makes it in the Latin group.
  if (auto key = findIn(c->group)) return key;
  const xkb_layout_index_t groups = xkb_keymap_num_layouts(c->keymap.get());
  for (xkb_layout_index_t group = 0; group < groups; ++group)
    if (group != c->group)
      if (auto key = findIn(group)) return key;
  return std::nullopt;
}

std::optional<KeyTable> currentKeyTable(InsertionBackend& backend) {
  auto layout = backend.currentLayout();
  if (!layout) return std::nullopt;
  return keyTable(*layout);
}

std::optional<SequenceTable> currentSequenceTable(InsertionBackend& backend) {
  auto layout = backend.currentLayout();
  if (!layout) return std::nullopt;
  return sequenceTable(*layout);
}

std::optional<std::string> currentLayoutID(InsertionBackend& backend) {
  auto layout = backend.currentLayout();
  // An empty identifier counts as none, so callers never get an empty string.
  if (!layout || layout->layoutID.empty()) return std::nullopt;
  return layout->layoutID;
}

const std::map<std::string, std::string>& germanAltGr() {
  // The values are themselves characters, not key codes: remoteTypingScript looks them up in the
  // session's own table to find the key.
  static const std::map<std::string, std::string> table{
      {"@", "q"},  {"\u20AC", "e"}, {"{", "7"},       {"[", "8"}, {"]", "9"},       {"}", "0"},
      {"\\", "\u00DF"}, {"~", "+"}, {"|", "<"}, {"\u00B5", "m"}, {"\u00B2", "2"}, {"\u00B3", "3"},
  };
  return table;
}

const std::map<std::string, std::string>& remoteReplacements() {
  static const std::map<std::string, std::string> table{
      {"\u201E", "\""}, {"\u201C", "\""}, {"\u201D", "\""}, {"\u00AB", "\""}, {"\u00BB", "\""},
      {"\u201A", "'"},  {"\u2018", "'"},  {"\u2019", "'"},  {"\u2013", "-"},  {"\u2014", "-"},
      {"\u2026", "..."}, {"\u00A0", " "}, {"\u202F", " "},
  };
  return table;
}

std::string remoteText(std::string_view text) {
  const auto& table = remoteReplacements();
  std::string out;
  // Enough for the result too, since no replacement has more bytes than what it replaces: the
  // ellipsis takes three bytes in UTF-8, as do three full stops.
  out.reserve(text.size());
  for (std::string_view character : text::graphemes(text)) {
    // Only a whole cluster matches; a dash with a combining mark on it stays as it is.
    auto it = table.find(std::string(character));
    out += it == table.end() ? std::string(character) : it->second;
  }
  return out;
}

}  // namespace talvenor::KeyboardLayout
