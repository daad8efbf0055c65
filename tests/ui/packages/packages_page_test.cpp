// The packages page driven with Qt Test, offscreen, over a real pack manager:
// blocks by state, the secrecy and history rows, an area switched on against
// a pack service on 127.0.0.1 correcting the next dictation, the
// introduction, and "What Talvenor sends" as a PDF.
#include "ui/packages/packages_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTextBlock>
#include <QTextDocument>
#include <QLabel>
#include <QMessageBox>
#include <fstream>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "cleanup/http_client.h"
#include "cleanup/service_endpoints.h"
#include "core/base/clock.h"
#include "core/base/json_io.h"
#include "core/base/resources.h"
#include "core/base/settings_file.h"
#include "core/qt/qt_main_queue.h"
#include "core/settings/personalization_store.h"
#include "packs/pack_manager.h"
#include "packs/signed_pack_file.h"
#include "platform/desktop/desktop_entries.h"
#include "pipeline/dictation/dictation_pipeline.h"
#include "state/program_rule_passes.h"
#include "platform/language/cld2_language_recognizer.h"
#include "records/fixtures.h"
#include "records/history_store.h"
#include "support/http_test_server.h"
#include "support/interface_language.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/widget_pictures.h"
#include "ui/kit/file_panels.h"
#include "ui/packages/package_intro.h"
#include "ui/packages/privacy_sheet.h"

namespace talvenor {
namespace {

using Language = testing::InterfaceLanguage;

// The installed applications the page finds: Remmina, from a desktop file in
// a data folder of the test's own (read once per process).
void ensureApp() {
  static int argc = 1;
  static char name[] = "packages_page_test";
  static char* argv[] = {name, nullptr};
  static testing::TempDir data;
  if (qApp) return;
  testing::writeFile(data / "applications/org.remmina.Remmina.desktop",
                     "[Desktop Entry]\nType=Application\nName=Remmina\nIcon=org.remmina.Remmina\n"
                     "StartupWMClass=remmina\nExec=remmina\n");
  testing::writeFile(data / "applications/org.example.Praxis.desktop",
                     "[Desktop Entry]\nType=Application\nName=Praxis Manager\nExec=praxis\n");
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (data.path() / "none").c_str(), 1);
  new QApplication(argc, argv);
}

template <class T>
T* find(QWidget& root, const QString& name) {
  return root.findChild<T*>(name);
}

QStringList visibleTexts(QWidget& root) {
  QStringList texts;
  for (auto* label : root.findChildren<QLabel*>()) {
    if (label->isVisibleTo(&root)) texts << label->text();
  }
  return texts;
}

// The dialog the page opened last, once it is on screen.
QMessageBox* waitForDialog(QWidget& root, const QString& name) {
  QMessageBox* box = nullptr;
  EXPECT_TRUE(QTest::qWaitFor([&] { return (box = root.findChild<QMessageBox*>(name)) && box->isVisible(); }, 10000));
  return box;
}

void press(QMessageBox* box, const QString& text) {
  for (auto* button : box->buttons()) {
    if (button->text() == text) {
      QTest::mouseClick(button, Qt::LeftButton);
      return;
    }
  }
  ADD_FAILURE() << "no button " << text.toStdString();
}

class PackagesPageTest : public ::testing::Test {
 protected:
  PackagesPageTest() {
    ensureApp();
    server.setHandler([](const httplib::Request& request, httplib::Response& response) {
      // "index.json" and "<id>.json" answer with the program's signed files.
      std::string name = request.path.substr(request.path.rfind('/') + 1);
      if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) {
        response.status = 404;
        return;
      }
      const auto bytes = readWholeFile(resourceFolder() / "packs" / "signed" / (name.substr(0, name.size() - 5) + ".tlp"));
      if (!bytes) {
        response.status = 404;
        return;
      }
      response.set_content(*bytes, "text/plain; charset=utf-8");
    });
    PackManager::Setup setup;
    setup.settings = &settings;
    setup.directory = dir / "Packs";
    setup.base = server.url("/v1/");
    setup.keys = verificationKeys(packSigningKeys());
    setup.queue = &queue;
    setup.http = &http;
    setup.region = "DE";
    packs = std::make_unique<PackManager>(std::move(setup));
    history = std::make_unique<HistoryStore>(settings, dir.path(), clock);
    store = std::make_unique<PersonalizationStore>(settings, dir / "data");
    context.packs = packs.get();
    context.history = history.get();
    context.queue = &queue;
    context.settings = &settings;
    context.filePanels = &panels;
  }
  ~PackagesPageTest() override { PackageIntroWindowController::shared().close(); }

  std::unique_ptr<PacksPage> open() {
    auto page = std::make_unique<PacksPage>(
        context, PacksPage::Sources{store.get(), {"org.remmina.Remmina", "remmina", "Remmina", "xfreerdp", "Wfica"}});
    page->resize(720, 900);
    page->show();
    return page;
  }
  // Lets the page catch up with the manager's changes.
  void settle() { QTest::qWait(0), QCoreApplication::processEvents(); }

  testing::TempDir dir;
  SettingsFile settings{dir / "settings.json"};
  ManualWallClock clock{testing::utc(2026, 3, 15, 10)};
  testing::TestHttpServer server;
  QtMainQueue queue;
  HttpClient http;
  FakeFilePanels panels;
  std::unique_ptr<PackManager> packs;
  std::unique_ptr<HistoryStore> history;
  std::unique_ptr<PersonalizationStore> store;
  UiContext context;
};

TEST_F(PackagesPageTest, SectionsFollowThePackagesAndSecrecy) {
  Language language(AppLanguage::en);
  auto page = open();
  EXPECT_EQ(find<QCheckBox>(*page, "secrecySwitch"), nullptr);  // nothing professional on
  EXPECT_NE(find<QWidget>(*page, "package:coding"), nullptr);
  EXPECT_NE(find<QWidget>(*page, "checkNow"), nullptr);
  EXPECT_TRUE(visibleTexts(*page).contains("Not checked yet"));

  packs->setPackage("legal", true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find<QCheckBox>(*page, "secrecySwitch") != nullptr; }, 10000));
  EXPECT_NE(find<QCheckBox>(*page, "keepHistory"), nullptr);
  EXPECT_EQ(find<QComboBox>(*page, "keepFor"), nullptr);  // only while the history is kept
  EXPECT_NE(find<QCheckBox>(*page, "rules:legal"), nullptr);
  EXPECT_EQ(find<QCheckBox>(*page, "rules:coding"), nullptr);
  // The group's header names the secrecy once; its switch's row says what it decides.
  EXPECT_EQ(visibleTexts(*page).count("Professional secrecy"), 1) << visibleTexts(*page).join(" | ").toStdString();

  QTest::mouseClick(find<QCheckBox>(*page, "keepHistory"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find<QComboBox>(*page, "keepFor") != nullptr; }, 10000));
  EXPECT_EQ(find<QComboBox>(*page, "keepFor")->currentText(), "7 days");
  EXPECT_TRUE(packs->secrecyKeepsHistory());

  // Switching secrecy off asks first; cancelling keeps it on.
  QTest::mouseClick(find<QCheckBox>(*page, "secrecySwitch"), Qt::LeftButton);
  press(waitForDialog(*page, "secrecyConfirmation"), "Cancel");
  settle();
  EXPECT_FALSE(packs->secrecyOff());
  EXPECT_TRUE(find<QCheckBox>(*page, "secrecySwitch")->isChecked());

  QTest::mouseClick(find<QCheckBox>(*page, "secrecySwitch"), Qt::LeftButton);
  press(waitForDialog(*page, "secrecyConfirmation"), "Turn off");
  ASSERT_TRUE(QTest::qWaitFor([&] { return packs->secrecyOff() && !find<QCheckBox>(*page, "keepHistory"); }, 10000));
  ASSERT_NE(find<QCheckBox>(*page, "secrecySwitch"), nullptr);  // the switch alone stays
  EXPECT_FALSE(find<QCheckBox>(*page, "secrecySwitch")->isChecked());
  EXPECT_EQ(find<QPushButton>(*page, "savePdf"), nullptr);
}

TEST_F(PackagesPageTest, EarlierDictationsAreCountedAndDeletedOnlyWhenConfirmed) {
  Language language(AppLanguage::en);
  packs->setPackage("medical", true);
  for (int i = 0; i < 3; ++i) history->add(testing::historyItem(clock.now(), "note " + std::to_string(i)));
  auto page = open();
  ASSERT_NE(find<QLabel>(*page, "historyCount"), nullptr);
  EXPECT_EQ(find<QLabel>(*page, "historyCount")->text(), "3 dictations from before are still saved.");

  QTest::mouseClick(find<QPushButton>(*page, "deleteHistory"), Qt::LeftButton);
  press(waitForDialog(*page, "deleteConfirmation"), "Cancel");
  settle();
  EXPECT_EQ(history->items().size(), 3u);

  QTest::mouseClick(find<QPushButton>(*page, "deleteHistory"), Qt::LeftButton);
  press(waitForDialog(*page, "deleteConfirmation"), "Delete");
  ASSERT_TRUE(QTest::qWaitFor([&] { return find<QLabel>(*page, "historyCount") == nullptr; }, 10000));
  EXPECT_TRUE(history->items().empty());
}

TEST_F(PackagesPageTest, AnAreaSwitchedOnInstallsVerifiedAndCorrectsTheNextDictation) {
  Language language(AppLanguage::en);
  packs->setPackage("medical", true);
  auto page = open();
  QTest::mouseClick(find<QPushButton>(*page, "checkNow"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return packs->lastCheck().has_value() && !packs->isBusy(); }, 20000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find<QCheckBox>(*page, "area:medical-de") != nullptr; }, 10000));
  EXPECT_TRUE(visibleTexts(*page).filter("Last checked: ").size() == 1);
  QCheckBox* area = find<QCheckBox>(*page, "area:medical-de");
  EXPECT_FALSE(area->isChecked());

  QTest::mouseClick(area, Qt::LeftButton);
  // Progress shows at once, while the download runs.
  ASSERT_TRUE(QTest::qWaitFor([&] { return find<QWidget>(*page, "areaProgress:medical-de") != nullptr; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        auto* box = find<QCheckBox>(*page, "area:medical-de");
        return box && box->isChecked() && !find<QWidget>(*page, "areaProgress:medical-de");
      },
      20000));
  EXPECT_EQ(packs->problem(), std::nullopt);
  ASSERT_TRUE(packs->installed().count("medical-de"));
  EXPECT_TRUE(std::filesystem::exists(dir / "Packs" / "medical-de.tlp"));
  bool built = false;
  packs->whenLexiconsBuilt([&] { built = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return built; }, 20000));

  PipelineOptions options;
  options.rules = {"medical"};
  options.englishVariant = packs->englishVariant();
  options.byLanguage = languageSetups(packs->lexicons(), packs->enabled(), {}, SectionTable{}, packs->englishVariant());
  DictationPipeline pipeline(nullptr, nullptr, PromptBuilder{},
                             programRulePasses(std::make_shared<Cld2LanguageRecognizer>()));
  const auto result = pipeline.process("Der Patient erhält meto prolol, bekannte arterielle hyper tonie.", 0, options,
                                       "de", true);
  EXPECT_EQ(result.finalText, "Der Patient erhält Metoprolol, bekannte arterielle Hypertonie.");
}

TEST_F(PackagesPageTest, FailedCheckShowsTheProblemUntilALaterSuccess) {
  Language language(AppLanguage::en);
  server.setHandler([](const httplib::Request&, httplib::Response& response) { response.status = 500; });
  auto page = open();
  QTest::mouseClick(find<QPushButton>(*page, "checkNow"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find<QWidget>(*page, "packProblem") != nullptr; }, 20000));
  EXPECT_TRUE(visibleTexts(*page).contains("Not checked yet"));
  EXPECT_TRUE(find<QPushButton>(*page, "checkNow")->isEnabled());
}

TEST_F(PackagesPageTest, TheIntroductionIsOfferedOnceAndEscapeClosesIt) {
  Language language(AppLanguage::en);
  auto page = open();
  QTest::mouseClick(find<QCheckBox>(*page, "packageSwitch:coding"), Qt::LeftButton);
  settle();
  EXPECT_EQ(PackageIntroWindowController::shared().window(), nullptr);  // coding has none

  QTest::mouseClick(find<QCheckBox>(*page, "packageSwitch:medical"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return PackageIntroWindowController::shared().window() != nullptr; }, 10000));
  QWidget* window = PackageIntroWindowController::shared().window();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 10000));
  const QStringList texts = visibleTexts(*window);
  EXPECT_TRUE(texts.contains("Welcome to the Medical package"));
  auto* view = window->findChild<PackageIntroView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_NE(view->buttons()->cheatSheetButton(), nullptr);
  EXPECT_EQ(view->buttons()->guideButton()->text(), "Read the guide");

  // Opening the legal one replaces it.
  QPointer<QWidget> first(window);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find<QCheckBox>(*page, "packageSwitch:legal") != nullptr; }, 10000));
  QTest::mouseClick(find<QCheckBox>(*page, "packageSwitch:legal"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 10000));
  window = PackageIntroWindowController::shared().window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(visibleTexts(*window).contains("Welcome to the Legal & Tax package"));
  QTest::keyClick(window->findChild<PackageIntroView*>(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return PackageIntroWindowController::shared().window() == nullptr; }, 10000));

  // Off and on again: nothing more.
  ASSERT_TRUE(QTest::qWaitFor([&] { return find<QCheckBox>(*page, "packageSwitch:medical") != nullptr; }, 10000));
  QTest::mouseClick(find<QCheckBox>(*page, "packageSwitch:medical"), Qt::LeftButton);
  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !packs->isPackageOn("medical"); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find<QCheckBox>(*page, "packageSwitch:medical") != nullptr; }, 10000));
  QTest::mouseClick(find<QCheckBox>(*page, "packageSwitch:medical"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(packs->isPackageOn("medical"));
  EXPECT_EQ(PackageIntroWindowController::shared().window(), nullptr);
}

TEST_F(PackagesPageTest, IntroductionLinksInGermanOpenTheGermanGuideAndTheSameCheatSheet) {
  Language language(AppLanguage::de);
  std::vector<std::string> opened;
  setLinkOpenerForTesting([&](const std::string& address) { opened.push_back(address); });
  PackageIntroButtons buttons("medical", false);
  QTest::mouseClick(buttons.onlineGuideButton(), Qt::LeftButton);
  QTest::mouseClick(buttons.cheatSheetButton(), Qt::LeftButton);
  const std::string website = serviceEndpoints().website;
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], website + "de/anleitung/medizin");
  EXPECT_EQ(opened[1], website + "de/medizin/spickzettel");
  EXPECT_EQ(buttons.onlineGuideButton()->text(), "Online-Anleitung");
  setLinkOpenerForTesting(nullptr);
}

TEST_F(PackagesPageTest, PracticeSoftwareIsAddedMovedAndRemovedByItsDesktopFile) {
  Language language(AppLanguage::en);
  packs->setPackage("medical", true);
  packs->setPackage("legal", true);
  store->editAppCategories([](AppCategories& categories) { categories["org.example.Praxis"] = "writing"; });
  auto page = open();
  panels.nextOpen = std::filesystem::path("/usr/share/applications/org.example.Praxis.desktop");
  QTest::mouseClick(find<QPushButton>(*page, "addApp:medical"), Qt::LeftButton);
  EXPECT_EQ(store->appCategories().at("org.example.Praxis"), "medical");  // the earlier category is replaced
  ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>(*page, "removeApp:org.example.Praxis") != nullptr; },
                              10000));
  ASSERT_EQ(panels.requests.size(), 1u);
  // An application dialog that starts among the system's applications and
  // reaches the user's own.
  EXPECT_EQ(panels.requests[0].kind, "application");
  const auto& folders = panels.requests[0].folders;
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders.front(), std::filesystem::path("/usr/share/applications"));
  EXPECT_NE(std::find(folders.begin(), folders.end(), DesktopEntries::applicationFolders().front()), folders.end());

  // One category per application: adding it under legal moves it there.
  panels.nextOpen = std::filesystem::path("/usr/share/applications/org.example.Praxis.desktop");
  QTest::mouseClick(find<QPushButton>(*page, "addApp:legal"), Qt::LeftButton);
  EXPECT_EQ(store->appCategories().at("org.example.Praxis"), "legal");
  // Not a desktop file, or cancelled: nothing changes.
  panels.nextOpen = std::filesystem::path("/usr/bin/praxis");
  QTest::mouseClick(find<QPushButton>(*page, "addApp:medical"), Qt::LeftButton);
  panels.nextOpen.reset();
  QTest::mouseClick(find<QPushButton>(*page, "addApp:medical"), Qt::LeftButton);
  EXPECT_EQ(store->appCategories().size(), 1u);

  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>(*page, "removeApp:org.example.Praxis") != nullptr; },
                              10000));
  QTest::mouseClick(find<QPushButton>(*page, "removeApp:org.example.Praxis"), Qt::LeftButton);
  EXPECT_TRUE(store->appCategories().empty());
}

// A program whose desktop file sits in a sub-folder is stored under the id
// the front window is matched by, so its dictations get the package's style.
TEST_F(PackagesPageTest, PracticeSoftwareFromASubFolderIsStoredByItsDesktopId) {
  Language language(AppLanguage::en);
  packs->setPackage("medical", true);
  auto page = open();
  const auto folder = DesktopEntries::applicationFolders().front();
  testing::writeFile(folder / "wine/Programs/Praxis.desktop",
                     "[Desktop Entry]\nType=Application\nName=Praxis Wine\nExec=wine praxis.exe\n");
  panels.nextOpen = folder / "wine/Programs/Praxis.desktop";
  QTest::mouseClick(find<QPushButton>(*page, "addApp:medical"), Qt::LeftButton);
  EXPECT_EQ(store->appCategories(), (AppCategories{{"wine-Programs-Praxis", "medical"}}));
  ASSERT_TRUE(DesktopEntries(DesktopEntries::applicationFolders()).find("wine-Programs-Praxis").has_value())
      << "the desktop index knows the application by the same id";
  std::filesystem::remove_all(folder / "wine");
}

TEST_F(PackagesPageTest, RemoteClientsAreNamedFromTheirDesktopFileAndPasteWhenChosen) {
  Language language(AppLanguage::en);
  packs->setPackage("medical", true);
  auto page = open();
  auto* remmina = find<QComboBox>(*page, "remote:org.remmina.Remmina");
  ASSERT_NE(remmina, nullptr);
  EXPECT_EQ(remmina->accessibleName(), "Remmina");
  EXPECT_EQ(remmina->currentText(), "Typing");
  EXPECT_EQ(find<QComboBox>(*page, "remote:xfreerdp"), nullptr);  // not installed here
  remmina->setCurrentIndex(1);
  emit remmina->activated(1);
  EXPECT_EQ(SettingsFile(dir / "settings.json").readJson(PackManager::kRemotePasteKey),
            std::optional<Json>(Json::array({"Remmina", "org.remmina.Remmina", "remmina"})));
  settle();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        auto* box = find<QComboBox>(*page, "remote:org.remmina.Remmina");
        return box && box->currentText() == "Clipboard";
      },
      10000));
}

std::string run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(60000)) return {};
  return process.readAllStandardOutput().toStdString();
}

TEST_F(PackagesPageTest, ThePdfIsA4AndNamesTheFourEndpointsInOrder) {
  Language language(AppLanguage::en);
  packs->setPackage("medical", true);
  auto page = open();
  panels.nextSave = dir / "sent.pdf";
  QTest::mouseClick(find<QPushButton>(*page, "savePdf"), Qt::LeftButton);
  ASSERT_EQ(panels.requests.size(), 1u);
  EXPECT_EQ(panels.requests[0].proposedName, "Talvenor – What is sent.pdf");
  ASSERT_TRUE(std::filesystem::exists(dir / "sent.pdf"));

  const std::string info = run("pdfinfo", {QString::fromStdString((dir / "sent.pdf").string())});
  EXPECT_NE(info.find("Page size:       595 x 842 pts (A4)"), std::string::npos) << info;
  const std::string text = run("pdftotext", {"-layout", QString::fromStdString((dir / "sent.pdf").string()), "-"});
  const auto hosts = PrivacySheet::privacyHosts();
  ASSERT_EQ(hosts.size(), 4u);
  std::size_t at = 0;
  for (const auto& host : hosts) {
    const auto found = text.find(host.name, at);
    ASSERT_NE(found, std::string::npos) << host.name << " after " << at << " in\n" << text;
    at = found + host.name.size();
  }
  const ServiceEndpoints endpoints = serviceEndpoints();
  EXPECT_NE(hosts[0].name.find(QUrl(QString::fromStdString(endpoints.modelServer)).host().toStdString()),
            std::string::npos);
  EXPECT_NE(hosts[2].name.find(QUrl(QString::fromStdString(endpoints.packService)).host().toStdString()),
            std::string::npos);
  EXPECT_TRUE(hosts[3].name.ends_with("/v1/feedback"));
  EXPECT_NE(text.find("for Linux"), std::string::npos);
  EXPECT_NE(text.find("Talvenor contacts no other servers."), std::string::npos);
}

// Saving over an earlier PDF replaces it whole: a viewer that has the earlier
// file open still reads it complete, never a file cut short and rewritten.
TEST_F(PackagesPageTest, ThePdfReplacesAnEarlierFileOnlyOnceItIsComplete) {
  Language language(AppLanguage::en);
  packs->setPackage("medical", true);
  auto page = open();
  const auto file = dir / "sent.pdf";
  const std::string earlier = "%PDF-1.4 the earlier sheet\n" + std::string(4096, 'x');
  testing::writeFile(file, earlier);
  std::ifstream viewer(file, std::ios::binary);
  ASSERT_TRUE(viewer);
  panels.nextSave = file;
  QTest::mouseClick(find<QPushButton>(*page, "savePdf"), Qt::LeftButton);
  const std::string seen((std::istreambuf_iterator<char>(viewer)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(seen == earlier) << "the file the viewer holds was changed under it (" << seen.size() << " bytes read)";
  const std::string now = testing::readFile(file);
  EXPECT_EQ(now.rfind("%PDF", 0), 0u);
  EXPECT_NE(now, earlier);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename().string().find("sent") != std::string::npos) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"sent.pdf"}) << "nothing left beside it";
}

// Saved under the name the dialog offers, in each interface language: the
// name already ends in ".pdf", and the dialog adds no second one.
TEST_F(PackagesPageTest, ThePdfIsSavedUnderTheOfferedNameWithOneExtension) {
  struct Case {
    AppLanguage language;
    std::string file;
  };
  packs->setPackage("medical", true);
  for (const Case& c : {Case{AppLanguage::en, "Talvenor – What is sent.pdf"},
                        Case{AppLanguage::de, "Talvenor – Was gesendet wird.pdf"}}) {
    SCOPED_TRACE(c.file);
    Language language(c.language);
    auto page = open();
    const auto folder = dir / (c.language == AppLanguage::en ? "en" : "de");
    std::filesystem::create_directories(folder);
    panels.requests.clear();
    panels.nextSaveFolder = folder;
    QTest::mouseClick(find<QPushButton>(*page, "savePdf"), Qt::LeftButton);
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].shownName, c.file);
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) written.push_back(entry.path().filename());
    EXPECT_EQ(written, std::vector<std::string>{c.file});
  }
}

TEST(PrivacySheetTest, VersionLineDatesInTheInterfaceLanguage) {
  ensureApp();
  const auto date = std::chrono::system_clock::from_time_t(1'797'336'000);  // 2026-12-15 12:00 UTC
  {
    Language language(AppLanguage::en);
    EXPECT_EQ(PrivacySheet::versionLine("1.2", date), "Talvenor 1.2 for Linux · as of December 15, 2026");
  }
  Language language(AppLanguage::de);
  EXPECT_EQ(PrivacySheet::versionLine("?", date), "Talvenor ? für Linux · Stand 15. Dezember 2026");
}

TEST(PrivacySheetTest, EachEndpointIsItsNameInSemiboldMonospaceThenTwoIndentedLines) {
  ensureApp();
  Language language(AppLanguage::en);
  const auto document = PrivacySheet::makePrivacyDocument(std::chrono::system_clock::now());
  const auto hosts = PrivacySheet::privacyHosts();
  for (const auto& host : hosts) {
    QTextBlock block = document->begin();
    while (block.isValid() && block.text().toStdString() != host.name) block = block.next();
    ASSERT_TRUE(block.isValid()) << host.name;
    const QFont font = block.charFormat().font();
    EXPECT_EQ(font.weight(), QFont::DemiBold) << host.name;
    // What the reader sees: the desktop's fixed-width family. (Fontconfig
    // does not flag every such family as fixed pitch, Noto Sans Mono Bold
    // among them, so the flag says nothing about the page.)
    EXPECT_EQ(QFontInfo(font).family(), QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family())
        << host.name;
    EXPECT_EQ(block.next().text().toStdString(), "  " + host.purpose);
    EXPECT_EQ(block.next().next().text().toStdString(), "  Data: " + host.data);
  }
  EXPECT_EQ(document->begin().text(), "What Talvenor sends");
}

TEST_F(PackagesPageTest, APdfThatCannotBeWrittenSaysSoInAnAlertAndTheLog) {
  Language language(AppLanguage::en);
  testing::LogCapture log;
  packs->setPackage("legal", true);
  auto page = open();
  // The tests may run as root, who writes into any folder: a path below a
  // plain file fails for everyone.
  testing::writeFile(dir / "plain", "x");
  panels.nextSave = dir / "plain" / "sent.pdf";
  QTest::mouseClick(find<QPushButton>(*page, "savePdf"), Qt::LeftButton);
  QMessageBox* alert = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (auto* box : page->findChildren<QMessageBox*>()) {
          if (box->isVisible()) alert = box;
        }
        return alert != nullptr;
      },
      10000));
  EXPECT_EQ(alert->text().toStdString(), "The PDF could not be saved");
  EXPECT_EQ(alert->informativeText().toStdString(),
            "“sent.pdf” could not be written. Choose a folder you can write to and try again.");
  EXPECT_FALSE(std::filesystem::exists(dir / "plain" / "sent.pdf"));
  bool logged = false;
  for (const auto& message : log.messages()) {
    if (message.rfind("disclosure PDF not written", 0) != 0) continue;
    logged = true;
    EXPECT_EQ(message.rfind("disclosure PDF not written to sent.pdf: ", 0), 0u) << message;
    EXPECT_EQ(message.find(dir.path().string()), std::string::npos) << "the chosen folder is the user's: " << message;
  }
  EXPECT_TRUE(logged);
}

// Pictures of the page in three states and of the introduction, for review.
class PackagesPictures : public PackagesPageTest {
 protected:
  void SetUp() override { testing::usePictureLanguageAndAppearance(); }
  void TearDown() override { setInterfaceLanguage(AppLanguage::en); }
  void picture(QWidget& widget, const std::string& name) {
    QCoreApplication::processEvents();
    testing::widgetPicture(widget, name);
  }
  // The whole page, as tall as its content.
  void pagePicture(PacksPage& page, const std::string& name) {
    QTest::qWait(50);
    page.resize(760, page.widget()->sizeHint().height() + 4);
    QTest::qWait(50);
    picture(page, name);
  }
};

TEST_F(PackagesPictures, ThreeStatesAndTheIntroduction) {
  setLinkOpenerForTesting([](const std::string&) {});
  {
    packs->setPackage("coding", true);
    auto page = open();
    pagePicture(*page, "packages-coding");
  }
  for (const char* package : {"medical", "legal"}) packs->setPackage(package, true);
  bool refreshed = false;
  packs->refreshCatalog(std::chrono::system_clock::now(), [&] { refreshed = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed; }, 20000));
  bool switched = false;
  packs->setPack("medical-de", true, [&] { switched = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return switched; }, 20000));
  packs->setSecrecyKeepsHistory(true);
  for (int i = 0; i < 3; ++i) history->add(testing::historyItem(clock.now(), "note " + std::to_string(i)));
  store->editAppCategories([](AppCategories& categories) { categories["org.example.Praxis"] = "medical"; });
  packs->setRemotePaste({"org.remmina.Remmina"});
  {
    auto page = open();
    pagePicture(*page, "packages-professional");
  }
  packs->setSecrecyOff(true);
  server.setHandler([](const httplib::Request&, httplib::Response& response) { response.status = 500; });
  refreshed = false;
  packs->refreshCatalog(std::chrono::system_clock::now(), [&] { refreshed = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed; }, 20000));
  {
    auto page = open();
    pagePicture(*page, "packages-secrecy-off");
  }
  PackageIntroView intro("medical", [] {});
  intro.adjustSize();
  picture(intro, "package-intro-medical");
  setLinkOpenerForTesting(nullptr);
}

// Without the pack service, on a first start: the packs installed with the
// program are listed, and one switched on is installed from them.
TEST_F(PackagesPictures, OfflineWithThePacksInstalledWithTheProgram) {
  setLinkOpenerForTesting([](const std::string&) {});
  server.setHandler([](const httplib::Request&, httplib::Response& response) { response.status = 503; });
  context.packs = nullptr;
  packs.reset();
  PackManager::Setup setup;
  setup.settings = &settings;
  setup.directory = dir / "Packs";
  setup.base = server.url("/v1/");
  setup.keys = verificationKeys(packSigningKeys());
  setup.bundled = resourceFolder() / "packs" / "signed";
  setup.queue = &queue;
  setup.http = &http;
  setup.region = "DE";
  packs = std::make_unique<PackManager>(std::move(setup));
  context.packs = packs.get();
  packs->setPackage("medical", true);
  bool refreshed = false;
  packs->refreshCatalog(std::chrono::system_clock::now(), [&] { refreshed = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed; }, 20000));
  bool switched = false;
  packs->setPack("medical-de", true, [&] { switched = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return switched; }, 20000));
  ASSERT_TRUE(packs->isPackActive("medical-de"));
  {
    auto page = open();
    pagePicture(*page, "packages-offline");
  }
  setLinkOpenerForTesting(nullptr);
}

}  // namespace
}  // namespace talvenor
