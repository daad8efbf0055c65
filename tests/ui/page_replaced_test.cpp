// The main window as the program wires it (the real window and pages, the
// Ctrl+, shortcut of every window, the hand-over of a later start showing a
// section) replaces the page while one of the page's dialogs is open: the
// dialog goes with the page, nothing it stood for happens, and nothing is
// freed twice (the tests run under the address sanitiser).
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "cleanup/http_client.h"
#include "core/base/localization.h"
#include "state/app_state.h"
#include "state/state_fixture.h"
#include "corrections/backup_file.h"
#include "packs/pack_manager.h"
#include "records/fixtures.h"
#include "support/file_dialog_choice.h"
#include "support/interface_language.h"
#include "support/temp_home.h"
#include "sync/computer_stores.h"
#include "ui/data/history_page.h"
#include "ui/datapage/data_page.h"
#include "ui/kit/file_panels.h"
#include "ui/kit/settings_page.h"
#include "ui/kit/window_shortcut.h"
#include "ui/vocabulary/dictionary_page.h"
#include "ui/window/main_window_controller.h"

namespace talvenor {
namespace {

using S = MainSection;

void ensureApp() {
  static int argc = 1;
  static char name[] = "page_replaced_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

// Calls `act` once a shown modal window passes `is`; the polling ends with `scope`.
void whenModal(QObject* scope, std::function<bool(QWidget*)> is, std::function<void(QWidget*)> act) {
  QTimer::singleShot(20, scope, [scope, is, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || !is(modal)) return whenModal(scope, is, act);
    act(modal);
  });
}

template <class W>
bool isA(QWidget* widget) {
  return dynamic_cast<W*>(widget) != nullptr;
}

struct PageReplacedTest : testing::StateFixture {
  PageReplacedTest() {
    ensureApp();
    makeReady();
    PackManager::Setup setup;
    setup.settings = &settings;
    setup.directory = stores.dir / "Packs";
    setup.base = "http://127.0.0.1:9/v1/";
    setup.queue = &queue;
    setup.http = &http;
    packs = std::make_unique<PackManager>(std::move(setup));
    stores.history.replaceAll({testing::historyItem(testing::utc(2026, 3, 18, 8), "Ibuprofen 400 mg dreimal täglich")});
    DictationStatsEvent event;
    event.date = testing::utc(2026, 3, 19, 8);
    event.words = 5;
    stores.stats.record(event);
  }

  UiContext context(FilePanels* panels) {
    UiContext ui;
    ui.state = state.get();
    ui.settings = &settings;
    ui.packs = packs.get();
    ui.history = &stores.history;
    ui.notes = &stores.notes;
    ui.stats = &stores.stats;
    ui.queue = &queue;
    ui.clock = &queue;
    ui.wallClock = &stores.clock;
    ui.filePanels = panels;
    return ui;
  }

  // The section's page is shown; `open` opens one of its dialogs, which
  // `isDialog` recognises; once it is open, `replace` makes the window show
  // another page. Waits until the page is gone and says whether its dialog went too.
  void replaceWhileOpen(MainWindowController& controller, S section, const std::function<void(QWidget*)>& open,
                        const std::function<bool(QWidget*)>& isDialog, const std::function<void(QWidget*)>& replace,
                        S shownAfter) {
    controller.show(section);
    QPointer<QWidget> page = controller.window()->page();
    ASSERT_TRUE(page);
    QObject scope;
    QPointer<QWidget> dialog;
    bool replaced = false;
    whenModal(&scope, isDialog, [&](QWidget* modal) {
      dialog = modal;
      replace(modal);
      replaced = true;
    });
    open(page);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          queue.runReady();
          return replaced && !page;
        },
        60000))
        << "the dialog did not open, or the page stayed";
    EXPECT_FALSE(dialog) << "the dialog outlived its page";
    auto* shown = dynamic_cast<SettingsPage*>(controller.window()->page());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->section(), shownAfter);
  }

  testing::ComputerStores stores{"COMPUTER-A", testing::utc(2026, 3, 20, 9)};
  HttpClient http;
  std::unique_ptr<PackManager> packs;
};

QPushButton* buttonOf(QWidget* page, const char* name) {
  auto* button = page->findChild<QPushButton*>(name);
  EXPECT_NE(button, nullptr) << name;
  return button;
}

TEST_F(PageReplacedTest, APageReplacedWhileItsDialogIsOpenTakesTheDialogAlong) {
  testing::InterfaceLanguage english(AppLanguage::en);
  QtFilePanels desktopPanels;
  FakeFilePanels fakePanels;
  // A backup to restore from, and a file that is no dictionary.
  const auto backupFile = stores.dir / "backup.json";
  ASSERT_FALSE(BackupFile::write(
      BackupFile::make(BackupStores{state->store(), stores.history, stores.notes, stores.stats}, true,
                       testing::utc(2026, 3, 20, 9)),
      backupFile));
  testing::writeFile(stores.dir / "plain", "not a folder");
  testing::writeFile(stores.dir / "broken.csv", std::string("Helm\x01;Helmet\n"));

  struct Case {
    const char* what;
    S section;
    bool desktopPanels;
    std::function<void(QWidget*)> open;
    std::function<bool(QWidget*)> isDialog;
  };
  auto click = [](const char* name) {
    return [name](QWidget* page) {
      QPushButton* button = nullptr;
      if (auto* data = dynamic_cast<DataPage*>(page)) {
        const std::string which = name;
        button = which == "deleteHistory" ? data->deleteHistoryButton()
                 : which == "resetStats"  ? data->resetStatsButton()
                 : which == "backup"      ? data->backupButton()
                                          : data->restoreButton();
      } else {
        button = buttonOf(page, name);
      }
      ASSERT_NE(button, nullptr);
      QTest::mouseClick(button, Qt::LeftButton);
    };
  };
  // Opens the dialog, types `path` into it and accepts it, as a user does.
  auto typeAndAccept = [](std::function<void(QWidget*)> open, std::filesystem::path path) {
    return [open, path](QWidget* page) {
      auto* scope = new QObject(page);
      whenModal(scope, isA<QFileDialog>, [path](QWidget* modal) {
        auto* panel = static_cast<QFileDialog*>(modal);
        testing::chooseInFileDialog(*panel, QString::fromStdString(path.string()));
        QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
      });
      open(page);
    };
  };
  // Files the questions are about.
  testing::writeFile(stores.dir / "Praxis.json", "kept");
  testing::writeFile(stores.dir / "Offenlegung.pdf", "kept");
  const Case cases[] = {
      {"delete history confirmation", S::data, true, click("deleteHistory"), isA<QMessageBox>},
      {"reset statistics confirmation", S::data, true, click("resetStats"), isA<QMessageBox>},
      {"backup's save dialog", S::data, true, click("backup"), isA<QFileDialog>},
      {"restore's open dialog", S::data, true, click("restore"), isA<QFileDialog>},
      {"restore sheet", S::data, true,
       [&](QWidget* page) {
         // The open dialog is answered with the backup; the sheet follows.
         auto* scope = new QObject(page);
         whenModal(scope, isA<QFileDialog>, [&backupFile](QWidget* modal) {
           auto* panel = static_cast<QFileDialog*>(modal);
           testing::chooseInFileDialog(*panel, QString::fromStdString(backupFile.string()));
           QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
         });
         click("restore")(page);
       },
       isA<RestoreDialog>},
      {"dictionary's Import failed alert", S::dictionary, false,
       [&](QWidget* page) {
         fakePanels.nextOpen = stores.dir / "broken.csv";
         auto* dictionary = dynamic_cast<DictionaryPage*>(page);
         ASSERT_NE(dictionary, nullptr);
         dictionary->transferMenu()->importAction()->trigger();
       },
       isA<QMessageBox>},
      {"history export's error alert", S::history, false,
       [&](QWidget* page) {
         fakePanels.nextSave = stores.dir / "plain" / "export.csv";
         auto* history = dynamic_cast<HistoryPage*>(page);
         ASSERT_NE(history, nullptr);
         history->exportAs(HistoryExport::Format::csv);
       },
       isA<QMessageBox>},
      {"disclosure PDF's save dialog", S::packs, true, click("savePdf"), isA<QFileDialog>},
      // Qt's own questions inside the file dialog's accept(), in a loop of
      // their own with the dialog on the stack beneath them.
      {"backup's replace question", S::data, true, typeAndAccept(click("backup"), stores.dir / "Praxis"),
       isA<QMessageBox>},
      {"disclosure PDF's replace question", S::packs, true,
       typeAndAccept(click("savePdf"), stores.dir / "Offenlegung"), isA<QMessageBox>},
      {"restore's file-not-found question", S::data, true, typeAndAccept(click("restore"), stores.dir / "missing.json"),
       isA<QMessageBox>},
  };
  packs->setPackage("medical", true);
  for (const bool byKey : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (byKey ? ", Ctrl+," : ", a later start"));
      MainWindowController controller(context(c.desktopPanels ? static_cast<FilePanels*>(&desktopPanels)
                                                              : static_cast<FilePanels*>(&fakePanels)));
      // As the program: "Open Talvenor …" from every window, and a later
      // start's hand-over showing its section.
      EveryWindowShortcut openShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma),
                                       [&] { controller.show(S::overview); });
      auto replace = [&](QWidget* modal) {
        if (byKey) {
          // What Ctrl+, does in the dialog: the shortcut's action the dialog
          // carries (window activation is not reliable on the offscreen
          // platform with windows coming and going).
          ASSERT_TRUE(modal->actions().contains(&openShortcut.action()));
          openShortcut.action().trigger();
        } else {
          controller.show(S::keyboard);
        }
      };
      replaceWhileOpen(controller, c.section, c.open, c.isDialog, replace, byKey ? S::overview : S::keyboard);
      // Nothing the dialog stood for happened.
      EXPECT_EQ(stores.history.items().size(), 1u);
      EXPECT_TRUE(stores.stats.hasData());
      EXPECT_FALSE(std::filesystem::exists(stores.dir / "plain" / "export.csv"));
      EXPECT_EQ(testing::readFile(stores.dir / "Praxis.json"), "kept");
      EXPECT_EQ(testing::readFile(stores.dir / "Offenlegung.pdf"), "kept");
    }
  }
}

}  // namespace
}  // namespace talvenor
