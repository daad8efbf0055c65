#include "platform/insertion/wlroots_insertion_backend.h"

#include <cstdlib>

#include "platform/insertion/key_script_player.h"
#include "platform/insertion/xkb_names.h"

namespace talvenor {

WlrootsInsertionBackend::WlrootsInsertionBackend(MainQueue& queue, std::unique_ptr<WaylandClipboard> clipboard,
                                                 std::unique_ptr<WaylandKeyboard> keyboard)
    : queue_(queue), clipboard_(std::move(clipboard)), keyboard_(std::move(keyboard)), reads_(queue) {
  clipboard_->setOnServe(reads_.serveHook());
}

void WlrootsInsertionBackend::play(const KeyScript& script, std::function<void()> done) {
  if (!keyboard_) {
    if (done) done();
    return;
  }
  keyboard_->prepare(script);
  reads_.keysStarting();
  playFor(
      queue_, std::weak_ptr<WlrootsInsertionBackend>(weak_from_this()), script,
      [](WlrootsInsertionBackend& backend, const KeyEvent& event) { backend.keyboard_->post(event); },
      [](WlrootsInsertionBackend& backend) { backend.keyboard_->releaseAll(); }, std::move(done));
}

std::optional<KeyboardLayoutData> WlrootsInsertionBackend::currentLayout() {
  const char* layout = std::getenv("XKB_DEFAULT_LAYOUT");
  if (!layout || !*layout) return std::nullopt;
  const char* variant = std::getenv("XKB_DEFAULT_VARIANT");
  return keyboardLayoutFromNames(layout, variant ? variant : "");
}

}  // namespace talvenor
