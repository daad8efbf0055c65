#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "platform/insertion/child_process.h"
#include "platform/insertion/clipboard_only_backend.h"
#include "platform/insertion/key_script_player.h"
#include "platform/insertion/wlroots_insertion_backend.h"

namespace talvenor {
namespace {

using namespace std::chrono_literals;

// ---- Helper programs ----

TEST(ChildProcess, PassesArgumentsUnchangedAndCollectsOutput) {
  ChildOptions options;
  options.captureOutput = true;
  // No shell: the quote, semicolon and dollar reach the program as they are.
  auto result = runChild({"printf", "%s|", "a b", "'; echo x $HOME"}, options);
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.output, "a b|'; echo x $HOME|");
}

TEST(ChildProcess, FeedsStandardInput) {
  ChildOptions options;
  options.captureOutput = true;
  options.input = std::string(300000, 'x') + "ende";
  auto result = runChild({"tail", "-c", "4"}, options);
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.output, "ende");
}

TEST(ChildProcess, StopsAProgramAtItsTimeLimit) {
  ChildOptions options;
  options.timeLimit = Seconds(0.2);
  auto start = std::chrono::steady_clock::now();
  auto result = runChild({"sleep", "5"}, options);
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.succeeded());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(ChildProcess, StopsWhenCancelled) {
  CancellationSource source;
  ChildOptions options;
  options.timeLimit = Seconds(10);
  options.token = source.token();
  source.cancel();
  auto result = runChild({"sleep", "5"}, options);
  EXPECT_TRUE(result.timedOut);
}

TEST(ChildProcess, ReportsFailureAndMissingPrograms) {
  EXPECT_EQ(runChild({"false"}, ChildOptions{}).exitCode, 1);
  EXPECT_FALSE(runChild({"false"}, ChildOptions{}).succeeded());
  EXPECT_FALSE(runChild({"talvenor-no-such-program"}, ChildOptions{}).started);
  EXPECT_FALSE(runChild({}, ChildOptions{}).started);
}

TEST(ChildProcess, AProgramThatStopsReadingEarlyDoesNotEndTheCaller) {
  ChildOptions options;
  options.input = std::string(1 << 22, 'x');
  auto result = runChild({"true"}, options);
  EXPECT_TRUE(result.succeeded());
}

// ---- wtype arguments ----

KeyEvent key(KeyEvent::Kind kind, std::uint16_t code, std::uint32_t keysym, std::uint32_t flags,
             std::string character = {}) {
  return KeyEvent{kind, code, keysym, flags, std::move(character), false};
}

TEST(WtypeArguments, TranslatesTheScripts) {
  using K = KeyEvent::Kind;
  struct Case {
    const char* what;
    KeyScript script;
    std::vector<std::string> args;
  } cases[] = {
      {"local paste",
       {key(K::down, 55, 'v', kControlFlag), key(K::up, 55, 'v', kControlFlag)},
       {"wtype", "-M", "ctrl", "-k", "v", "-m", "ctrl"}},
      {"terminal paste",
       {key(K::down, 55, 'v', kControlFlag | kShiftFlag), key(K::up, 55, 'v', kControlFlag | kShiftFlag)},
       {"wtype", "-M", "ctrl", "-M", "shift", "-k", "v", "-m", "shift", "-m", "ctrl"}},
      {"remote paste",
       {key(K::modifierDown, 37, 0xffe3, kControlFlag), KeyPause{Seconds(0.03)}, key(K::down, 55, 'v', kControlFlag),
        KeyPause{Seconds(0.03)}, key(K::up, 55, 'v', kControlFlag), KeyPause{Seconds(0.03)},
        key(K::modifierUp, 37, 0xffe3, 0)},
       {"wtype", "-M", "ctrl", "-s", "30", "-k", "v", "-s", "30", "-s", "30", "-m", "ctrl"}},
      {"typing: Shift is not sent, characters are, Return by name",
       {key(K::modifierDown, 50, 0xffe1, kShiftFlag), KeyPause{Seconds(0.015)},
        key(K::down, 38, 'A', kShiftFlag, "A"), key(K::up, 38, 'A', kShiftFlag, "A"), KeyPause{Seconds(0.008)},
        key(K::modifierUp, 50, 0xffe1, 0), KeyPause{Seconds(0.015)}, key(K::down, 36, 0xff0d, 0),
        key(K::up, 36, 0xff0d, 0), KeyPause{Seconds(0.008)}, key(K::down, 0, 0x101F600, 0, "\U0001F600"),
        key(K::up, 0, 0x101F600, 0, "\U0001F600"), key(K::down, 20, '-', 0, "-"), key(K::up, 20, '-', 0, "-")},
       {"wtype", "-s", "15", "A", "-s", "8", "-s", "15", "-k", "Return", "-s", "8", "\U0001F600", "-k", "minus"}},
      {"a dead key is left to wtype's own keymap",
       {key(K::down, 49, 0xfe52, 0), key(K::up, 49, 0xfe52, 0), key(K::down, 38, 'a', 0, "\u00E2"),
        key(K::up, 38, 'a', 0, "\u00E2")},
       {"wtype", "\u00E2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(wtypeArguments(c.script), c.args) << c.what;
}

// ---- Playing a script ----

// Runs delayed tasks one by one when the test says, recording each delay;
// the clock is the test's.
class SteppingQueue final : public MainQueue, public MonotonicClock {
 public:
  void post(std::function<void()> task) override { tasks.push_back({Seconds(0), std::move(task)}); }
  TaskHandle postAfter(Seconds delay, std::function<void()> task) override {
    tasks.push_back({delay, std::move(task)});
    return TaskHandle::make();
  }
  MonoTime now() const override { return time; }
  // Runs the next task `lateBy` after its due time.
  void runNext(Seconds lateBy = Seconds(0)) {
    auto [delay, task] = std::move(tasks.front());
    tasks.erase(tasks.begin());
    delays.push_back(std::lround(delay.count() * 1000));
    time += std::chrono::duration_cast<MonoTime>(delay + lateBy);
    task();
  }
  std::vector<std::pair<Seconds, std::function<void()>>> tasks;
  std::vector<long> delays;
  MonoTime time{0};
};

TEST(KeyScriptPlayer, MakesUpForLateTimersByAtMostHalfAPause) {
  SteppingQueue queue;
  KeyScript script;
  for (int i = 0; i < 5; ++i) {
    script.push_back(key(KeyEvent::Kind::down, 38, 'a', 0, "a"));
    script.push_back(KeyPause{Seconds(0.008)});
  }
  int posted = 0;
  bool done = false;
  playOnQueue(queue, queue, script, [&](const KeyEvent&) { ++posted; }, [&] { done = true; });
  EXPECT_EQ(posted, 1);
  queue.runNext(Seconds(0.002));  // 2 ms late: the next pause is 6 ms
  queue.runNext(Seconds(0.010));  // 10 ms late: cut to half, 4 ms; the rest is let go
  queue.runNext();                // on the new schedule
  queue.runNext(Seconds(0.001));  // 1 ms late: 7 ms
  queue.runNext();
  EXPECT_EQ(queue.delays, (std::vector<long>{8, 6, 4, 8, 7}));
  EXPECT_EQ(queue.tasks.size(), 0u);
  EXPECT_EQ(posted, 5);
  EXPECT_TRUE(done);
}

// ---- Without any clipboard ----

TEST(ClipboardOnlyBackend, KeepsTheTextWhenNoClipboardCanBeReached) {
  ClipboardOnlyBackend backend(nullptr);
  EXPECT_FALSE(backend.canSendKeys());
  EXPECT_EQ(backend.name(), "clipboard");
  auto before = backend.clipboardChangeCount();
  backend.writeClipboard({{{"text/plain;charset=utf-8", "diktiert"}}});
  EXPECT_NE(backend.clipboardChangeCount(), before);
  auto kept = backend.readClipboard(CancellationToken());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->at(0).at("text/plain;charset=utf-8"), "diktiert");
  bool done = false;
  backend.play({KeyPause{Seconds(1)}}, [&] { done = true; });
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace talvenor
