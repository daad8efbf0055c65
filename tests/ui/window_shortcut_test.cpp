// A key of every window: "Open Talvenor …" with Ctrl+, in windows shown
// before and after the key was made, offscreen.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "ui/kit/window_shortcut.h"

namespace talvenor {
namespace {

void ensureApp() {
  static int argc = 1;
  static char name[] = "window_shortcut_test";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);
}

// A field that takes every key for itself while it has the focus, as the
// shortcut recorder does.
class KeyTaker final : public QLineEdit {
 public:
  int presses = 0;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    if (event->type() == QEvent::KeyPress) ++presses;
    return QLineEdit::event(event);
  }
};

TEST(EveryWindowShortcut, TheKeyWorksInEveryWindowButNotInAFieldThatTakesIt) {
  ensureApp();
  QWidget before;
  auto* beforeField = new QLineEdit(&before);
  before.show();
  int opened = 0;
  EveryWindowShortcut shortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), [&] { ++opened; });
  QDialog after;
  auto* layout = new QVBoxLayout(&after);
  auto* afterField = new QLineEdit;
  auto* taker = new KeyTaker;
  layout->addWidget(afterField);
  layout->addWidget(taker);
  after.show();

  struct Case {
    const char* what;
    QWidget* window;
    QLineEdit* field;
    Qt::KeyboardModifiers modifiers;
    int opens;
    QString typed;
  };
  const Case cases[] = {
      {"a window shown before", &before, beforeField, Qt::ControlModifier, 1, ""},
      {"a dialog shown after", &after, afterField, Qt::ControlModifier, 1, ""},
      {"a plain comma", &after, afterField, Qt::NoModifier, 0, ","},
      {"a field that takes the key", &after, taker, Qt::ControlModifier, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window));
    c.field->setFocus();
    c.field->clear();
    const int was = opened;
    QTest::keyClick(c.field, Qt::Key_Comma, c.modifiers);
    EXPECT_EQ(opened - was, c.opens);
    EXPECT_EQ(c.field->text(), c.typed);
  }
  EXPECT_GT(taker->presses, 0) << "the field got the key";

  // A menu keeps its own keys: the action is not one of its items.
  QMenu menu;
  menu.addAction("Quit");
  menu.popup(QPoint(0, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }));
  EXPECT_FALSE(menu.actions().contains(&shortcut.action()));
  menu.hide();
}

}  // namespace
}  // namespace talvenor
