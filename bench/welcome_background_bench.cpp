// The welcome window's wave background: the CPU time of one frame as the
// window draws it (the rows the waves cross, copied from the cached
// gradients, with the waves blended in), at pixel ratio 1 and 2, at rest and
// in the three seconds after a key press, and what the window's frame rate
// costs of one core; plus one reading of every right behind the access rows.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/permissions/linux_permission_probe.h"
#include "ui/onboarding/welcome_background.h"

namespace {

// Process CPU time, so that other load on the machine does not count.
double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Frames as the widget's timer asks for them: the rows of this frame's
// waves and of the previous frame's. `swell`: each frame within the three
// seconds after a press.
double frameSeconds(double ratio, bool swell) {
  using talvenor::WelcomeBackground;
  const QSizeF size(680, 540);
  QImage target((size * ratio).toSize(), QImage::Format_RGB32);
  target.setDevicePixelRatio(ratio);
  talvenor::WaveCanvas canvas;
  canvas.setSize(size, ratio);
  const int count = 600;
  const double rate = WelcomeBackground::kFramesPerSecond;
  QRectF last = WelcomeBackground::waveBand(size);
  const double start = cpuSeconds();
  for (int i = 0; i < count; ++i) {
    const double boost = swell ? talvenor::waveBoost(std::fmod(i / rate, 3.0)) : 1.0;
    const QRectF extent = WelcomeBackground::waveExtent(size, boost);
    QPainter painter(&target);
    canvas.paint(painter, (extent | last).toAlignedRect(), i / rate, boost);
    last = extent;
  }
  return (cpuSeconds() - start) / count;
}

void frames(double ratio) {
  const double rate = talvenor::WelcomeBackground::kFramesPerSecond;
  for (bool swell : {false, true}) {
    const double perFrame = frameSeconds(ratio, swell);
    std::printf("welcome background at pixel ratio %.0f, %s: %.3f ms CPU per frame, %.1f %% of one core at %.0f "
                "frames/s\n",
                ratio, swell ? "swelling after a press" : "at rest", perFrame * 1000, perFrame * rate * 100, rate);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  frames(1);
  frames(2);
  talvenor::LinuxPermissionProbe probe;
  const int reads = 20;
  QElapsedTimer wall;
  wall.start();
  for (int i = 0; i < reads; ++i) {
    (void)probe.microphoneAuthorization();
    (void)probe.isTrustedForAccessibility();
    (void)probe.inputMonitoringGranted();
    (void)probe.syntheticTypingAvailable();
  }
  std::printf("access rows: %.2f ms per reading of every right (wall time)\n", wall.nsecsElapsed() / 1e6 / reads);
  return 0;
}
