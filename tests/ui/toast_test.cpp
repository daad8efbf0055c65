// The toast's timing on a virtual clock, and its overlay.
#include "ui/kit/toast.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace talvenor {
namespace {

using namespace std::chrono_literals;

struct ToastTest : ::testing::Test {
  ManualQueue queue;
  ToastModel toast{queue};
  std::optional<std::string> at(double seconds) {
    const auto target = MonoTime(static_cast<long long>(seconds * 1e9));
    queue.advance(Seconds(std::chrono::duration<double>(target - queue.now()).count()));
    return toast.message();
  }
};

TEST_F(ToastTest, AMessageLeavesAfterItsTime) {
  toast.show("Copied");
  EXPECT_EQ(at(1.59), "Copied");
  EXPECT_EQ(at(1.61), std::nullopt);
}

TEST_F(ToastTest, AnEmptyTextIsAMessageToo) {
  toast.show("");
  EXPECT_EQ(at(1.0), "");
  EXPECT_EQ(at(1.7), std::nullopt);
}

TEST_F(ToastTest, TheSameTextAgainDoesNotProlongIt) {
  toast.show("Copied");
  at(1.0);
  toast.show("Copied");
  EXPECT_EQ(at(1.59), "Copied");
  EXPECT_EQ(at(1.61), std::nullopt);
}

// The earlier message's wait must not take the replacement with it.
TEST_F(ToastTest, AReplacementGetsItsOwnTime) {
  toast.show("Exported");
  at(1.0);
  toast.show("Copied");
  EXPECT_EQ(at(1.7), "Copied");
  EXPECT_EQ(at(2.59), "Copied");
  EXPECT_EQ(at(2.61), std::nullopt);
}

TEST_F(ToastTest, ClearingOrDismissingEndsTheWait) {
  int changes = 0;
  toast.onChange = [&] { ++changes; };
  toast.show("Copied");
  at(0.5);
  toast.dismiss();
  EXPECT_EQ(toast.message(), std::nullopt);
  EXPECT_EQ(queue.pendingCount(), 0u);
  // A later message gets a whole wait of its own.
  toast.show("Copied");
  EXPECT_EQ(at(2.0), "Copied");
  EXPECT_EQ(at(2.11), std::nullopt);
  EXPECT_EQ(changes, 4);
}

TEST(ToastOverlayTest, ShowsTheTextAndTakesItsMessageAlongWhenThePageGoes) {
  static int argc = 1;
  static char name[] = "toast_test";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);
  ManualQueue queue;
  ToastModel toast(queue);
  auto* page = new QWidget;
  page->resize(400, 300);
  auto* overlay = new ToastOverlay(page, toast);
  page->show();
  toast.show("Copied");
  EXPECT_EQ(overlay->shownText(), "Copied");
  EXPECT_TRUE(overlay->isVisible());
  // It comes to rest 18 px above the bottom, centred.
  EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->geometry().bottom() + 1 == 300 - 18; }, 10000));
  EXPECT_NEAR(overlay->geometry().center().x(), 200, 1);
  delete page;
  EXPECT_EQ(toast.message(), std::nullopt);
  EXPECT_EQ(queue.pendingCount(), 0u);
}

}  // namespace
}  // namespace talvenor
