#include "input/text_inserter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/base/localization.h"
#include "core/base/thread_start.h"
#include "platform/insertion/fake_insertion_backend.h"
#include "platform/insertion/xkb_names.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using Kind = KeyEvent::Kind;
using testing::LogCapture;

constexpr auto ms = [](double v) { return std::chrono::duration_cast<MonoTime>(Seconds(v / 1000.0)); };

ClipboardItem plainItem(const std::string& text) { return {{"text/plain;charset=utf-8", text}}; }

class InserterTest : public ::testing::Test {
 protected:
  InserterTest()
      : backend(std::make_shared<FakeInsertionBackend>(queue, queue)), inserter(backend, queue) {
    backend->setLayout(keyboardLayoutFromNames("us"));
  }
  // A clipboard read still under way would answer into a queue that is gone.
  ~InserterTest() override { EXPECT_TRUE(waitForDetachedWork(60s)) << "a clipboard read never ended"; }

  // Runs the queue, letting the snapshot worker's answer come in, until the
  // condition holds (a real-time bound keeps a broken test from hanging).
  void settle(const std::function<bool()>& until) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      queue.runReady();
      if (until()) return;
      std::this_thread::sleep_for(1ms);
    }
    FAIL() << "condition not reached";
  }

  // Starts an insert and returns once everything up to the first timer has run.
  void insert(const InsertionText& text, TextInserter::Method method, bool restore) {
    delivered = finished = false;
    delivery.reset();
    inserter.insert(
        text, method, restore, [this] { delivered = true; deliveredAt = queue.now(); },
        [this](TextInserter::Delivery d) {
          finished = true;
          delivery = d;
        });
  }

  // Time from the first recorded event, with each event's kind and code.
  struct Seen {
    double atMs;
    Kind kind;
    std::uint16_t code;
    std::uint32_t flags;
    std::string character;
    bool carries;
    friend bool operator==(const Seen&, const Seen&) = default;
  };
  std::vector<Seen> seen() const {
    std::vector<Seen> out;
    auto keys = backend->keys();
    if (keys.empty()) return out;
    for (const auto& k : keys)
      out.push_back({std::chrono::duration<double, std::milli>(k.at - keys.front().at).count(), k.event.kind,
                     k.event.code, k.event.flags, k.event.character, k.event.carriesCharacter});
    return out;
  }

  // Runs a typing call to its end and returns when it finished (virtual time).
  MonoTime typeToEnd(void (TextInserter::*type)(const std::string&, Seconds, Seconds, std::function<void()>),
                     const std::string& text) {
    bool done = false;
    MonoTime start = queue.now();
    (inserter.*type)(text, TextInserter::kKeyPause, TextInserter::kModifierPause, [&] { done = true; });
    queue.runAll();
    EXPECT_TRUE(done);
    return queue.now() - start;
  }

  ManualQueue queue;
  std::shared_ptr<FakeInsertionBackend> backend;
  TextInserter inserter;
  LogCapture log;
  bool delivered = false;
  bool finished = false;
  std::optional<TextInserter::Delivery> delivery;
  MonoTime deliveredAt{0};
};

// ---- Typing: recorded key sequences ----

TEST_F(InserterTest, ShiftIsHeldAcrossCapitalsAndReleasedBeforeASmallLetter) {
  MonoTime took = typeToEnd(&TextInserter::typeLayout, "ABc");
  std::vector<Seen> expected{
      {0, Kind::modifierDown, 50, kShiftFlag, "", false},
      {15, Kind::down, 38, kShiftFlag, "", false},
      {15, Kind::up, 38, kShiftFlag, "A", false},
      {23, Kind::down, 56, kShiftFlag, "B", false},
      {23, Kind::up, 56, kShiftFlag, "B", false},
      {31, Kind::modifierUp, 50, 0, "", false},
      {46, Kind::down, 54, 0, "c", false},
      {46, Kind::up, 54, 0, "c", false},
  };
  expected[1].character = "A";
  EXPECT_EQ(seen(), expected);
  EXPECT_EQ(took, ms(54));
}

TEST_F(InserterTest, ACapitalAtTheEndEndsWithShiftUpAndAModifierPause) {
  MonoTime took = typeToEnd(&TextInserter::typeLayout, "aB");
  auto s = seen();
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s.back().kind, Kind::modifierUp);
  EXPECT_EQ(s.back().code, 50);
  EXPECT_EQ(s.back().atMs, 8 + 15 + 8);
  EXPECT_EQ(took, ms(8 + 15 + 8 + 15));
}

TEST_F(InserterTest, LineBreaksAndTabs) {
  // CR LF is one Return; a tab while Shift is held first lets Shift go.
  typeToEnd(&TextInserter::typeLayout, "a\r\nB\tc\rd\n");
  auto s = seen();
  std::vector<std::pair<Kind, std::uint16_t>> order;
  for (const auto& e : s) order.emplace_back(e.kind, e.code);
  std::vector<std::pair<Kind, std::uint16_t>> expected{
      {Kind::down, 38}, {Kind::up, 38},                                       // a
      {Kind::down, 36}, {Kind::up, 36},                                       // CR LF
      {Kind::modifierDown, 50}, {Kind::down, 56}, {Kind::up, 56},             // B
      {Kind::modifierUp, 50}, {Kind::down, 23}, {Kind::up, 23},               // tab
      {Kind::down, 54}, {Kind::up, 54}, {Kind::down, 36}, {Kind::up, 36},     // c CR
      {Kind::down, 40}, {Kind::up, 40}, {Kind::down, 36}, {Kind::up, 36},     // d LF
  };
  EXPECT_EQ(order, expected);
  // Shift up at 8+8+15+8 = 39, Tab 15 ms later, with no flags.
  EXPECT_EQ(s[7].atMs, 39);
  EXPECT_EQ(s[8].atMs, 54);
  EXPECT_EQ(s[8].flags, 0u);
}

TEST_F(InserterTest, RemoteTypingOnAGermanLayoutHoldsAltGrForTheAtSign) {
  backend->setLayout(keyboardLayoutFromNames("de"));
  typeToEnd(&TextInserter::typeRemote, "@");
  std::vector<Seen> expected{
      {0, Kind::modifierDown, 108, kAltGrFlag, "", false},
      {15, Kind::down, 24, kAltGrFlag, "@", true},
      {15, Kind::up, 24, kAltGrFlag, "@", true},
      {23, Kind::modifierUp, 108, 0, "", false},
  };
  EXPECT_EQ(seen(), expected);
}

TEST_F(InserterTest, RemoteTypingUsesTheGermanTableOnlyOnTheGermanLayout) {
  // A Swiss German layout also makes @ with AltGr, but is not the German
  // Windows layout: the at sign has no key for remote typing there.
  backend->setLayout(keyboardLayoutFromNames("ch", "de"));
  backend->setCanTypeWithoutKey(false);
  typeToEnd(&TextInserter::typeRemote, "a@b@");
  auto s = seen();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].character, "a");
  EXPECT_EQ(s[2].character, "b");
  auto lines = log.messages();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "remote typing: a character without a key was left out"), 2);
}

// A remote-desktop client reads where a key sits, not our keymap: a
// character without a key is left out, one log line each, even where the
// session could type it through a temporary keymap entry.
TEST_F(InserterTest, RemoteTypingLeavesOutCharactersWithoutAKeyEvenWhereTheSessionCouldTypeThem) {
  ASSERT_TRUE(backend->canTypeWithoutKey());
  typeToEnd(&TextInserter::typeRemote, "a\u00BDb\U0001F600");
  auto s = seen();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].character, "a");
  EXPECT_EQ(s[2].character, "b");
  for (const auto& k : backend->keys()) EXPECT_NE(k.event.code, 0u);
  auto lines = log.messages();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "remote typing: a character without a key was left out"), 2);
}

TEST_F(InserterTest, RemoteTypingCarriesPlainStandInsForTypography) {
  backend->setCanTypeWithoutKey(false);
  typeToEnd(&TextInserter::typeRemote, "\u201EJa\u201C \u2013 5\u00A0mg\u2026");
  std::string typed;
  for (const auto& e : seen())
    if (e.kind == Kind::down) {
      EXPECT_TRUE(e.carries) << e.character;
      typed += e.character;
    }
  EXPECT_EQ(typed, "\"Ja\" - 5 mg...");
  EXPECT_TRUE(log.messages().empty() ||
              std::find(log.messages().begin(), log.messages().end(),
                        "remote typing: a character without a key was left out") == log.messages().end());
}

TEST_F(InserterTest, LayoutTypingUsesDeadKeysWithoutAPauseBetweenThem) {
  backend->setLayout(keyboardLayoutFromNames("de"));
  typeToEnd(&TextInserter::typeLayout, "\u00E2\u00E0");
  std::vector<Seen> expected{
      // â: dead circumflex, then a, no pause between.
      {0, Kind::down, 49, 0, "", false},
      {0, Kind::up, 49, 0, "", false},
      {0, Kind::down, 38, 0, "\u00E2", false},
      {0, Kind::up, 38, 0, "\u00E2", false},
      // à: Shift for the dead grave, then a without Shift.
      {8, Kind::modifierDown, 50, kShiftFlag, "", false},
      {23, Kind::down, 21, kShiftFlag, "", false},
      {23, Kind::up, 21, kShiftFlag, "", false},
      {23, Kind::modifierUp, 50, 0, "", false},
      {38, Kind::down, 38, 0, "\u00E0", false},
      {38, Kind::up, 38, 0, "\u00E0", false},
  };
  EXPECT_EQ(seen(), expected);
}

TEST_F(InserterTest, LayoutTypingUsesTheThirdLevelKey) {
  backend->setLayout(keyboardLayoutFromNames("de"));
  typeToEnd(&TextInserter::typeLayout, "\u20AC");
  auto s = seen();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].kind, Kind::modifierDown);
  EXPECT_EQ(s[0].code, 108);
  EXPECT_EQ(s[0].flags, kOptionFlag);
  EXPECT_EQ(s[1].code, 26);
}

TEST_F(InserterTest, CharactersWithoutAKeyAreCountedOnceWhenTheSessionCannotTypeThem) {
  backend->setCanTypeWithoutKey(false);
  typeToEnd(&TextInserter::typeLayout, "a\U0001F600b\U0001F44D\u00BDc");
  std::string typed;
  for (const auto& e : seen())
    if (e.kind == Kind::down) typed += e.character;
  EXPECT_EQ(typed, "abc");
  EXPECT_TRUE(log.contains("layout typing: 3 characters without a key were left out"));
}

TEST_F(InserterTest, CharactersWithoutAKeyGoThroughATemporaryKeyWhereTheSessionCan) {
  typeToEnd(&TextInserter::typeLayout, "A\u00BD\U0001F600");
  auto s = seen();
  // Shift is let go before the keyless characters.
  ASSERT_GE(s.size(), 8u);
  EXPECT_EQ(s[3].kind, Kind::modifierUp);
  EXPECT_EQ(s[4], (Seen{s[4].atMs, Kind::down, 0, 0, "\u00BD", false}));
  EXPECT_EQ(backend->keys()[4].event.keysym, 0xbdu);
  EXPECT_EQ(backend->keys()[6].event.keysym, 0x101F600u);
  EXPECT_FALSE(log.contains("layout typing: 2 characters without a key were left out"));
}

TEST_F(InserterTest, EmptyTextSendsNothing) {
  typeToEnd(&TextInserter::typeLayout, "");
  typeToEnd(&TextInserter::typeRemote, "");
  EXPECT_TRUE(backend->keys().empty());
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(InserterTest, WithoutALayoutEveryCharacterIsLeftOut) {
  backend->setLayout(std::nullopt);
  backend->setCanTypeWithoutKey(false);
  typeToEnd(&TextInserter::typeRemote, "ab\n");
  auto s = seen();
  ASSERT_EQ(s.size(), 2u);  // only the Return
  EXPECT_EQ(s[0].code, 36);
  auto lines = log.messages();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "remote typing: a character without a key was left out"), 2);
}

// ---- Paste ----

TEST_F(InserterTest, PasteRestoresEveryItemAndTypeAfterTheDelay) {
  std::vector<ClipboardItem> old{{{"text/plain;charset=utf-8", "alt"}, {"text/html", "<b>alt</b>"}, {"image/png", "\x89PNG"}},
                                 {{"text/uri-list", "file:///tmp/a"}}};
  backend->copyFromOtherProgram(old);
  insert({"Hallo Welt.", "<p>Hallo Welt.</p>", std::nullopt}, TextInserter::Method::paste, true);
  settle([&] { return delivered; });

  // The dictated item, with the hint for clipboard histories, then Ctrl+V.
  auto writes = backend->writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], (std::vector<ClipboardItem>{{{"text/plain;charset=utf-8", "Hallo Welt."},
                                                     {"text/html", "<p>Hallo Welt.</p>"},
                                                     {"x-kde-passwordManagerHint", "secret"}}}));
  std::vector<Seen> keys{{0, Kind::down, 55, kControlFlag, "", false}, {0, Kind::up, 55, kControlFlag, "", false}};
  EXPECT_EQ(seen(), keys);
  EXPECT_FALSE(finished);
  EXPECT_TRUE(log.contains("insert method=paste rich=true"));

  queue.advance(Seconds(0.349));
  EXPECT_EQ(backend->clipboard()[0].at("text/plain;charset=utf-8"), "Hallo Welt.");
  queue.advance(Seconds(0.001));
  EXPECT_EQ(backend->clipboard(), old);
  EXPECT_TRUE(finished);
}

TEST_F(InserterTest, PasteWithoutRestoreLeavesTheTextAndWaitsForNothing) {
  backend->copyFromOtherProgram({plainItem("alt")});
  insert({"neu", std::nullopt, std::nullopt}, TextInserter::Method::paste, false);
  queue.runReady();
  EXPECT_TRUE(delivered);
  queue.runReady();
  EXPECT_TRUE(finished);
  EXPECT_EQ(backend->readCount(), 0);
  EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{plainItem("neu")});
  queue.advance(Seconds(2));
  EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{plainItem("neu")});
}

TEST_F(InserterTest, AnEmptyClipboardStaysEmptyAfterTheRestore) {
  insert({"", std::nullopt, std::nullopt}, TextInserter::Method::paste, true);
  settle([&] { return delivered; });
  // An empty text is not refused: it is written and Ctrl+V still sent.
  EXPECT_EQ(backend->writes().at(0).at(0).at("text/plain;charset=utf-8"), "");
  EXPECT_EQ(seen().size(), 2u);
  queue.advance(Seconds(0.35));
  EXPECT_TRUE(finished);
  EXPECT_TRUE(backend->clipboard().empty());
}

TEST_F(InserterTest, ACopyInsideTheRestoreWindowIsKept) {
  backend->copyFromOtherProgram({plainItem("alt")});
  insert({"diktiert", std::nullopt, std::nullopt}, TextInserter::Method::paste, true);
  settle([&] { return delivered; });
  queue.advance(Seconds(0.2));
  backend->copyFromOtherProgram({plainItem("vom Nutzer")});
  queue.advance(Seconds(0.2));
  EXPECT_TRUE(finished);
  EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{plainItem("vom Nutzer")});
}

// The user's clipboard cannot be saved in time (a large item, an owner that
// answers slowly): pasting through it would lose it for good. It stays as
// it is, and the dictation is typed instead, which needs no clipboard: key
// by key with the layout for an ordinary application, with the keys a
// remote desktop reads for remote paste.
TEST_F(InserterTest, ASnapshotThatTakesTooLongLeavesTheUsersClipboardAndTheTextIsTyped) {
  struct Case {
    const char* label;
    TextInserter::Method method;
    bool carriesCharacters;  // the remote typing's keys name their characters
  };
  for (const Case& c : {Case{"paste", TextInserter::Method::paste, false},
                        Case{"remote paste", TextInserter::Method::remotePaste, true}}) {
    SCOPED_TRACE(c.label);
    log.clear();
    backend->clearKeys();
    backend->copyFromOtherProgram({plainItem("alt")});
    const std::size_t writes = backend->writes().size();
    backend->setOwnerHangs(true);
    std::vector<std::string> notices;
    inserter.setNotice([&](const std::string& n) { notices.push_back(n); });
    insert({"ab", std::nullopt, std::nullopt}, c.method, true);
    const int reads = backend->readCount();
    settle([&] { return backend->readCount() == reads; });
    queue.advance(Seconds(0.499));
    EXPECT_TRUE(backend->keys().empty());
    queue.advance(Seconds(0.001));
    settle([&] {
      queue.advance(Seconds(0.001));
      return finished;
    });
    auto lines = log.messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "clipboard snapshot took too long, the old clipboard is not restored"),
              1);
    EXPECT_TRUE(log.contains("insert: the clipboard could not be saved in time, it is left as it is and the text is typed"));
    EXPECT_EQ(delivery, TextInserter::Delivery::delivered);
    EXPECT_TRUE(delivered);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(backend->writes().size(), writes) << "the user's clipboard is not replaced";
    EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{plainItem("alt")});
    std::string typed;
    for (const Seen& k : seen()) {
      if (k.kind != Kind::down) continue;
      typed += k.character;
      EXPECT_EQ(k.carries, c.carriesCharacters);
      EXPECT_EQ(k.flags & kControlFlag, 0u) << "no Ctrl+V";
    }
    EXPECT_EQ(typed, "ab");
    backend->setOwnerHangs(false);
  }
}

// The typing that stands in for a paste is cut off by the desktop: the
// user's clipboard, which could not be saved, is still left alone, and the
// insert does not claim the text arrived.
TEST_F(InserterTest, TypingInPlaceOfAPasteThatIsCutOffLeavesTheClipboardAlone) {
  backend->copyFromOtherProgram({plainItem("alt")});
  const std::size_t writes = backend->writes().size();
  backend->setOwnerHangs(true);
  backend->setKeysArrive(false);
  insert({"ab", std::nullopt, std::nullopt}, TextInserter::Method::paste, true);
  settle([&] {
    queue.advance(Seconds(0.01));
    return finished;
  });
  EXPECT_EQ(delivery, TextInserter::Delivery::notTyped);
  EXPECT_FALSE(delivered);
  EXPECT_EQ(backend->writes().size(), writes);
  EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{plainItem("alt")});
  backend->setOwnerHangs(false);
  backend->setKeysArrive(true);
}

// GNOME opens a desktop session before the first read, which can take
// longer than the snapshot's limit on a busy machine. The limit is the
// owner's alone: it starts once the way is open; the opening has a bound of
// its own.
TEST_F(InserterTest, TheSnapshotsLimitStartsOnceTheWayToTheClipboardIsOpen) {
  const std::string late = "clipboard snapshot took too long, the old clipboard is not restored";
  backend->copyFromOtherProgram({plainItem("alt")});
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<int> openings{0};
  backend->setOpening([&, opened] {
    ++openings;
    opened.wait();
  });
  std::optional<TextInserter::Delivery> delivery;
  inserter.insert({"diktiert", std::nullopt, std::nullopt}, TextInserter::Method::paste, true, {},
                  [&](TextInserter::Delivery d) { delivery = d; });
  settle([&] { return openings.load() == 1; });
  // The session takes a second to open.
  queue.advance(Seconds(1.0));
  EXPECT_FALSE(log.contains(late));
  open.set_value();
  settle([&] { return !backend->writes().empty(); });
  EXPECT_FALSE(log.contains(late));
  ASSERT_FALSE(backend->writes().empty());
  EXPECT_EQ(backend->writes().front().front().at(std::string(TextInserter::kPlainType)), "diktiert");
  for (int i = 0; i < 600 && !delivery; ++i) {
    queue.advance(Seconds(0.01));
    queue.runReady();
  }
  EXPECT_EQ(delivery, TextInserter::Delivery::delivered);
  EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{plainItem("alt")});

  // An opening that never ends costs its bound and the limit, no more.
  std::promise<void> never;
  std::shared_future<void> hangs = never.get_future().share();
  backend->setOpening([&, hangs] {
    ++openings;
    hangs.wait();
  });
  delivery.reset();
  inserter.insert({"wieder", std::nullopt, std::nullopt}, TextInserter::Method::paste, true, {},
                  [&](TextInserter::Delivery d) { delivery = d; });
  settle([&] { return openings.load() == 2; });
  queue.advance(TextInserter::kOpeningLimit + TextInserter::kSnapshotLimit - Seconds(0.01));
  EXPECT_FALSE(log.contains(late));
  queue.advance(Seconds(0.01));
  settle([&] {
    queue.advance(Seconds(0.001));
    return delivery.has_value();
  });
  EXPECT_EQ(delivery, TextInserter::Delivery::delivered) << "typed instead";
  EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{plainItem("alt")});
  EXPECT_TRUE(log.contains(late));
  never.set_value();
}

// A read that throws fails the snapshot as a read that fails does: at once,
// not at the time limit, and the program goes on.
TEST_F(InserterTest, ASnapshotReadThatThrowsFailsTheSnapshot) {
  backend->copyFromOtherProgram({plainItem("alt")});
  backend->setOnRead([] { throw std::runtime_error("the owner went away"); });
  std::optional<std::optional<TextInserter::ClipboardSnapshot>> saved;
  inserter.capture(TextInserter::kSnapshotLimit,
                   [&](std::optional<TextInserter::ClipboardSnapshot> snapshot) { saved = std::move(snapshot); });
  // The queue's time stands still: the limit never passes. The reader logs
  // after it answers.
  const std::string failed = "clipboard snapshot failed, the old clipboard is not restored";
  settle([&] { return saved.has_value() && log.contains(failed); });
  ASSERT_TRUE(saved.has_value());
  EXPECT_FALSE(saved->has_value());
  auto lines = log.messages();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "clipboard read: ended by an exception (std::runtime_error)"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), failed), 1);
  backend->setOnRead(nullptr);
}

TEST_F(InserterTest, RemotePasteTiming) {
  backend->copyFromOtherProgram({plainItem("alt")});
  insert({"x", std::nullopt, std::nullopt}, TextInserter::Method::remotePaste, true);
  settle([&] { return !backend->writes().empty(); });
  MonoTime written = queue.now();
  queue.advance(Seconds(0.299));
  EXPECT_TRUE(backend->keys().empty());
  queue.advance(Seconds(0.001));
  queue.advance(Seconds(0.09));
  ASSERT_TRUE(delivered);
  std::vector<Seen> keys{{0, Kind::modifierDown, 37, kControlFlag, "", false},
                         {30, Kind::down, 55, kControlFlag, "", false},
                         {60, Kind::up, 55, kControlFlag, "", false},
                         {90, Kind::modifierUp, 37, 0, "", false}};
  EXPECT_EQ(seen(), keys);
  EXPECT_EQ(backend->keys().front().at - written, ms(300));
  EXPECT_EQ(deliveredAt, backend->keys().back().at);
  queue.advance(Seconds(1.499));
  EXPECT_FALSE(finished);
  queue.advance(Seconds(0.001));
  EXPECT_TRUE(finished);
  EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{plainItem("alt")});
}

TEST_F(InserterTest, ATerminalGetsControlShiftV) {
  inserter.setTerminalTest([] { return true; });
  insert({"ls", std::nullopt, std::nullopt}, TextInserter::Method::paste, false);
  queue.runAll();
  auto s = seen();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].flags, kControlFlag | kShiftFlag);
}

TEST_F(InserterTest, PasteUsesTheKeyThatMakesVOnTheLayout) {
  backend->setLayout(keyboardLayoutFromNames("us", "dvorak"));
  insert({"x", std::nullopt, std::nullopt}, TextInserter::Method::paste, false);
  queue.runAll();
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[0].code, 60);  // Dvorak's V sits on the key of the full stop
}

// A layout without Latin letters in front: applications match Ctrl+V in the
// first layout that has a "v", so the key is taken from there.
TEST_F(InserterTest, PasteOnALayoutWithoutLatinLettersUsesTheFirstLayoutsV) {
  struct Case {
    const char* layouts;
    const char* variants;
    std::uint32_t group;
    std::uint16_t code;
  };
  const Case cases[] = {
      {"us,ru", ",", 1, 55},
      {"us,ru", "dvorak,", 1, 60},
      {"ru,us", ",dvorak", 0, 60},
      {"us,ru", "dvorak,", 0, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layouts) + " " + c.variants + " group " + std::to_string(c.group));
    auto layout = keyboardLayoutFromNames(c.layouts, c.variants);
    ASSERT_TRUE(layout);
    layout->group = c.group;
    backend->setLayout(layout);
    backend->clearKeys();
    insert({"x", std::nullopt, std::nullopt}, TextInserter::Method::paste, false);
    queue.runAll();
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[0].code, c.code);
    EXPECT_EQ(seen()[0].flags, kControlFlag);
  }
}

// The desktop adds a modifier the user holds to ours: no key goes out until
// the user's keys are up, for every way of sending keys. The clipboard is
// not touched before then either.
TEST_F(InserterTest, KeysWaitUntilTheUsersKeysAreUp) {
  std::vector<std::function<void(bool)>> waiting;
  inserter.setKeysUpWait([&](std::function<void(bool)> then) { waiting.push_back(std::move(then)); });
  for (auto method : {TextInserter::Method::paste, TextInserter::Method::remotePaste,
                      TextInserter::Method::remoteTyping, TextInserter::Method::layoutTyping}) {
    SCOPED_TRACE(std::string(TextInserter::methodName(method)));
    backend->clearKeys();
    waiting.clear();
    const std::size_t writes = backend->writes().size();
    insert({"ab", std::nullopt, std::nullopt}, method, false);
    queue.advance(Seconds(5));
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_TRUE(backend->keys().empty());
    EXPECT_EQ(backend->writes().size(), writes);
    EXPECT_FALSE(finished);
    waiting.front()(true);
    queue.runAll();
    EXPECT_FALSE(backend->keys().empty());
    EXPECT_EQ(delivery, TextInserter::Delivery::delivered);
  }
  backend->clearKeys();
  waiting.clear();
  bool copied = false;
  inserter.copyKeys([&] { copied = true; });
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_TRUE(backend->keys().empty());
  waiting.front()(true);
  queue.runAll();
  EXPECT_TRUE(copied);
  EXPECT_EQ(backend->keys().size(), 2u);
}

// A key still held when the wait gives up would turn Ctrl+V into another
// shortcut, and a text left on the clipboard then would take the place of
// the user's for good: the insert waits on without touching the clipboard,
// tells the user once to let go, and goes ahead when the keys are up, for
// every method. Escape ends the wait: nothing written, nothing sent.
TEST_F(InserterTest, KeysStillHeldAtTheEndOfTheWaitKeepTheUsersClipboardUntilTheyAreUpOrEscape) {
  std::vector<std::function<void(bool)>> waiting;
  inserter.setKeysUpWait([&](std::function<void(bool)> then) { waiting.push_back(std::move(then)); });
  int told = 0;
  inserter.setWhileKeysHeld([&] { ++told; });
  for (auto method : {TextInserter::Method::paste, TextInserter::Method::remotePaste,
                      TextInserter::Method::remoteTyping, TextInserter::Method::layoutTyping}) {
    for (bool escape : {false, true}) {
      SCOPED_TRACE(std::string(TextInserter::methodName(method)) + (escape ? ", Escape" : ", let go"));
      backend->copyFromOtherProgram({plainItem("Passwort")});
      backend->clearKeys();
      const std::size_t writes = backend->writes().size();
      waiting.clear();
      told = 0;
      insert({"diktiert", std::nullopt, std::nullopt}, method, true);
      EXPECT_FALSE(inserter.waitingForKeys());
      ASSERT_EQ(waiting.size(), 1u);
      waiting.at(0)(false);
      queue.advance(Seconds(5));
      ASSERT_EQ(waiting.size(), 2u) << "the wait goes on";
      waiting.at(1)(false);
      ASSERT_EQ(waiting.size(), 3u);
      EXPECT_EQ(told, 1) << "told once, not at every round";
      EXPECT_TRUE(inserter.waitingForKeys());
      EXPECT_FALSE(finished);
      EXPECT_TRUE(backend->keys().empty());
      EXPECT_EQ(backend->writes().size(), writes) << "the clipboard is not touched while the keys are down";
      if (escape) {
        EXPECT_TRUE(inserter.cancelWaitingForKeys());
        EXPECT_FALSE(inserter.cancelWaitingForKeys());
        EXPECT_EQ(delivery, TextInserter::Delivery::cancelled);
        // The keys going up later send nothing.
        waiting.at(2)(true);
        queue.runAll();
        EXPECT_TRUE(backend->keys().empty());
        EXPECT_FALSE(delivered);
      } else {
        waiting.at(2)(true);
        settle([&] {
          queue.advance(Seconds(0.01));
          return finished;
        });
        EXPECT_FALSE(backend->keys().empty());
        EXPECT_TRUE(delivered);
        EXPECT_EQ(delivery, TextInserter::Delivery::delivered);
        EXPECT_FALSE(inserter.cancelWaitingForKeys()) << "nothing waits any more";
      }
      EXPECT_FALSE(inserter.waitingForKeys());
      EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{plainItem("Passwort")});
    }
  }
  EXPECT_FALSE(inserter.cancelWaitingForKeys());
  waiting.clear();
  bool copyDone = false;
  inserter.copyKeys([&] { copyDone = true; });
  ASSERT_EQ(waiting.size(), 1u);
  waiting.front()(false);
  queue.runAll();
  EXPECT_TRUE(copyDone);
  EXPECT_TRUE(backend->keys().empty());
}

// A copy the user makes while the inserter waits for the keys, or between
// our write and the keys, is never what the keys paste: the dictation is on
// the clipboard when they go out, and the user's copy is the one put back.
TEST_F(InserterTest, ACopyBeforeTheKeysIsNeverPastedInsteadOfTheDictation) {
  std::vector<std::function<void(bool)>> waiting;
  inserter.setKeysUpWait([&](std::function<void(bool)> then) { waiting.push_back(std::move(then)); });
  struct Case {
    const char* label;
    TextInserter::Method method;
    bool copyDuringLeadIn;  // else during the wait for the keys
  };
  for (const Case& c : {Case{"during the wait", TextInserter::Method::paste, false},
                        Case{"during the remote lead-in", TextInserter::Method::remotePaste, true}}) {
    SCOPED_TRACE(c.label);
    backend->copyFromOtherProgram({plainItem("alt")});
    backend->clearKeys();
    waiting.clear();
    std::vector<ClipboardItem> atKeys;
    insert({"diktiert", std::nullopt, std::nullopt}, c.method, true);
    if (!c.copyDuringLeadIn) backend->copyFromOtherProgram({plainItem("Kopie")});
    ASSERT_EQ(waiting.size(), 1u);
    waiting.front()(true);
    if (c.copyDuringLeadIn) {
      settle([&] { return !backend->writes().empty() && backend->writes().back().at(0).count("x-kde-passwordManagerHint"); });
      queue.advance(Seconds(0.1));
      backend->copyFromOtherProgram({plainItem("Kopie")});
    }
    settle([&] {
      queue.advance(Seconds(0.001));
      if (atKeys.empty() && !backend->keys().empty()) atKeys = backend->clipboard();
      return delivered;
    });
    ASSERT_FALSE(atKeys.empty());
    EXPECT_EQ(atKeys.at(0).at("text/plain;charset=utf-8"), "diktiert");
    queue.advance(Seconds(2));
    EXPECT_EQ(delivery, TextInserter::Delivery::delivered);
    EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{plainItem("Kopie")});
  }
  EXPECT_TRUE(log.contains("insert: the clipboard changed before the keys, starting the paste again"));
}

// Where the back end sees the application read the pasted text, the old
// clipboard comes back right after that read, however late within the
// limit. Without a read the dictated text stays and the user is told: put
// back earlier, the old clipboard (a password, say) could be what a busy
// application pastes. Either way the back end is told the insert is done.
TEST_F(InserterTest, TheClipboardComesBackAfterTheApplicationsRead) {
  backend->setSeesPasteRead(true);
  std::vector<std::string> notices;
  inserter.setNotice([&](const std::string& n) { notices.push_back(n); });
  struct Case {
    const char* label;
    std::optional<double> readAt;
  };
  for (const Case& c : {Case{"read at 0.1 s", 0.1}, Case{"read at 2 s", 2.0}, Case{"never read", std::nullopt}}) {
    SCOPED_TRACE(c.label);
    notices.clear();
    backend->copyFromOtherProgram({plainItem("alt")});
    const int endings = backend->endings();
    insert({"neu", std::nullopt, std::nullopt}, TextInserter::Method::paste, true);
    settle([&] { return delivered; });
    const MonoTime keysAt = queue.now();
    if (c.readAt) {
      queue.advance(Seconds(*c.readAt));
      EXPECT_EQ(backend->clipboard()[0].at("text/plain;charset=utf-8"), "neu");
      backend->applicationReads();
      queue.runReady();
      EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{plainItem("alt")});
      EXPECT_EQ(delivery, TextInserter::Delivery::delivered);
      EXPECT_TRUE(notices.empty());
    } else {
      queue.advance(Seconds(4.999));
      EXPECT_FALSE(finished);
      queue.advance(Seconds(0.001));
      queue.runReady();
      EXPECT_EQ(backend->clipboard()[0].at("text/plain;charset=utf-8"), "neu");
      EXPECT_EQ(delivery, TextInserter::Delivery::notRead);
      EXPECT_EQ(notices, std::vector<std::string>{std::string(TextInserter::kNotReadNotice)});
      EXPECT_TRUE(log.contains("insert: the application did not read the paste in time, the text stays on the clipboard"));
    }
    EXPECT_NEAR(std::chrono::duration<double>(queue.now() - keysAt).count(), c.readAt.value_or(5.0), 1e-6);
    EXPECT_TRUE(finished);
    EXPECT_EQ(backend->endings(), endings + 1);
  }
}

// Another program copies while the application has not yet read the
// paste: the application pastes that copy, and it stays; nothing is put
// back over it and the insert ends without waiting out the limit. The
// dictation did not arrive, and the insert says so.
TEST_F(InserterTest, ACopyBeforeTheApplicationsReadStaysAndTheDictationIsNotDelivered) {
  backend->setSeesPasteRead(true);
  backend->copyFromOtherProgram({plainItem("alt")});
  std::vector<std::string> notices;
  inserter.setNotice([&](const std::string& n) { notices.push_back(n); });
  insert({"neu", std::nullopt, std::nullopt}, TextInserter::Method::paste, true);
  settle([&] { return delivered; });
  queue.advance(Seconds(1.0));
  backend->copyFromOtherProgram({plainItem("kopiert")});
  queue.runReady();
  EXPECT_TRUE(finished);
  EXPECT_EQ(delivery, TextInserter::Delivery::copiedOver);
  EXPECT_FALSE(TextInserter::leftOnClipboard(*delivery));
  EXPECT_EQ(notices, std::vector<std::string>{std::string(TextInserter::kCopiedOverNotice)});
  EXPECT_TRUE(log.contains("insert: another program copied before the application read the paste, its copy stays"));
  queue.advance(Seconds(5.0));
  EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{plainItem("kopiert")});
}

// Typing whose keys the desktop refused or cut off is not reported as
// delivered: the text waits on the clipboard, as with the paste methods.
TEST_F(InserterTest, TypingTheDesktopCutOffLeavesTheTextOnTheClipboard) {
  backend->setKeysArrive(false);
  std::vector<std::string> notices;
  inserter.setNotice([&](const std::string& n) { notices.push_back(n); });
  for (auto method : {TextInserter::Method::remoteTyping, TextInserter::Method::layoutTyping}) {
    SCOPED_TRACE(std::string(TextInserter::methodName(method)));
    notices.clear();
    backend->copyFromOtherProgram({plainItem("alt")});
    insert({"getippt", std::nullopt, std::nullopt}, method, true);
    queue.runAll();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(delivered);
    EXPECT_EQ(delivery, TextInserter::Delivery::onClipboard);
    EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{plainItem("getippt")});
    EXPECT_EQ(notices, std::vector<std::string>{"Paste with Ctrl+V: the text is on the clipboard"});
  }
}

// The desktop ended our access while the keys went out (the user stopped
// it, the screen locked): the text is not counted as inserted, it stays on
// the clipboard for the user, and the user is told.
TEST_F(InserterTest, KeysTheDesktopCutOffLeaveTheTextOnTheClipboard) {
  backend->setKeysArrive(false);
  backend->copyFromOtherProgram({plainItem("alt")});
  std::vector<std::string> notices;
  inserter.setNotice([&](const std::string& n) { notices.push_back(n); });
  insert({"diktiert", std::nullopt, std::nullopt}, TextInserter::Method::paste, true);
  // The snapshot on its worker in real time first: virtual time must not
  // run past its limit meanwhile.
  settle([&] { return !backend->writes().empty(); });
  settle([&] {
    queue.runAll();
    return finished;
  });
  EXPECT_EQ(delivery, TextInserter::Delivery::onClipboard);
  EXPECT_FALSE(delivered);
  ASSERT_EQ(backend->clipboard().size(), 1u);
  EXPECT_EQ(backend->clipboard()[0].at("text/plain;charset=utf-8"), "diktiert");
  EXPECT_EQ(notices, std::vector<std::string>{"Paste with Ctrl+V: the text is on the clipboard"});
  EXPECT_TRUE(log.contains("insert: the desktop ended the key access, the text is on the clipboard"));
}

TEST_F(InserterTest, TypingNeverTouchesTheClipboardAndLogsRich) {
  backend->copyFromOtherProgram({plainItem("alt")});
  for (auto method : {TextInserter::Method::remoteTyping, TextInserter::Method::layoutTyping}) {
    backend->clearKeys();
    insert({"ab", "<p>ab</p>", std::nullopt}, method, true);
    queue.runAll();
    EXPECT_TRUE(delivered);
    EXPECT_TRUE(finished);
    std::string typed;
    for (const auto& e : seen())
      if (e.kind == Kind::down) typed += e.character;
    EXPECT_EQ(typed, "ab");
  }
  EXPECT_EQ(backend->readCount(), 0);
  EXPECT_TRUE(backend->writes().empty());
  EXPECT_TRUE(log.contains("insert method=remoteTyping rich=true"));
  EXPECT_TRUE(log.contains("insert method=layoutTyping rich=true"));
}

TEST_F(InserterTest, DeliveredComesBeforeTheRestoreWait) {
  insert({"x", std::nullopt, std::nullopt}, TextInserter::Method::paste, true);
  settle([&] { return delivered; });
  EXPECT_EQ(deliveredAt, backend->keys().back().at);
  EXPECT_FALSE(finished);
}

// ---- One insert after another ----

TEST_F(InserterTest, AnInsertDuringAnotherOnesRestoreWindowStillGivesBackTheUsersClipboard) {
  backend->copyFromOtherProgram({plainItem("eigene Kopie")});
  bool firstDone = false, secondDone = false;
  inserter.insert({"erste", std::nullopt, std::nullopt}, TextInserter::Method::paste, true, {},
                  [&](TextInserter::Delivery) { firstDone = true; });
  settle([&] { return !backend->keys().empty(); });
  queue.advance(Seconds(0.1));
  inserter.insert({"zweite", std::nullopt, std::nullopt}, TextInserter::Method::paste, true, {},
                  [&](TextInserter::Delivery) { secondDone = true; });
  EXPECT_TRUE(inserter.busy());
  // The second waits: nothing of it is written before the first restore.
  queue.advance(Seconds(0.2));
  EXPECT_EQ(backend->writes().size(), 1u);
  queue.advance(Seconds(0.05));
  EXPECT_TRUE(firstDone);
  settle([&] { return backend->keys().size() == 4; });
  queue.advance(Seconds(0.35));
  settle([&] { return secondDone; });
  EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{plainItem("eigene Kopie")});
  // What each paste saw: the second snapshot is the user's copy, not "erste".
  auto writes = backend->writes();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[1], std::vector<ClipboardItem>{plainItem("eigene Kopie")});
  EXPECT_EQ(writes[2][0].at("text/plain;charset=utf-8"), "zweite");
  EXPECT_FALSE(inserter.busy());
}

TEST_F(InserterTest, CopyingTheSelectionThroughTheClipboard) {
  // The selection copy as the dictation core does it: in turn with the
  // inserts, the user's clipboard saved, Ctrl+C, the copy read, the
  // clipboard put back.
  backend->setLayout(keyboardLayoutFromNames("de"));
  backend->copyFromOtherProgram({plainItem("eigene Kopie")});
  std::optional<std::string> selection;
  inserter.exclusive([&](std::function<void()> finished) {
    inserter.capture(TextInserter::kSnapshotLimit, [&, finished](std::optional<TextInserter::ClipboardSnapshot> saved) {
      inserter.copyKeys([&, saved, finished] {
        backend->copyFromOtherProgram({plainItem("markierter Text")});  // the application answers Ctrl+C
        selection = backend->clipboard().at(0).at("text/plain;charset=utf-8");
        if (saved) inserter.restore(*saved);
        finished();
      });
    });
  });
  settle([&] { return selection.has_value(); });
  EXPECT_EQ(*selection, "markierter Text");
  EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{plainItem("eigene Kopie")});
  std::vector<Seen> keys{{0, Kind::down, 54, kControlFlag, "", false}, {0, Kind::up, 54, kControlFlag, "", false}};
  EXPECT_EQ(seen(), keys);
  queue.runAll();
  EXPECT_FALSE(inserter.busy());
}

TEST_F(InserterTest, AnExclusiveJobWaitsForTheRunningInsert) {
  backend->copyFromOtherProgram({plainItem("eigene Kopie")});
  insert({"diktiert", std::nullopt, std::nullopt}, TextInserter::Method::paste, true);
  settle([&] { return delivered; });
  std::optional<std::vector<ClipboardItem>> seenByJob;
  inserter.exclusive([&](std::function<void()> release) {
    seenByJob = backend->clipboard();
    release();
  });
  EXPECT_FALSE(seenByJob);
  queue.advance(Seconds(0.35));
  queue.runAll();
  ASSERT_TRUE(seenByJob);
  EXPECT_EQ(*seenByJob, std::vector<ClipboardItem>{plainItem("eigene Kopie")});
}

// ---- Bad input and sessions without keys ----

TEST_F(InserterTest, IllFormedTextIsRepairedBeforeAnyBackEndSeesIt) {
  const std::string bad = std::string("a\0b", 3) + "\xC3" + "c\xED\xA0\x80" + "d";
  insert({bad, "<p>" + bad + "</p>", std::nullopt}, TextInserter::Method::paste, false);
  queue.runAll();
  const std::string fixed = "a\uFFFDb\uFFFDc\uFFFD\uFFFD\uFFFDd";
  EXPECT_EQ(backend->clipboard().at(0).at("text/plain;charset=utf-8"), fixed);
  EXPECT_EQ(backend->clipboard().at(0).at("text/html"), "<p>" + fixed + "</p>");

  backend->clearKeys();
  insert({bad, std::nullopt, std::nullopt}, TextInserter::Method::layoutTyping, false);
  queue.runAll();
  for (const auto& e : backend->keys()) EXPECT_EQ(e.event.character.find('\0'), std::string::npos);
}

TEST_F(InserterTest, WhereNoProgramMayTypeTheTextStaysOnTheClipboardAndTheUserIsTold) {
  backend->setCanSendKeys(false);
  backend->copyFromOtherProgram({plainItem("alt")});
  std::vector<std::string> notices;
  inserter.setNotice([&](const std::string& n) { notices.push_back(n); });
  for (auto method : {TextInserter::Method::paste, TextInserter::Method::remoteTyping}) {
    insert({"diktiert", std::nullopt, std::nullopt}, method, true);
    queue.runAll();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(delivered);
  }
  EXPECT_TRUE(backend->keys().empty());
  EXPECT_EQ(backend->readCount(), 0);
  EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{plainItem("diktiert")});
  EXPECT_EQ(notices, (std::vector<std::string>(2, "Paste with Ctrl+V: the text is on the clipboard")));
  EXPECT_TRUE(log.contains("insert: this session lets no program send keys, the text is on the clipboard"));

  setInterfaceLanguage(AppLanguage::de);
  insert({"diktiert", std::nullopt, std::nullopt}, TextInserter::Method::paste, false);
  queue.runAll();
  setInterfaceLanguage(AppLanguage::en);
  EXPECT_EQ(notices.back(), "Mit Strg+V einf\u00FCgen: Der Text ist in der Zwischenablage");
}

// Under professional secrecy a dictation that stays on the clipboard (no
// program may type here, or nothing is put back after the paste) carries
// the mark that keeps it out of clipboard histories.
TEST_F(InserterTest, ATextLeftOnTheClipboardIsMarkedUnderSecrecy) {
  const ClipboardItem marked{{"text/plain;charset=utf-8", "Befund"}, {"x-kde-passwordManagerHint", "secret"}};
  const struct {
    const char* name;
    bool canSendKeys;
    bool restore;
    bool secrecy;
    bool markedLeft;
  } cases[] = {
      {"keys refused, secrecy on", false, true, true, true},
      {"keys refused, secrecy off", false, true, false, false},
      {"paste without restore, secrecy on", true, false, true, true},
      {"paste without restore, secrecy off", true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend->setCanSendKeys(c.canSendKeys);
    inserter.setSecretWhenLeft([&] { return c.secrecy; });
    insert({"Befund", std::nullopt, std::nullopt}, TextInserter::Method::paste, c.restore);
    queue.runAll();
    EXPECT_TRUE(finished);
    EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{c.markedLeft ? marked : plainItem("Befund")});
  }
  inserter.copy({"Befund", std::nullopt, std::nullopt}, true);
  EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{marked});
}

TEST_F(InserterTest, WhereTheDesktopRefusedKeysTheNoticeSaysWhyInTheUsersLanguage) {
  backend->setCanSendKeys(false);
  backend->setKeysRefusedReason(
      "KDE Plasma lets Talvenor type only when an installed desktop file names the program, and it did not allow it");
  std::vector<std::string> notices;
  inserter.setNotice([&](const std::string& n) { notices.push_back(n); });
  for (AppLanguage language : {AppLanguage::en, AppLanguage::de}) {
    setInterfaceLanguage(language);
    insert({"diktiert", std::nullopt, std::nullopt}, TextInserter::Method::paste, true);
    queue.runAll();
  }
  setInterfaceLanguage(AppLanguage::en);
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "Paste with Ctrl+V: the text is on the clipboard. KDE Plasma lets Talvenor type only when an "
                         "installed desktop file names the program, and it did not allow it",
                         "Mit Strg+V einf\u00FCgen: Der Text ist in der Zwischenablage. KDE Plasma l\u00E4sst Talvenor "
                         "nur tippen, wenn eine installierte Desktop-Datei das Programm nennt, und hat es nicht erlaubt"}));
  EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{plainItem("diktiert")});
  EXPECT_TRUE(log.contains("insert: KDE Plasma lets Talvenor type only when an installed desktop file names the "
                           "program, and it did not allow it"));
}

TEST_F(InserterTest, AClipboardThatDoesNotTakeTheTextGetsNoCtrlV) {
  backend->copyFromOtherProgram({plainItem("geheimes Passwort")});
  backend->setWritesFail(true);
  struct Case {
    const char* label;
    TextInserter::Method method;
    bool canSendKeys;
    TextInserter::Delivery expected;
  };
  const Case cases[] = {
      {"paste", TextInserter::Method::paste, true, TextInserter::Delivery::notPlaced},
      {"remote paste", TextInserter::Method::remotePaste, true, TextInserter::Delivery::notPlaced},
      {"no keys in this session", TextInserter::Method::paste, false, TextInserter::Delivery::notPlaced},
      {"typing needs no clipboard", TextInserter::Method::remoteTyping, true, TextInserter::Delivery::delivered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    backend->clearKeys();
    backend->setCanSendKeys(c.canSendKeys);
    insert({"diktiert", std::nullopt, std::nullopt}, c.method, true);
    // Pauses in virtual time, the snapshot on its worker in real time: a
    // paste waits for the snapshot without moving virtual time past its limit.
    settle([&] {
      if (c.method == TextInserter::Method::remoteTyping) queue.runAll();
      return finished;
    });
    EXPECT_EQ(delivery, c.expected);
    EXPECT_EQ(delivered, c.expected == TextInserter::Delivery::delivered);
    if (c.expected == TextInserter::Delivery::notPlaced) {
      EXPECT_TRUE(backend->keys().empty());
    }
    EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{plainItem("geheimes Passwort")});
  }
  EXPECT_TRUE(log.contains("insert: the clipboard did not take the text, nothing was pasted"));
  EXPECT_TRUE(log.contains("insert: this session lets no program send keys, and the clipboard did not take the text"));
  EXPECT_FALSE(inserter.copy({"kopiert", std::nullopt, std::nullopt}));
  EXPECT_TRUE(log.contains("copy: the clipboard did not take the text"));
}

TEST(InserterStatics, PasteboardItemAndCopy) {
  InsertionText rich{"T", "<p>T</p>", std::string("{\\rtf1 T}")};
  EXPECT_EQ(TextInserter::pasteboardItem(rich, false),
            (ClipboardItem{{"text/plain;charset=utf-8", "T"}, {"text/html", "<p>T</p>"}, {"text/rtf", "{\\rtf1 T}"}}));
  EXPECT_EQ(TextInserter::pasteboardItem({"T", std::nullopt, std::nullopt}, true),
            (ClipboardItem{{"text/plain;charset=utf-8", "T"}, {"x-kde-passwordManagerHint", "secret"}}));

  ManualQueue queue;
  auto backend = std::make_shared<FakeInsertionBackend>(queue, queue);
  TextInserter inserter(backend, queue);
  inserter.copy(rich);
  EXPECT_EQ(backend->clipboard(), std::vector<ClipboardItem>{TextInserter::pasteboardItem(rich, false)});
  EXPECT_TRUE(backend->keys().empty());

  // The snapshot on its own: taken, the clipboard changed, put back.
  backend->copyFromOtherProgram({plainItem("a"), {{"text/html", "<i>b</i>"}}});
  auto snapshot = TextInserter::ClipboardSnapshot::capture(*backend);
  backend->copyFromOtherProgram({plainItem("c")});
  inserter.restore(snapshot);
  EXPECT_EQ(backend->clipboard(), (std::vector<ClipboardItem>{plainItem("a"), {{"text/html", "<i>b</i>"}}}));

  for (auto [m, name] : {std::pair{TextInserter::Method::paste, "paste"}, {TextInserter::Method::remotePaste, "remotePaste"},
                         {TextInserter::Method::remoteTyping, "remoteTyping"}, {TextInserter::Method::layoutTyping, "layoutTyping"}})
    EXPECT_EQ(TextInserter::methodName(m), name);
}

}  // namespace
}  // namespace talvenor
