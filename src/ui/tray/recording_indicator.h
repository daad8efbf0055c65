#pragma once
// The recording indicator: a small frameless tool window, 520 by 44, that
// never takes the focus or the mouse, stays above other windows and on every
// workspace, and shows the phase on the screen under the pointer while the
// phase is not idle: the dot, the live level and the status while recording,
// the pause sign, a spinner while processing, and the banner texts.
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "state/app_state.h"

namespace talvenor {

// The last fourteen input levels, oldest first; a fixed ring, so a tick allocates nothing.
class LevelHistory {
 public:
  static constexpr int kBars = 14;
  void push(float level);
  void reset() { values_.fill(0.0f), start_ = 0; }
  // The i-th value, oldest first.
  float at(int i) const { return values_[(start_ + i) % kBars]; }
  // A bar's height in pixels: 4 at silence, 22 at full level.
  static double barHeight(float level);

 private:
  std::array<float, kBars> values_{};
  int start_ = 0;
};

// What the indicator shows for a state, as data.
struct IndicatorContent {
  enum class Lead { none, dot, commandDot, pause, spinner };
  Lead lead = Lead::none;
  bool meter = false;
  bool warningSymbol = false;  // a triangle before the text
  bool monospaced = false;     // the countdown
  bool orange = false;
  std::string text;
};
IndicatorContent indicatorContent(AppState& state);

class OverlayWindow final : public QWidget {
 public:
  static constexpr int kWidth = 520;
  static constexpr int kHeight = 44;
  static constexpr int kBottomMargin = 24;

  // `level` reads the recorder's live level (0 to 1).
  OverlayWindow(AppState& state, std::function<float()> level);

  // Starts or stops the meter's and the spinner's timer for the current phase.
  void follow();
  // One step of the animation: the meter takes the current level, the spinner turns.
  void tick();
  const LevelHistory& levels() const { return levels_; }
  bool animating() const { return timer_.isActive(); }
  // What a tick repaints; empty before the first paint.
  QRect animatedArea() const { return animatedArea_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppState& state_;
  std::function<float()> level_;
  LevelHistory levels_;
  QTimer timer_;
  int spinnerStep_ = 0;
  bool meterShown_ = false;
  // Where the last full paint put the meter and the spinner.
  QRect animatedArea_;
  std::optional<double> spinnerX_, meterX_;
};

// Where the indicator goes on a screen's available area: centred, 24 px above the bottom edge.
QPoint indicatorPosition(const QRect& availableArea);

class OverlayController final : public RecordingIndicator {
 public:
  explicit OverlayController(AppState& state, std::function<float()> level = {});
  ~OverlayController() override;

  OverlayWindow& panel() { return panel_; }

 private:
  void update(bool phaseChanged);

  AppState& state_;
  OverlayWindow panel_;
  int observer_ = 0;
};

}  // namespace talvenor
