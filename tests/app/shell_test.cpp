// The tray icon and the recording indicator, on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QScreen>

#include "app/accessibility_question.h"
#include "ui/tray/recording_indicator.h"
#include "app/tray_icon.h"
#include "core/base/localization.h"
#include "state/state_fixture.h"

namespace talvenor::testing {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "shell_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

class ShellTest : public StateFixture {
 protected:
  void SetUp() override {
    app();
    makeReady();
  }
};

TEST(MenuBarSymbolTest, FollowsThePhase) {
  struct Case {
    Phase phase;
    MenuBarSymbol symbol;
  };
  for (const Case& c : {Case{Phase::recording(RecordingMode::paused), MenuBarSymbol::paused},
                        Case{Phase::recording(RecordingMode::holding), MenuBarSymbol::recording},
                        Case{Phase::recording(RecordingMode::awaitingSecondTap), MenuBarSymbol::recording},
                        Case{Phase::recording(RecordingMode::handsFree), MenuBarSymbol::recording},
                        Case{Phase::processing(), MenuBarSymbol::processing},
                        Case{Phase::idle(), MenuBarSymbol::none},
                        Case{Phase::message("x", true), MenuBarSymbol::none}}) {
    EXPECT_EQ(menuBarSymbol(c.phase), c.symbol) << describe(c.phase);
  }
}

TEST_F(ShellTest, TrayIconFollowsThePhaseAndShowsTheBadgeOnlyWithoutASymbol) {
  TrayIcon tray(*state);
  EXPECT_EQ(tray.iconName(), "menubar");
  EXPECT_FALSE(tray.tray().icon().isNull());
  tray.setPendingUpdate(true);
  EXPECT_EQ(tray.iconName(), "badge");
  toHandsFree();
  EXPECT_EQ(tray.iconName(), "recording");
  send(HotkeyEvent::cancel());
  EXPECT_EQ(tray.iconName(), "paused");
  press();
  press();
  EXPECT_EQ(tray.iconName(), "processing");
  state->showMessage("banner", false, 2.5);
  EXPECT_EQ(tray.iconName(), "badge");
  tray.setPendingUpdate(false);
  EXPECT_EQ(tray.iconName(), "menubar");
}

TEST(UpdateBadgeIconTest, DotInTheCornerWithATransparentRing) {
  app();
  TempDir dir;
  writeFile(dir / "base.svg",
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
            "<rect width=\"64\" height=\"64\" fill=\"#ff0000\"/></svg>");
  QIcon icon = makeUpdateBadgeIcon(QString::fromStdString((dir / "base.svg").string()), ":/icons/badge-dot.svg");
  ASSERT_FALSE(icon.isNull());
  QImage image = icon.pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(image.size(), QSize(64, 64));
  // D = 0.36 × 64 = 23.04: the dot's centre is (52.48, 11.52), radius 11.52.
  EXPECT_EQ(qAlpha(image.pixel(52, 11)), 255);
  EXPECT_NE(QColor(image.pixel(52, 11)), QColor(255, 0, 0));
  // Half way through the 1.5-point ring, below left of the dot.
  EXPECT_LT(qAlpha(image.pixel(43, 20)), 80);
  // Away from the dot the base image is untouched.
  EXPECT_EQ(image.pixel(5, 60), qRgba(255, 0, 0, 255));
  EXPECT_EQ(image.pixel(30, 5), qRgba(255, 0, 0, 255));

  EXPECT_TRUE(makeUpdateBadgeIcon(QString::fromStdString((dir / "missing.svg").string()), ":/icons/badge-dot.svg")
                  .isNull());
  EXPECT_FALSE(updateBadgeIcon().isNull());
}

TEST_F(ShellTest, IndicatorIsAFramelessToolWindowThatNeverTakesFocusOrMouse) {
  OverlayController overlay(*state);
  OverlayWindow& panel = overlay.panel();
  Qt::WindowFlags flags = panel.windowFlags();
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  for (Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus,
                              Qt::WindowTransparentForInput, Qt::X11BypassWindowManagerHint})
    EXPECT_TRUE(flags.testFlag(flag)) << flag;
  EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(panel.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(panel.size(), QSize(520, 44));
}

TEST_F(ShellTest, IndicatorIsShownWheneverThePhaseIsNotIdle) {
  OverlayController overlay(*state);
  OverlayWindow& panel = overlay.panel();
  EXPECT_FALSE(panel.isVisible());
  press();
  EXPECT_TRUE(panel.isVisible());
  QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_TRUE(screen.contains(panel.geometry())) << panel.geometry().x() << "," << panel.geometry().y();
  EXPECT_FALSE(QApplication::focusWidget());
  send(HotkeyEvent::cancel());
  EXPECT_FALSE(panel.isVisible());
  state->showMessage("Nothing recognized", false, 2.5);
  EXPECT_TRUE(panel.isVisible());
  // Painting every phase must not fail.
  for (const Phase& phase : {Phase::recording(RecordingMode::paused), Phase::processing(),
                             Phase::message("warning", true), Phase::recording(RecordingMode::handsFree)}) {
    state->setPhase(phase);
    QPixmap shot = panel.grab();
    EXPECT_EQ(shot.size(), QSize(520, 44) * shot.devicePixelRatio());
  }
  advance(10);
  state->setPhase(Phase::idle());
  EXPECT_FALSE(panel.isVisible());
}

QPushButton* buttonLabelled(QMessageBox& box, const QString& label) {
  for (QAbstractButton* b : box.buttons()) {
    if (b->text() == label) return qobject_cast<QPushButton*>(b);
  }
  return nullptr;
}

// The question before accessibility is switched on: it says what and why in
// the interface language, and each way out gives its own answer.
TEST(AccessibilityQuestionTest, SaysWhatIsSwitchedOnAndHandsOnTheAnswer) {
  app();
  struct Case {
    AppLanguage language;
    const char* title;
    const char* needle;  // part of the text naming what is switched on
    const char* button;  // clicked; empty for Escape
    AccessibilityAnswer answer;
  } cases[] = {
      {AppLanguage::en, "Switch on accessibility?", "accessibility support (AT-SPI)", "Switch On",
       AccessibilityAnswer::switchOn},
      {AppLanguage::en, "Switch on accessibility?", "accessibility support (AT-SPI)", "Deny",
       AccessibilityAnswer::deny},
      {AppLanguage::en, "Switch on accessibility?", "accessibility support (AT-SPI)", "Not Now",
       AccessibilityAnswer::dismissed},
      {AppLanguage::en, "Switch on accessibility?", "accessibility support (AT-SPI)", "",
       AccessibilityAnswer::dismissed},
      {AppLanguage::de, "Barrierefreiheit einschalten?", "Barrierefreiheit Ihres Desktops (AT-SPI)", "Einschalten",
       AccessibilityAnswer::switchOn},
      {AppLanguage::de, "Barrierefreiheit einschalten?", "Barrierefreiheit Ihres Desktops (AT-SPI)", "Ablehnen",
       AccessibilityAnswer::deny},
      {AppLanguage::de, "Barrierefreiheit einschalten?", "Barrierefreiheit Ihres Desktops (AT-SPI)", "Nicht jetzt",
       AccessibilityAnswer::dismissed},
  };
  for (const auto& c : cases) {
    setInterfaceLanguage(c.language);
    std::vector<AccessibilityAnswer> answers;
    QPointer<QMessageBox> box = askToSwitchOnAccessibility([&](AccessibilityAnswer a) { answers.push_back(a); });
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text().contains(c.needle), true) << box->text().toStdString();
    EXPECT_EQ(box->windowTitle(), c.title);
    EXPECT_EQ(box->buttons().size(), 3);
    EXPECT_TRUE(answers.empty()) << "nothing is answered before the user chooses";
    if (*c.button) {
      QPushButton* button = buttonLabelled(*box, c.button);
      ASSERT_NE(button, nullptr) << c.button;
      button->click();
    } else {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(box, &escape);
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(answers, std::vector<AccessibilityAnswer>{c.answer}) << c.button;
    EXPECT_TRUE(box.isNull()) << "the box deletes itself";
  }
  setInterfaceLanguage(AppLanguage::en);
}

}  // namespace
}  // namespace talvenor::testing
