#pragma once
// The short confirmation at the bottom of a page ("Copied", "Exported …").
// ToastModel holds the rule, ToastOverlay draws it.
//
//   ToastModel toast(queue);            // the page's
//   new ToastOverlay(page, toast);      // lays itself over the page
//   toast.show(localized("Copied"));
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "core/base/main_queue.h"

class QLabel;
class QPropertyAnimation;
class QGraphicsOpacityEffect;

namespace talvenor {

class ToastModel {
 public:
  // How long a message stays.
  static constexpr Seconds kShownFor{1.6};

  explicit ToastModel(MainQueue& queue) : queue_(queue) {}
  ~ToastModel();
  ToastModel(const ToastModel&) = delete;
  ToastModel& operator=(const ToastModel&) = delete;

  // Shows a message (an empty text is a message too). The message leaves
  // 1.6 s after it came; a new text replaces it and gets its own 1.6 s; the
  // same text again does not prolong it.
  void show(const std::string& message);
  // Clears the message now; none shows nothing.
  void setMessage(std::optional<std::string> message);
  const std::optional<std::string>& message() const { return message_; }

  // The toast's view went away before the wait ended: the message goes at once.
  void dismiss();

  // Called after every change of the message.
  std::function<void()> onChange;

 private:
  void changed();

  MainQueue& queue_;
  std::optional<std::string> message_;
  TaskHandle wait_;
};

// Draws the model's message as a capsule 18 px above the bottom of its
// parent, sliding and fading in and out. It follows the parent's size.
class ToastOverlay final : public QWidget {
 public:
  ToastOverlay(QWidget* parent, ToastModel& model);
  ~ToastOverlay() override;
  // The text shown (what the last change set), for tests.
  QString shownText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void sync();
  void place();

  ToastModel& model_;
  QLabel* icon_;
  QLabel* label_;
  QGraphicsOpacityEffect* opacity_;
  QPropertyAnimation* fade_;
  QPropertyAnimation* slide_;
  bool shown_ = false;
};

}  // namespace talvenor
