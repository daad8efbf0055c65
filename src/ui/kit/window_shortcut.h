#pragma once
// A key that works in every window of the program, not only in the one that
// defines it: one action, added to each top-level window as it is shown
// (menus, tooltips and other popups keep their own keys). A field that takes
// the key for itself, such as a shortcut recorder, still gets it.
#include <QAction>
#include <QKeySequence>
#include <QObject>
#include <functional>

class QWidget;

namespace talvenor {

class EveryWindowShortcut final : public QObject {
 public:
  EveryWindowShortcut(const QKeySequence& key, std::function<void()> triggered, QObject* parent = nullptr);
  ~EveryWindowShortcut() override;

  QAction& action() { return action_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void adopt(QWidget* window);

  QAction action_;
};

}  // namespace talvenor
