#include "services/phase.h"

namespace talvenor {

bool operator==(const Phase& a, const Phase& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Phase::Kind::recording: return a.mode == b.mode;
    case Phase::Kind::message: return a.text == b.text && a.warning == b.warning;
    default: return true;
  }
}

bool operator==(const ModelState& a, const ModelState& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case ModelState::Kind::loading: return a.progress == b.progress;
    case ModelState::Kind::failed: return a.message == b.message && a.help == b.help;
    default: return true;
  }
}

std::string toString(RecordingMode mode) {
  switch (mode) {
    case RecordingMode::holding: return "holding";
    case RecordingMode::awaitingSecondTap: return "awaitingSecondTap";
    case RecordingMode::handsFree: return "handsFree";
    case RecordingMode::paused: return "paused";
  }
  return "holding";
}

std::string describe(const Phase& phase) {
  switch (phase.kind) {
    case Phase::Kind::recording: return "recording(" + toString(phase.mode) + ")";
    case Phase::Kind::message:
      return "message(" + phase.text + ", warning: " + (phase.warning ? "true" : "false") + ")";
    case Phase::Kind::idle: return "idle";
    case Phase::Kind::processing: return "processing";
  }
  return "idle";
}

std::string describe(const ModelState& state) {
  switch (state.kind) {
    case ModelState::Kind::loading: {
      std::string p = std::to_string(state.progress);
      return "loading(" + p + ")";
    }
    case ModelState::Kind::failed: return "failed(" + state.message + ")";
    case ModelState::Kind::notLoaded: return "notLoaded";
    case ModelState::Kind::ready: return "ready";
  }
  return "notLoaded";
}

std::string describe(const HotkeyEvent& event) {
  switch (event.kind) {
    case HotkeyEvent::Kind::pressed:
      return std::string("pressed(commandMode: ") + (event.commandMode ? "true" : "false") + ")";
    case HotkeyEvent::Kind::released: return "released";
    case HotkeyEvent::Kind::cancel: return "cancel";
    case HotkeyEvent::Kind::interrupted: return "interrupted";
    case HotkeyEvent::Kind::commandModifierPressed: return "commandModifierPressed";
    case HotkeyEvent::Kind::toggleHandsFree: return "toggleHandsFree";
  }
  return "released";
}

}  // namespace talvenor
