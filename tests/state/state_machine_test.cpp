// The trigger-key state machine, row by row: every event in every phase.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "state/state_fixture.h"

namespace talvenor::testing {
namespace {

struct Row;
void PrintTo(const Row& row, std::ostream* os);

using Arrange = std::function<void(StateFixture&)>;
using Check = std::function<void(StateFixture&)>;

struct Row {
  const char* name;
  Arrange arrange;
  HotkeyEvent event;
  double hold;  // for a release: how long the key was held
  Phase expected;
  std::vector<std::string> logs;  // after the event line, in this order
  Check check;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Phase kIdle = Phase::idle();
const Phase kProcessing = Phase::processing();
const Phase kHolding = Phase::recording(RecordingMode::holding);
const Phase kAwaiting = Phase::recording(RecordingMode::awaitingSecondTap);
const Phase kHandsFree = Phase::recording(RecordingMode::handsFree);
const Phase kPaused = Phase::recording(RecordingMode::paused);
const Phase kEarlier = Phase::message("Earlier", true);

Arrange idle() { return [](StateFixture&) {}; }
Arrange message() { return [](StateFixture& f) { f.toMessage(); }; }
Arrange processing() { return [](StateFixture& f) { f.toProcessing(); }; }
Arrange holding(bool command = false) { return [command](StateFixture& f) { f.toHolding(command); }; }
Arrange awaiting() { return [](StateFixture& f) { f.toAwaiting(); }; }
Arrange handsFree(bool command = false) { return [command](StateFixture& f) { f.toHandsFree(command); }; }
Arrange paused() { return [](StateFixture& f) { f.toPaused(); }; }
// A hands-free recording stopped at the 900 s limit, processed, then `later` seconds.
Arrange afterAutomaticStop(double later) {
  return [later](StateFixture& f) {
    f.send(HotkeyEvent::toggleHandsFree());
    f.advance(900.0);
    ASSERT_TRUE(f.state->phase().isProcessing());
    ASSERT_TRUE(f.state->stoppedAtLimit());
    f.state->setPhase(Phase::idle());
    f.advance(later);
  };
}
Arrange then(Arrange first, std::function<void(StateFixture&)> more) {
  return [first, more](StateFixture& f) {
    first(f);
    more(f);
  };
}

Check none() { return [](StateFixture&) {}; }
Check started(int starts) {
  return [starts](StateFixture& f) { EXPECT_EQ(f.count("recorder.start"), starts); };
}
Check processedCount(size_t n) {
  return [n](StateFixture& f) { EXPECT_EQ(f.processed.size(), n); };
}

class StateMachineTable : public ::testing::TestWithParam<Row> {};

TEST_P(StateMachineTable, EventInPhase) {
  const Row& row = GetParam();
  StateDriver f;

  f.makeReady();
  row.arrange(f);
  Phase before = f.state->phase();
  f.log.clear();
  f.journal.clear();

  if (row.event.kind == HotkeyEvent::Kind::released)
    f.release(row.hold);
  else if (row.event.kind == HotkeyEvent::Kind::pressed)
    f.press(row.event.commandMode);
  else
    f.send(row.event);

  EXPECT_EQ(describe(f.state->phase()), describe(row.expected));
  std::vector<std::string> expected{"hotkey event " + describe(row.event) + " in phase " + describe(before)};
  expected.insert(expected.end(), row.logs.begin(), row.logs.end());
  std::vector<std::string> messages = f.log.messages();
  // The expected lines appear in order (other lines may come between).
  size_t at = 0;
  for (const auto& line : messages)
    if (at < expected.size() && line == expected[at]) ++at;
  EXPECT_EQ(at, expected.size()) << "missing from the log: " << (at < expected.size() ? expected[at] : "");
  row.check(f);

}

std::vector<Row> rows() {
  const auto pressed = HotkeyEvent::pressed(false);
  const auto pressedCommand = HotkeyEvent::pressed(true);
  const auto released = HotkeyEvent::released();
  const auto cancel = HotkeyEvent::cancel();
  const auto interrupted = HotkeyEvent::interrupted();
  const auto modifier = HotkeyEvent::commandModifierPressed();
  const auto toggle = HotkeyEvent::toggleHandsFree();
  return {
      // pressed
      {"PressIdleStarts", idle(), pressed, 0, kHolding, {}, [](StateFixture& f) {
         EXPECT_EQ(f.recorder().starts, 1);
         EXPECT_FALSE(f.state->commandRequested());
         EXPECT_TRUE(f.state->lastTriggerPress().has_value());
       }},
      {"PressCommandDuringBannerStarts", message(), pressedCommand, 0, kHolding, {},
       [](StateFixture& f) { EXPECT_TRUE(f.state->commandRequested()); }},
      {"PressProcessingIgnored", processing(), pressed, 0, kProcessing, {}, started(0)},
      {"PressHoldingIgnored", holding(), pressed, 0, kHolding, {}, started(0)},
      {"SecondTapMakesHandsFree", awaiting(), pressed, 0, kHandsFree, {}, [](StateFixture& f) {
         EXPECT_TRUE(f.state->ignoreNextRelease());
         f.advance(1.0);  // the second-tap window no longer ends it
         EXPECT_EQ(f.state->phase(), kHandsFree);
       }},
      {"PressHandsFreeStops", handsFree(), pressed, 0, kProcessing, {}, [](StateFixture& f) {
         EXPECT_TRUE(f.state->ignoreNextRelease());
         ASSERT_EQ(f.processed.size(), 1u);
         EXPECT_TRUE(f.processed[0].wasHandsFree);
       }},
      {"PressHandsFreeTooShortIsDropped",
       then(handsFree(), [](StateFixture& f) { f.recorder().samplesOnStop = 4000; }), pressed, 0, kIdle, {},
       processedCount(0)},
      {"PressPausedResumes", paused(), pressed, 0, kHandsFree, {"hands-free resumed"}, [](StateFixture& f) {
         EXPECT_EQ(f.count("recorder.resume"), 1);
         EXPECT_TRUE(f.state->ignoreNextRelease());
       }},
      // released
      {"ReleaseAfterActingPressSwallowed", then(awaiting(), [](StateFixture& f) { f.press(); }), released, 0.05,
       kHandsFree, {}, [](StateFixture& f) { EXPECT_FALSE(f.state->ignoreNextRelease()); }},
      {"HoldOf300msStops", holding(), released, 0.30, kProcessing, {}, processedCount(1)},
      {"HoldOf290msWaitsForSecondTap", holding(), released, 0.29, kAwaiting, {}, processedCount(0)},
      {"ShortTapStartsHandsFreeWhenSet",
       then(idle(), [](StateFixture& f) { f.state->store().setTapStartsHandsFree(true); f.toHolding(); }), released,
       0.1, kHandsFree, {}, none()},
      {"ShortTapWaitsWithHandsFreeKey",
       then(idle(), [](StateFixture& f) {
         f.state->store().setTapStartsHandsFree(true);
         f.state->store().setHandsFreeKey(TriggerKey::rightOption);
         f.state->applyHotkeySettings();
         f.toHolding();
       }),
       released, 0.1, kAwaiting, {}, none()},
      {"ShortTapWaitsForCommand",
       then(idle(), [](StateFixture& f) { f.state->store().setTapStartsHandsFree(true); f.toHolding(true); }),
       released, 0.1, kAwaiting, {}, none()},
      {"ReleaseIdleIgnored", idle(), released, 0.5, kIdle, {}, started(0)},
      {"ReleaseAwaitingIgnored", awaiting(), released, 0.5, kAwaiting, {}, processedCount(0)},
      {"ReleaseHandsFreeIgnored", then(handsFree(), [](StateFixture& f) { f.advance(1); }), released, 0.5,
       kHandsFree, {}, processedCount(0)},
      {"ReleasePausedIgnored", paused(), released, 0.5, kPaused, {}, processedCount(0)},
      // Escape
      {"EscapeIdleIgnored", idle(), cancel, 0, kIdle, {}, none()},
      {"EscapeBannerIgnored", message(), cancel, 0, kEarlier, {}, none()},
      {"EscapeProcessingIgnored", processing(), cancel, 0, kProcessing, {}, none()},
      {"EscapeHoldingCancels", holding(), cancel, 0, kIdle, {}, [](StateFixture& f) {
         EXPECT_EQ(f.count("recorder.stop"), 1);
         EXPECT_EQ(f.count("sounds.playStop"), 0);
         EXPECT_TRUE(f.processed.empty());
       }},
      {"EscapeAwaitingCancels", awaiting(), cancel, 0, kIdle, {}, processedCount(0)},
      {"EscapeHandsFreePauses", handsFree(), cancel, 0, kPaused, {"hands-free paused after 0s"},
       [](StateFixture& f) { EXPECT_EQ(f.count("recorder.pause"), 1); }},
      {"EscapeHandsFreeCommandCancels", handsFree(true), cancel, 0, kIdle, {},
       [](StateFixture& f) { EXPECT_FALSE(f.state->commandRequested()); }},
      {"EscapePausedDiscards", paused(), cancel, 0, Phase::message("Discarded", false),
       {"paused hands-free dictation discarded"}, [](StateFixture& f) {
         EXPECT_TRUE(f.processed.empty());
         f.advance(2.5);
         EXPECT_EQ(f.state->phase(), kIdle);
       }},
      // another key while the trigger key is held
      {"InterruptedHoldingCancels", holding(), interrupted, 0, kIdle, {}, processedCount(0)},
      {"InterruptedHandsFreeIgnored", handsFree(), interrupted, 0, kHandsFree, {}, none()},
      // the command modifier
      {"ModifierEarlyMakesCommand", then(holding(), [](StateFixture& f) { f.advance(0.5); }), modifier, 0, kHolding,
       {"command mode via Control after trigger key (500ms)"},
       [](StateFixture& f) { EXPECT_TRUE(f.state->commandRequested()); }},
      {"ModifierAfterOneSecondIgnored", then(holding(), [](StateFixture& f) { f.advance(1.0); }), modifier, 0,
       kHolding, {}, [](StateFixture& f) { EXPECT_FALSE(f.state->commandRequested()); }},
      {"ModifierIdleIgnored", idle(), modifier, 0, kIdle, {}, started(0)},
      // the hands-free toggle
      {"ToggleIdleStartsHandsFree", idle(), toggle, 0, kHandsFree, {}, started(1)},
      {"ToggleBannerStartsHandsFree", message(), toggle, 0, kHandsFree, {}, started(1)},
      {"ToggleProcessingIgnored", processing(), toggle, 0, kProcessing, {}, none()},
      {"ToggleHoldingIgnored", holding(), toggle, 0, kHolding, {}, none()},
      {"ToggleAwaitingIgnored", awaiting(), toggle, 0, kAwaiting, {}, none()},
      {"ToggleHandsFreeStops", handsFree(), toggle, 0, kProcessing, {}, processedCount(1)},
      {"TogglePausedResumes", paused(), toggle, 0, kHandsFree, {"hands-free resumed"}, none()},
      // the guard after an automatic stop
      {"PressAt1400msAfterAutoStopIgnored", afterAutomaticStop(1.4), pressed, 0, kIdle, {}, started(0)},
      {"PressAt1500msAfterAutoStopStarts", afterAutomaticStop(1.5), pressed, 0, kHolding, {}, started(1)},
      {"ToggleAt1400msAfterAutoStopIgnored", afterAutomaticStop(1.4), toggle, 0, kIdle, {}, started(0)},
      // the microphone still starting
      {"ReleaseWhileStartingDeferred", then(holding(), [](StateFixture& f) { f.recorder().busy = true; }), released,
       0.1, kHolding, {"hotkey event deferred: microphone starting"},
       [](StateFixture& f) { EXPECT_TRUE(f.state->releasedWhileStarting()); }},
      {"PressWhileStartingDropped", then(idle(), [](StateFixture& f) { f.recorder().busy = true; }), pressed, 0, kIdle,
       {"hotkey event deferred: microphone starting"}, [](StateFixture& f) {
         EXPECT_EQ(f.recorder().starts, 0);
         EXPECT_FALSE(f.state->releasedWhileStarting());
       }},
  };
}

// The event line names the case and its associated values, as a reader of
// the log sees them.
TEST(EventLine, NamesCasesWithTheirValues) {
  const std::vector<std::pair<std::string, std::string>> lines{
      {describe(HotkeyEvent::pressed(false)), "pressed(commandMode: false)"},
      {describe(HotkeyEvent::pressed(true)), "pressed(commandMode: true)"},
      {describe(HotkeyEvent::released()), "released"},
      {describe(HotkeyEvent::cancel()), "cancel"},
      {describe(HotkeyEvent::interrupted()), "interrupted"},
      {describe(HotkeyEvent::commandModifierPressed()), "commandModifierPressed"},
      {describe(HotkeyEvent::toggleHandsFree()), "toggleHandsFree"},
      {describe(kIdle), "idle"},
      {describe(kProcessing), "processing"},
      {describe(kHolding), "recording(holding)"},
      {describe(kAwaiting), "recording(awaitingSecondTap)"},
      {describe(kHandsFree), "recording(handsFree)"},
      {describe(kPaused), "recording(paused)"},
      {describe(kEarlier), "message(Earlier, warning: true)"},
  };
  for (const auto& [actual, expected] : lines) EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, StateMachineTable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvenor::testing
