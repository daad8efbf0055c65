// The global shortcut center over a fake grabber: registration, clashes,
// suspension, and the hand-over of presses to the program.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "input/shortcut_center.h"
#include "platform/keys/fake_key_source.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

using testing::LogCapture;

const KeyShortcut kHistory{4, 0x1800, "H"};   // Ctrl+Alt+H
const KeyShortcut kPaste{9, 0x900, "V"};      // Ctrl+Alt+V (stored with the command bit)
const KeyShortcut kHandsFree{96, 0, "F5"};

class ShortcutCenterTest : public ::testing::Test {
 protected:
  ManualQueue queue;
  std::shared_ptr<FakeShortcutGrabber::Probe> grabber = std::make_shared<FakeShortcutGrabber::Probe>();
  int grabbersMade = 0;
  GlobalShortcutCenter center{queue, [this]() -> std::unique_ptr<ShortcutGrabber> {
                                ++grabbersMade;
                                return std::make_unique<FakeShortcutGrabber>(grabber);
                              }};
  std::vector<ShortcutAction> performed;

  void SetUp() override {
    center.setOnAction([this](ShortcutAction a) { performed.push_back(a); });
  }
};

TEST_F(ShortcutCenterTest, AppliedCombinationsAreGrabbedAndTheirPressesRunTheActionInATaskOfTheirOwn) {
  center.apply({{ShortcutAction::quickHistory, kHistory}, {ShortcutAction::toggleHandsFree, kHandsFree}});
  EXPECT_EQ(grabber->grabbed.size(), 2u);
  EXPECT_EQ(grabber->grabbed.at(1), (KeyChord{KEY_H, 'h', KeyChord::kCtrl | KeyChord::kAlt}));
  EXPECT_EQ(grabber->grabbed.at(5), (KeyChord{KEY_F5, 0xffc2, 0}));
  EXPECT_TRUE(center.failed().empty());

  grabber->press({KEY_F5, 0, 0});
  EXPECT_TRUE(performed.empty()) << "the action runs after the handler returned";
  queue.runReady();
  EXPECT_EQ(performed, std::vector<ShortcutAction>{ShortcutAction::toggleHandsFree});
  grabber->press({KEY_H, 0, KeyChord::kCtrl});  // without Alt: another combination
  queue.runReady();
  EXPECT_EQ(performed.size(), 1u);
  EXPECT_EQ(grabbersMade, 1);
}

TEST_F(ShortcutCenterTest, ACombinationAnotherProgramHoldsFailsAloneAndIsLogged) {
  grabber->takenElsewhere.insert({KEY_H, KeyChord::kCtrl | KeyChord::kAlt});
  LogCapture log;
  center.apply({{ShortcutAction::quickHistory, kHistory},
                {ShortcutAction::pasteLast, kPaste},
                {ShortcutAction::reprocessLast, KeyShortcut{300, 0x100, "?"}}});
  EXPECT_EQ(center.failed(), (std::set<ShortcutAction>{ShortcutAction::quickHistory, ShortcutAction::reprocessLast}));
  EXPECT_EQ(center.registered(), std::set<ShortcutAction>{ShortcutAction::pasteLast});
  EXPECT_EQ(log.messages(LogLevel::notice),
            (std::vector<std::string>{"shortcut Ctrl+Alt+H for quickHistory not available (10)",
                                      "shortcut Ctrl+? for reprocessLast not available (-1)"}));
}

TEST_F(ShortcutCenterTest, WhileSuspendedTheMapIsOnlyStoredAndFailuresStay) {
  grabber->takenElsewhere.insert({KEY_H, KeyChord::kCtrl | KeyChord::kAlt});
  center.apply({{ShortcutAction::quickHistory, kHistory}});
  ASSERT_EQ(center.failed(), std::set<ShortcutAction>{ShortcutAction::quickHistory});
  center.setSuspended(true);
  center.unregisterAll();
  center.apply({{ShortcutAction::pasteLast, kPaste}});
  EXPECT_TRUE(grabber->grabbed.empty());
  EXPECT_EQ(center.failed(), std::set<ShortcutAction>{ShortcutAction::quickHistory});
  EXPECT_EQ(center.shortcuts().size(), 1u);
  center.setSuspended(false);
  center.apply(center.shortcuts());
  EXPECT_EQ(grabber->grabbed.count(2), 1u);
  EXPECT_TRUE(center.failed().empty());
  center.apply({});
  EXPECT_TRUE(grabber->grabbed.empty());
  EXPECT_TRUE(center.registered().empty());
}

TEST_F(ShortcutCenterTest, OnlyOurSignatureAndTheFiveIdsAreHandled) {
  EXPECT_EQ(center.handleHotKeyEvent({kHotKeySignature, 6}), GlobalShortcutCenter::kEventNotHandled);
  EXPECT_EQ(center.handleHotKeyEvent({kHotKeySignature, 0}), GlobalShortcutCenter::kEventNotHandled);
  EXPECT_EQ(center.handleHotKeyEvent({0x41424344, 1}), GlobalShortcutCenter::kEventNotHandled);
  EXPECT_EQ(center.handleHotKeyEvent({0, 0}), GlobalShortcutCenter::kEventNotHandled);
  EXPECT_EQ(center.handleHotKeyEvent({kHotKeySignature, 4}), GlobalShortcutCenter::kNoError);
  queue.runReady();
  EXPECT_EQ(performed, std::vector<ShortcutAction>{ShortcutAction::quickAdd});
}

TEST(ShortcutCenterWithoutKeyboardTest, EveryCombinationFailsWhenNoWayToWatchKeysExists) {
  ManualQueue queue;
  GlobalShortcutCenter center(queue, [] { return std::unique_ptr<ShortcutGrabber>(); });
  LogCapture log;
  center.apply({{ShortcutAction::toggleHandsFree, kHandsFree}});
  EXPECT_EQ(center.failed(), std::set<ShortcutAction>{ShortcutAction::toggleHandsFree});
  EXPECT_TRUE(log.contains("shortcut F5 for toggleHandsFree not available (-2)"));
}

}  // namespace
}  // namespace talvenor
