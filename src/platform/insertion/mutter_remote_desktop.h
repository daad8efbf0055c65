#pragma once
// GNOME's own way in for keys and the clipboard: mutter's RemoteDesktop
// interface on the session bus, open to the programs of the session without
// a dialog. A session dies with the bus connection that made it, so one
// connection of our own is held for the program's life; a session lasts one
// insertion, because GNOME shows its screen-sharing indicator while one runs.
//
// The clipboard: mutter's clipboard manager reads every new owner once, at
// once; a read after our keys is the application's paste. When our session
// ends, mutter keeps one copy of what we offered.
//
// Signals arrive on the main thread (Qt's event loop); the clipboard can be
// read from any thread while the main thread runs. What we offer is written
// to its readers from a thread of our own: a reader that stalls never holds
// up the window.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/insertion/clipboard_read_budget.h"
#include "platform/insertion/insertion_backend.h"

namespace talvenor {

class MutterRemoteDesktop final : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";

  // None when the session bus has no mutter remote desktop.
  static std::unique_ptr<MutterRemoteDesktop> open();
  ~MutterRemoteDesktop() override;

  // Any thread. Opens a session (create, start, clipboard on) unless one is
  // open. False when mutter refused (the screen is locked, remote desktop
  // is inhibited).
  bool begin();
  // Main thread. Ends the session once mutter has taken its copy of what we
  // offered last, or after `kCopyLimit`.
  void end();
  // The desktop closed the session since it began (the user stopped it, the
  // screen locked).
  bool closedByDesktop() const;

  // Any thread. Every type of the clipboard, one item; an empty list for an
  // empty clipboard; none when cancelled or without a session.
  std::optional<std::vector<ClipboardItem>> read(const CancellationToken& token);
  // Before the first read: what one read of another owner may take.
  void setReadLimits(ClipboardReadLimits limits) { readLimits_ = limits; }
  // Main thread. We offer the item's types until another owner comes or the
  // session ends. False when mutter did not take the offer.
  bool write(const std::vector<ClipboardItem>& items);
  std::uint64_t changeCount() const { return changes_.load(); }

  // Main thread. An evdev key code, pressed or released, on the session's
  // virtual keyboard.
  void key(std::uint16_t evdevCode, bool pressed);
  // What the application in front said to a question only its main loop
  // answers.
  enum class LoopAnswer { answered, silent, unreachable };
  // Asks that question; the answer comes later, on the main thread.
  using LoopQuestion = std::function<void(std::function<void(LoopAnswer)>)>;

  // Main thread. The keys of a script go out now: a read of our offer from
  // here on is the application's paste. With `askApplication` a served read
  // counts as over only once the application's main loop has run again
  // (mutter hands our bytes on at once; the application may not have read
  // them yet); without, once it was served.
  void keysStart(LoopQuestion askApplication = {});
  // Main thread. The keys are out: `then` runs once an application has read
  // our offer after them (and every signal mutter sent before that read was
  // over has been handled), once another program took the clipboard, or
  // after `limitSeconds`.
  void whenReadAfterKeys(double limitSeconds, std::function<void()> then);
  // An application read our offer after the last keys.
  bool readAfterKeys() const;
  // Main thread. Another owner is about to take the clipboard from us (our
  // own X11 client, putting the user's clipboard back). Until mutter has
  // made it the owner the session stays: were it to end first, mutter would
  // put its copy of our offer back on the clipboard.
  void awaitNewOwner();

  // Longest wait for mutter's own read of an offer before the session ends.
  static constexpr int kCopyLimitMs = 1000;
  // After we have handed mutter its copy: time for it to take in the last
  // bytes before the session, the copy's source, goes. mutter tells nobody
  // when its read is over; ending the session earlier leaves the clipboard
  // empty.
  static constexpr int kCopyGraceMs = 300;
  // Longest wait for mutter to make the awaited new owner current.
  static constexpr int kNewOwnerLimitMs = 5000;
  // A session nobody ended (a read of the clipboard outside an insertion)
  // ends after this long without use.
  static constexpr int kIdleLimitMs = 10000;
  // Longest silence of the owner while it sends one type.
  static constexpr int kAnswerLimitMs = 3000;
  // After the application's read was served: how long no other read may
  // come before the read counts as over.
  static constexpr int kQuietMs = 150;
  // Answers in a row the application's main loop gives after its read was
  // served, before the quiet time begins: GTK reads in several turns of its
  // loop, and one that sees the clipboard change first gives its read up.
  static constexpr int kLoopTurns = 3;
  // Each question's limit; a silent application is asked again.
  static constexpr int kLoopQuestionLimitMs = 1000;

 private slots:
  void onSignal(const QDBusMessage& message);
  void onMarker() {}

 private:
  explicit MutterRemoteDesktop(QDBusConnection bus);
  QDBusMessage call(const QString& method, const QVariantList& arguments = {});
  // Any thread: a call on the session `path`, whether or not it is still ours.
  QDBusMessage callOn(const QString& path, const QString& method, const QVariantList& arguments);
  // Main thread: hands the read to the serving thread.
  void serve(const QString& mime, std::uint32_t serial, bool pasteRead);
  // Main thread, after the serving thread wrote a read's data.
  void served(const QString& path, bool pasteRead);
  // Main thread: the application's reads went quiet after one was served.
  void quietOver();
  // Main thread, after a read was served: the quiet time begins once the
  // application's loop has answered kLoopTurns questions in a row.
  void awaitLoop();
  void askLoop(int round, int answers);
  void runServer();
  void stopNow();
  void stopAfter(int ms);
  void runReadWaiters();
  // Any thread: the session is in use; it ends after kIdleLimitMs without.
  void touch();
  // The signals mutter sent before now have been handled.
  void catchUp();

  QDBusConnection bus_;
  QTimer idle_;
  QTimer quiet_;
  std::mutex beginMutex_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  QString session_;           // empty without a session
  bool closed_ = false;
  std::vector<std::string> otherTypes_;  // of the clipboard's owner, when not us
  ClipboardItem offered_;
  bool owner_ = false;
  bool expectOwn_ = false;    // our offer is made, mutter has not yet said so
  int transfersSinceOffer_ = 0;
  bool offerMade_ = false;
  bool keysSent_ = false;
  bool readAfterKeys_ = false;
  bool pasteServed_ = false;  // a read after the keys was served to its end
  LoopQuestion askApplication_;
  bool loopRan_ = false;      // the application's loop answered after the last served read
  int loopRound_ = 0;         // answers to an older round's questions are void
  ClipboardReadLimits readLimits_;
  bool ending_ = false;
  bool awaitingOwner_ = false;
  int endGeneration_ = 0;
  int serving_ = 0;           // reads handed to the serving thread, not yet written
  int waitSerial_ = 0;
  std::vector<std::pair<int, std::function<void()>>> readWaiters_;
  std::atomic<std::uint64_t> changes_{0};
  std::shared_ptr<char> life_ = std::make_shared<char>(0);

  // Reads of our offer, written one after another on the serving thread.
  std::mutex serveMutex_;
  std::condition_variable serveChanged_;
  std::deque<std::function<void()>> serveJobs_;
  bool serverStopping_ = false;
  std::thread server_;
};

}  // namespace talvenor
