// A key test (the welcome window, the key check) watches presses of the
// trigger key without letting them start a dictation.
#include "core/state/state_fixture.h"

namespace talvenor::testing {
namespace {

class KeyTestGuard : public StateFixture {};

// Every way a press could start a recording: a hold, a tap with hands-free
// on tap, a double tap, the hands-free toggle.
TEST_F(KeyTestGuard, NoPressStartsARecordingWhileATestRuns) {
  makeReady();
  state->store().setTapStartsHandsFree(true);
  state->beginKeyTest();
  const auto before = state->lastTriggerPress();

  press();
  advance(0.1);
  release(0.1);  // a tap: would become hands-free
  advance(0.1);
  press();
  advance(0.6);
  release(0.6);  // a hold
  send(HotkeyEvent::toggleHandsFree());
  advance(2);

  EXPECT_EQ(recorder().starts, 0);
  EXPECT_TRUE(state->phase().isIdle()) << describe(state->phase());
  EXPECT_TRUE(processed.empty());
  ASSERT_TRUE(state->lastTriggerPress().has_value());
  EXPECT_NE(state->lastTriggerPress(), before);
  EXPECT_TRUE(logged("hotkey press taken by the key test"));
}

// The key check ends its test when it sees the press: that press is still
// the test's.
TEST_F(KeyTestGuard, ATestEndingOnThePressStillTakesIt) {
  makeReady();
  state->beginKeyTest();
  state->addObserver([this](StateField field) {
    if (field == StateField::lastTriggerPress) state->endKeyTest();
  });
  press();
  advance(0.5);
  release(0.5);
  EXPECT_EQ(recorder().starts, 0);
  EXPECT_TRUE(state->phase().isIdle()) << describe(state->phase());
}

TEST_F(KeyTestGuard, PressesDictateAgainOnceEveryTestEnded) {
  makeReady();
  state->beginKeyTest();
  state->beginKeyTest();  // the welcome window and its key check
  state->endKeyTest();
  press();
  EXPECT_EQ(recorder().starts, 0);
  state->endKeyTest();
  state->endKeyTest();  // one end too many changes nothing
  EXPECT_FALSE(state->keyTestRunning());
  press();
  EXPECT_EQ(recorder().starts, 1);
  EXPECT_TRUE(state->phase().isRecording());
}

// A dictation that was running before the test began ends as usual.
TEST_F(KeyTestGuard, ARunningHandsFreeDictationStillStopsOnItsPress) {
  makeReady();
  toHandsFree();
  ASSERT_TRUE(state->phase().isRecording(RecordingMode::handsFree));
  state->beginKeyTest();
  press();
  EXPECT_FALSE(state->phase().isRecording());
}

}  // namespace
}  // namespace talvenor::testing
