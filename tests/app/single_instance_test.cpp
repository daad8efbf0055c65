// One program per session: the instance name of a settings folder, and the
// claim on the session bus between a running program and later starts. The
// claims run on the bus of scripts/test-session.sh, each case under a name of
// its own; they skip without a session bus.
#include "app/single_instance.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <mutex>
#include <unistd.h>

#include <atomic>
#include <future>

#include "support/temp_home.h"

namespace talvenor {
namespace {

void ensureApp() {
  static int argc = 1;
  static char name[] = "single_instance_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
}

TEST(InstanceBusName, OneFolderOneNameHoweverItIsWritten) {
  testing::TempDir dir;
  const auto folder = dir.path() / "config" / "Talvenor";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directory_symlink(dir.path() / "config", dir.path() / "link");
  const QString name = instanceBusName(folder);
  // A bus name: dot-separated elements of letters, digits, "_" and "-", none starting with a digit.
  EXPECT_TRUE(QRegularExpression("^[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+$").match(name).hasMatch())
      << name.toStdString();
  EXPECT_LE(name.size(), 255);
  EXPECT_TRUE(name.startsWith("com.talvenor.app.Instance_")) << name.toStdString();

  const std::vector<std::filesystem::path> same = {
      folder.string() + "/", dir.path() / "config" / "." / "Talvenor", dir.path() / "config" / "x" / ".." / "Talvenor",
      dir.path() / "link" / "Talvenor"};
  for (const auto& spelling : same) EXPECT_EQ(instanceBusName(spelling), name) << spelling;
  const std::vector<std::filesystem::path> other = {dir.path() / "config", dir.path() / "other" / "Talvenor",
                                                    dir.path() / "config" / "talvenor"};
  for (const auto& folderElse : other) EXPECT_NE(instanceBusName(folderElse), name) << folderElse;
}

class InstanceClaimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApp();
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus; run under scripts/test-session.sh";
    static std::atomic<int> serial{0};
    name_ = QString("com.talvenor.app.Test_%1_%2").arg(::getpid()).arg(serial++);
  }
  void TearDown() override {
    for (const auto& connection : connections_) QDBusConnection::disconnectFromBus(connection);
  }
  // A connection of its own, as another process would have.
  QDBusConnection connect(const QString& label) {
    const QString id = name_ + "-" + label;
    connections_.push_back(id);
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, id);
  }
  // Claims on another thread while this one serves the bus calls of the
  // running program's receiver.
  InstanceClaim claimElsewhere(QDBusConnection bus, const QStringList& arguments, int timeoutMs = 60000,
                               int endingWaitMs = 60000) {
    auto claim = std::async(std::launch::async,
                            [&] { return claimInstance(bus, name_, arguments, timeoutMs, endingWaitMs); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return claim.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                300000));
    return claim.get();
  }

  QString name_;
  std::vector<QString> connections_;
};

TEST_F(InstanceClaimTest, LaterStartsHandTheirArgumentsToTheFirst) {
  InstanceClaim first = claimInstance(connect("first"), name_, {});
  ASSERT_EQ(first.outcome, InstanceClaim::Outcome::first) << first.detail;
  ASSERT_NE(first.receiver, nullptr);
  std::vector<QStringList> received;
  first.receiver->setHandler([&](const QStringList& arguments) { received.push_back(arguments); });

  const std::vector<QStringList> later = {{}, {"--show-settings", "keyboard"}, {"--show-help", "tour"}};
  for (const auto& arguments : later) {
    const InstanceClaim claim = claimElsewhere(connect("later"), arguments);
    EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::handedOver) << claim.detail;
    EXPECT_EQ(claim.receiver, nullptr);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == later.size(); }, 30000)) << received.size();
  EXPECT_EQ(received, later);
}

TEST_F(InstanceClaimTest, ArgumentsThatArriveBeforeTheHandlerAreKept) {
  InstanceClaim first = claimInstance(connect("first"), name_, {});
  ASSERT_EQ(first.outcome, InstanceClaim::Outcome::first) << first.detail;
  EXPECT_EQ(claimElsewhere(connect("later"), {"--show-settings", "audio"}).outcome,
            InstanceClaim::Outcome::handedOver);
  QCoreApplication::processEvents();
  std::vector<QStringList> received;
  first.receiver->setHandler([&](const QStringList& arguments) { received.push_back(arguments); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, 30000));
  EXPECT_EQ(received, std::vector<QStringList>{QStringList({"--show-settings", "audio"})});
}

TEST_F(InstanceClaimTest, TheNameIsFreeAgainOnceTheProgramEnded) {
  {
    InstanceClaim first = claimInstance(connect("first"), name_, {});
    ASSERT_EQ(first.outcome, InstanceClaim::Outcome::first) << first.detail;
    QDBusConnection::disconnectFromBus(connections_.back());
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(name_).value(); }, 30000));
  const InstanceClaim next = claimElsewhere(connect("next"), {});
  EXPECT_EQ(next.outcome, InstanceClaim::Outcome::first) << next.detail;
  EXPECT_NE(next.receiver, nullptr);
}

// Quit, or a restart that has just started the new program: a start that
// reaches the ending program waits for it to be gone and becomes the
// program, instead of handing its options to one that is going away.
TEST_F(InstanceClaimTest, AStartThatMeetsAnEndingProgramBecomesTheProgram) {
  InstanceClaim first = claimInstance(connect("first"), name_, {});
  ASSERT_EQ(first.outcome, InstanceClaim::Outcome::first) << first.detail;
  std::vector<QStringList> received;
  first.receiver->setHandler([&](const QStringList& arguments) { received.push_back(arguments); });
  first.receiver->close();

  QDBusConnection later = connect("later");
  auto claim = std::async(std::launch::async, [&] { return claimInstance(later, name_, {"--show-settings", "audio"}); });
  // The ending program ends only after it turned the start away.
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.receiver->turnedAway() > 0; }, 300000));
  QDBusConnection::disconnectFromBus(connections_.front());
  ASSERT_TRUE(QTest::qWaitFor([&] { return claim.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              300000));
  const InstanceClaim next = claim.get();
  EXPECT_EQ(next.outcome, InstanceClaim::Outcome::first) << next.detail;
  EXPECT_NE(next.receiver, nullptr);
  QCoreApplication::processEvents();
  EXPECT_TRUE(received.empty());
}

// An ending program that never ends within the start's patience: the start
// says so instead of running a second copy beside it.
TEST_F(InstanceClaimTest, AnEndingProgramThatStaysFailsTheStart) {
  InstanceClaim first = claimInstance(connect("first"), name_, {});
  ASSERT_EQ(first.outcome, InstanceClaim::Outcome::first) << first.detail;
  first.receiver->close();
  const InstanceClaim claim = claimElsewhere(connect("later"), {}, 2000, 2000);
  EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::failed);
  EXPECT_EQ(claim.receiver, nullptr);
}

// An owner that does not take "Open" (another program under the name, a
// program that hangs): the start says so instead of running a second copy.
TEST_F(InstanceClaimTest, AnOwnerThatDoesNotAnswerFailsTheStart) {
  QDBusConnection squatter = connect("squatter");
  ASSERT_EQ(squatter.interface()->registerService(name_).value(), QDBusConnectionInterface::ServiceRegistered);
  const InstanceClaim claim = claimElsewhere(connect("later"), {"--show-settings", "audio"}, 5000);
  EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::failed);
  EXPECT_FALSE(claim.detail.empty());
  EXPECT_EQ(claim.receiver, nullptr);
}

// An object on the bus that takes every call and never answers, as a hung
// program's bus thread would.
class SilentObject final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
    ++calls;
    return true;
  }
  std::atomic<int> calls{0};
};

// A start that meets a hung program fails after a short wait of its own (the
// caller then tells the user), not after the bus's minute-long limit.
TEST_F(InstanceClaimTest, AHungOwnerFailsTheStartSoon) {
  QDBusConnection hung = connect("hung");
  SilentObject object;
  ASSERT_TRUE(hung.registerVirtualObject(LaunchReceiver::kPath, &object));
  ASSERT_EQ(hung.interface()->registerService(name_).value(), QDBusConnectionInterface::ServiceRegistered);
  QDBusConnection later = connect("later");
  QElapsedTimer waited;
  waited.start();
  auto claim = std::async(std::launch::async, [&] { return claimInstance(later, name_, {"--show-settings", "audio"}); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return claim.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              300000));
  const InstanceClaim outcome = claim.get();
  EXPECT_EQ(outcome.outcome, InstanceClaim::Outcome::failed);
  EXPECT_FALSE(outcome.detail.empty());
  EXPECT_EQ(object.calls, 1);
  // Far above the start's own bound even on a loaded machine, far below the bus's.
  EXPECT_LT(waited.elapsed(), 45000) << "the start waited for the bus's own limit";
  hung.unregisterObject(LaunchReceiver::kPath);
}

// An object on the bus that answers every call with an empty reply, as a
// program squatting on the name might, and records what reached it.
class AnsweringObject final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    {
      std::lock_guard lock(mutex);
      calls.push_back(message.member());
      arguments.push_back(message.arguments());
    }
    connection.send(message.createReply());
    return true;
  }
  std::mutex mutex;
  std::vector<QString> calls;
  std::vector<QVariantList> arguments;
};

// A start whose options nobody took must not end as if it had handed them
// over: an owner that only says "yes", and a program that refuses options
// too long to be any of its own.
TEST_F(InstanceClaimTest, AStartIsHandedOverOnlyWhenTheProgramTookItsOptions) {
  {
    QDBusConnection squatter = connect("squatter");
    AnsweringObject object;
    ASSERT_TRUE(squatter.registerVirtualObject(LaunchReceiver::kPath, &object));
    ASSERT_EQ(squatter.interface()->registerService(name_).value(), QDBusConnectionInterface::ServiceRegistered);
    const InstanceClaim claim = claimElsewhere(connect("later"), {"--show-settings", "audio"}, 5000);
    EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::failed);
    EXPECT_EQ(claim.detail, "another program holds the name and answered in its place");
    EXPECT_EQ(object.calls, std::vector<QString>{"Open"});
    squatter.unregisterObject(LaunchReceiver::kPath);
    squatter.interface()->unregisterService(name_);
  }
  InstanceClaim first = claimInstance(connect("first"), name_, {});
  ASSERT_EQ(first.outcome, InstanceClaim::Outcome::first) << first.detail;
  std::vector<QStringList> received;
  first.receiver->setHandler([&](const QStringList& arguments) { received.push_back(arguments); });
  const struct {
    const char* name;
    QStringList arguments;
    bool taken;
  } cases[] = {
      {"an option at the limit", {"--show-help", QString(LaunchReceiver::kMaximumArgumentLength, 'a')}, true},
      {"an option of 16 MB", {"--show-help", QString(16 * 1024 * 1024, 'a')}, false},
      {"one option too long", {"--show-help", QString(LaunchReceiver::kMaximumArgumentLength + 1, 'a')}, false},
      {"too many options", QStringList(LaunchReceiver::kMaximumArguments + 1, "--show-help"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    received.clear();
    const InstanceClaim claim = claimElsewhere(connect("later"), c.arguments, 30000);
    EXPECT_EQ(claim.outcome, c.taken ? InstanceClaim::Outcome::handedOver : InstanceClaim::Outcome::failed)
        << claim.detail;
    if (c.taken) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, 30000));
      EXPECT_EQ(received.front(), c.arguments);
    } else {
      EXPECT_EQ(claim.detail, "the options are too long");
      QCoreApplication::processEvents();
      EXPECT_TRUE(received.empty());
    }
  }
}

// The desktop hears of a start that could not run: a notification with the
// program's name and the reason.
TEST_F(InstanceClaimTest, AFailedStartIsToldOnTheDesktop) {
  QDBusConnection service = connect("notifications");
  AnsweringObject object;
  ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/Notifications", &object));
  const auto owned = service.interface()->registerService("org.freedesktop.Notifications",
                                                          QDBusConnectionInterface::DontQueueService);
  if (owned.value() != QDBusConnectionInterface::ServiceRegistered) GTEST_SKIP() << "a notification service runs here";
  QDBusConnection start = connect("start");
  auto sent = std::async(std::launch::async, [&] {
    return notifyStartFailure(start, "Talvenor could not start", "Talvenor is already running but does not answer (x).");
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              30000));
  EXPECT_TRUE(sent.get());
  std::lock_guard lock(object.mutex);
  ASSERT_EQ(object.calls, std::vector<QString>{"Notify"});
  const QVariantList& a = object.arguments.front();
  ASSERT_EQ(a.size(), 8);
  EXPECT_EQ(a[0].toString(), "Talvenor");
  EXPECT_EQ(a[3].toString(), "Talvenor could not start");
  EXPECT_EQ(a[4].toString(), "Talvenor is already running but does not answer (x).");
  service.interface()->unregisterService("org.freedesktop.Notifications");
  EXPECT_FALSE(notifyStartFailure(start, "x", "y")) << "no service: the caller knows";
}

TEST(InstanceClaimWithoutBus, StartsAlone) {
  ensureApp();
  const InstanceClaim claim = claimInstance(QDBusConnection("talvenor-never-connected"), "com.talvenor.app.Test", {});
  EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::alone);
  EXPECT_EQ(claim.receiver, nullptr);
}

}  // namespace
}  // namespace talvenor
