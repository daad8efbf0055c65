// End to end in a headless Sway (scripts/wayland-session.sh starts it and
// runs this program as its user): a Qt text field on Wayland, the inserter
// on the wlroots back end, and a second data-control client that owns the
// clipboard before and copies during the restore window.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/qt/qt_main_queue.h"
#include "core/base/thread_start.h"
#include "input/text_inserter.h"
#include "platform/insertion/insertion_backend_factory.h"
#include "platform/insertion/event_waits.h"
#include "platform/insertion/target_program.h"
#include "platform/insertion/wayland_clipboard.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

using testing::spin;

using namespace std::chrono_literals;

QCoreApplication& application() { return testing::application("wayland_insertion_test"); }

class WaylandInsertionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no Wayland session (run through scripts/wayland-session.sh)";
    application();
    ::setenv("XKB_DEFAULT_LAYOUT", "us", 1);
    testing::LogCapture log;
    backend = makeInsertionBackend(queue);
    ASSERT_EQ(backend->name(), "wlroots") << (log.messages().empty() ? "" : log.messages().front());
    ASSERT_TRUE(log.contains("insertion back end: wlroots"));
    other = WaylandClipboard::open();
    ASSERT_TRUE(other);
    inserter = std::make_unique<TextInserter>(backend, queue);
    target = std::make_unique<testing::TargetProgram>(TALVENOR_INSERTION_TARGET,
                                                      std::vector<std::string>{"QT_QPA_PLATFORM=wayland"});
    ASSERT_TRUE(target->started());
    ASSERT_TRUE(target->waitReady());
  }

  void TearDown() override {
    target.reset();
    inserter.reset();
    // A clipboard read given up at its limit may still answer into the queue.
    EXPECT_TRUE(waitForDetachedWork(std::chrono::seconds(60))) << "a clipboard read never ended";
  }

  void insert(const InsertionText& text, TextInserter::Method method, bool restore,
              std::function<void()> onDelivered = {}) {
    bool done = false;
    inserter->insert(text, method, restore, std::move(onDelivered), [&](TextInserter::Delivery) { done = true; });
    ASSERT_TRUE(spin([&] { return done; }));
  }

  std::string fieldText(const std::string& expected) { return testing::fieldTextOnce(*target, expected); }

  QtMainQueue queue;
  std::shared_ptr<InsertionBackend> backend;
  std::unique_ptr<WaylandClipboard> other;
  std::unique_ptr<TextInserter> inserter;
  std::unique_ptr<testing::TargetProgram> target;
};

TEST_F(WaylandInsertionTest, PasteLandsAndTheOldClipboardComesBackWithEveryType) {
  other->write({{{"text/plain;charset=utf-8", "alte Kopie"}, {"text/html", "<b>alte</b> Kopie"}}});
  insert({"Hallo Welt \u2013 5\u00A0mg Ibuprofen.", std::nullopt, std::nullopt}, TextInserter::Method::paste, true);
  EXPECT_EQ(fieldText("Hallo Welt \u2013 5\u00A0mg Ibuprofen."), "Hallo Welt \u2013 5\u00A0mg Ibuprofen.");
  auto back = other->read(CancellationToken());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ(back->at(0).at("text/plain;charset=utf-8"), "alte Kopie");
  EXPECT_EQ(back->at(0).at("text/html"), "<b>alte</b> Kopie");
}

TEST_F(WaylandInsertionTest, ACopyByAnotherClientInsideTheRestoreWindowIsKept) {
  other->write({{{"text/plain;charset=utf-8", "alt"}}});
  insert({"diktiert", std::nullopt, std::nullopt}, TextInserter::Method::paste, true, [&] {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (target->text() != "diktiert" && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    other->write({{{"text/plain;charset=utf-8", "neue Kopie"}}});
  });
  EXPECT_EQ(fieldText("diktiert"), "diktiert");
  auto now = backend->readClipboard(CancellationToken());
  ASSERT_TRUE(now);
  ASSERT_EQ(now->size(), 1u);
  EXPECT_EQ(now->at(0).at("text/plain;charset=utf-8"), "neue Kopie");
}

TEST_F(WaylandInsertionTest, LargeClipboardContentsComeBackWhole) {
  std::string image(2 * 1024 * 1024 + 3, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 131) % 251);
  other->write({{{"image/png", image}, {"text/plain;charset=utf-8", "Bild"}}});
  // The snapshot is taken without the inserter's time limit (half a
  // second), which a loaded or freshly started machine may miss for 2 MB.
  auto snapshot = TextInserter::ClipboardSnapshot::capture(*backend);
  insert({"Text", std::nullopt, std::nullopt}, TextInserter::Method::paste, false);
  EXPECT_EQ(fieldText("Text"), "Text");
  inserter->restore(snapshot);
  auto back = other->read(CancellationToken());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  ASSERT_EQ(back->at(0).count("image/png"), 1u);
  EXPECT_TRUE(back->at(0).at("image/png") == image);
  EXPECT_EQ(back->at(0).at("text/plain;charset=utf-8"), "Bild");
}

// Another owner's clipboard is outside input: past a read's byte limit it
// is given up whole, within it it comes whole.
TEST_F(WaylandInsertionTest, AReadTakesNoMoreThanItsLimit) {
  std::string image(2 * 1024 * 1024 + 5, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 131) % 251);
  ASSERT_TRUE(other->write({{{"image/png", image}, {"text/plain;charset=utf-8", "Bild"}}}));
  auto reader = WaylandClipboard::open();
  ASSERT_TRUE(reader);
  {
    reader->setReadLimits({1024 * 1024, 120.0});
    testing::LogCapture log;
    EXPECT_FALSE(reader->read(CancellationToken()));
    EXPECT_TRUE(log.contains("clipboard: the clipboard holds more than a read may take, it is left as it is"));
  }
  reader->setReadLimits({4 * 1024 * 1024, 120.0});
  auto whole = reader->read(CancellationToken());
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->size(), 1u);
  EXPECT_TRUE(whole->at(0).at("image/png") == image);
  EXPECT_EQ(whole->at(0).at("text/plain;charset=utf-8"), "Bild");
}

TEST_F(WaylandInsertionTest, RemotePasteLands) {
  other->write({{{"text/plain;charset=utf-8", "alt"}}});
  insert({"fern eingef\u00FCgt", std::nullopt, std::nullopt}, TextInserter::Method::remotePaste, true);
  EXPECT_EQ(fieldText("fern eingef\u00FCgt"), "fern eingef\u00FCgt");
  auto back = other->read(CancellationToken());
  ASSERT_TRUE(back && !back->empty());
  EXPECT_EQ(back->at(0).at("text/plain;charset=utf-8"), "alt");
}

class WaylandTypingTest : public WaylandInsertionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WaylandTypingTest, TypingLandsExactly) {
  ::setenv("XKB_DEFAULT_LAYOUT", GetParam(), 1);
  const std::string text = "Gr\u00F6\u00DFe @ 3 \u20AC \u2013 \u00BD \U0001F600";
  insert({text, std::nullopt, std::nullopt}, TextInserter::Method::layoutTyping, false);
  EXPECT_EQ(fieldText(text), text);
  ASSERT_TRUE(target->clear());
  insert({"\u201EDosis\u201C 2,5 mg @ 8 \u20AC\u2026\nZeile {2} -1", std::nullopt, std::nullopt},
         TextInserter::Method::remoteTyping, false);
  // A remote-desktop client reads key positions, not our keymap: the euro
  // sign, which the US layout has no key for, is left out there rather than
  // typed through a key of our own keymap.
  const std::string remote = std::string(GetParam()) == "de" ? "\"Dosis\" 2,5 mg @ 8 \u20AC...\nZeile {2} -1"
                                                             : "\"Dosis\" 2,5 mg @ 8 ...\nZeile {2} -1";
  EXPECT_EQ(fieldText(remote), remote);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WaylandTypingTest, ::testing::Values("de", "us"));

}  // namespace
}  // namespace talvenor
