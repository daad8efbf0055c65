#include "platform/insertion/paste_read_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvenor {
namespace {

class PasteReadWatchTest : public ::testing::Test {
 protected:
  void wait(Seconds limit = Seconds(5)) {
    ran = false;
    watch.whenRead(limit, [this] {
      ran = true;
      ranAt = queue.now();
    });
  }

  // A read served whole at once.
  void serve(const std::string& type) {
    hook(type, ServeStage::begun);
    hook(type, ServeStage::ended);
  }

  ManualQueue queue;
  PasteReadWatch watch{queue};
  ServeHook hook = watch.serveHook();
  bool ran = false;
  MonoTime ranAt{0};
};

// A clipboard history reads every new owner when we write, before the keys;
// Klipper asks only for the hint. Neither is the paste.
TEST_F(PasteReadWatchTest, ReadsBeforeTheKeysAndTheHistoryHintAreNotThePaste) {
  serve("text/plain;charset=utf-8");
  queue.runReady();
  watch.keysStarting();
  wait();
  serve("x-kde-passwordManagerHint");
  queue.advance(Seconds(4.999));
  EXPECT_FALSE(ran);
  queue.advance(Seconds(0.001));
  EXPECT_TRUE(ran);
  EXPECT_FALSE(watch.wasRead());
}

// The application's read, however late, ends the wait once its reads went
// quiet; one that came while the keys were still playing counts too.
TEST_F(PasteReadWatchTest, TheApplicationsReadEndsTheWaitOnceQuiet) {
  struct Case {
    const char* label;
    double readAt;  // after the wait began; negative: before it, after the keys
  };
  for (const Case& c : {Case{"late read", 2.0}, Case{"read during the keys", -1}}) {
    SCOPED_TRACE(c.label);
    watch.keysStarting();
    if (c.readAt < 0) {
      serve("text/plain;charset=utf-8");
      queue.runReady();
    }
    const MonoTime start = queue.now();
    wait();
    if (c.readAt >= 0) {
      queue.advance(Seconds(c.readAt));
      serve("text/html");
      queue.runReady();
      queue.advance(Seconds(0.1));
      serve("text/plain;charset=utf-8");  // a second type of the same paste
      queue.runReady();
    }
    queue.advance(Seconds(0.149));
    EXPECT_FALSE(ran);
    queue.advance(Seconds(0.001));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(watch.wasRead());
    const double expected = c.readAt < 0 ? 0.15 : c.readAt + 0.1 + 0.15;
    EXPECT_NEAR(std::chrono::duration<double>(ranAt - start).count(), expected, 1e-6);
  }
}

// The old clipboard goes back only once the application's read is over and
// no other read is open or came for the quiet time: a reader that takes the
// bytes late, a read given up and asked again, two types read at once. A
// read still open at the limit does not count: the application has not got
// the text.
TEST_F(PasteReadWatchTest, TheWaitEndsOnlyOnceNoReadIsOpen) {
  struct Event {
    double at;  // after the wait began
    const char* type;
    ServeStage stage;
  };
  struct Case {
    const char* label;
    std::vector<Event> events;
    double endsAt;
    bool read;
  };
  const char* plain = "text/plain;charset=utf-8";
  const Case cases[] = {
      {"bytes taken late", {{0.2, plain, ServeStage::begun}, {2.0, plain, ServeStage::ended}}, 2.15, true},
      {"given up and asked again",
       {{0.2, plain, ServeStage::begun},
        {0.25, plain, ServeStage::ended},
        {0.35, "UTF8_STRING", ServeStage::begun},
        {0.9, "UTF8_STRING", ServeStage::ended}},
       1.05,
       true},
      {"two types, the second ends later",
       {{0.2, plain, ServeStage::begun},
        {0.2, "text/html", ServeStage::begun},
        {0.25, plain, ServeStage::ended},
        {1.0, "text/html", ServeStage::ended}},
       1.15,
       true},
      {"still open at the limit", {{0.2, plain, ServeStage::begun}, {6.0, plain, ServeStage::ended}}, 5.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    watch.keysStarting();
    const MonoTime start = queue.now();
    wait();
    for (const Event& e : c.events) {
      const double now = std::chrono::duration<double>(queue.now() - start).count();
      if (e.at > now) queue.advance(Seconds(e.at - now));
      if (ran) break;
      hook(e.type, e.stage);
      queue.runReady();
    }
    if (!ran) queue.advance(Seconds(6.0));
    ASSERT_TRUE(ran);
    EXPECT_EQ(watch.wasRead(), c.read);
    EXPECT_NEAR(std::chrono::duration<double>(ranAt - start).count(), c.endsAt, 1e-6);
    // Whatever was left open ends before the next case.
    for (const Event& e : c.events)
      if (e.at > c.endsAt && e.stage == ServeStage::ended) hook(e.type, e.stage);
    queue.runReady();
  }
}

}  // namespace
}  // namespace talvenor
