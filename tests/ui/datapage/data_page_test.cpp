// The data page against the real stores of two computers: the history and
// statistics controls, "Export …" and "Restore …" through fake file panels
// (a round trip, a second restore, a file that is no backup), the restore
// sheet's parts, and the page's widgets offscreen.
#include <gtest/gtest.h>

#include <QLabel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "records/fixtures.h"
#include "support/interface_language.h"
#include "ui/kit/appearance.h"
#include "support/temp_home.h"
#include "sync/computer_stores.h"
#include "ui/datapage/data_page.h"
#include "ui/datapage/data_page_model.h"

namespace talvenor {
namespace {

using testing::ComputerStores;
using testing::utc;
using Part = BackupFile::Part;

const TimePoint kNow = utc(2026, 3, 20, 9);

void fill(ComputerStores& c) {
  c.store.setDictionary({{Uuid::random(), "Metoprolol 47,5 mg", {"meto prolol"}},
                         {Uuid::random(), "Kubernetes", {"cube"}}});
  c.store.setSnippets({{Uuid::random(), "sig", "Mit freundlichen Grüßen\nDr. A. Jonas"}});
  Note note;
  note.id = Uuid::random();
  note.text = "Frist § 622 BGB: vier Wochen";
  note.createdAt = note.modifiedAt = utc(2026, 3, 10, 9);
  c.notes.setNotes({note});
  c.notes.save();
  c.history.replaceAll({testing::historyItem(utc(2026, 3, 18, 8), "Ibuprofen 400 mg dreimal täglich"),
                        testing::historyItem(utc(2026, 3, 19, 8), "Termin am Montag")});
}

// File panels that answer from the test; alerts are recorded.
struct Panels {
  std::optional<std::filesystem::path> answer;
  std::vector<std::string> proposed;
  std::vector<std::pair<std::string, std::string>> alerts;
  FileDialogs dialogs() {
    FileDialogs d;
    d.chooseSavePath = [this](const std::string& name, const FileType&, ChosenPath chosen) {
      proposed.push_back(name);
      chosen(answer);
    };
    d.chooseOpenPath = [this](const std::vector<FileType>&, ChosenPath chosen) { chosen(answer); };
    d.showAlert = [this](const std::string& t, const std::string& m) { alerts.emplace_back(t, m); };
    return d;
  }
};

// What the model's roads answer (the panels here answer at once).
bool exported(DataPageModel&& model) {
  bool written = false;
  model.exportBackup([&](bool ok) { written = ok; });
  return written;
}
bool exported(DataPageModel& model) { return exported(std::move(model)); }
std::optional<BackupFile> chosen(DataPageModel&& model) {
  std::optional<BackupFile> backup;
  model.chooseBackup([&](std::optional<BackupFile> read) { backup = std::move(read); });
  return backup;
}
std::optional<BackupFile> chosen(DataPageModel& model) { return chosen(std::move(model)); }

struct Computer {
  explicit Computer(std::string id) : c(std::move(id), kNow) {}
  DataPageModel model(Panels& panels) {
    return DataPageModel(BackupStores{c.store, c.history, c.notes, c.stats}, {}, panels.dialogs(), c.clock);
  }
  ComputerStores c;
};

TEST(DataPageModelTest, BackUpAndRestoreEveryChosenPartOnceThroughThePanels) {
  testing::TempDir out;
  Computer a("COMPUTER-A");
  fill(a.c);
  Panels panels;
  panels.answer = out / "Talvenor-Backup-2026-03-20.json";
  {
    auto model = a.model(panels);
    model.includeHistory = true;
    ASSERT_TRUE(exported(model));
  }
  EXPECT_EQ(panels.proposed, (std::vector<std::string>{"Talvenor-Backup-2026-03-20"}));

  Computer b("COMPUTER-B");
  auto model = b.model(panels);
  auto backup = chosen(model);
  ASSERT_TRUE(backup);
  EXPECT_EQ(DataPageModel::availableParts(*backup),
            (std::vector<Part>{Part::settings, Part::dictionary, Part::snippets, Part::notes, Part::history}));
  EXPECT_EQ(DataPageModel::initialParts(*backup),
            (std::set<Part>{Part::settings, Part::dictionary, Part::snippets, Part::notes}))
      << "the history starts switched off";
  EXPECT_EQ(DataPageModel::partLabel(*backup, Part::dictionary), "Dictionary (2)");
  EXPECT_EQ(DataPageModel::partLabel(*backup, Part::settings), "Settings and styles");

  std::set<Part> all(BackupFile::kAllParts.begin(), BackupFile::kAllParts.end());
  EXPECT_EQ(model.restore(*backup, all), "Restored");
  EXPECT_EQ(b.c.store.dictionary(), a.c.store.dictionary());
  EXPECT_EQ(b.c.store.snippets(), a.c.store.snippets());
  EXPECT_EQ(b.c.notes.notes(), a.c.notes.notes());
  EXPECT_EQ(b.c.history.items().size(), 2u);

  // A second restore of the same file adds nothing.
  EXPECT_EQ(model.restore(*backup, all), "Restored");
  EXPECT_EQ(b.c.store.dictionary().size(), 2u);
  EXPECT_EQ(b.c.store.snippets().size(), 1u);
  EXPECT_EQ(b.c.notes.notes().size(), 1u);
  EXPECT_EQ(b.c.history.items().size(), 2u);
  EXPECT_TRUE(panels.alerts.empty());
}

// A backup made where the history was off or kept a week: restoring its
// settings must not switch off or shorten the history here.
TEST(DataPageModelTest, RestoringSettingsKeepsTheDictationsAndHistoryChoiceHere) {
  struct Case {
    const char* label;
    bool enabledThere;
    HistoryRetention retentionThere;
  } cases[] = {
      {"history off there", false, HistoryRetention::year},
      {"a week there", true, HistoryRetention::week},
      {"off and a week there", false, HistoryRetention::week},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir out;
    Panels panels;
    panels.answer = out / "backup.json";
    Computer a("COMPUTER-A");
    a.c.history.setRetention(c.retentionThere);
    a.c.history.setEnabled(c.enabledThere);
    ASSERT_TRUE(exported(a.model(panels)));

    Computer b("COMPUTER-B");
    b.c.history.setRetention(HistoryRetention::forever);
    std::vector<HistoryItem> items;
    for (int i = 0; i < 500; ++i)
      items.push_back(testing::historyItem(kNow - std::chrono::hours(18 * (i + 1)), "Diktat " + std::to_string(i)));
    HistoryStore::sortNewestFirst(items);
    b.c.history.replaceAll(items);
    ASSERT_EQ(b.c.history.items().size(), 500u);

    auto model = b.model(panels);
    auto backup = chosen(model);
    ASSERT_TRUE(backup);
    ASSERT_TRUE(backup->settings);
    EXPECT_EQ(model.restore(*backup, {Part::settings}), "Restored");
    EXPECT_EQ(b.c.history.items().size(), 500u);
    EXPECT_TRUE(b.c.history.isEnabled());
    EXPECT_EQ(b.c.history.retention(), HistoryRetention::forever);
  }
}

TEST(DataPageModelTest, ANoteChangedHereStaysAndTheBackupsCopyIsKeptBeside) {
  testing::InterfaceLanguage english(AppLanguage::en);
  testing::TempDir out;
  Computer a("COMPUTER-A");
  fill(a.c);
  Panels panels;
  panels.answer = out / "backup.json";
  ASSERT_TRUE(exported(a.model(panels)));
  Computer b("COMPUTER-B");
  auto model = b.model(panels);
  auto backup = chosen(model);
  ASSERT_TRUE(backup);
  EXPECT_EQ(model.restore(*backup, {Part::notes}), "Restored");

  // The backup's copy is later and empty; the one here holds the work.
  Note here = b.c.notes.notes().at(0);
  here.text = "Meine lange Notiz: Frist § 622 BGB, vier Wochen zum Monatsende";
  b.c.notes.update(here);
  (*backup->notes)[0].text = "";
  (*backup->notes)[0].modifiedAt = b.c.notes.notes().at(0).modifiedAt + std::chrono::hours(1);
  EXPECT_EQ(model.restore(*backup, {Part::notes}),
            "Restored. 1 note differed from the one here and was kept beside it.");
  ASSERT_EQ(b.c.notes.notes().size(), 2u);
  std::set<std::string> texts;
  for (const auto& n : b.c.notes.notes()) texts.insert(n.text);
  EXPECT_EQ(texts, (std::set<std::string>{"", "Meine lange Notiz: Frist § 622 BGB, vier Wochen zum Monatsende"}));
  EXPECT_EQ(model.restore(*backup, {Part::notes}), "Restored") << "nothing new the second time";
}

TEST(DataPageModelTest, WithoutTheSwitchTheBackupHoldsNoHistoryButAlwaysTheNotes) {
  testing::TempDir out;
  Computer a("COMPUTER-A");
  fill(a.c);
  Panels panels;
  panels.answer = out / "b.json";
  ASSERT_TRUE(exported(a.model(panels)));
  auto backup = chosen(a.model(panels));
  ASSERT_TRUE(backup);
  EXPECT_FALSE(backup->history);
  ASSERT_TRUE(backup->notes);
  EXPECT_EQ(backup->notes->size(), 1u);
}

TEST(DataPageModelTest, AFileThatIsNoBackupSaysSo) {
  testing::TempDir out;
  Computer b("COMPUTER-B");
  Panels panels;
  struct Case {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"a dictionary export", R"({"format":"talvenor.dictionary","version":1,"entries":[]})"},
      {"CSV", "term,spokenForms\nKubernetes,cube\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    panels.alerts.clear();
    panels.answer = out / "file";
    testing::writeFile(*panels.answer, c.bytes);
    EXPECT_FALSE(chosen(b.model(panels)));
    ASSERT_EQ(panels.alerts.size(), 1u);
    EXPECT_EQ(panels.alerts[0].second,
              "This file is not a Talvenor backup. Choose a file saved with \u201CExport \u2026\u201D.");
  }
  panels.alerts.clear();
  panels.answer.reset();
  EXPECT_FALSE(chosen(b.model(panels))) << "cancelled";
  EXPECT_TRUE(panels.alerts.empty());
}

TEST(DataPageModelTest, OriginLineNamesTheDeviceOrADash) {
  testing::InterfaceLanguage english(AppLanguage::en);
  BackupFile backup = BackupFile::empty(utc(2026, 3, 5, 13, 7));
  const Calendar berlin("Europe/Berlin");
  EXPECT_EQ(DataPageModel::originLine(backup, berlin).rfind("From \u2013, ", 0), 0u);
  backup.deviceName = "Praxis-Laptop";
  const std::string line = DataPageModel::originLine(backup, berlin);
  EXPECT_EQ(line.rfind("From Praxis-Laptop, ", 0), 0u) << line;
  EXPECT_NE(line.find("March 5, 2026"), std::string::npos) << line;
  EXPECT_NE(line.find("2:07"), std::string::npos) << "local time: " << line;
  EXPECT_TRUE(DataPageModel::availableParts(BackupFile::empty(kNow)).empty());
}

TEST(DataPageModelTest, HistoryAndStatisticsControls) {
  Computer a("COMPUTER-A");
  fill(a.c);
  Panels panels;
  auto model = a.model(panels);
  int changes = 0;
  model.onChange = [&] { ++changes; };
  EXPECT_EQ(model.savedCountText(), "2 dictations saved");
  EXPECT_TRUE(model.deleteHistoryEnabled());
  model.setHistoryEnabled(false);
  EXPECT_EQ(model.savedCountText(), "0 dictations saved");
  EXPECT_FALSE(model.deleteHistoryEnabled());
  EXPECT_FALSE(model.retentionEnabled());
  EXPECT_GT(changes, 0);

  EXPECT_FALSE(model.resetStatsEnabled()) << "no day of statistics anywhere";
  DictationStatsEvent event;
  event.date = kNow;
  event.words = 12;
  a.c.stats.record(event);
  EXPECT_TRUE(model.resetStatsEnabled());
  model.resetStats();
  EXPECT_FALSE(model.resetStatsEnabled());
}

// ---- The page ----

void ensureApp() {
  static int argc = 1;
  static char name[] = "data_page_test";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);
}

class DataPageTest : public ::testing::Test {
 protected:
  DataPageTest() : a("COMPUTER-A") {
    ensureApp();
    fill(a.c);
    context.history = &a.c.history;
    context.notes = &a.c.notes;
    context.stats = &a.c.stats;
    context.queue = &queue;
    context.wallClock = &a.c.clock;
  }
  Computer a;
  ManualQueue queue;
  UiContext context;
  Panels panels;
};

TEST_F(DataPageTest, ControlsFollowTheStoresAndConfirmBeforeDeleting) {
  testing::InterfaceLanguage english(AppLanguage::en);
  DataPage page(context, a.c.store, panels.dialogs());
  page.show();
  EXPECT_TRUE(page.historyToggle()->isChecked());
  EXPECT_TRUE(page.deleteHistoryButton()->isEnabled());
  std::vector<QString> asked;
  bool answer = false;
  page.confirm = [&](const QString& title) {
    asked.push_back(title);
    return answer;
  };
  QTest::mouseClick(page.deleteHistoryButton(), Qt::LeftButton);
  EXPECT_EQ(a.c.history.items().size(), 2u) << "cancelled";
  answer = true;
  QTest::mouseClick(page.deleteHistoryButton(), Qt::LeftButton);
  EXPECT_TRUE(a.c.history.items().empty());
  EXPECT_EQ(asked, (std::vector<QString>{"Delete all saved dictations?", "Delete all saved dictations?"}));
  EXPECT_FALSE(page.deleteHistoryButton()->isEnabled());

  // A change from elsewhere shows at once.
  a.c.history.setEnabled(false);
  EXPECT_FALSE(page.historyToggle()->isChecked());
  EXPECT_FALSE(page.retentionPicker()->isEnabled());
}

TEST_F(DataPageTest, RestoreSaysWhichPartsCameBack) {
  testing::InterfaceLanguage english(AppLanguage::en);
  testing::TempDir out;
  panels.answer = out / "b.json";
  {
    DataPage source(context, a.c.store, panels.dialogs());
    source.includeHistoryToggle()->setChecked(true);
    QTest::mouseClick(source.backupButton(), Qt::LeftButton);
    source.model().waitForWorker();
    queue.runReady();
  }
  ASSERT_TRUE(std::filesystem::exists(out / "b.json"));
  a.c.history.setEnabled(false);
  std::optional<std::set<Part>> chosen = std::set<Part>{Part::history, Part::notes};
  DataPage page(context, a.c.store, panels.dialogs(), [&](const BackupFile&) { return chosen; });
  QTest::mouseClick(page.restoreButton(), Qt::LeftButton);
  page.model().waitForWorker();
  queue.runReady();  // read: the parts are chosen, the merge goes to the worker
  page.model().waitForWorker();
  queue.runReady();
  EXPECT_EQ(page.toast().message(), "Restored. History skipped: the history is off.");
  EXPECT_FALSE(page.includeHistoryToggle()->isChecked()) << "off again on a new page";
}

// The merge of a long dictionary is worked out on the worker: the window's
// thread only stores the result, and shows the page busy meanwhile.
TEST_F(DataPageTest, ARestoreMergesOnTheWorkerAndShowsItsProgress) {
  testing::InterfaceLanguage english(AppLanguage::en);
  testing::TempDir out;
  BackupFile backup = BackupFile::make(BackupStores{a.c.store, a.c.history, a.c.notes, a.c.stats}, false, kNow, "B");
  std::vector<DictionaryEntry> many;
  for (int i = 0; i < 20000; ++i) many.push_back({Uuid::random(), "Begriff " + std::to_string(i), {"alias"}});
  backup.dictionary = many;
  ASSERT_FALSE(BackupFile::write(backup, out / "b.json"));
  panels.answer = out / "b.json";
  DataPage page(context, a.c.store, panels.dialogs(),
                [&](const BackupFile&) { return std::optional<std::set<Part>>(std::set<Part>{Part::dictionary}); });
  page.show();
  QTest::mouseClick(page.restoreButton(), Qt::LeftButton);
  page.model().waitForWorker();
  const std::size_t before = a.c.store.dictionary().size();
  queue.runReady();  // the file is read; the merge is handed to the worker
  EXPECT_TRUE(page.model().busy());
  EXPECT_FALSE(page.restoreButton()->isEnabled());
  EXPECT_EQ(a.c.store.dictionary().size(), before) << "nothing stored before the merge comes back";
  page.model().waitForWorker();
  queue.runReady();
  EXPECT_FALSE(page.model().busy());
  EXPECT_EQ(a.c.store.dictionary().size(), before + many.size());
  EXPECT_EQ(page.toast().message(), "Restored");
}

// The shown message box whose text is `text`, if any.
QMessageBox* shownBox(const QString& text) {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible() && box->text() == text) return box;
  return nullptr;
}

// The page is replaced (a sidebar click, a tray item, Ctrl+,) while the
// worker runs what the user confirmed: a restore is still stored and told,
// a failed export still says so, over whatever window is in front.
TEST_F(DataPageTest, ConfirmedWorkFinishesAndIsToldAfterThePageWasReplaced) {
  testing::InterfaceLanguage english(AppLanguage::en);
  testing::TempDir out;
  BackupFile backup = BackupFile::make(BackupStores{a.c.store, a.c.history, a.c.notes, a.c.stats}, false, kNow, "B");
  backup.dictionary = std::vector<DictionaryEntry>{{Uuid::random(), "Ramipril 5 mg", {"rami pril"}}};
  ASSERT_FALSE(BackupFile::write(backup, out / "b.json"));
  testing::writeFile(out / "plain", "no folder");
  struct Case {
    const char* what;
    std::filesystem::path answer;
    bool restore;
    const char* told;
  };
  for (const Case& c : {Case{"restore", out / "b.json", true, "Restored"},
                        Case{"failed export", out / "plain" / "b.json", false, "The backup could not be saved."}}) {
    SCOPED_TRACE(c.what);
    panels.answer = c.answer;
    const std::size_t before = a.c.store.dictionary().size();
    auto page = std::make_unique<DataPage>(
        context, a.c.store, panels.dialogs(),
        [&](const BackupFile&) { return std::optional<std::set<Part>>(std::set<Part>{Part::dictionary}); });
    page->show();
    if (c.restore) {
      QTest::mouseClick(page->restoreButton(), Qt::LeftButton);
      page->model().waitForWorker();
      // Only the read's answer: the merge's answer, which a fast worker may
      // post meanwhile, waits, so the page is replaced while it is busy.
      queue.runPosted();
      ASSERT_TRUE(page->model().busy());
    } else {
      QTest::mouseClick(page->backupButton(), Qt::LeftButton);
      ASSERT_TRUE(page->model().busy());
    }
    page.reset();  // replaced: its model waits for the worker, whose answer is queued
    queue.runReady();
    if (c.restore) {
      EXPECT_EQ(a.c.store.dictionary().size(), before + 1) << "the confirmed restore was dropped";
    }
    EXPECT_TRUE(panels.alerts.empty()) << "the page's own alerts went with it";
    QMessageBox* told = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (told = shownBox(c.told)) != nullptr; }, 10000)) << "nothing told";
    if (told) told->close();
  }
}

TEST_F(DataPageTest, TheSheetStartsWithoutHistoryAndNeedsAPart) {
  testing::InterfaceLanguage english(AppLanguage::en);
  BackupFile onlyHistory = BackupFile::empty(kNow);
  onlyHistory.history = std::vector<HistoryItem>{testing::historyItem(kNow, "x")};
  RestoreDialog sheet(onlyHistory);
  ASSERT_TRUE(sheet.toggle(Part::history));
  EXPECT_FALSE(sheet.toggle(Part::history)->isChecked());
  EXPECT_FALSE(sheet.restoreButton()->isEnabled());
  sheet.toggle(Part::history)->setChecked(true);
  EXPECT_TRUE(sheet.restoreButton()->isEnabled());
  EXPECT_EQ(sheet.parts(), (std::set<Part>{Part::history}));

  BackupFile emptyDictionary = BackupFile::empty(kNow);
  emptyDictionary.dictionary = std::vector<DictionaryEntry>{};
  RestoreDialog other(emptyDictionary);
  EXPECT_EQ(other.toggle(Part::dictionary)->text(), "Dictionary (0)");
  EXPECT_TRUE(other.toggle(Part::dictionary)->isChecked());
}

TEST_F(DataPageTest, GermanTexts) {
  testing::InterfaceLanguage german(AppLanguage::de);
  DataPage page(context, a.c.store, panels.dialogs());
  EXPECT_EQ(page.backupButton()->text(), "Exportieren …");
  EXPECT_EQ(page.restoreButton()->text(), "Wiederherstellen …");
  EXPECT_EQ(page.deleteHistoryButton()->text(), "Verlauf löschen …");
}

// The backup row in both languages: the export button, and a caption that
// still says the notes go into the file.
TEST_F(DataPageTest, BackupRowNamesTheExportAndTheNotes) {
  struct Case {
    AppLanguage language;
    QString button;
    QString notes;
  };
  for (const Case& c : {Case{AppLanguage::en, "Export …", "notes"}, Case{AppLanguage::de, "Exportieren …", "Notizen"}}) {
    testing::InterfaceLanguage chosen(c.language);
    DataPage page(context, a.c.store, panels.dialogs());
    EXPECT_EQ(page.backupButton()->text(), c.button);
    QWidget* row = page.backupButton()->parentWidget();
    bool captionNamesNotes = false;
    for (auto* label : row->findChildren<QLabel*>()) captionNamesNotes |= label->text().contains(c.notes);
    EXPECT_TRUE(captionNamesNotes) << c.button.toStdString();
  }
}

// The restore sheet for review: written only when TALVENOR_PICTURES_DIR is
// set (scripts/snapshots.sh does), otherwise only checked to be drawn.
TEST_F(DataPageTest, DataPicturesRestoreSheet) {
  const char* language = std::getenv("TALVENOR_PICTURES_LANGUAGE");
  testing::InterfaceLanguage chosen(language && std::string(language) == "de" ? AppLanguage::de : AppLanguage::en);
  const char* appearance = std::getenv("TALVENOR_PICTURES_APPEARANCE");
  applyAppearance(appearance && std::string(appearance) == "dark" ? Appearance::dark : Appearance::light);
  BackupFile backup = BackupFile::make(BackupStores{a.c.store, a.c.history, a.c.notes, a.c.stats}, true,
                                       utc(2026, 3, 5, 13, 7), "Praxis-Laptop");
  RestoreDialog sheet(backup);
  sheet.show();
  QApplication::processEvents();
  const QPixmap pixmap = sheet.grab();
  ASSERT_FALSE(pixmap.isNull());
  if (const char* dir = std::getenv("TALVENOR_PICTURES_DIR")) {
    const char* suffix = std::getenv("TALVENOR_PICTURES_SUFFIX");
    ASSERT_TRUE(pixmap.save(QString(dir) + "/data-restore-sheet" + (suffix ? suffix : "") + ".png"));
  }
}

}  // namespace
}  // namespace talvenor
