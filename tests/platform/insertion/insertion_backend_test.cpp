#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <unistd.h>

#include "platform/insertion/child_process.h"
#include "platform/insertion/clipboard_only_backend.h"
#include "platform/insertion/insertion_backend_factory.h"
#include "platform/insertion/key_script_player.h"
#include "platform/insertion/kwin_insertion_backend.h"
#include "platform/insertion/wayland_keymap.h"
#include "platform/insertion/xkb_names.h"
#include "support/log_capture.h"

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

KeyEvent key(KeyEvent::Kind kind, std::uint16_t code, std::uint32_t keysym, std::uint32_t flags,
             std::string character = {}) {
  return KeyEvent{kind, code, keysym, flags, std::move(character), false};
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
  // In place: GCC 12 warns wrongly when a variant is copied into the vector.
  for (int i = 0; i < 5; ++i) {
    script.emplace_back(std::in_place_type<KeyEvent>, key(KeyEvent::Kind::down, 38, 'a', 0, "a"));
    script.emplace_back(std::in_place_type<KeyPause>, KeyPause{Seconds(0.008)});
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

// ---- Choosing the back end ----

TEST(InsertionBackendFactory, WithoutAnyDisplayOnlyTheClipboardIsLeft) {
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  } saved[] = {{"DISPLAY", {}}, {"WAYLAND_DISPLAY", {}}};
  for (auto& s : saved) {
    if (const char* v = std::getenv(s.name)) s.value = v;
    ::unsetenv(s.name);
  }
  testing::LogCapture log;
  ManualQueue queue;
  auto backend = makeInsertionBackend(queue);
  EXPECT_EQ(backend->name(), "clipboard");
  EXPECT_FALSE(backend->canSendKeys());
  EXPECT_TRUE(log.contains("insertion back end: clipboard"));
  for (auto& s : saved)
    if (s.value) ::setenv(s.name, s.value->c_str(), 1);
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
  KeyScript script;
  script.push_back(KeyPause{Seconds(1)});
  backend.play(script, [&] { done = true; });
  EXPECT_TRUE(done);
}

// ---- KDE Plasma ----

TEST(KwinLayouts, IdentifiersComeFromTheLayoutSectionOfKxkbrc) {
  struct Case {
    const char* kxkbrc;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"[Layout]\nUse=true\nLayoutList=us,ru\nVariantList=dvorak,\n", {"us(dvorak)", "ru"}},
      {"[Layout]\r\nLayoutList=de,us\r\nVariantList=nodeadkeys\r\n", {"de(nodeadkeys)", "us"}},
      // The same keys in another section are not the layouts.
      {"[Other]\nLayoutList=fr\n[Layout]\nUse=true\nLayoutList=de\n[Later]\nVariantList=neo\n", {"de"}},
      {"[Layout]\nUse=false\nLayoutList=de\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(kxkbrcLayoutIdentifiers(c.kxkbrc), c.ids) << c.kxkbrc;
}

TEST(KwinDesktopEntry, NamesTheAbsolutePathAndTheInterfaceKwinAsksFor) {
  auto plain = fakeInputDesktopEntry("/home/ann/src/talvenor/build/talvenor");
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->find("\nExec=/home/ann/src/talvenor/build/talvenor\n"), std::string::npos) << *plain;
  EXPECT_NE(plain->find("\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n"), std::string::npos);
  // Quoted as an Exec line must be, so that KWin splits it back to the path.
  auto spaced = fakeInputDesktopEntry("/home/ann/My Builds/talvenor");
  ASSERT_TRUE(spaced);
  EXPECT_NE(spaced->find("\nExec=\"/home/ann/My Builds/talvenor\"\n"), std::string::npos) << *spaced;
  // KWin compares with the resolved executable: a relative name never matches.
  EXPECT_FALSE(fakeInputDesktopEntry("build/talvenor"));
  EXPECT_FALSE(fakeInputDesktopEntry("/tmp/line\nbreak"));
}

// The compositor's keymap names its layouts only in its symbols line; the
// German typing table depends on reading "de" from there.
TEST(WaylandKeymap, NamesTheLayoutOfEachGroup) {
  struct Case {
    const char* layouts;
    const char* variants;
    std::uint32_t group;
    const char* expected;
  };
  const Case cases[] = {
      {"de", "", 0, "de"},
      {"us", "dvorak", 0, "us(dvorak)"},
      {"us,ru", ",", 0, "us"},
      {"us,ru", ",", 1, "ru"},
      {"de,us,fr", ",intl,", 2, "fr"},
      {"de", "", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layouts) + " group " + std::to_string(c.group));
    auto data = keyboardLayoutFromNames(c.layouts, c.variants);
    ASSERT_TRUE(data);
    EXPECT_EQ(layoutIDFromKeymap(data->keymap, c.group), c.expected);
  }
  EXPECT_EQ(layoutIDFromKeymap("xkb_keymap { }", 0), "");
}

TEST(WaylandKeymap, NoDisplayGivesNoKeymap) {
  EXPECT_FALSE(readWaylandKeymap("talvenor-no-such-display-" + std::to_string(::getpid())));
}

}  // namespace
}  // namespace talvenor
