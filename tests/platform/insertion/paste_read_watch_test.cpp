#include "platform/insertion/paste_read_watch.h"

#include <gtest/gtest.h>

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

  ManualQueue queue;
  PasteReadWatch watch{queue};
  std::function<void(const std::string&)> serve = watch.serveHook();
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

}  // namespace
}  // namespace talvenor
