// The sync group of the data page against a fake engine: rows, texts and
// enablement per status, the folder question of the main switch, deleting
// without a folder, professional secrecy; the recovery-code sheets' rules
// (52 characters, a refused code, "Copied", the secret clipboard type) and
// their widgets offscreen; the data page's backup off the window's thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include "cleanup/http_client.h"
#include "records/fixtures.h"
#include "packs/pack_manager.h"
#include "support/interface_language.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "sync/computer_stores.h"
#include "sync/sync_crypto.h"
#include "sync_computer.h"
#include "ui/datapage/data_page.h"
#include "ui/datapage/data_page_model.h"
#include "ui/datapage/sync_section.h"
#include "ui/kit/appearance.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/file_panels.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

using testing::utc;
using Kind = SyncControl::Kind;
using Tone = SyncSectionModel::Tone;
using Action = SyncSectionModel::StatusAction;

const TimePoint kNow = utc(2026, 3, 20, 9);
const std::string kCode = "ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567-ABCD-EFGH-IJKL-MNOP-QRST";

// Behaves like the engine where the section depends on it: switching off
// empties the devices, a refused code leaves everything as it was, deleting
// without a folder changes nothing, deleting with one turns sync off.
class FakeSync final : public SyncControl {
 public:
  int addObserver(std::function<void()> observer) override {
    observers_.emplace_back(next_, std::move(observer));
    return next_++;
  }
  void removeObserver(int id) override {
    std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
  }
  bool isEnabled() const override { return enabled; }
  void setEnabled(bool on) override {
    calls.push_back(on ? "on" : "off");
    enabled = on;
    if (!on) {
      devicesNow.clear();
      statusNow = SyncStatus::off();
    }
    changed();
  }
  bool syncs(Kind kind) const override { return kinds.at(kind); }
  void setSyncs(Kind kind, bool on) override {
    kinds[kind] = on;
    changed();
  }
  SyncStatus status() const override { return statusNow; }
  std::vector<SyncDevice> devices() const override { return devicesNow; }
  std::optional<std::filesystem::path> folder() const override { return folderNow; }
  void setFolder(const std::filesystem::path& folder) override {
    calls.push_back("folder " + folder.string());
    folderNow = folder;
    changed();
  }
  bool locationKnown() const override { return location; }
  std::optional<std::string> recoveryCode() const override { return code; }
  void syncNow() override { calls.push_back("sync"); }
  void useRecoveryCode(const std::string& text, std::function<void(bool)> done) override {
    tried.push_back(text);
    pendingCheck = [done, accepted = text == acceptedCode] { done(accepted); };
  }
  void deleteAll(std::function<void(SyncDeletion)> done) override {
    if (!location) return done(SyncDeletion::noFolder);
    if (removalFails) return done(SyncDeletion::failed);
    code.reset();
    devicesNow.clear();
    setEnabled(false);
    done(SyncDeletion::deleted);
  }
  void showInFiles() override { calls.push_back("show"); }

  void changed() {
    auto list = observers_;
    for (auto& [id, o] : list) o();
  }
  void set(SyncStatus status) {
    statusNow = std::move(status);
    changed();
  }
  // Answers the check that is waiting.
  void finishCheck() {
    auto check = std::move(pendingCheck);
    pendingCheck = nullptr;
    if (check) check();
  }

  bool enabled = false;
  SyncStatus statusNow;
  std::vector<SyncDevice> devicesNow;
  std::optional<std::filesystem::path> folderNow;
  bool location = false;
  bool removalFails = false;  // part of the folder stays, as when it may not be changed
  std::optional<std::string> code;
  std::string acceptedCode = kCode;
  std::map<Kind, bool> kinds{{Kind::dictionary, true},
                             {Kind::settings, true},
                             {Kind::statistics, true},
                             {Kind::notes, true},
                             {Kind::history, false}};
  std::vector<std::string> calls;
  std::vector<std::string> tried;
  std::function<void()> pendingCheck;

 private:
  int next_ = 1;
  std::vector<std::pair<int, std::function<void()>>> observers_;
};

SyncDevice device(std::string name, TimePoint at, bool own) { return {name + "-id", name, at, "1.0", own}; }

// ---- Model ----

TEST(SyncSectionModelTest, TheMainSwitchAsksForAFolderWhenNoneIsChosen) {
  testing::InterfaceLanguage english(AppLanguage::en);
  FakeSync sync;
  FakeFilePanels panels;
  SyncSectionModel model(sync, nullptr, nullptr, &panels);
  EXPECT_FALSE(model.showsDetails());

  model.setEnabled(true);  // the chooser is cancelled
  ASSERT_EQ(panels.requests.size(), 1u);
  EXPECT_EQ(panels.requests[0].kind, "folder");
  EXPECT_EQ(panels.requests[0].title, "Choose the folder that your file-sync program shares");
  EXPECT_FALSE(sync.enabled);
  EXPECT_TRUE(sync.calls.empty()) << "nothing is written without a folder";

  panels.nextFolder = "/home/ana/Nextcloud";
  model.setEnabled(true);
  EXPECT_EQ(sync.calls, (std::vector<std::string>{"folder /home/ana/Nextcloud", "on"}));
  EXPECT_TRUE(model.showsDetails());

  // With a folder chosen the switch asks nothing more.
  model.setEnabled(false);
  model.setEnabled(true);
  EXPECT_EQ(panels.requests.size(), 2u);
  EXPECT_TRUE(sync.enabled);
}

TEST(SyncSectionModelTest, StatusLineAndSyncNowPerStatus) {
  testing::InterfaceLanguage english(AppLanguage::en);
  struct Case {
    const char* label;
    SyncStatus status;
    bool folderChosen;
    std::string text;
    Tone tone;
    bool spinning;
    Action action;
    std::string actionTitle;
    bool syncNow;
  } cases[] = {
      {"synced", SyncStatus::synced(kNow - std::chrono::minutes(5)), true, "Up to date \u00B7 5 minutes ago",
       Tone::success, false, Action::none, "", true},
      {"failed: the engine's words, untranslated", SyncStatus::failed("Disk quota exceeded (/srv/share)"), true,
       "Disk quota exceeded (/srv/share)", Tone::error, false, Action::none, "", true},
      {"off, before the first pass", SyncStatus::off(), true, "Syncing \u2026", Tone::normal, true, Action::none, "",
       true},
      {"syncing", SyncStatus::syncing(), true, "Syncing \u2026", Tone::normal, true, Action::none, "", false},
      {"unavailable, no folder chosen", SyncStatus::unavailable(), false,
       "Choose the folder that your file-sync program shares.", Tone::warning, false, Action::chooseFolder,
       "Choose Sync Folder \u2026", false},
      {"unavailable, folder gone", SyncStatus::unavailable(), true,
       "The sync folder is not available. Check that it exists and that your file-sync program is running, or "
       "choose another.",
       Tone::warning, false, Action::chooseFolder, "Choose Sync Folder \u2026", false},
      {"needs the key", SyncStatus::needsKey(), true,
       "The sync folder already has Talvenor data from another computer. Enter its recovery code to read it.",
       Tone::warning, false, Action::enterCode, "Enter code \u2026", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeSync sync;
    sync.enabled = true;
    if (c.folderChosen) sync.folderNow = "/home/ana/Sync";
    sync.statusNow = c.status;
    SyncSectionModel model(sync, nullptr, nullptr, nullptr);
    const auto line = model.statusLine(kNow);
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.tone, c.tone);
    EXPECT_EQ(line.spinning, c.spinning);
    EXPECT_EQ(line.spinning, line.symbol.empty());
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.actionTitle, c.actionTitle);
    EXPECT_EQ(model.syncNowEnabled(), c.syncNow);
  }
}

TEST(SyncSectionModelTest, DevicesOnlyWithAnotherComputerAndButtonsWithKeyAndFolder) {
  testing::InterfaceLanguage english(AppLanguage::en);
  FakeSync sync;
  sync.enabled = true;
  SyncSectionModel model(sync, nullptr, nullptr, nullptr);
  EXPECT_TRUE(model.deviceRows(kNow).empty());
  sync.devicesNow = {device("Praxis-Laptop", kNow, true)};
  EXPECT_TRUE(model.deviceRows(kNow).empty()) << "this computer alone";
  sync.devicesNow.push_back(device("Empfang", kNow - std::chrono::hours(26), false));
  sync.devicesNow.push_back(device("Home office", kNow - std::chrono::hours(24 * 9), false));
  const auto rows = model.deviceRows(kNow);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "Praxis-Laptop");
  EXPECT_EQ(rows[0].detail, "This computer");
  EXPECT_EQ(rows[0].symbol, "laptopcomputer");
  EXPECT_EQ(rows[1].detail, "yesterday");
  EXPECT_EQ(rows[1].symbol, "desktopcomputer");
  EXPECT_EQ(rows[2].name, "Home office") << "in the engine's order";

  EXPECT_FALSE(model.showsRecoveryCode());
  EXPECT_FALSE(model.showsShowInFiles());
  sync.code = kCode;
  sync.location = true;
  EXPECT_TRUE(model.showsRecoveryCode());
  EXPECT_TRUE(model.showsShowInFiles());
  model.showInFiles();
  EXPECT_EQ(sync.calls.back(), "show");
}

TEST(SyncSectionModelTest, HistorySwitchWaitsForSavedHistoryWithoutLosingItsValue) {
  testing::InterfaceLanguage english(AppLanguage::en);
  testing::ComputerStores c("COMPUTER-A", kNow);
  FakeSync sync;
  sync.enabled = true;
  sync.kinds[Kind::history] = true;
  SyncSectionModel model(sync, &c.history, nullptr, nullptr);
  int changes = 0;
  model.onChange = [&] { ++changes; };
  c.history.setEnabled(false);
  EXPECT_GT(changes, 0) << "history saving is observed";
  auto history = model.kindRows().back();
  EXPECT_EQ(history.kind, Kind::history);
  EXPECT_TRUE(history.on) << "shows its stored value";
  EXPECT_FALSE(history.enabled);
  EXPECT_EQ(history.warning, "Only available while \u201CSave history\u201D is on.");
  model.setSyncs(Kind::history, false);
  EXPECT_TRUE(sync.kinds[Kind::history]) << "cannot be changed while disabled";

  c.history.setEnabled(true);
  history = model.kindRows().back();
  EXPECT_TRUE(history.enabled);
  EXPECT_TRUE(history.on);
  EXPECT_TRUE(history.warning.empty());
  model.setSyncs(Kind::notes, false);
  EXPECT_FALSE(sync.kinds[Kind::notes]);
  const auto rows = model.kindRows();
  std::vector<std::string> titles;
  for (const auto& r : rows) titles.push_back(r.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Dictionary and snippets", "Settings and styles",
                                              "Statistics (numbers only)", "Notes", "History"}));
}

TEST(SyncSectionModelTest, DeletingSaysWhenNothingOrNotAllWasDeleted) {
  testing::InterfaceLanguage english(AppLanguage::en);
  FakeSync sync;
  sync.enabled = true;
  sync.code = kCode;
  SyncSectionModel model(sync, nullptr, nullptr, nullptr);
  std::vector<std::string> notices;
  model.notify = [&](const std::string& text) { notices.push_back(text); };
  model.deleteAll();
  EXPECT_EQ(notices, (std::vector<std::string>{"Nothing was deleted: the sync folder is not available."}));
  EXPECT_TRUE(model.showsDetails()) << "sync stays on";

  // Part of the folder left: sync and its code stay, and the section says why.
  sync.location = true;
  sync.removalFails = true;
  model.deleteAll();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1], "Not everything could be deleted: sync stays on.");
  EXPECT_TRUE(model.showsDetails());
  EXPECT_TRUE(model.showsRecoveryCode());

  sync.removalFails = false;
  model.deleteAll();
  EXPECT_EQ(notices.size(), 2u) << "a real deletion needs no notice: the group shrinks";
  EXPECT_FALSE(model.showsDetails());
  EXPECT_FALSE(model.showsRecoveryCode());
}

struct Packs {
  explicit Packs(testing::ComputerStores& c, ManualQueue& queue) {
    PackManager::Setup setup;
    setup.settings = &c.settings;
    setup.directory = c.dir / "Packs";
    setup.base = "http://127.0.0.1:9/v1/";
    setup.queue = &queue;
    setup.http = &http;
    manager = std::make_unique<PackManager>(std::move(setup));
  }
  HttpClient http;
  std::unique_ptr<PackManager> manager;
};

TEST(SyncSectionModelTest, ProfessionalSecrecyOnlyWithAProfessionalPackage) {
  testing::InterfaceLanguage english(AppLanguage::en);
  testing::ComputerStores c("COMPUTER-A", kNow);
  ManualQueue queue;
  Packs packs(c, queue);
  FakeSync sync;
  sync.enabled = true;
  SyncSectionModel model(sync, &c.history, packs.manager.get(), nullptr);
  EXPECT_FALSE(model.showsSecrecy());
  int changes = 0;
  model.onChange = [&] { ++changes; };
  packs.manager->setPackage("legal", true);
  EXPECT_GT(changes, 0);
  EXPECT_TRUE(model.showsSecrecy());
  EXPECT_TRUE(model.secrecyOn());
  EXPECT_EQ(model.secrecyCaption().rfind("On because Medical or Legal & Tax is on", 0), 0u);

  model.confirmSecrecyOff();
  EXPECT_TRUE(packs.manager->secrecyOff());
  EXPECT_EQ(c.settings.readBool(PackManager::kSecrecyOffKey).valueOr(false), true);
  EXPECT_EQ(model.secrecyCaption(),
            "Off on this computer: history and notes are kept and synced as without Medical or Legal & Tax.");
  EXPECT_EQ(sync.calls, (std::vector<std::string>{"sync"}));
  model.turnSecrecyOn();
  EXPECT_FALSE(packs.manager->secrecyOff());
  EXPECT_EQ(sync.calls.size(), 2u) << "each change starts a pass";
}

TEST(EnterCodeModelTest, FiftyTwoCharactersOfAnyKindEnableTheButton) {
  FakeSync sync;
  EnterCodeModel model(sync);
  struct Case {
    const char* label;
    std::string text;
    bool enabled;
  } cases[] = {
      {"empty", "", false},
      {"51 letters", std::string(51, 'A'), false},
      {"52 letters", std::string(52, 'A'), true},
      {"42 letters and 10 dashes, typed group by group", kCode.substr(0, 52), true},
      {"the whole code", kCode, true},
      {"with spaces", std::string(26, 'A') + std::string(26, ' '), true},
      {"51 characters with umlauts", std::string(49, 'A') + "\u00C4\u00D6", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    model.setCode(c.text);
    EXPECT_EQ(model.useEnabled(), c.enabled);
  }
}

TEST(EnterCodeModelTest, ARefusedCodeStaysWithTheRedLineAndAnAcceptedOneCloses) {
  testing::LogCapture log;
  FakeSync sync;
  EnterCodeModel model(sync);
  int closed = 0;
  const std::string wrong = "ZZZZ-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567-ABCD-EFGH-IJKL-MNOP-QRST";
  model.setCode(wrong);
  model.use([&] { ++closed; });
  EXPECT_TRUE(model.checking());
  EXPECT_FALSE(model.useEnabled()) << "one check at a time";
  model.use([&] { ++closed; });
  EXPECT_EQ(sync.tried.size(), 1u);
  sync.finishCheck();
  EXPECT_TRUE(model.failed());
  EXPECT_FALSE(model.checking());
  EXPECT_EQ(model.code(), wrong) << "the typed code stays for correcting";
  EXPECT_EQ(closed, 0);

  model.setCode(kCode);
  EXPECT_TRUE(model.failed()) << "the line stays while the user edits";
  model.use([&] { ++closed; });
  sync.finishCheck();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(sync.tried, (std::vector<std::string>{wrong, kCode})) << "as typed";
  for (const auto& message : log.messages()) EXPECT_EQ(message.find("EFGH"), std::string::npos) << message;
}

TEST(EnterCodeModelTest, ACheckFinishingAfterTheSheetClosedTouchesNothing) {
  FakeSync sync;
  bool closed = false;
  {
    EnterCodeModel model(sync);
    model.setCode(kCode);
    model.use([&] { closed = true; });
  }
  sync.finishCheck();  // the engine adopts the code all the same
  EXPECT_FALSE(closed);
}

// The program's engine behind the same rules: what the fake stands in for.
TEST(EngineSyncControlTest, TheSectionDrivesTheRealEngine) {
  testing::InterfaceLanguage english(AppLanguage::en);
  testing::TempDir dir;
  ManualQueue queue;
  std::filesystem::create_directories(dir / "Shared");
  testing::SyncComputer::Options o;
  o.deviceID = "A";
  o.dataFolder = dir / "data-A";
  o.chosenFolder = dir / "Shared";
  o.now = kNow;
  o.queue = &queue;
  o.enableSync = false;
  testing::SyncComputer a(o);
  EngineSyncControl control(a.engine());
  FakeFilePanels panels;
  SyncSectionModel model(control, &a.history(), nullptr, &panels);
  std::vector<std::string> notices;
  model.notify = [&](const std::string& text) { notices.push_back(text); };
  int changes = 0;
  model.onChange = [&] { ++changes; };

  model.setEnabled(true);
  EXPECT_TRUE(panels.requests.empty()) << "a folder is chosen already";
  EXPECT_EQ(model.statusLine(kNow).text, "Syncing …") << "before the first pass";
  queue.runReady();
  EXPECT_EQ(model.statusLine(kNow).text, "Up to date · now");
  EXPECT_TRUE(model.showsRecoveryCode());
  EXPECT_TRUE(model.showsShowInFiles());
  EXPECT_EQ(SyncCrypto::keyFromRecoveryCode(*control.recoveryCode()), a.engine().key());
  const int before = changes;
  model.setSyncs(Kind::notes, false);
  EXPECT_FALSE(a.engine().syncsNotes());
  EXPECT_GT(changes, before);

  // A code of another key does not fit the vault: the sheet stays with its line.
  EnterCodeModel enter(control);
  enter.setCode(SyncCrypto::recoveryCode(SyncCrypto::randomKey()));
  bool closed = false;
  enter.use([&] { closed = true; });
  queue.runReady();
  EXPECT_TRUE(enter.failed());
  EXPECT_FALSE(closed);

  model.deleteAll();
  queue.runReady();
  EXPECT_TRUE(notices.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "Shared" / "Talvenor"));
  EXPECT_FALSE(model.showsDetails());
  EXPECT_FALSE(model.showsRecoveryCode());

  // With the folder gone nothing can be deleted, and the section says so.
  std::filesystem::remove_all(dir / "Shared");
  model.setEnabled(true);
  queue.runReady();
  EXPECT_EQ(model.statusLine(kNow).action, Action::chooseFolder);
  EXPECT_FALSE(model.syncNowEnabled());
  model.deleteAll();
  queue.runReady();
  EXPECT_EQ(notices, (std::vector<std::string>{"Nothing was deleted: the sync folder is not available."}));
  EXPECT_TRUE(model.showsDetails());
}

// ---- Views ----

void ensureApp() {
  static int argc = 1;
  static char name[] = "sync_section_test";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);
}

class SyncSectionTest : public ::testing::Test {
 protected:
  SyncSectionTest() : c("COMPUTER-A", kNow) { ensureApp(); }
  std::unique_ptr<SyncSection> section(SyncSection::Ask ask = {}) {
    auto s = std::make_unique<SyncSection>(sync, &c.history, nullptr, &panels, &clipboard, c.clock, std::move(ask),
                                           [this](const std::string& t) { notices.push_back(t); });
    s->show();
    return s;
  }
  // What the data page needs of the program.
  UiContext pageContext() {
    UiContext context;
    context.history = &c.history;
    context.notes = &c.notes;
    context.stats = &c.stats;
    context.queue = &queue;
    context.wallClock = &c.clock;
    return context;
  }
  testing::ComputerStores c;
  ManualQueue queue;
  FakeSync sync;
  FakeFilePanels panels;
  FakeClipboard clipboard;
  std::vector<std::string> notices;
};

TEST_F(SyncSectionTest, OffShowsTheMainSwitchAloneAndOnShowsTheRest) {
  testing::InterfaceLanguage english(AppLanguage::en);
  sync.folderNow = "/home/ana/Sync";
  auto s = section();
  EXPECT_FALSE(s->mainSwitch()->isChecked());
  EXPECT_FALSE(s->statusRow()->isVisible());
  EXPECT_FALSE(s->kindSwitch(Kind::notes)->isVisible());
  EXPECT_FALSE(s->syncNowButton()->isVisible());

  QTest::mouseClick(s->mainSwitch(), Qt::LeftButton);
  EXPECT_TRUE(sync.enabled);
  EXPECT_TRUE(s->statusRow()->isVisible());
  EXPECT_EQ(s->statusText()->text(), "Syncing \u2026");
  EXPECT_TRUE(s->kindSwitch(Kind::dictionary)->isChecked());
  EXPECT_FALSE(s->kindSwitch(Kind::history)->isChecked());
  EXPECT_FALSE(s->recoveryCodeButton()->isVisible());
  EXPECT_FALSE(s->showInFilesButton()->isVisible());
  EXPECT_TRUE(s->moreButton()->isVisible());
  EXPECT_EQ(s->moreButton()->accessibleName(), "More");
  EXPECT_FALSE(s->devicesRow()->isVisible());

  sync.code = kCode;
  sync.location = true;
  sync.devicesNow = {device("Praxis-Laptop", kNow, true), device("Empfang", kNow - std::chrono::minutes(3), false)};
  sync.set(SyncStatus::syncing());
  EXPECT_FALSE(s->syncNowButton()->isEnabled());
  sync.set(SyncStatus::failed("Permission denied: /srv/share/Talvenor"));
  EXPECT_TRUE(s->syncNowButton()->isEnabled());
  EXPECT_EQ(s->statusText()->text(), "Permission denied: /srv/share/Talvenor");
  EXPECT_TRUE(s->recoveryCodeButton()->isVisible());
  EXPECT_TRUE(s->showInFilesButton()->isVisible());
  EXPECT_TRUE(s->devicesRow()->isVisible());
  EXPECT_EQ(s->deviceTexts(), (std::vector<std::pair<QString, QString>>{{"Praxis-Laptop", "This computer"},
                                                                        {"Empfang", "3 minutes ago"}}));
  QTest::mouseClick(s->kindSwitch(Kind::statistics), Qt::LeftButton);
  EXPECT_FALSE(sync.kinds[Kind::statistics]);

  QTest::mouseClick(s->mainSwitch(), Qt::LeftButton);
  EXPECT_FALSE(sync.enabled);
  EXPECT_FALSE(s->statusRow()->isVisible());
  EXPECT_FALSE(s->devicesRow()->isVisible());
}

TEST_F(SyncSectionTest, DeleteAsksFirstAndSaysWhenNothingWasDeleted) {
  testing::InterfaceLanguage english(AppLanguage::en);
  sync.enabled = true;
  sync.statusNow = SyncStatus::unavailable();
  std::vector<QString> asked;
  bool answer = false;
  auto s = section([&](const QString& title, const QString&, const QString& action, std::function<void()> confirmed) {
    asked.push_back(title + " / " + action);
    if (answer) confirmed();
  });
  s->deleteAll();
  EXPECT_TRUE(notices.empty()) << "cancelled";
  answer = true;
  s->deleteAll();
  EXPECT_EQ(asked.back(), "Delete all Talvenor data in the sync folder? / Delete from Sync Folder");
  EXPECT_EQ(notices, (std::vector<std::string>{"Nothing was deleted: the sync folder is not available."}));
  EXPECT_TRUE(sync.enabled);
  // The status button chooses another folder.
  panels.nextFolder = "/media/usb/Sync";
  QTest::mouseClick(s->statusButton(), Qt::LeftButton);
  EXPECT_EQ(sync.folderNow, std::filesystem::path("/media/usb/Sync"));
}

TEST_F(SyncSectionTest, SecrecyGoesOffOnlyAfterTheConfirmationAndOnAtOnce) {
  testing::InterfaceLanguage english(AppLanguage::en);
  Packs packs(c, queue);
  packs.manager->setPackage("medical", true);
  sync.enabled = true;
  bool answer = false;
  std::vector<QString> asked;
  SyncSection s(sync, &c.history, packs.manager.get(), &panels, &clipboard, c.clock,
                [&](const QString& title, const QString&, const QString&, std::function<void()> confirmed) {
                  asked.push_back(title);
                  if (answer) confirmed();
                },
                {});
  s.show();
  ASSERT_TRUE(s.secrecyRow()->isVisible());
  QTest::mouseClick(s.secrecySwitch(), Qt::LeftButton);
  EXPECT_EQ(asked, (std::vector<QString>{"Turn off professional secrecy?"}));
  EXPECT_TRUE(s.secrecySwitch()->isChecked()) << "cancelled: stays on";
  EXPECT_FALSE(packs.manager->secrecyOff());
  EXPECT_FALSE(c.settings.readBool(PackManager::kSecrecyOffKey).present()) << "nothing written";
  EXPECT_TRUE(sync.calls.empty());

  answer = true;
  QTest::mouseClick(s.secrecySwitch(), Qt::LeftButton);
  EXPECT_TRUE(packs.manager->secrecyOff());
  EXPECT_FALSE(s.secrecySwitch()->isChecked());
  QTest::mouseClick(s.secrecySwitch(), Qt::LeftButton);
  EXPECT_EQ(asked.size(), 2u) << "on again without a question";
  EXPECT_FALSE(packs.manager->secrecyOff());
  EXPECT_EQ(sync.calls, (std::vector<std::string>{"sync", "sync"}));

  packs.manager->setPackage("medical", false);
  EXPECT_FALSE(s.secrecyRow()->isVisible());
}

TEST_F(SyncSectionTest, RecoveryCodeSheetCopiesTheCodeAsASecret) {
  testing::InterfaceLanguage english(AppLanguage::en);
  sync.enabled = true;
  sync.code = kCode;
  auto s = section();
  QTest::mouseClick(s->recoveryCodeButton(), Qt::LeftButton);
  RecoveryCodeSheet* sheet = s->recoveryCodeSheet();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet, 10000));
  EXPECT_EQ(sheet->codeLabel()->text().toStdString(), kCode);
  EXPECT_EQ(sheet->codeLabel()->textInteractionFlags(), Qt::NoTextInteraction)
      << "a selection would put the code into the primary selection, unmarked";
  EXPECT_EQ(sheet->copyButton()->text(), "Copy");
  QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
  EXPECT_EQ(sheet->copyButton()->text(), "Copied");
  EXPECT_EQ(clipboard.secretCopies, (std::vector<std::string>{kCode}));
  QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
  EXPECT_EQ(clipboard.secretCopies.size(), 2u) << "pressing again copies again";
  EXPECT_EQ(sheet->copyButton()->text(), "Copied");
  QTest::keyClick(sheet, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !s->recoveryCodeSheet(); }, 10000)) << "Return is Done";
}

TEST_F(SyncSectionTest, EnterCodeSheetKeepsAWrongCodeAndClosesOnTheRightOne) {
  testing::InterfaceLanguage english(AppLanguage::en);
  sync.enabled = true;
  sync.statusNow = SyncStatus::needsKey();
  auto s = section();
  QTest::mouseClick(s->statusButton(), Qt::LeftButton);
  EnterCodeSheet* sheet = s->enterCodeSheet();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet, 10000));
  EXPECT_EQ(sheet->field()->placeholderText(), "XXXX-XXXX-XXXX-\u2026");
  EXPECT_TRUE(sheet->field()->inputMethodHints() & Qt::ImhSensitiveData);
  const QString typed = QString::fromStdString(kCode.substr(0, 51));
  QTest::keyClicks(sheet->field(), typed);
  EXPECT_FALSE(sheet->useButton()->isEnabled());
  QTest::keyClicks(sheet->field(), "R");  // the 52nd character: 42 letters and 10 dashes
  EXPECT_TRUE(sheet->useButton()->isEnabled());
  QTest::keyClick(sheet->field(), Qt::Key_Return);
  EXPECT_FALSE(sheet->useButton()->isEnabled()) << "checking";
  sync.finishCheck();
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_TRUE(sheet->errorLine()->isVisible());
  EXPECT_EQ(sheet->errorLine()->text(), "This code does not fit the data in the sync folder.");
  EXPECT_EQ(sheet->field()->text(), typed + "R");

  // A pasted code keeps its characters without the line break a mail gave it.
  sheet->field()->clear();
  QGuiApplication::clipboard()->setText(QString::fromStdString(kCode.substr(0, 30) + "\n" + kCode.substr(30)));
  sheet->field()->paste();
  EXPECT_EQ(sheet->field()->text().toStdString(), kCode);
  // The whole code is in view: the field ends inside the sheet, and its lines
  // neither run past the field's edge nor below it.
  RecoveryCodeField* field = sheet->field();
  const QRect inSheet(field->mapTo(sheet, QPoint(0, 0)), field->size());
  EXPECT_LE(inSheet.right(), sheet->width() - 1);
  QTextLayout* layout = field->document()->firstBlock().layout();
  ASSERT_TRUE(layout);
  EXPECT_GE(layout->lineCount(), 1);
  for (int i = 0; i < layout->lineCount(); ++i)
    EXPECT_LE(layout->lineAt(i).naturalTextWidth(), field->viewport()->width()) << "line " << i;
  EXPECT_LE(layout->boundingRect().height(), field->viewport()->height());
  EXPECT_EQ(field->verticalScrollBar()->maximum(), 0);

  sheet->field()->setText(QString::fromStdString(kCode));
  QTest::mouseClick(sheet->useButton(), Qt::LeftButton);
  sync.finishCheck();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !s->enterCodeSheet(); }, 10000));

  // A new opening starts empty, without the red line; Escape closes it.
  s->enterCode();
  sheet = s->enterCodeSheet();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->field()->text().isEmpty());
  EXPECT_FALSE(sheet->errorLine()->isVisible());
  EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet, 10000));
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !s->enterCodeSheet(); }, 10000));
}

TEST_F(SyncSectionTest, EverySymbolOfTheGroupHasItsIcon) {
  std::set<std::string> symbols = {"key", "ellipsis.circle"};
  FakeSync other;
  other.enabled = true;
  other.folderNow = "/home/ana/Sync";
  other.devicesNow = {device("A", kNow, true), device("B", kNow, false)};
  SyncSectionModel model(other, nullptr, nullptr, nullptr);
  for (auto status : {SyncStatus::synced(kNow), SyncStatus::failed("x"), SyncStatus::unavailable(),
                      SyncStatus::needsKey()}) {
    other.statusNow = status;
    symbols.insert(model.statusLine(kNow).symbol);
  }
  for (const auto& row : model.deviceRows(kNow)) symbols.insert(row.symbol);
  for (const auto& symbol : symbols) EXPECT_TRUE(QFile::exists(symbolResource(symbol))) << symbol;
}

// The desktop clipboard itself: the code with the hint that keeps it out of
// clipboard managers. Under Xvfb (QT_QPA_PLATFORM=xcb) with xclip installed a
// second program reads both types back through the X server.
TEST(SecretClipboardTest, TheCodeCarriesThePasswordManagerHint) {
  ensureApp();
  QtClipboard clipboard;
  clipboard.copySecret(kCode);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->text().toStdString(), kCode);
  EXPECT_EQ(data->data("x-kde-passwordManagerHint"), QByteArray("secret"));
  clipboard.copy("plain");
  EXPECT_FALSE(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard)->hasFormat("x-kde-passwordManagerHint"))
      << "only secrets carry it";

  if (QGuiApplication::platformName() != "xcb" || QStandardPaths::findExecutable("xclip").isEmpty()) return;
  clipboard.copySecret(kCode);
  auto readBack = [](const QString& type) {
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard", "-t", type});
    // This program owns the selection: its event loop must answer while xclip asks.
    EXPECT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 20000));
    return xclip.readAllStandardOutput();
  };
  EXPECT_EQ(readBack("x-kde-passwordManagerHint"), QByteArray("secret"));
  EXPECT_EQ(readBack("UTF8_STRING").toStdString(), kCode);
}

// ---- The data page: the sync group ----

// The program shows its window before the engine is made (a start at the
// data page): the group comes when the engine attaches, first of the groups.
TEST_F(SyncSectionTest, TheSyncGroupComesWhenTheEngineAttachesAfterThePageIsShown) {
  testing::InterfaceLanguage english(AppLanguage::en);
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "Shared");
  testing::SyncComputer::Options o;
  o.deviceID = "A";
  o.dataFolder = dir / "data-A";
  o.chosenFolder = dir / "Shared";
  o.now = kNow;
  o.queue = &queue;
  o.enableSync = false;
  testing::SyncComputer a(o);
  UiContext context = pageContext();
  DataPage page(context, c.store);
  page.show();
  EXPECT_FALSE(page.syncSection()) << "no engine yet";

  context.sync = &a.engine();
  page.contextChanged();
  ASSERT_TRUE(page.syncSection());
  // The layout shows a section added to a shown page on its next turn.
  EXPECT_TRUE(QTest::qWaitFor([&] { return page.syncSection()->isVisible(); }));
  EXPECT_EQ(page.widget()->layout()->indexOf(page.syncSection()), 1) << "right below the header";
  EXPECT_TRUE(page.syncSection()->mainSwitch()->isVisible());

  SyncSection* first = page.syncSection();
  page.contextChanged();
  EXPECT_EQ(page.syncSection(), first) << "one group however often the context changes";
  int groups = 0;
  for (QWidget* child : page.widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (dynamic_cast<SyncSection*>(child)) ++groups;
  EXPECT_EQ(groups, 1);

  // A page built after the engine attached has it from the start.
  DataPage later(context, c.store);
  ASSERT_TRUE(later.syncSection());
  EXPECT_EQ(later.widget()->layout()->indexOf(later.syncSection()), 1);
}

// The code leaves the clipboard after a minute, but only while it is still
// there: what the user copied since stays.
TEST(SecretClipboardTest, TheCodeIsTakenOffTheClipboardAfterAMinute) {
  ensureApp();
  ManualQueue queue;
  QtClipboard clipboard(&queue);
  clipboard.copySecret(kCode);
  queue.advance(Clipboard::kSecretLifetime - std::chrono::seconds(1));
  EXPECT_EQ(clipboard.text(), kCode);
  queue.advance(std::chrono::seconds(2));
  EXPECT_EQ(clipboard.text(), std::nullopt);

  clipboard.copySecret(kCode);
  clipboard.copy("Metoprolol 47,5 mg");
  queue.advance(Clipboard::kSecretLifetime + std::chrono::seconds(1));
  EXPECT_EQ(clipboard.text(), "Metoprolol 47,5 mg");
}

// The program ends within the code's minute: the code goes with it, and a
// text the user copied since stays.
TEST(SecretClipboardTest, TheCodeLeavesTheClipboardWhenTheProgramEnds) {
  ensureApp();
  ManualQueue queue;
  QtClipboard clipboard(&queue);
  clipboard.copySecret(kCode);
  queue.advance(std::chrono::seconds(5));
  QtClipboard::clearSecretsNow();
  EXPECT_EQ(clipboard.text(), std::nullopt);

  clipboard.copySecret(kCode);
  clipboard.copy("Metoprolol 47,5 mg");
  QtClipboard::clearSecretsNow();
  EXPECT_EQ(clipboard.text(), "Metoprolol 47,5 mg");
  queue.advance(Clipboard::kSecretLifetime + std::chrono::seconds(1));
}

// ---- The data page: backup off the window's thread ----

TEST_F(SyncSectionTest, BackupAndRestoreRunOffTheWindowThreadWithProgress) {
  testing::InterfaceLanguage english(AppLanguage::en);
  testing::TempDir out;
  UiContext context = pageContext();
  c.store.setDictionary({{Uuid::random(), "Metoprolol 47,5 mg", {}}});
  std::vector<std::string> alerts;
  FileDialogs dialogs;
  std::optional<std::filesystem::path> answer = out / "backup.json";
  dialogs.chooseSavePath = [&](const std::string&, const FileType&, ChosenPath chosen) { chosen(answer); };
  dialogs.chooseOpenPath = [&](const std::vector<FileType>&, ChosenPath chosen) { chosen(answer); };
  dialogs.showAlert = [&](const std::string& title, const std::string&) { alerts.push_back(title); };
  std::optional<std::set<BackupFile::Part>> chosen = std::set<BackupFile::Part>{BackupFile::Part::dictionary};
  DataPage page(context, c.store, dialogs, [&](const BackupFile&) { return chosen; }, &sync);
  page.show();
  ASSERT_TRUE(page.syncSection()) << "the sync group comes with an engine";

  QTest::mouseClick(page.backupButton(), Qt::LeftButton);
  EXPECT_TRUE(page.backupProgress()->isVisible());
  EXPECT_FALSE(page.backupButton()->isEnabled());
  EXPECT_FALSE(page.restoreButton()->isEnabled());
  page.model().waitForWorker();
  queue.runReady();
  EXPECT_FALSE(page.backupProgress()->isVisible());
  EXPECT_TRUE(page.backupButton()->isEnabled());
  ASSERT_TRUE(std::filesystem::exists(out / "backup.json"));

  c.store.setDictionary({});
  QTest::mouseClick(page.restoreButton(), Qt::LeftButton);
  EXPECT_TRUE(page.backupProgress()->isVisible());
  page.model().waitForWorker();
  // Only the read's answer: the merge it hands to the worker answers later,
  // however soon the worker is done.
  queue.runPosted();
  EXPECT_TRUE(page.backupProgress()->isVisible());
  EXPECT_TRUE(c.store.dictionary().empty());
  page.model().waitForWorker();
  queue.runReady();
  EXPECT_FALSE(page.backupProgress()->isVisible());
  EXPECT_EQ(page.toast().message(), "Restored");
  ASSERT_EQ(c.store.dictionary().size(), 1u);
  EXPECT_EQ(c.store.dictionary()[0].term, "Metoprolol 47,5 mg");

  // An unwritable place is said on the window's thread, and the page is usable again.
  std::filesystem::create_directories(out / "taken");
  answer = out / "taken";  // a folder of that name is in the way
  QTest::mouseClick(page.backupButton(), Qt::LeftButton);
  page.model().waitForWorker();
  queue.runReady();
  EXPECT_EQ(alerts, (std::vector<std::string>{"The backup could not be saved."}));
  EXPECT_TRUE(page.backupButton()->isEnabled());
}

// The data page in each sync status and both sheets, for review: written
// only when TALVENOR_PICTURES_DIR is set (scripts/snapshots.sh does),
// otherwise only checked to be drawn.
TEST_F(SyncSectionTest, DataPicturesSync) {
  const char* language = std::getenv("TALVENOR_PICTURES_LANGUAGE");
  testing::InterfaceLanguage chosenLanguage(language && std::string(language) == "de" ? AppLanguage::de
                                                                                      : AppLanguage::en);
  const char* appearance = std::getenv("TALVENOR_PICTURES_APPEARANCE");
  applyAppearance(appearance && std::string(appearance) == "dark" ? Appearance::dark : Appearance::light);
  const char* dir = std::getenv("TALVENOR_PICTURES_DIR");
  const char* suffix = std::getenv("TALVENOR_PICTURES_SUFFIX");
  auto save = [&](QWidget* widget, const std::string& name) {
    QApplication::processEvents();
    const QPixmap pixmap = widget->grab();
    ASSERT_FALSE(pixmap.isNull());
    const QString file = QString(dir) + "/data-sync-" + QString::fromStdString(name) + (suffix ? suffix : "") + ".png";
    if (dir) ASSERT_TRUE(pixmap.save(file));
  };
  UiContext context = pageContext();
  context.clipboard = &clipboard;
  Packs packs(c, queue);
  context.packs = packs.manager.get();
  FileDialogs dialogs;
  sync.folderNow = "/home/ana/Nextcloud";
  struct State {
    std::string name;
    bool enabled;
    SyncStatus status;
    bool withDevices;
  } states[] = {
      {"off", false, SyncStatus::off(), false},
      {"synced", true, SyncStatus::synced(kNow - std::chrono::minutes(4)), true},
      {"syncing", true, SyncStatus::syncing(), true},
      {"failed", true, SyncStatus::failed("The sync folder could not be written: Permission denied"), true},
      {"unavailable", true, SyncStatus::unavailable(), false},
      {"needs-key", true, SyncStatus::needsKey(), false},
  };
  for (const auto& state : states) {
    SCOPED_TRACE(state.name);
    sync.enabled = state.enabled;
    sync.statusNow = state.status;
    sync.location = state.status.kind != SyncStatus::Case::unavailable;
    sync.code = state.status.kind == SyncStatus::Case::needsKey ? std::nullopt : std::optional<std::string>(kCode);
    sync.devicesNow.clear();
    if (state.withDevices)
      sync.devicesNow = {device("Praxis-Laptop", kNow, true),
                         device("Empfang", kNow - std::chrono::hours(26), false)};
    if (state.name == "synced") packs.manager->setPackage("medical", true);
    DataPage page(context, c.store, dialogs, {}, &sync);
    page.resize(760, 1000);
    page.show();
    save(&page, state.name);
    if (state.name == "synced") {
      page.syncSection()->showRecoveryCode();
      ASSERT_TRUE(page.syncSection()->recoveryCodeSheet());
      QTest::mouseClick(page.syncSection()->recoveryCodeSheet()->copyButton(), Qt::LeftButton);
      save(page.syncSection()->recoveryCodeSheet(), "recovery-code");
    }
    if (state.name == "needs-key") {
      page.syncSection()->enterCode();
      EnterCodeSheet* sheet = page.syncSection()->enterCodeSheet();
      ASSERT_TRUE(sheet);
      save(sheet, "enter-code");
      QTest::keyClicks(sheet->field(), QString::fromStdString("ZZZZ" + kCode.substr(4)));
      QTest::mouseClick(sheet->useButton(), Qt::LeftButton);
      sync.finishCheck();
      save(sheet, "enter-code-wrong");
    }
  }
}

}  // namespace
}  // namespace talvenor
