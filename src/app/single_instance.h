#pragma once
// One program per session: the first start owns a well-known name on the
// session bus; a later start hands its command line to the owner and ends,
// so there is never a second key watcher, inserter or settings writer.
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talvenor {

// The name owned by the program that keeps its settings in `configFolder`
// ("com.talvenor.app.Instance_" and 16 hex digits of the folder's SHA-256).
// A desktop session has one settings folder, hence one program; a start with
// other settings (another home) is a program of its own.
QString instanceBusName(const std::filesystem::path& configFolder);

// The running program's end of the bus: "Open" with the command line of a
// later start.
class LaunchReceiver final : public QDBusVirtualObject {
 public:
  static constexpr const char* kPath = "/com/talvenor/app";
  static constexpr const char* kInterface = "com.talvenor.app.Launch";
  static constexpr const char* kEndingError = "com.talvenor.app.Launch.Error.Ending";
  static constexpr const char* kTooLargeError = "com.talvenor.app.Launch.Error.TooLarge";
  // What the program answers to an "Open" it took: a start that gets any
  // other answer was not heard by the program.
  static constexpr const char* kTaken = "talvenor-open-taken";
  // The most a later start may hand over: no option of the program is
  // longer, and nothing larger reaches the log or a window.
  static constexpr int kMaximumArguments = 32;
  static constexpr int kMaximumArgumentLength = 4096;

  // Called on the main thread with each later start's arguments; calls that
  // arrived before a handler was set are delivered when it is set.
  void setHandler(std::function<void(const QStringList& arguments)> handler);

  // The program is ending: a later start is told so and waits for the name
  // to be free, so that it becomes the program instead of handing its
  // options to one that is going away. Any thread.
  void close() { closing_ = true; }
  // Starts told so since close(), for the tests.
  int turnedAway() const { return turnedAway_; }

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  void deliver(const QStringList& arguments);

  std::function<void(const QStringList&)> handler_;
  std::vector<QStringList> pending_;
  std::atomic<bool> closing_{false};
  std::atomic<int> turnedAway_{0};
};

struct InstanceClaim {
  enum class Outcome {
    first,       // this process owns the name: it is the program
    handedOver,  // the running program took the arguments: this process ends
    alone,       // no session bus to agree on: the program starts on its own
    failed,      // the running program did not answer
  };
  Outcome outcome = Outcome::alone;
  // With `first`: where later starts' arguments arrive.
  std::unique_ptr<LaunchReceiver> receiver;
  // Why, with `alone` and `failed`.
  std::string detail;
};

// Tells the user on the desktop (a notification through
// org.freedesktop.Notifications) that this start could not run; false when
// no notification service took it.
bool notifyStartFailure(QDBusConnection bus, const QString& summary, const QString& body);
// A desktop notification; false when no notification service took it in
// `timeoutMs`. A critical one stays until the user has read it.
bool notifyDesktop(QDBusConnection bus, const QString& summary, const QString& body, bool critical, int timeoutMs);

// Owns `name` or hands `arguments` to its owner. The owner answers from its
// bus thread, so an answer that takes longer than `answerTimeoutMs` comes
// from a hung owner: the start fails then, rather than keep the user waiting
// for nothing. A name whose owner ends while this start asks, or says it is
// ending, is tried again once the owner is gone (within `endingWaitMs`: it
// may still be writing its files).
InstanceClaim claimInstance(QDBusConnection bus, const QString& name, const QStringList& arguments,
                            int answerTimeoutMs = 10000, int endingWaitMs = 60000);

}  // namespace talvenor
