// End to end in a headless mutter (scripts/mutter-session.sh starts it and
// runs this program inside): a Qt text field on Wayland, the inserter on the
// GNOME back end the factory picks, an X11 program (through XWayland) that
// owns the user's clipboard, and a second virtual keyboard of our own that
// the user "holds" keys on. TALVENOR_TEST_LAYOUT names the layout mutter was
// given: "us" (default), "us(dvorak)", or "us,ru" (switched to Russian here).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>

#include "core/base/clock.h"
#include "core/base/thread_start.h"
#include "core/qt/qt_main_queue.h"
#include "input/hotkey_monitor.h"
#include "input/keyboard_layout.h"
#include "input/text_inserter.h"
#include "platform/insertion/insertion_backend_factory.h"
#include "platform/insertion/mutter_remote_desktop.h"
#include "platform/insertion/event_waits.h"
#include "platform/insertion/target_program.h"
#include "platform/insertion/wayland_keymap.h"
#include "platform/insertion/x11_clipboard.h"
#include "platform/keys/fake_key_source.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

using testing::spin;

using namespace std::chrono_literals;

constexpr std::uint16_t kLeftShift = 42;
constexpr std::uint16_t kLeftAlt = 56;
constexpr std::uint16_t kCapsLock = 58;
constexpr std::uint16_t kKeyV = 47;

QCoreApplication& application() { return testing::application("mutter_insertion_test"); }

std::string layoutUnderTest() {
  const char* v = std::getenv("TALVENOR_TEST_LAYOUT");
  return v && *v ? v : "us";
}

// A virtual keyboard of its own, as a second physical keyboard of the user:
// a remote-desktop session on a connection other than the program's, kept
// for the whole run. Its first key gives the headless seat a keyboard.
class SecondKeyboard {
 public:
  static SecondKeyboard& shared() {
    static SecondKeyboard* keyboard = new SecondKeyboard();
    return *keyboard;
  }
  bool ready() const { return !path_.isEmpty(); }
  void key(std::uint16_t code, bool pressed) { bus_.call(keyMessage(code, pressed)); }
  // Press and release back to back, in order on one connection: a client
  // that saw the press long before the release would repeat the key.
  void tap(std::uint16_t code) {
    bus_.send(keyMessage(code, true));
    bus_.call(keyMessage(code, false));
  }

 private:
  SecondKeyboard() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second-keyboard")) {
    QDBusMessage create = QDBusMessage::createMethodCall(
        "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
        "CreateSession");
    QDBusMessage created = bus_.call(create);
    if (created.type() != QDBusMessage::ReplyMessage) return;
    const QString path = created.arguments().front().value<QDBusObjectPath>().path();
    QDBusMessage start =
        QDBusMessage::createMethodCall("org.gnome.Mutter.RemoteDesktop", path, "org.gnome.Mutter.RemoteDesktop.Session", "Start");
    if (bus_.call(start).type() != QDBusMessage::ReplyMessage) return;
    path_ = path;
    tap(kLeftShift);
  }
  QDBusMessage keyMessage(std::uint16_t code, bool pressed) const {
    QDBusMessage m = QDBusMessage::createMethodCall("org.gnome.Mutter.RemoteDesktop", path_,
                                                    "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeycode");
    m << static_cast<uint>(code) << pressed;
    return m;
  }
  QDBusConnection bus_;
  QString path_;
};

std::string describe(const std::optional<std::vector<ClipboardItem>>& items) {
  if (!items) return "<no answer>";
  std::string out = std::to_string(items->size()) + " items:";
  for (const auto& item : *items)
    for (const auto& [type, bytes] : item)
      out += " " + type + "=" + (bytes.size() > 40 ? std::to_string(bytes.size()) + " bytes" : "\"" + bytes + "\"");
  return out;
}

// The clipboard's `type` as an X11 program reads it; empty when it cannot.
std::string xclipOut(const std::string& type) {
  const std::string command = "timeout 10 xclip -o -selection clipboard -t '" + type + "' 2>/dev/null";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

const std::string kSentence = "Gr\u00FC\u00DFe aus K\u00F6ln: die \u00C4rztin verschreibt 2,5 mg f\u00FCr 12 \u20AC.";

class MutterInsertionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("WAYLAND_DISPLAY") || !std::getenv("TALVENOR_MUTTER_STATUS"))
      GTEST_SKIP() << "no headless mutter (run through scripts/mutter-session.sh)";
    application();
    ASSERT_TRUE(SecondKeyboard::shared().ready()) << "mutter opened no remote-desktop session";
    // The seat has a keyboard once the second keyboard's first key arrived.
    ASSERT_TRUE(spin([] { return readWaylandKeymap().has_value(); })) << "the seat never got a keyboard";
    backend = makeInsertionBackend(queue);
    ASSERT_EQ(backend->name(), "mutter");
    ASSERT_TRUE(log.contains("insertion back end: mutter"));
    other = X11Clipboard::open();
    ASSERT_TRUE(other) << "XWayland did not start";
    // The remote-desktop session opened ahead, as it is after an earlier
    // insertion: on a loaded machine opening it can take the whole of the
    // snapshot's time limit, and the old clipboard is then not restored.
    ASSERT_TRUE(backend->readClipboard(CancellationToken()));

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

  TextInserter::Delivery insert(const InsertionText& text, bool restore) {
    std::optional<TextInserter::Delivery> delivery;
    inserter->insert(text, TextInserter::Method::paste, restore, {},
                     [&](TextInserter::Delivery d) { delivery = d; });
    EXPECT_TRUE(spin([&] { return delivery.has_value(); }));
    return delivery.value_or(TextInserter::Delivery::notPlaced);
  }

  // The field's text, asked while this thread goes on serving the
  // clipboard: the field's program may be reading it from us right then.
  std::string fieldText(const std::string& expected) {
    return fieldTextWhen([&](const std::string& text) { return text == expected; });
  }
  std::string fieldTextWhen(const std::function<bool(const std::string&)>& done) {
    std::string last;
    spin(
        [&] {
          auto asking = std::async(std::launch::async, [this] { return target->text(); });
          spin([&] { return asking.wait_for(0s) == std::future_status::ready; }, 20s);
          last = asking.get().value_or("<no answer>");
          return done(last);
        },
        15s);
    return last;
  }

  // What the program logged, for a failure's message.
  std::string logged() const {
    std::string out;
    for (const auto& m : log.messages()) out += "\n  log: " + m;
    return out;
  }

  // The clipboard as an X11 program sees it now, read while this thread
  // keeps serving whatever the back end still offers.
  std::optional<std::vector<ClipboardItem>> otherReads() {
    auto reading = std::async(std::launch::async, [this] { return other->read(CancellationToken()); });
    spin([&] { return reading.wait_for(0s) == std::future_status::ready; }, 20s);
    return reading.get();
  }

  testing::LogCapture log;
  // The clipboard as a Wayland application sees it: mutter's own
  // selection, read through a remote-desktop session of its own.
  std::optional<std::vector<ClipboardItem>> waylandReads() {
    auto view = MutterRemoteDesktop::open();
    if (!view) return std::nullopt;
    auto reading = std::async(std::launch::async, [&view] { return view->read(CancellationToken()); });
    spin([&] { return reading.wait_for(0s) == std::future_status::ready; }, 20s);
    auto items = reading.get();
    view->end();
    return items;
  }

  // Both views come to hold `type` with `bytes`. XWayland passes changes on
  // late on a loaded machine.
  bool clipboardHolds(const std::string& type, const std::string& bytes, std::string& seen,
                      std::chrono::milliseconds limit = 10s) {
    auto holds = [&](const std::optional<std::vector<ClipboardItem>>& items) {
      return items && items->size() == 1 && items->at(0).count(type) && items->at(0).at(type) == bytes;
    };
    return spin(
        [&] {
          auto x11 = otherReads();
          auto wayland = waylandReads();
          seen = "X11 view " + describe(x11) + "; Wayland view " + describe(wayland);
          return holds(x11) && holds(wayland);
        },
        limit);
  }

  // Both views come to hold every type of `item` with its bytes (X11 and
  // mutter may add other names of the same text).
  bool clipboardHoldsAll(const ClipboardItem& item, std::string& seen) {
    auto holds = [&](const std::optional<std::vector<ClipboardItem>>& items) {
      if (!items || items->size() != 1) return false;
      for (const auto& [type, bytes] : item)
        if (!items->at(0).count(type) || items->at(0).at(type) != bytes) return false;
      return true;
    };
    return spin([&] {
      auto x11 = otherReads();
      auto wayland = waylandReads();
      seen = "X11 view " + describe(x11) + "; Wayland view " + describe(wayland);
      return holds(x11) && holds(wayland);
    });
  }

  // The user copied in an X11 program, and mutter has taken it in (as a
  // while before a dictation; XWayland passes it on late on a loaded
  // machine).
  void userCopies(const ClipboardItem& item) {
    ASSERT_TRUE(other->write({item}));
    std::string seen;
    auto text = item.find("text/plain;charset=utf-8");
    const auto& [type, bytes] = text != item.end() ? *text : *item.begin();
    ASSERT_TRUE(clipboardHolds(type, bytes, seen)) << seen;
  }

  // The user copies `users`, then the sentence is inserted with the old
  // clipboard to come back. On a loaded machine the snapshot can outrun its
  // time limit; the user's clipboard is then left as it is and the sentence
  // is typed instead, by design (and the log says so), and the user's copy
  // and the insert are tried again, at most three times. `beforeInsert` runs before
  // each insert.
  TextInserter::Delivery insertRestoring(const ClipboardItem& users, const std::function<void()>& beforeInsert = {},
                                         const std::string& sentence = kSentence) {
    auto slowSnapshots = [this] {
      std::size_t n = 0;
      for (const auto& m : log.messages())
        if (m == "clipboard snapshot took too long, the old clipboard is not restored") ++n;
      return n;
    };
    TextInserter::Delivery delivery = TextInserter::Delivery::notPlaced;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::size_t before = slowSnapshots();
      EXPECT_TRUE(target->clear());
      userCopies(users);
      if (beforeInsert) beforeInsert();
      delivery = insert({sentence, std::nullopt, std::nullopt}, true);
      if (slowSnapshots() == before) break;
      EXPECT_EQ(delivery, TextInserter::Delivery::delivered) << "typed instead" << logged();
      std::string seen;
      auto text = users.find("text/plain;charset=utf-8");
      const auto& [type, bytes] = text != users.end() ? *text : *users.begin();
      EXPECT_TRUE(clipboardHolds(type, bytes, seen)) << seen << logged();
    }
    return delivery;
  }

  QtMainQueue queue;
  std::shared_ptr<InsertionBackend> backend;
  std::unique_ptr<X11Clipboard> other;
  std::unique_ptr<TextInserter> inserter;
  std::unique_ptr<testing::TargetProgram> target;
};

TEST_F(MutterInsertionTest, AGermanSentenceLandsAndTheUsersTextComesBack) {
  EXPECT_EQ(insertRestoring({{"text/plain;charset=utf-8", "alte Kopie"}}), TextInserter::Delivery::delivered);
  EXPECT_EQ(fieldText(kSentence), kSentence);
  std::string seen;
  EXPECT_TRUE(clipboardHolds("text/plain;charset=utf-8", "alte Kopie", seen))
      << "the user's text did not come back: " << seen << logged();
}

// mutter keeps one type of what a program offered once it goes, and
// nothing of a file copy: the user's clipboard comes back with every type,
// from an application that reads the paste at once and from one busy for
// two seconds when the paste key arrives.
TEST_F(MutterInsertionTest, TheUsersClipboardComesBackWithEveryType) {
  std::string png(300 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < png.size(); ++i) png[i] = static_cast<char>((i * 131) % 251);
  std::string bmp(40 * 1024, '\0');
  for (std::size_t i = 0; i < bmp.size(); ++i) bmp[i] = static_cast<char>((i * 7) % 253);
  struct Case {
    const char* label;
    ClipboardItem item;
    int busyMs;
  };
  const Case cases[] = {
      {"rich text",
       {{"text/plain;charset=utf-8", "Dosis: 2,5 mg \u2013 zweimal t\u00E4glich"},
        {"text/html", "<p>Dosis: <b>2,5 mg</b> &ndash; zweimal t&auml;glich</p>"}},
       0},
      {"an image in several types",
       {{"image/png", png}, {"image/bmp", bmp}, {"image/x-icon", bmp.substr(0, 999)}},
       0},
      {"a file copy, the application busy for 2 s",
       {{"text/uri-list", "file:///home/anna/Befund%20M%C3%BCller.pdf\r\n"},
        {"x-special/gnome-copied-files", "copy\nfile:///home/anna/Befund%20M%C3%BCller.pdf"}},
       2000},
      {"rich text, the application busy for 2 s",
       {{"text/plain;charset=utf-8", "alte Kopie"}, {"text/html", "<i>alte</i> Kopie"}},
       2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto delivery = insertRestoring(c.item, [&] {
      if (c.busyMs > 0) EXPECT_TRUE(target->slowNextPaste(c.busyMs));
    });
    EXPECT_EQ(fieldText(kSentence), kSentence) << logged();
    std::string seen;
    if (c.busyMs > 0 && delivery == TextInserter::Delivery::notRead) {
      // A loaded machine can stretch two busy seconds past the limit: then
      // the text stays, as with any application that reads that late.
      EXPECT_TRUE(log.contains("insert: the application did not read the paste in time, the text stays on the clipboard"));
      EXPECT_TRUE(clipboardHolds("text/plain;charset=utf-8", kSentence, seen)) << seen << logged();
      continue;
    }
    EXPECT_EQ(delivery, TextInserter::Delivery::delivered) << logged();
    EXPECT_TRUE(clipboardHoldsAll(c.item, seen)) << "the user's clipboard did not come back whole: " << seen
                                                 << logged();
  }
}

// Another owner's clipboard is outside input: past a read's byte limit it
// is given up whole.
TEST_F(MutterInsertionTest, AReadTakesNoMoreThanItsLimit) {
  std::string png(300 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < png.size(); ++i) png[i] = static_cast<char>((i * 131) % 251);
  userCopies({{"image/png", png}});
  auto view = MutterRemoteDesktop::open();
  ASSERT_TRUE(view);
  view->setReadLimits({100 * 1024, 120.0});
  auto reading = std::async(std::launch::async, [&view] { return view->read(CancellationToken()); });
  ASSERT_TRUE(spin([&] { return reading.wait_for(0s) == std::future_status::ready; }, 60s));
  EXPECT_FALSE(reading.get());
  view->end();
  EXPECT_TRUE(log.contains("clipboard: the clipboard holds more than a read may take, it is left as it is"))
      << logged();
}

// An application that reads the paste only after the limit: the old
// clipboard is not put back under it (it would paste that instead); the
// text stays on the clipboard and the insert says so.
TEST_F(MutterInsertionTest, AnApplicationTooBusyToReadLeavesTheTextOnTheClipboard) {
  const int busyMs = static_cast<int>(TextInserter::kPasteReadLimit.count() * 1000) + 1500;
  EXPECT_EQ(insertRestoring({{"text/plain;charset=utf-8", "geheimes Passwort"}},
                            [&] { EXPECT_TRUE(target->slowNextPaste(busyMs)); }),
            TextInserter::Delivery::notRead)
      << logged();
  EXPECT_EQ(fieldText(kSentence), kSentence) << logged();
  std::string seen;
  EXPECT_TRUE(clipboardHolds("text/plain;charset=utf-8", kSentence, seen)) << seen << logged();
}

// The user copies in another program while the application is still busy
// and has not read the paste: the application pastes that copy, and the
// old clipboard is not put back over it.
TEST_F(MutterInsertionTest, ACopyBeforeTheApplicationReadsStays) {
  userCopies({{"text/plain;charset=utf-8", "alte Kopie"}});
  ASSERT_TRUE(target->slowNextPaste(2000));
  std::optional<TextInserter::Delivery> delivery;
  bool copied = false;
  inserter->insert(
      {kSentence, std::nullopt, std::nullopt}, TextInserter::Method::paste, true,
      [&] { copied = other->write({{{"text/plain;charset=utf-8", "neue Kopie"}}}); },
      [&](TextInserter::Delivery d) { delivery = d; });
  ASSERT_TRUE(spin([&] { return delivery.has_value(); }));
  EXPECT_TRUE(copied);
  // Which of the two it pastes is mutter's and the toolkit's affair; the
  // old clipboard it must never be.
  const std::string pasted = fieldTextWhen([](const std::string& t) { return !t.empty() && t != "<no answer>"; });
  EXPECT_TRUE(pasted == "neue Kopie" || pasted == kSentence) << "pasted: " << pasted << logged();
  std::string seen;
  EXPECT_TRUE(clipboardHolds("text/plain;charset=utf-8", "neue Kopie", seen))
      << "the copy was overwritten: " << seen << logged();
}

// GTK3 gives a read up when the clipboard changes before the read is over,
// and asks the new owner: the user's clipboard goes back only once the
// entry's read was served to its end, no other read followed and the
// entry's main loop ran again (mutter hands the bytes on at once, also to
// an entry that stalls right after asking; the entry's program is asked
// over the accessibility bus). Several rounds each, since the give-up is a
// race.
TEST_F(MutterInsertionTest, AGtkEntryGetsTheDictationAndTheClipboardComesBackAfterItsRead) {
  target = std::make_unique<testing::TargetProgram>(
      TALVENOR_GTK_INSERTION_TARGET, std::vector<std::string>{"GDK_BACKEND=wayland", "TALVENOR_GTK_FIELD=entry"});
  ASSERT_TRUE(target->started());
  ASSERT_TRUE(target->waitReady());
  struct Case {
    const char* label;
    int stallMs;
    int rounds;
  };
  for (const Case& c : {Case{"reading at once", 0, 10}, Case{"stalled after asking", 2000, 10}}) {
    SCOPED_TRACE(c.label);
    int wrong = 0;
    std::string seen;
    for (int i = 0; i < c.rounds; ++i) {
      const std::string old = "alte Kopie " + std::to_string(i);
      const std::string sentence = "Runde " + std::to_string(i) + ": 2,5 mg Ramipril \u2013 morgens.";
      const auto delivery = insertRestoring({{"text/plain;charset=utf-8", old}}, [&] {
        if (c.stallMs > 0) {
          EXPECT_TRUE(target->stallAfterNextPasteAsks(c.stallMs));
        }
      }, sentence);
      const std::string landed = fieldTextWhen([](const std::string& t) { return !t.empty(); });
      std::string clipboard;
      const bool back = clipboardHolds("text/plain;charset=utf-8", old, clipboard, 3s);
      if (delivery != TextInserter::Delivery::delivered || landed != sentence || !back) {
        ++wrong;
        seen += "\n  round " + std::to_string(i) + ": pasted \"" + landed + "\", " + clipboard;
      }
    }
    EXPECT_EQ(wrong, 0) << seen << logged();
  }
}

// The wait for one insertion's read is that insertion's alone: the limit of
// an earlier one, still running when the next starts, does not end it.
TEST_F(MutterInsertionTest, AnEarlierInsertionsLimitDoesNotEndTheNextOnesWait) {
  userCopies({{"text/plain;charset=utf-8", "erste Kopie"}});
  std::optional<TextInserter::Delivery> first;
  std::chrono::steady_clock::time_point delivered;
  inserter->insert({"eins ", std::nullopt, std::nullopt}, TextInserter::Method::paste, true,
                   [&] { delivered = std::chrono::steady_clock::now(); },
                   [&](TextInserter::Delivery d) { first = d; });
  ASSERT_TRUE(spin([&] { return first.has_value(); }));
  ASSERT_EQ(*first, TextInserter::Delivery::delivered) << logged();
  ASSERT_EQ(fieldText("eins "), "eins ");
  // The next one waits for a slow read across the moment the first one's
  // limit ends.
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(TextInserter::kPasteReadLimit.count()));
  ASSERT_LT(std::chrono::steady_clock::now() - delivered, limit - 1500ms) << "the first insertion took too long";
  spin([] { return false; }, std::chrono::duration_cast<std::chrono::milliseconds>(
                                 delivered + limit - 1000ms - std::chrono::steady_clock::now()));
  ASSERT_TRUE(target->slowNextPaste(2500));
  EXPECT_EQ(insert({"zwei", std::nullopt, std::nullopt}, true), TextInserter::Delivery::delivered) << logged();
  EXPECT_EQ(fieldText("eins zwei"), "eins zwei");
  std::string seen;
  EXPECT_TRUE(clipboardHolds("text/plain;charset=utf-8", "erste Kopie", seen)) << seen << logged();
}

// An X11 program's text comes back in every type it offered, each with its
// own bytes: the older X11 names in their own encodings, and text/plain in
// the owner's Latin-1 (mutter reads it as the owner's STRING), not as the
// UTF-8 text.
TEST_F(MutterInsertionTest, AnX11OwnersTextTypesComeBackWithTheirOwnBytes) {
  const ClipboardItem users{{"text/plain;charset=utf-8", "Gr\u00FC\u00DFe aus K\u00F6ln"},
                            {"text/plain", "Gr\xFC\xDF" "e aus K\xF6ln"},
                            {"STRING", "Gr\xFC\xDF" "e aus K\xF6ln"},
                            {"TEXT", "Gruesse aus Koeln (TEXT)"},
                            {"COMPOUND_TEXT", "Gr\xFC\xDF" "e aus K\xF6ln (COMPOUND_TEXT)"}};
  EXPECT_EQ(insertRestoring(users), TextInserter::Delivery::delivered) << logged();
  EXPECT_EQ(fieldText(kSentence), kSentence);
  // As an X11 program asks for each type (xclip).
  for (const auto& [type, bytes] : users) {
    SCOPED_TRACE(type);
    std::string got;
    spin([&] {
      auto asking = std::async(std::launch::async, [type = type] { return xclipOut(type); });
      spin([&] { return asking.wait_for(0s) == std::future_status::ready; }, 20s);
      got = asking.get();
      return got == bytes;
    });
    EXPECT_TRUE(got == bytes) << "got \"" << got << "\"" << logged();
  }
}

TEST_F(MutterInsertionTest, WithoutRestoringTheTextStaysOnTheClipboard) {
  userCopies({{"text/plain;charset=utf-8", "alt"}});
  EXPECT_EQ(insert({"bleibt \u20AC", std::nullopt, std::nullopt}, false), TextInserter::Delivery::delivered);
  EXPECT_EQ(fieldText("bleibt \u20AC"), "bleibt \u20AC");
  std::string seen;
  EXPECT_TRUE(clipboardHolds("text/plain;charset=utf-8", "bleibt \u20AC", seen)) << seen << logged();
}

// mutter adds a modifier held on any keyboard to ours: with Alt held on the
// second keyboard, Ctrl+V would arrive as Ctrl+Alt+V and paste nothing. The
// program sees the user's keys through its key monitor (on a real desktop
// the kernel's input devices); here the monitor is told of the same press.
TEST_F(MutterInsertionTest, AModifierHeldOnAnotherKeyboardHoldsThePasteBack) {
  const SystemMonotonicClock clock;
  auto probe = std::make_shared<FakeKeySource::Probe>();
  KeyboardHotkeyMonitor monitor(queue, clock, [probe] { return std::make_unique<FakeKeySource>(probe); });
  ASSERT_TRUE(monitor.start(false));
  bool waiting = false;
  inserter->setKeysUpWait([&](std::function<void(bool)> then) {
    waiting = true;
    monitor.whenKeysReleased([&monitor, then = std::move(then)] { then(!monitor.anyKeyHeld()); });
  });

  SecondKeyboard::shared().key(kLeftAlt, true);
  probe->feed({kLeftAlt, RawKeyEvent::Action::press, std::nullopt});
  std::optional<TextInserter::Delivery> delivery;
  inserter->insert({kSentence, std::nullopt, std::nullopt}, TextInserter::Method::paste, true, {},
                   [&](TextInserter::Delivery d) { delivery = d; });
  ASSERT_TRUE(spin([&] { return waiting || delivery.has_value(); }));
  EXPECT_FALSE(delivery.has_value()) << "the keys went out while Alt was held";
  EXPECT_EQ(fieldText(""), "");

  SecondKeyboard::shared().key(kLeftAlt, false);
  probe->feed({kLeftAlt, RawKeyEvent::Action::release, std::nullopt});
  ASSERT_TRUE(spin([&] { return delivery.has_value(); }));
  EXPECT_EQ(*delivery, TextInserter::Delivery::delivered);
  EXPECT_EQ(fieldText(kSentence), kSentence);
}

// The paste key is where "v" sits in the compositor's layout, also when
// the active layout has no Latin letters.
TEST_F(MutterInsertionTest, PasteWorksOnTheCompositorsLayout) {
  const std::string layout = layoutUnderTest();
  // One read is given a second; a loaded machine may need another try.
  std::optional<KeyboardLayoutData> keymap;
  ASSERT_TRUE(spin([&] { return (keymap = backend->currentLayout()).has_value(); }))
      << "the compositor's keymap was not read";
  EXPECT_EQ(keymap->layoutID, layout == "us,ru" ? "us" : layout);
  auto v = KeyboardLayout::shortcutKey(*keymap, 'v');
  ASSERT_TRUE(v);
  // Where the V key sits: on the period key with Dvorak, else its usual place.
  EXPECT_EQ(v->code, layout == "us(dvorak)" ? 60 : 55);
  if (layout == "us,ru") {
    // Switched to Russian (Caps Lock toggles): the V key now types "м".
    SecondKeyboard::shared().tap(kCapsLock);
    SecondKeyboard::shared().tap(kKeyV);
    ASSERT_EQ(fieldText("\u043C"), "\u043C") << "the layout did not switch to Russian";
    ASSERT_TRUE(target->clear());
  }
  EXPECT_EQ(insert({kSentence, std::nullopt, std::nullopt}, false), TextInserter::Delivery::delivered);
  EXPECT_EQ(fieldText(kSentence), kSentence);
}

}  // namespace
}  // namespace talvenor
