#include "platform/insertion/wlroots_insertion_backend.h"

#include <xkbcommon/xkbcommon.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/base/log.h"
#include "platform/insertion/child_process.h"
#include "platform/insertion/xkb_names.h"

namespace talvenor {

namespace {

std::string keysymName(std::uint32_t keysym) {
  char name[64];
  if (xkb_keysym_get_name(keysym, name, sizeof name) <= 0) return {};
  return name;
}

bool isDead(std::uint32_t keysym) { return keysymName(keysym).rfind("dead_", 0) == 0; }

}  // namespace

std::vector<std::string> wtypeArguments(const KeyScript& script) {
  std::vector<std::string> args{"wtype"};
  bool control = false;
  bool chordShift = false;
  for (const auto& step : script) {
    if (const auto* pause = std::get_if<KeyPause>(&step)) {
      long ms = std::lround(pause->duration.count() * 1000.0);
      if (ms > 0) args.insert(args.end(), {"-s", std::to_string(ms)});
      continue;
    }
    const auto& event = std::get<KeyEvent>(step);
    const bool down = event.kind == KeyEvent::Kind::down || event.kind == KeyEvent::Kind::modifierDown;
    if (event.kind == KeyEvent::Kind::modifierDown || event.kind == KeyEvent::Kind::modifierUp) {
      if (event.code == keycode::kLeftControl && down != control) {
        args.insert(args.end(), {down ? "-M" : "-m", "ctrl"});
        control = down;
      }
      continue;
    }
    if (!down) continue;
    if (!event.character.empty()) {
      // A leading hyphen would read as an option.
      if (event.character[0] == '-') args.insert(args.end(), {"-k", "minus"});
      else args.push_back(event.character);
      continue;
    }
    if (event.keysym == 0 || isDead(event.keysym)) continue;
    // A key by name (Return, Tab, the paste key), with Ctrl and Shift as the event asks.
    const bool wantControl = event.flags & kControlFlag;
    const bool wantShift = wantControl && (event.flags & kShiftFlag);
    const bool pressControl = wantControl && !control;
    if (pressControl) args.insert(args.end(), {"-M", "ctrl"});
    if (wantShift && !chordShift) args.insert(args.end(), {"-M", "shift"});
    args.insert(args.end(), {"-k", keysymName(event.keysym)});
    if (wantShift && !chordShift) args.insert(args.end(), {"-m", "shift"});
    if (pressControl) args.insert(args.end(), {"-m", "ctrl"});
  }
  if (control) args.insert(args.end(), {"-m", "ctrl"});
  return args;
}

WlrootsInsertionBackend::WlrootsInsertionBackend(MainQueue& queue, std::unique_ptr<WaylandClipboard> clipboard,
                                                 bool keys)
    : queue_(queue), clipboard_(std::move(clipboard)), keys_(keys) {}

void WlrootsInsertionBackend::play(const KeyScript& script, std::function<void()> done) {
  if (!keys_) {
    if (done) done();
    return;
  }
  Seconds paused{0};
  for (const auto& step : script)
    if (const auto* pause = std::get_if<KeyPause>(&step)) paused += pause->duration;
  auto args = wtypeArguments(script);
  if (args.size() == 1) {
    queue_.post(std::move(done));
    return;
  }
  // wtype sleeps the pauses itself; the main thread stays free meanwhile.
  MainQueue* queue = &queue_;
  std::thread([args = std::move(args), paused, queue, done = std::move(done)]() mutable {
    ChildOptions options;
    options.timeLimit = paused + Seconds(5);
    ChildResult result = runChild(args, options);
    if (!result.succeeded())
      appLog().error("insertion: wtype failed (exit %{public}ld%{public}s)", static_cast<long>(result.exitCode),
                     result.timedOut ? ", stopped at its time limit" : "");
    queue->post([done = std::move(done)] {
      if (done) done();
    });
  }).detach();
}

std::optional<KeyboardLayoutData> WlrootsInsertionBackend::currentLayout() {
  const char* layout = std::getenv("XKB_DEFAULT_LAYOUT");
  if (!layout || !*layout) return std::nullopt;
  const char* variant = std::getenv("XKB_DEFAULT_VARIANT");
  return keyboardLayoutFromNames(layout, variant ? variant : "");
}

}  // namespace talvenor
