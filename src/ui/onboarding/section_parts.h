#pragma once
// Small parts the onboarding sections share: a status symbol, a wrapping
// caption, and a task that runs once a second while a section is shown.
#include <QLabel>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "core/base/main_queue.h"
#include "ui/kit/settings_page.h"
#include "ui/kit/tint.h"

namespace talvenor {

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

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void render();
  std::string symbol_;
  std::optional<Tint> tint_;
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

}  // namespace talvenor
