#pragma once
// The small value types of the application state: the dictation phase with
// its recording mode, the state of a model, the trigger-key events and the
// recording kept for processing again.
#include <optional>
#include <string>
#include <vector>

namespace talvenor {

enum class RecordingMode { holding, awaitingSecondTap, handsFree, paused };

// The dictation phase. Equal when the case and its values are equal.
struct Phase {
  enum class Kind { recording, message, idle, processing };

  Kind kind = Kind::idle;
  RecordingMode mode = RecordingMode::holding;  // only for `recording`
  std::string text;                             // only for `message`
  bool warning = false;                         // only for `message`

  static Phase idle() { return {}; }
  static Phase processing() { return {Kind::processing, RecordingMode::holding, {}, false}; }
  static Phase recording(RecordingMode mode) { return {Kind::recording, mode, {}, false}; }
  static Phase message(std::string text, bool warning) {
    return {Kind::message, RecordingMode::holding, std::move(text), warning};
  }

  bool isRecording() const { return kind == Kind::recording; }
  bool isRecording(RecordingMode m) const { return kind == Kind::recording && mode == m; }
  bool isIdle() const { return kind == Kind::idle; }
  bool isMessage() const { return kind == Kind::message; }
  bool isProcessing() const { return kind == Kind::processing; }

  friend bool operator==(const Phase& a, const Phase& b);
};

// The state of the speech model or the clean-up model.
struct ModelState {
  enum class Kind { loading, failed, notLoaded, ready };

  Kind kind = Kind::notLoaded;
  double progress = 0;   // only for `loading`
  std::string message;   // only for `failed`
  // Only for `failed`: how to do without the download (which files to fetch
  // and where they go); empty when that is not what failed.
  std::string help;

  static ModelState notLoaded() { return {}; }
  static ModelState ready() { return {Kind::ready, 0, {}, {}}; }
  static ModelState loading(double progress) { return {Kind::loading, progress, {}, {}}; }
  static ModelState failed(std::string message, std::string help = {}) {
    return {Kind::failed, 0, std::move(message), std::move(help)};
  }

  bool isReady() const { return kind == Kind::ready; }
  bool isFailed() const { return kind == Kind::failed; }

  friend bool operator==(const ModelState& a, const ModelState& b);
};

// What the trigger-key monitor reports.
struct HotkeyEvent {
  enum class Kind { pressed, released, cancel, interrupted, commandModifierPressed, toggleHandsFree };

  Kind kind = Kind::pressed;
  bool commandMode = false;  // only for `pressed`

  static HotkeyEvent pressed(bool commandMode = false) { return {Kind::pressed, commandMode}; }
  static HotkeyEvent released() { return {Kind::released, false}; }
  static HotkeyEvent cancel() { return {Kind::cancel, false}; }
  static HotkeyEvent interrupted() { return {Kind::interrupted, false}; }
  static HotkeyEvent commandModifierPressed() { return {Kind::commandModifierPressed, false}; }
  static HotkeyEvent toggleHandsFree() { return {Kind::toggleHandsFree, false}; }

  friend bool operator==(const HotkeyEvent&, const HotkeyEvent&) = default;
};

// The last processed recording, kept for processing again.
struct LastRecording {
  std::vector<float> samples;  // 16 kHz mono
  double duration = 0;         // seconds
  std::optional<std::string> selectedText;
  bool wasHandsFree = false;

  friend bool operator==(const LastRecording&, const LastRecording&) = default;
};

// Case names with their values, as the log lines write them:
// "recording(handsFree)", "message(Discarded, warning: false)", "idle";
// "pressed(commandMode: false)", "released".
std::string toString(RecordingMode mode);
std::string describe(const Phase& phase);
std::string describe(const ModelState& state);
std::string describe(const HotkeyEvent& event);

}  // namespace talvenor
