// End to end in a headless KWin (scripts/kwin-session.sh starts it with
// private XDG folders and runs this program inside): a Qt text field on
// Wayland, the inserter on the KWin back end, and a second data-control
// client that stands for the user's clipboard. The cases run in order in one
// compositor: first without a desktop file that names this program, then
// with the one the back end writes.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "core/qt/qt_main_queue.h"
#include "core/base/thread_start.h"
#include "input/hotkey_monitor.h"
#include "input/keyboard_layout.h"
#include "input/text_inserter.h"
#include "platform/insertion/insertion_backend_factory.h"
#include "platform/insertion/kwin_insertion_backend.h"
#include "platform/insertion/event_waits.h"
#include "platform/insertion/target_program.h"
#include "platform/insertion/wayland_clipboard.h"
#include "platform/keys/fake_key_source.h"
#include "platform/permissions/linux_permission_probe.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

using testing::spin;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QCoreApplication& application() { return testing::application("kwin_insertion_test"); }

fs::path entryPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  return fs::path(data ? data : "") / "applications" / kFakeInputDesktopFileName;
}

const std::string kPlain = "text/plain;charset=utf-8";

class KwinInsertionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("WAYLAND_DISPLAY") || !std::getenv("XDG_DATA_HOME"))
      GTEST_SKIP() << "no KWin session (run through scripts/kwin-session.sh)";
    application();
    auto offer = KwinFakeKeyboard::probe();
    ASSERT_TRUE(offer);
    ASSERT_TRUE(offer->kwin) << "the compositor is not KWin";
    ASSERT_TRUE(offer->dataControl);
    other = WaylandClipboard::open();
    ASSERT_TRUE(other);
  }

  // "wayland", or "xcb" for an X11 field through Xwayland.
  void startTarget(const std::string& platform = "wayland") {
    target = std::make_unique<testing::TargetProgram>(TALVENOR_INSERTION_TARGET,
                                                      std::vector<std::string>{"QT_QPA_PLATFORM=" + platform});
    ASSERT_TRUE(target->started());
    ASSERT_TRUE(target->waitReady());
  }

  // The GTK3 field, on "wayland" or "x11" (through Xwayland); a text view,
  // or with `field` "entry" a one-line entry.
  std::unique_ptr<testing::TargetProgram> startGtk(const std::string& backendName, const std::string& field = "view") {
    auto gtk = std::make_unique<testing::TargetProgram>(
        TALVENOR_GTK_INSERTION_TARGET,
        std::vector<std::string>{"GDK_BACKEND=" + backendName, "TALVENOR_GTK_FIELD=" + field});
    EXPECT_TRUE(gtk->started());
    EXPECT_TRUE(gtk->waitReady());
    return gtk;
  }

  void TearDown() override {
    target.reset();
    gtkOwner.reset();
    inserter.reset();
    // A clipboard read given up at its limit may still answer into the queue.
    EXPECT_TRUE(waitForDetachedWork(std::chrono::seconds(60))) << "a clipboard read never ended";
  }

  TextInserter::Delivery insert(const std::string& text, bool restore) {
    std::optional<TextInserter::Delivery> delivery;
    inserter->insert({text, std::nullopt, std::nullopt}, TextInserter::Method::paste, restore, {},
                     [&](TextInserter::Delivery d) { delivery = d; });
    // The restore waits for the application's read, up to the inserter's limit.
    EXPECT_TRUE(spin([&] { return delivery.has_value(); }, 30s));
    return delivery.value_or(TextInserter::Delivery::notPlaced);
  }

  std::string fieldText(const std::string& expected) { return testing::fieldTextOnce(*target, expected); }

  QtMainQueue queue;
  std::shared_ptr<InsertionBackend> backend;
  std::unique_ptr<WaylandClipboard> other;
  std::unique_ptr<TextInserter> inserter;
  std::unique_ptr<testing::TargetProgram> target;
  std::unique_ptr<testing::TargetProgram> gtkOwner;
};

// Runs first: no desktop file names this program yet.
TEST_F(KwinInsertionTest, WithoutADesktopFileTheTextWaitsOnTheClipboardAndTheNoticeSaysWhy) {
  fs::remove(entryPath());
  auto offer = KwinFakeKeyboard::probe();
  ASSERT_TRUE(offer);
  EXPECT_FALSE(offer->fakeInput);
  testing::LogCapture log;
  backend = openKwinBackend(queue, *offer, KwinOptions{{}, {}, false});
  EXPECT_EQ(backend->name(), "clipboard");
  EXPECT_FALSE(backend->canSendKeys());
  EXPECT_TRUE(log.contains("insertion: KDE Plasma does not let this program send keys; the text goes on the clipboard"));
  inserter = std::make_unique<TextInserter>(backend, queue);
  std::string notice;
  inserter->setNotice([&](const std::string& text) { notice = text; });
  other->write({{{kPlain, "vorher"}}});
  EXPECT_EQ(insert("Bitte selbst einf\u00FCgen", true), TextInserter::Delivery::onClipboard);
  EXPECT_NE(notice.find("Paste with Ctrl+V"), std::string::npos) << notice;
  EXPECT_NE(notice.find("desktop file"), std::string::npos) << notice;
  // On the Wayland clipboard, where a Wayland field can paste it.
  auto now = other->read(CancellationToken());
  ASSERT_TRUE(now);
  ASSERT_EQ(now->size(), 1u);
  EXPECT_EQ(now->at(0).at(kPlain), "Bitte selbst einf\u00FCgen");
  EXPECT_FALSE(fs::exists(entryPath()));
}

// The Permissions page and the welcome window ask the same probe: KWin is
// found by its globals, with or without a desktop file yet.
TEST_F(KwinInsertionTest, ThePermissionProbeNamesKWinAsTheWayToType) {
  EXPECT_EQ(LinuxPermissionProbe().typingWay(), "kwin");
}

// The program's own start: the factory writes the desktop file that names
// this executable, and KWin grants fake input on the next connection.
TEST_F(KwinInsertionTest, TheFactoryInstallsTheDesktopFileAndKeysAreGranted) {
  testing::LogCapture log;
  backend = makeInsertionBackend(queue);
  ASSERT_EQ(backend->name(), "kwin");
  EXPECT_TRUE(log.contains("insertion back end: kwin"));
  std::ifstream in(entryPath());
  std::string entry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const fs::path self = fs::read_symlink("/proc/self/exe");
  EXPECT_NE(entry.find("\nExec=" + self.string() + "\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n"), std::string::npos) << entry;
  // KWin sees the new file some seconds later; the grant is awaited in the
  // background and the keys are used once it came.
  EXPECT_TRUE(log.contains("insertion: waiting for KDE Plasma to let this program send keys; until then the text goes on the clipboard"));
  EXPECT_TRUE(spin([&] { return backend->canSendKeys(); }, 30s)) << "the grant never reached the back end";
  auto lines = log.messages();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("insertion: KDE Plasma granted the keys");
  }));
  auto offer = KwinFakeKeyboard::probe();
  ASSERT_TRUE(offer);
  EXPECT_TRUE(offer->fakeInput);
}

class KwinPasteTest : public KwinInsertionTest {
 protected:
  void SetUp() override {
    KwinInsertionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto offer = KwinFakeKeyboard::probe();
    ASSERT_TRUE(offer);
    backend = openKwinBackend(queue, *offer);
    ASSERT_EQ(backend->name(), "kwin");
    // Run alone, a case may come before KWin saw the desktop file.
    ASSERT_TRUE(spin([&] { return backend->canSendKeys(); }, 30s)) << "KWin never granted the keys";
    inserter = std::make_unique<TextInserter>(backend, queue);
  }
};

class KwinFieldTest : public KwinPasteTest, public ::testing::WithParamInterface<const char*> {};

// An X11 field as well: KWin hands the Wayland clipboard to X11 programs
// while one of their windows is active.
TEST_P(KwinFieldTest, AGermanSentenceLandsAndTheClipboardComesBackWithTextAndImage) {
  if (std::string(GetParam()) == "xcb" && !std::getenv("DISPLAY")) GTEST_SKIP() << "KWin started no Xwayland";
  ASSERT_NO_FATAL_FAILURE(startTarget(GetParam()));
  std::string image(300 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 131) % 251);
  other->write({{{kPlain, "alte Kopie"}, {"image/png", image}}});
  const std::string sentence = "Die Gr\u00F6\u00DFe der \u00C4pfel \u00E4ndert den Preis: 3,50 \u20AC f\u00FCr \u00DCbergr\u00F6\u00DFen.";
  EXPECT_EQ(insert(sentence, true), TextInserter::Delivery::delivered);
  EXPECT_EQ(fieldText(sentence), sentence);
  auto back = other->read(CancellationToken());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ(back->at(0).at(kPlain), "alte Kopie");
  ASSERT_EQ(back->at(0).count("image/png"), 1u);
  EXPECT_TRUE(back->at(0).at("image/png") == image);
}

// KWin announces no selection to a new data-control client while the
// clipboard is empty; neither the read nor the insert may wait for one.
INSTANTIATE_TEST_SUITE_P(Platforms, KwinFieldTest, ::testing::Values("wayland", "xcb"));

TEST_F(KwinPasteTest, AnEmptyClipboardIsReadAsEmptyAndStaysEmpty) {
  ASSERT_NO_FATAL_FAILURE(startTarget());
  ASSERT_TRUE(other->write({}));
  auto reading = std::async(std::launch::async, [] {
    auto fresh = WaylandClipboard::open();
    return fresh ? fresh->read(CancellationToken()) : std::nullopt;
  });
  ASSERT_EQ(reading.wait_for(10s), std::future_status::ready) << "reading an empty clipboard hangs";
  auto items = reading.get();
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->empty() || items->at(0).empty());
  EXPECT_EQ(insert("leer davor", true), TextInserter::Delivery::delivered);
  EXPECT_EQ(fieldText("leer davor"), "leer davor");
  auto after = other->read(CancellationToken());
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->empty() || after->at(0).empty()) << after->at(0).begin()->second;
}

struct LayoutCase {
  const char* layouts;
  const char* variants;
  std::uint32_t active;
  const char* firstGroupName;  // both in the keymap once KWin took the layouts
  const char* lastGroupName;
  const char* activeID;
  std::uint16_t vCode;  // the key of "v" in the first group that has one
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.layouts << " [" << c.variants << "] group " << c.active; }

class KwinKeyboardTest : public KwinPasteTest {
 protected:
  void TearDown() override {
    KwinPasteTest::TearDown();
    useLayouts("us", "");
  }

  static QDBusMessage keyboardCall(const char* method, const QVariantList& args = {}) {
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.kde.keyboard", "/Layouts", "org.kde.KeyboardLayouts", method);
    call.setArguments(args);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
  }

  // Rewrites kxkbrc and has KWin read it again.
  static void useLayouts(const char* layouts, const char* variants) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (!config) return;
    std::ofstream(fs::path(config) / "kxkbrc") << "[Layout]\nUse=true\nLayoutList=" << layouts
                                                 << "\nVariantList=" << variants << "\n";
    QDBusConnection::sessionBus().send(
        QDBusMessage::createSignal("/Layouts", "org.kde.keyboard", "reloadConfig"));
  }

  // The layouts in KWin, `active` in front; the group names are in the
  // keymap once KWin took them (two, where the one before shared a group).
  void switchTo(const char* layouts, const char* variants, std::uint32_t active,
                std::initializer_list<const char*> groupNames) {
    useLayouts(layouts, variants);
    // Watched on a connection of the test's own.
    auto watcher = KwinFakeKeyboard::open();
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(spin([&] {
      auto keymap = watcher->keymap();
      return keymap && std::all_of(groupNames.begin(), groupNames.end(),
                                   [&](const char* name) { return keymap->find(name) != std::string::npos; });
    })) << "KWin did not take the layouts";
    if (active != 0) {
      keyboardCall("setLayout", {QVariant::fromValue(active)});
      ASSERT_TRUE(spin([&] {
        auto layout = backend->currentLayout();
        return layout && layout->group == active;
      }));
    }
  }

  void insertWith(const std::string& text, TextInserter::Method method) {
    bool done = false;
    inserter->insert({text, std::nullopt, std::nullopt}, method, false, {}, [&](TextInserter::Delivery) { done = true; });
    ASSERT_TRUE(spin([&] { return done; }));
  }
};

class KwinLayoutTest : public KwinKeyboardTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(KwinLayoutTest, PasteUsesTheKeyOfVOnTheCompositorsLayout) {
  const LayoutCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startTarget());
  ASSERT_NO_FATAL_FAILURE(switchTo(c.layouts, c.variants, c.active, {c.firstGroupName, c.lastGroupName}));
  auto layout = backend->currentLayout();
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->layoutID, c.activeID);
  auto v = KeyboardLayout::shortcutKey(*layout, 'v');
  ASSERT_TRUE(v);
  EXPECT_EQ(v->code, c.vCode);
  other->write({{{kPlain, "vorher"}}});
  EXPECT_EQ(insert("Stra\u00DFe \u2116 5", true), TextInserter::Delivery::delivered);
  EXPECT_EQ(fieldText("Stra\u00DFe \u2116 5"), "Stra\u00DFe \u2116 5");
  auto back = other->read(CancellationToken());
  ASSERT_TRUE(back && !back->empty());
  EXPECT_EQ(back->at(0).at(kPlain), "vorher");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, KwinLayoutTest,
    ::testing::Values(LayoutCase{"us", "dvorak", 0, "name[Group1]=\"English (Dvorak)\"", "", "us(dvorak)", 60},
                      LayoutCase{"us,ru", ",", 1, "name[Group1]=\"English (US)\"", "name[Group2]=\"Russian\"", "ru", 55},
                      // Russian in front, Dvorak behind: "v" is on Dvorak's period key.
                      LayoutCase{"us,ru", "dvorak,", 1, "name[Group1]=\"English (Dvorak)\"",
                                 "name[Group2]=\"Russian\"", "ru", 60}));

// Fake input sends only the layout's own keys: typing uses the German
// layout's AltGr level, and remote typing its AltGr rules, which hold only
// where the layout in front is known to be German.
TEST_F(KwinKeyboardTest, RemotePasteAndTypingLandOnAGermanLayout) {
  ASSERT_NO_FATAL_FAILURE(startTarget());
  ASSERT_NO_FATAL_FAILURE(switchTo("de", "", 0, {"name[Group1]=\"German\""}));
  ASSERT_EQ(backend->currentLayout()->layoutID, "de");
  other->write({{{kPlain, "vorher"}}});
  ASSERT_NO_FATAL_FAILURE(insertWith("fern eingef\u00FCgt", TextInserter::Method::remotePaste));
  EXPECT_EQ(fieldText("fern eingef\u00FCgt"), "fern eingef\u00FCgt");
  ASSERT_TRUE(target->clear());
  ASSERT_NO_FATAL_FAILURE(insertWith("Gr\u00FC\u00DFe @ 3 \u20AC {x}", TextInserter::Method::layoutTyping));
  EXPECT_EQ(fieldText("Gr\u00FC\u00DFe @ 3 \u20AC {x}"), "Gr\u00FC\u00DFe @ 3 \u20AC {x}");
  ASSERT_TRUE(target->clear());
  ASSERT_NO_FATAL_FAILURE(insertWith("\u201EDosis\u201C 2,5 mg @ 8 \u20AC\u2026", TextInserter::Method::remoteTyping));
  EXPECT_EQ(fieldText("\"Dosis\" 2,5 mg @ 8 \u20AC..."), "\"Dosis\" 2,5 mg @ 8 \u20AC...");
}

// KWin adds a modifier held on any keyboard to the keys of fake input: with
// Alt down, Ctrl+V would arrive as Ctrl+Alt+V and paste nothing. The
// program learns of the user's keys from its key monitor (on a real desktop
// the kernel's input devices; KWin tells no client without focus), here
// told of the same press that a second fake-input keyboard makes.
TEST_F(KwinPasteTest, APasteWaitsUntilAModifierHeldOnAnotherKeyboardIsUp) {
  constexpr std::uint16_t kLeftAlt = 56;  // kernel code
  ASSERT_NO_FATAL_FAILURE(startTarget());
  const SystemMonotonicClock clock;
  auto probe = std::make_shared<FakeKeySource::Probe>();
  KeyboardHotkeyMonitor monitor(queue, clock, [probe] { return std::make_unique<FakeKeySource>(probe); });
  ASSERT_TRUE(monitor.start(false));
  bool waiting = false;
  inserter->setKeysUpWait([&](std::function<void(bool)> then) {
    waiting = true;
    monitor.whenKeysReleased([&monitor, then = std::move(then)] { then(!monitor.anyKeyHeld()); });
  });
  auto second = KwinFakeKeyboard::open();
  ASSERT_TRUE(second);

  second->post(KeyEvent{KeyEvent::Kind::modifierDown, kLeftAlt + 8, 0, 0, {}, false});
  probe->feed({kLeftAlt, RawKeyEvent::Action::press, std::nullopt});
  const std::string sentence = "Erst nach dem Loslassen: \u00C4rger f\u00FCr 20 \u20AC.";
  std::optional<TextInserter::Delivery> delivery;
  inserter->insert({sentence, std::nullopt, std::nullopt}, TextInserter::Method::paste, true, {},
                   [&](TextInserter::Delivery d) { delivery = d; });
  ASSERT_TRUE(spin([&] { return waiting || delivery.has_value(); }));
  EXPECT_FALSE(delivery.has_value()) << "the paste went out while Alt was held";
  EXPECT_EQ(target->text().value_or("<no answer>"), "");

  second->post(KeyEvent{KeyEvent::Kind::modifierUp, kLeftAlt + 8, 0, 0, {}, false});
  probe->feed({kLeftAlt, RawKeyEvent::Action::release, std::nullopt});
  ASSERT_TRUE(spin([&] { return delivery.has_value(); }));
  EXPECT_EQ(*delivery, TextInserter::Delivery::delivered);
  EXPECT_EQ(fieldText(sentence), sentence);
}

// A GTK3 program offers names that are no MIME types and never answer
// (SAVE_TARGETS; an X11 owner through KWin's bridge adds TARGETS and
// MULTIPLE): the snapshot reads the MIME types only, all at once, so the
// insert does not wait out the snapshot limit and the user's clipboard comes
// back with every type it had.
class KwinGtkOwnerTest : public KwinPasteTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(KwinGtkOwnerTest, TheClipboardOfAGtkOwnerComesBackWhole) {
  const std::string owner = GetParam();
  if (owner == "x11" && !std::getenv("DISPLAY")) GTEST_SKIP() << "KWin started no Xwayland";
  const std::string copied = "Kopie aus GTK: Gr\u00F6\u00DFe 3,50 \u20AC \u2013 \u00FCbrig";
  gtkOwner = startGtk(owner);
  ASSERT_TRUE(gtkOwner->copyToClipboard(copied));
  std::optional<std::vector<ClipboardItem>> before;
  ASSERT_TRUE(spin([&] {
    before = other->read(CancellationToken());
    return before && !before->empty() && before->at(0).count(kPlain) && before->at(0).at(kPlain) == copied;
  })) << "the GTK3 program did not take the clipboard";
  ASSERT_NO_FATAL_FAILURE(startTarget());
  testing::LogCapture log;
  const std::string sentence = "Diktiert \u00FCber GTK: 12,5 mg \u2013 zweimal t\u00E4glich.";
  EXPECT_EQ(insert(sentence, true), TextInserter::Delivery::delivered);
  EXPECT_EQ(fieldText(sentence), sentence);
  EXPECT_FALSE(log.contains("clipboard snapshot took too long, the old clipboard is not restored"));
  EXPECT_FALSE(log.contains("clipboard snapshot failed, the old clipboard is not restored"));
  auto after = other->read(CancellationToken());
  ASSERT_TRUE(after && !after->empty());
  for (const auto& [type, bytes] : before->at(0)) {
    SCOPED_TRACE(type);
    ASSERT_EQ(after->at(0).count(type), 1u);
    EXPECT_TRUE(after->at(0).at(type) == bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Owners, KwinGtkOwnerTest, ::testing::Values("wayland", "x11"));

// A field whose program is busy for 2 s when the paste arrives reads the
// clipboard late: it gets the dictation, never the clipboard put back, and
// the old clipboard comes back after that read.
TEST_F(KwinPasteTest, ASlowFieldGetsTheDictationNeverTheOldClipboard) {
  target = startGtk("wayland");
  ASSERT_TRUE(target->slowNextPaste(2000));
  other->write({{{kPlain, "altes Passwort 1234"}}});
  const std::string sentence = "Langsam gelesen: Blutdruck 120/80 mmHg.";
  const auto delivery = insert(sentence, true);
  EXPECT_EQ(fieldText(sentence), sentence);
  auto back = other->read(CancellationToken());
  ASSERT_TRUE(back && !back->empty());
  // On a machine so loaded that the read came after the inserter's limit,
  // the dictation stays on the clipboard and the user is told; never is the
  // old clipboard put back before the read.
  if (delivery == TextInserter::Delivery::notRead) {
    EXPECT_EQ(back->at(0).at(kPlain), sentence);
  } else {
    EXPECT_EQ(delivery, TextInserter::Delivery::delivered);
    EXPECT_EQ(back->at(0).at(kPlain), "altes Passwort 1234");
  }
}

// GTK3 gives a read up when the clipboard changes before the read is over,
// and asks the new owner: the user's clipboard goes back only once the
// entry has taken every byte of the dictation, also when it stalls right
// after asking. Several rounds each, since the give-up is a race.
TEST_F(KwinPasteTest, AGtkEntryGetsTheDictationAndTheClipboardComesBackAfterItsRead) {
  target = startGtk("wayland", "entry");
  struct Case {
    const char* label;
    int stallMs;
    int rounds;
  };
  for (const Case& c : {Case{"reading at once", 0, 8}, Case{"stalled after asking", 800, 12}}) {
    SCOPED_TRACE(c.label);
    int wrong = 0;
    std::string seen;
    for (int i = 0; i < c.rounds; ++i) {
      ASSERT_TRUE(target->clear());
      const std::string old = "alte Kopie " + std::to_string(i);
      ASSERT_TRUE(other->write({{{kPlain, old}}}));
      if (c.stallMs > 0) {
        ASSERT_TRUE(target->stallAfterNextPasteAsks(c.stallMs));
      }
      const std::string sentence = "Runde " + std::to_string(i) + ": 2,5 mg Ramipril \u2013 morgens.";
      const auto delivery = insert(sentence, true);
      const std::string landed = testing::fieldTextWhenFilled(*target);
      auto back = other->read(CancellationToken());
      const std::string restored =
          back && !back->empty() && back->at(0).count(kPlain) ? back->at(0).at(kPlain) : "<none>";
      if (delivery != TextInserter::Delivery::delivered || landed != sentence || restored != old) {
        ++wrong;
        seen += "\n  round " + std::to_string(i) + ": pasted \"" + landed + "\", clipboard \"" + restored + "\"";
      }
    }
    EXPECT_EQ(wrong, 0) << seen;
  }
}

// The user's keys as the program learns of them, here from a second
// fake-input keyboard that KWin adds to ours and a key monitor told of it.
class KwinHeldKeyTest : public KwinPasteTest {
 protected:
  static constexpr std::uint16_t kLeftAlt = 56;  // kernel code

  void SetUp() override {
    KwinPasteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    monitor = std::make_unique<KeyboardHotkeyMonitor>(queue, clock,
                                                      [p = probe] { return std::make_unique<FakeKeySource>(p); });
    ASSERT_TRUE(monitor->start(false));
    inserter->setKeysUpWait([this](std::function<void(bool)> then) {
      waiting = true;
      monitor->whenKeysReleased([this, then = std::move(then)] { then(!monitor->anyKeyHeld()); });
    });
    second = KwinFakeKeyboard::open();
    ASSERT_TRUE(second);
  }
  void TearDown() override {
    if (isDown) altUp();
    KwinPasteTest::TearDown();
    monitor.reset();
  }
  void altDown() {
    second->post(KeyEvent{KeyEvent::Kind::modifierDown, kLeftAlt + 8, 0, 0, {}, false});
    probe->feed({kLeftAlt, RawKeyEvent::Action::press, std::nullopt});
    isDown = true;
  }
  void altUp() {
    second->post(KeyEvent{KeyEvent::Kind::modifierUp, kLeftAlt + 8, 0, 0, {}, false});
    probe->feed({kLeftAlt, RawKeyEvent::Action::release, std::nullopt});
    isDown = false;
  }

  const SystemMonotonicClock clock;
  std::shared_ptr<FakeKeySource::Probe> probe = std::make_shared<FakeKeySource::Probe>();
  std::unique_ptr<KeyboardHotkeyMonitor> monitor;
  std::unique_ptr<KwinFakeKeyboard> second;
  bool waiting = false;
  bool isDown = false;
};

// A copy the user makes while the paste waits for the keys is never what
// the keys paste: the dictation lands, and the user's copy is what the
// clipboard holds afterwards.
TEST_F(KwinHeldKeyTest, ACopyDuringTheWaitForTheKeysNeverReplacesTheDictation) {
  ASSERT_NO_FATAL_FAILURE(startTarget());
  other->write({{{kPlain, "vorher"}}});
  altDown();
  const std::string sentence = "Trotz Kopie: 40 mg Pantoprazol vor dem Fr\u00FChst\u00FCck.";
  std::optional<TextInserter::Delivery> delivery;
  inserter->insert({sentence, std::nullopt, std::nullopt}, TextInserter::Method::paste, true, {},
                   [&](TextInserter::Delivery d) { delivery = d; });
  ASSERT_TRUE(spin([&] { return waiting || delivery.has_value(); }));
  ASSERT_FALSE(delivery.has_value());
  ASSERT_TRUE(other->write({{{kPlain, "w\u00E4hrend des Wartens kopiert"}}}));
  altUp();
  ASSERT_TRUE(spin([&] { return delivery.has_value(); }));
  EXPECT_EQ(*delivery, TextInserter::Delivery::delivered);
  EXPECT_EQ(fieldText(sentence), sentence);
  auto back = other->read(CancellationToken());
  ASSERT_TRUE(back && !back->empty());
  EXPECT_EQ(back->at(0).at(kPlain), "w\u00E4hrend des Wartens kopiert");
}

// A key still held when the wait for the keys gives up: no key goes out
// and the user's clipboard stays; the user is told to let go, and the
// dictation lands once the key is up.
TEST_F(KwinHeldKeyTest, AKeyHeldPastTheLimitKeepsTheClipboardAndTheTextFollowsWhenItIsUp) {
  ASSERT_NO_FATAL_FAILURE(startTarget());
  other->write({{{kPlain, "vorher"}}});
  int told = 0;
  inserter->setWhileKeysHeld([&] { ++told; });
  altDown();
  const std::string sentence = "Zu lange gehalten.";
  std::optional<TextInserter::Delivery> delivery;
  inserter->insert({sentence, std::nullopt, std::nullopt}, TextInserter::Method::paste, true, {},
                   [&](TextInserter::Delivery d) { delivery = d; });
  ASSERT_TRUE(spin([&] { return told > 0 || delivery.has_value(); }, 30s));
  ASSERT_FALSE(delivery.has_value());
  EXPECT_EQ(told, 1);
  auto now = other->read(CancellationToken());
  ASSERT_TRUE(now && !now->empty());
  EXPECT_EQ(now->at(0).at(kPlain), "vorher") << "the user's clipboard is not given up";
  altUp();
  ASSERT_TRUE(spin([&] { return delivery.has_value(); }, 30s));
  EXPECT_EQ(*delivery, TextInserter::Delivery::delivered);
  EXPECT_EQ(fieldText(sentence), sentence);
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace talvenor
