#pragma once
// Puts a finished text into the application that has the keyboard focus:
// paste through the clipboard with Ctrl+V (the old clipboard put back
// afterwards on request), paste into a remote-desktop window with timed key
// events, or typing key by key. Runs on the main thread; every wait is a
// delayed task, so the main thread stays free. Inserts run one after
// another: an insert that arrives while another is still waiting to put the
// clipboard back starts after that restore, so the user's own clipboard
// always comes back.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/log.h"
#include "core/base/main_queue.h"
#include "input/key_typing.h"
#include "pipeline/insertion_text.h"
#include "platform/insertion/insertion_backend.h"

namespace talvenor {

class TextInserter {
 public:
  enum class Method { paste, remotePaste, remoteTyping, layoutTyping };
  // Where an insert left the text: handed to the application; on the
  // clipboard for the user to paste (no program may send keys here, or the
  // desktop cut the keys off); on the clipboard because the application did
  // not read the paste in time, so the old clipboard was not put back under
  // its feet; nowhere, because the clipboard did not take it, and then no key
  // was sent, so the application never pastes what the clipboard held before;
  // nowhere, because the typing that stood in for a paste was cut off (the
  // user's clipboard, which could not be saved, is left alone); nowhere,
  // because another program copied before the application read the paste,
  // so the application pasted that copy; or nowhere, because the user
  // cancelled with Escape while the insert waited for their keys.
  enum class Delivery { delivered, onClipboard, notRead, notPlaced, notTyped, copiedOver, cancelled };
  // The text stays on the clipboard after an insert that ended so.
  static bool leftOnClipboard(Delivery delivery) {
    return delivery == Delivery::onClipboard || delivery == Delivery::notRead;
  }

  // The saved clipboard: one map from type to bytes per item.
  struct ClipboardSnapshot {
    std::vector<ClipboardItem> items;

    // Reads every item and type now, on the calling thread; may take long
    // when the clipboard's owner makes its data only on request. An
    // unreachable clipboard gives an empty snapshot.
    static ClipboardSnapshot capture(InsertionBackend& backend);
    // Replaces the clipboard with the saved items; none leaves it empty.
    void restore(InsertionBackend& backend) const;

    friend bool operator==(const ClipboardSnapshot&, const ClipboardSnapshot&) = default;
  };

  // Fixed delays.
  static constexpr Seconds kSnapshotLimit{0.5};
  // Longest wait for a back end to open its way to the clipboard before a
  // read's own limit starts.
  static constexpr Seconds kOpeningLimit{3.0};
  static constexpr Seconds kRemotePasteLeadIn{0.3};
  static constexpr Seconds kRemoteKeyStep{0.030};
  static constexpr Seconds kRestoreAfterPaste{0.35};
  static constexpr Seconds kRestoreAfterRemotePaste{1.5};
  static constexpr Seconds kKeyPause{0.008};
  static constexpr Seconds kModifierPause{0.015};
  // Where the back end sees the application read the pasted clipboard: the
  // longest wait for that read. A busy application reads late; without the
  // read the text stays on the clipboard and the old one does not come back.
  static constexpr Seconds kPasteReadLimit{5.0};
  // A copy made between our write and the keys starts the paste again, at
  // most this many times.
  static constexpr int kPasteAttempts = 3;

  // Types of the pasted item. The hint tells clipboard histories (Klipper
  // and the like) to keep the short-lived dictated text out of their lists.
  static constexpr std::string_view kPlainType = "text/plain;charset=utf-8";
  static constexpr std::string_view kHtmlType = "text/html";
  static constexpr std::string_view kRtfType = "text/rtf";
  static constexpr std::string_view kPasswordManagerHint = "x-kde-passwordManagerHint";

  TextInserter(std::shared_ptr<InsertionBackend> backend, MainQueue& queue, Logger& log = appLog());
  TextInserter(const TextInserter&) = delete;
  TextInserter& operator=(const TextInserter&) = delete;

  // Answers whether the application in front is a terminal, which pastes
  // with Ctrl+Shift+V. Without it every paste is Ctrl+V.
  void setTerminalTest(std::function<bool()> isTerminal) { isTerminal_ = std::move(isTerminal); }
  // Shows the user a short message (localized) when the text did not reach
  // the application: where no program may send keys to another it is left
  // on the clipboard for the user to paste; where the clipboard did not
  // take it, it went nowhere.
  void setNotice(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }
  // Runs its argument once the user's keys (the trigger key, every
  // modifier, on any keyboard) are up, with true, or after its own time
  // limit with whether they are up by then. Keys are sent only when they
  // are: the desktop adds modifiers held on another keyboard to ours, so a
  // held Alt would turn Ctrl+V into Ctrl+Alt+V. Without it keys go out at once.
  using KeysUpWait = std::function<void(std::function<void(bool released)>)>;
  void setKeysUpWait(KeysUpWait wait) { keysUpWait_ = std::move(wait); }
  // Keys still down when the wait ends: the insert waits on, and this tells
  // the user once to let go. Nothing is written or sent meanwhile, so the
  // user's clipboard stays theirs.
  void setWhileKeysHeld(std::function<void()> tell) { whileKeysHeld_ = std::move(tell); }
  // Ends an insert that waits on for held keys (the user pressed Escape):
  // nothing is written or sent, and it finishes as `cancelled`. False when
  // no insert was waiting so.
  bool cancelWaitingForKeys();
  bool waitingForKeys() const { return keysWait_ != nullptr; }

  // Inserts the text. `onDelivered` runs once the text was handed to the
  // application (before any wait for the restore); `done` when the whole
  // sequence, restore included, is over, with where the text went. Text
  // that is not well-formed UTF-8, or holds NUL, is repaired to U+FFFD first.
  void insert(const InsertionText& text, Method method, bool restoreClipboard,
              std::function<void()> onDelivered = {}, std::function<void(Delivery)> done = {});

  // Leaves the text on the clipboard; sends no key. Synchronous. False when
  // the clipboard did not take it. `secret` adds the hint for clipboard
  // histories.
  bool copy(const InsertionText& text, bool secret = false);
  // Whether a text that stays on the clipboard (no program may type here, or
  // nothing is put back after the paste) carries the hint for clipboard
  // histories: under professional secrecy a dictation must not be kept there.
  void setSecretWhenLeft(std::function<bool()> secret) { secretWhenLeft_ = std::move(secret); }

  // The clipboard snapshot raced against a time limit on a worker: `done`
  // gets it on the main thread, or none when the limit ran out first.
  void capture(Seconds limit, std::function<void(std::optional<ClipboardSnapshot>)> done);
  void restore(const ClipboardSnapshot& snapshot);
  // The clipboard as it is, read the same way (a copied selection): never
  // on the main thread, never past `limit`; none when it could not be read.
  void read(Seconds limit, std::function<void(std::optional<std::vector<ClipboardItem>>)> done);

  // Runs a job that uses the clipboard (a copy of the selection through it)
  // in turn with the inserts; the job calls `finished` when it is done.
  void exclusive(std::function<void(std::function<void()> finished)> job);
  // An insert or exclusive job is running or waiting.
  bool busy() const { return running_ || !pending_.empty(); }
  // A clipboard snapshot or read is under way and its answer has not
  // reached the main thread yet.
  bool capturing() const { return capturing_ > 0; }

  // Typing and the remote Ctrl+V on their own; `done` after the last pause.
  void typeRemote(const std::string& text, Seconds keyPause, Seconds modifierPause, std::function<void()> done);
  void typeLayout(const std::string& text, Seconds keyPause, Seconds modifierPause, std::function<void()> done);
  void remotePasteKeys(std::function<void()> done);
  // Ctrl+C into the application in front, for copying its selection
  // through the clipboard (with `exclusive`, `capture` and `restore`).
  void copyKeys(std::function<void()> done);

  // The item a paste writes: the text under the plain, HTML and RTF types
  // it has, and with `markers` the hint for clipboard histories.
  static ClipboardItem pasteboardItem(const InsertionText& text, bool markers);
  static std::string_view methodName(Method method);
  // Ill-formed UTF-8 and NUL become U+FFFD in every field.
  static InsertionText repaired(const InsertionText& text);

  // Shown when the session lets no program type: the text is on the clipboard.
  static constexpr std::string_view kPasteYourselfNotice = "Paste with Ctrl+V: the text is on the clipboard";
  // The notices of an insert that left the text nowhere; the caller adds
  // where the dictation is kept.
  static constexpr std::string_view kNotPlacedNotice = "The text could not be placed: the clipboard did not take it.";
  static constexpr std::string_view kNotTypedNotice =
      "The text could not be typed: the desktop ended the key access. Your clipboard was left as it is.";
  static constexpr std::string_view kCopiedOverNotice =
      "Another program copied before the application took the text, so it pasted that copy instead.";
  static constexpr std::string_view kCancelledNotice = "Insertion cancelled.";
  // Shown while the insert waits on for keys that are still held.
  static constexpr std::string_view kLetGoNotice =
      "Let go of the keys: the text is inserted once they are up. Escape cancels.";
  // Shown when the application did not read the pasted text in time.
  static constexpr std::string_view kNotReadNotice =
      "The application did not take the text in time. It is on the clipboard; your previous clipboard was not put back.";
  // The notice for an insert that did not deliver; empty for `delivered`.
  static std::string noticeFor(Delivery delivery);

  // At the program's end: a clipboard this program holds goes to the
  // desktop's clipboard manager, where one runs, so that it outlives us.
  void handOverClipboard() { backend_->handOverClipboard(); }
  bool clipboardKeptAfterProgram() { return backend_->clipboardKeptAfterProgram(); }
  std::optional<std::string> clipboardEndingWithProgram() { return backend_->clipboardEndingWithProgram(); }

  InsertionBackend& backend() { return *backend_; }

 private:
  void readOnWorker(Seconds limit, const char* lateNotice, const char* failedNotice,
                    std::function<void(std::optional<std::vector<ClipboardItem>>)> done);
  using Job = std::function<void(std::function<void()> finished)>;
  void enqueue(Job job);
  void startNext();
  void runInsert(InsertionText text, Method method, bool restoreClipboard, std::function<void()> onDelivered,
                 std::function<void(Delivery)> finished);
  // Runs `then` once the user's keys are up, with false when some were
  // still held at the end of the wait.
  void whenKeysUp(std::function<void(bool released)> then);
  // Runs `then` once the user's keys are up however long that takes, with
  // true when the user cancelled the wait instead.
  struct KeysWait {
    bool over = false;
    std::function<void(bool cancelled)> then;
  };
  void untilKeysUp(std::function<void(bool cancelled)> then);
  void keysWaitRound(std::shared_ptr<KeysWait> wait, bool told);
  // Types the text with the method; `clipboardIsOurs`: where the keys were
  // cut off the text may wait on the clipboard, else the clipboard is left
  // alone.
  void typeText(const InsertionText& text, Method method, bool clipboardIsOurs, std::function<void()> onDelivered,
                std::function<void(Delivery)> finished);
  // Runs `send` once the user's keys are up; when they are still held at
  // the end of the wait, sends nothing and calls `done` at once.
  void sendWhenKeysUp(std::function<void(std::function<void()> done)> send, std::function<void()> done);
  // Plays the script once the user's keys are up, as above.
  void playWhenKeysUp(KeyScript script, std::function<void()> done);
  // The typing and remote-paste scripts, played at once.
  void typeRemoteNow(const std::string& text, Seconds keyPause, Seconds modifierPause, std::function<void()> done);
  void typeLayoutNow(const std::string& text, Seconds keyPause, Seconds modifierPause, std::function<void()> done);
  // Leaves the text on the clipboard for the user and tells why.
  void leaveOnClipboard(const InsertionText& text, Delivery why, std::function<void(Delivery)> finished);
  void startPaste(const InsertionText& text, Method method, bool restoreClipboard, std::function<void()> onDelivered,
                  std::function<void(Delivery)> finished, int attempt);
  void pasteAfterSnapshot(const InsertionText& text, Method method, bool restoreClipboard,
                          std::optional<ClipboardSnapshot> snapshot, std::function<void()> onDelivered,
                          std::function<void(Delivery)> finished, int attempt);

  std::shared_ptr<InsertionBackend> backend_;
  MainQueue& queue_;
  Logger& log_;
  std::function<bool()> isTerminal_;
  std::function<bool()> secretWhenLeft_;
  bool leftIsSecret() const { return secretWhenLeft_ && secretWhenLeft_(); }
  std::function<void(const std::string&)> notice_;
  KeysUpWait keysUpWait_;
  std::function<void()> whileKeysHeld_;
  std::shared_ptr<KeysWait> keysWait_;
  std::deque<Job> pending_;
  bool running_ = false;
  // Cleared when the inserter goes, so that late answers of the snapshot
  // worker and the restore timer find nothing to call.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int capturing_ = 0;
};

}  // namespace talvenor
