#pragma once
// Small parts the onboarding sections share: a status symbol, a wrapping
// caption, and a task that runs once a second while a section is shown.
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/base/main_queue.h"
#include "platform/permissions/permission_probe.h"
#include "ui/kit/settings_page.h"
#include "ui/kit/tint.h"

class QVariantAnimation;

namespace talvenor {

class PermissionHelpers;

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

// Sets a caption's tone anew from the palette it inherits now: a section
// built before it was placed in the always-dark welcome window would keep
// the light text colour otherwise.
void retone(QLabel* label, CaptionTone tone);

// A symbol at the text's size; no tint draws it in the secondary colour.
class StatusSymbol final : public QLabel {
 public:
  explicit StatusSymbol(QWidget* parent = nullptr);
  void setSymbol(const std::string& symbol, std::optional<Tint> tint);
  const std::string& symbol() const { return symbol_; }
  // A swap, while shown, shrinks the old symbol away and grows the new one in.
  void setAnimatesChanges(bool animates) { animates_ = animates; }
  // The swap under way, for tests; null when none runs.
  QVariantAnimation* swap() const { return swap_; }

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void render();
  std::string symbol_;
  std::optional<Tint> tint_;
  bool animates_ = false;
  QPixmap leaving_;
  QVariantAnimation* swap_ = nullptr;
};

// Runs `tick` every second on the main queue from `start` until `stop`.
class SecondTicker {
 public:
  SecondTicker(MainQueue* queue, std::function<void()> tick) : queue_(queue), tick_(std::move(tick)) {}
  ~SecondTicker() { stop(); }
  SecondTicker(const SecondTicker&) = delete;
  SecondTicker& operator=(const SecondTicker&) = delete;
  void start();
  void stop() { handle_.cancel(); }
  bool running() const { return handle_.valid() && !handle_.isCancelled(); }

 private:
  void schedule();
  MainQueue* queue_;
  std::function<void()> tick_;
  TaskHandle handle_;
};

// Asks the sound server through the permissions' microphone thread, one
// question at a time, and hands the answer back on the main queue: a server
// that hangs until the probe's time limit must not stall the window that
// shows the answer, nor its closing.
class MicrophoneReader {
 public:
  MicrophoneReader(PermissionHelpers* permissions, std::function<void()> answered);
  MicrophoneReader(const MicrophoneReader&) = delete;
  MicrophoneReader& operator=(const MicrophoneReader&) = delete;

  // Reads the authorization, unless a question is still out.
  void read();
  // Asks for access; `done` gets the answer on the main queue, then the
  // authorization is read again.
  void request(std::function<void(bool granted)> done);
  // None until the first answer.
  std::optional<MicrophoneAuthorization> last() const { return last_; }
  bool asking() const { return asking_; }

 private:
  PermissionHelpers* permissions_;
  std::function<void()> answered_;
  std::optional<MicrophoneAuthorization> last_;
  bool asking_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talvenor
