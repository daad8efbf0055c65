#pragma once
// The recording indicator: a small frameless tool window, 520 by 44, that
// never takes the focus or the mouse, stays above other windows and on every
// workspace, and shows the phase on the screen under the pointer while the
// phase is not idle.
#include <QWidget>

#include "core/state/app_state.h"

namespace talvenor {

class OverlayWindow final : public QWidget {
 public:
  static constexpr int kWidth = 520;
  static constexpr int kHeight = 44;
  static constexpr int kBottomMargin = 72;

  explicit OverlayWindow(AppState& state);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppState& state_;
};

class OverlayController final : public RecordingIndicator {
 public:
  explicit OverlayController(AppState& state);
  ~OverlayController() override;

  OverlayWindow& panel() { return panel_; }

 private:
  void update();

  AppState& state_;
  OverlayWindow panel_;
  int observer_ = 0;
};

}  // namespace talvenor
