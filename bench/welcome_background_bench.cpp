// The welcome window's wave background: the CPU time of one frame as the
// window draws it (the cached gradients copied for the wave band, then the
// waves), at pixel ratio 1 and 2, and what the window's frame rate costs of
// one core; plus one reading of every right behind the access rows.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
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

void frames(double ratio) {
  const QSizeF size(680, 540);
  QImage target((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  target.setDevicePixelRatio(ratio);
  QImage backdrop(target.size(), QImage::Format_ARGB32_Premultiplied);
  backdrop.setDevicePixelRatio(ratio);
  {
    QPainter cache(&backdrop);
    talvenor::WelcomeBackground::paintBackdrop(cache, size);
  }
  const QRectF band = talvenor::WelcomeBackground::waveBand(size);
  const int count = 600;
  const double start = cpuSeconds();
  for (int i = 0; i < count; ++i) {
    QPainter painter(&target);
    painter.setClipRect(band);
    painter.drawImage(band, backdrop, QRectF(band.topLeft() * ratio, band.size() * ratio));
    talvenor::WelcomeBackground::paintWaves(painter, size, i / 60.0, talvenor::waveBoost(i % 180 / 60.0));
  }
  const double perFrame = (cpuSeconds() - start) / count;
  const double rate = talvenor::WelcomeBackground::kFramesPerSecond;
  std::printf("welcome background at pixel ratio %.0f: %.3f ms CPU per frame, %.1f %% of one core at %.0f frames/s "
              "(%.1f %% at 60)\n",
              ratio, perFrame * 1000, perFrame * rate * 100, rate, perFrame * 60 * 100);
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
