#include "platform/insertion/xkb_names.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>

namespace talvenor {

std::string layoutIdentifier(const std::string& layout, const std::string& variant) {
  return variant.empty() ? layout : layout + "(" + variant + ")";
}

std::optional<KeyboardLayoutData> keyboardLayoutFromNames(const std::string& layout, const std::string& variant) {
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES),
                                                                    &xkb_context_unref);
  if (!context) return std::nullopt;
  xkb_rule_names names{};
  names.rules = "evdev";
  names.model = "pc105";
  names.layout = layout.c_str();
  names.variant = variant.c_str();
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
      xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS), &xkb_keymap_unref);
  if (!keymap) return std::nullopt;
  char* text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
  if (!text) return std::nullopt;
  KeyboardLayoutData data{text, 0, layoutIdentifier(layout, variant)};
  std::free(text);
  return data;
}

std::optional<KeyboardLayoutData> keyboardLayoutFromText(const std::string& keymapText, const std::string& layoutID) {
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES),
                                                                    &xkb_context_unref);
  if (!context) return std::nullopt;
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
      xkb_keymap_new_from_string(context.get(), keymapText.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                 XKB_KEYMAP_COMPILE_NO_FLAGS),
      &xkb_keymap_unref);
  if (!keymap) return std::nullopt;
  char* text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
  if (!text) return std::nullopt;
  KeyboardLayoutData data{text, 0, layoutID};
  std::free(text);
  return data;
}

}  // namespace talvenor
