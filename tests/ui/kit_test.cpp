// The page building blocks: tiles and symbols, groups, captions, help labels,
// relative dates.
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLayout>
#include <QPainter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "ui/kit/qt_file_dialogs.h"
#include "support/file_dialog_choice.h"
#include "support/interface_language.h"
#include "support/temp_home.h"
#include "ui/kit/adaptive_group.h"
#include "ui/kit/appearance.h"
#include "ui/kit/buttons.h"
#include "ui/kit/colors.h"
#include "ui/kit/context_help.h"
#include "ui/kit/file_panels.h"
#include "ui/kit/relative_date.h"
#include "ui/kit/settings_icon.h"
#include "ui/kit/settings_page.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

void ensureApp() {
  static int argc = 1;
  static char name[] = "kit_test";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);
}

using Language = testing::InterfaceLanguage;

TEST(SettingsIconTest, CornerAndSymbolFollowTheSize) {
  EXPECT_DOUBLE_EQ(settingsIconCornerRadius(52), 12.48);
  EXPECT_DOUBLE_EQ(settingsIconSymbolSize(52), 28.6);
  EXPECT_DOUBLE_EQ(settingsIconCornerRadius(20), 4.8);
  EXPECT_DOUBLE_EQ(settingsIconSymbolSize(20), 11);
}

TEST(SettingsIconTest, DrawsAWhiteSymbolOnTheTintWithRoundCorners) {
  ensureApp();
  QImage image(104, 104, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    paintSettingsIcon(painter, QRectF(0, 0, 104, 104), "gearshape", QColor(0, 122, 255));
  }
  // Outside the rounded corner nothing; inside the tile, left of the symbol, the tint.
  EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
  const QColor edge = image.pixelColor(8, 52);
  EXPECT_GT(edge.blue(), 200);
  EXPECT_LT(edge.red(), 60);
  int white = 0;
  for (int y = 30; y < 74; ++y)
    for (int x = 30; x < 74; ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 240 && c.green() > 240 && c.blue() > 240) ++white;
    }
  EXPECT_GT(white, 50) << "the symbol was not drawn";
}

TEST(SymbolTest, EverySectionSymbolAndEveryBlockSymbolHasItsIcon) {
  ensureApp();
  std::vector<std::string> symbols = {"questionmark.circle", "checkmark.circle.fill",
                                      "bubble.left.and.text.bubble.right", "chevron.left", "chevron.right",
                                      "magnifyingglass", "exclamationmark.triangle"};
  for (MainSection s : allMainSections()) symbols.emplace_back(sectionSymbol(s));
  for (const auto& symbol : symbols) {
    const QString resource = symbolResource(symbol);
    ASSERT_FALSE(resource.isEmpty()) << symbol;
    EXPECT_TRUE(QFile::exists(resource)) << symbol << " -> " << resource.toStdString();
  }
  EXPECT_TRUE(symbolResource("no.such.symbol").isEmpty());
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  EXPECT_FALSE(paintSymbol(painter, QRectF(0, 0, 16, 16), "no.such.symbol", Qt::black));
}

TEST(TintTest, DarkValuesAreTheBrighterOnes) {
  EXPECT_EQ(tintColor(Tint::blue, false), QColor(0, 122, 255));
  EXPECT_EQ(tintColor(Tint::blue, true), QColor(10, 132, 255));
  EXPECT_EQ(tintColor(Tint::red, true), QColor(255, 69, 58));
}

TEST(SettingsPageTest, TheHeaderComesFirstAndAnEmptyPageShowsItAlone) {
  ensureApp();
  Language german(AppLanguage::de);
  SettingsPage page(MainSection::keyboard);
  auto* column = page.widget()->layout();
  ASSERT_GE(column->count(), 1);
  EXPECT_EQ(column->itemAt(0)->widget(), page.header());
  EXPECT_EQ(page.header()->title()->text(), "Tastatur");
  EXPECT_EQ(page.header()->subtitle()->text().toStdString(), sectionSubtitle(MainSection::keyboard));
  EXPECT_TRUE(page.header()->subtitle()->wordWrap());
  EXPECT_EQ(page.header()->subtitle()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
  // Only the header and the closing stretch.
  EXPECT_EQ(column->count(), 2);
  SettingsGroup* group = page.addGroup("Key", "Hold it to dictate.");
  EXPECT_EQ(column->itemAt(1)->widget(), group);
  EXPECT_EQ(group->footer()->text(), "Hold it to dictate.");
}

TEST(SettingsPageTest, RowsLabelTheirControls) {
  ensureApp();
  SettingsGroup group("Sound");
  auto* control = new QWidget;
  group.addRow("Volume", control);
  group.addCaption("Lower while you dictate.", CaptionTone::warning);
  EXPECT_EQ(group.rowCount(), 2);
  EXPECT_EQ(control->accessibleName(), "Volume");
}

TEST(SettingsPageTest, GroupTitlesAreBoldWithOrWithoutAHelpButton) {
  ensureApp();
  SettingsGroup plain("History");
  SettingsGroup withHelp;
  auto* help = new HelpLabel("Devices", "audioDevices");
  withHelp.setHeaderWidget(help);
  const QLabel* plainTitle = nullptr;
  for (const QLabel* label : plain.findChildren<QLabel*>())
    if (label->text() == "History") plainTitle = label;
  ASSERT_TRUE(plainTitle);
  EXPECT_TRUE(plainTitle->font().bold());
  EXPECT_TRUE(help->title()->font().bold());
}

// A page gains a section below its header after it was built (the sync group
// when the engine attaches).
TEST(SettingsPageTest, ASectionInsertedFirstStandsRightBelowTheHeader) {
  ensureApp();
  SettingsPage page(MainSection::data);
  SettingsGroup* history = page.addGroup("History");
  auto* sync = new SettingsGroup("Device Sync");
  page.insertSection(0, sync);
  auto* column = page.widget()->layout();
  EXPECT_EQ(column->itemAt(0)->widget(), page.header());
  EXPECT_EQ(column->itemAt(1)->widget(), sync);
  EXPECT_EQ(column->itemAt(2)->widget(), history);
  // Past the end it goes last, still before the closing stretch.
  auto* last = new SettingsGroup("Backup");
  page.insertSection(99, last);
  EXPECT_EQ(column->itemAt(3)->widget(), last);
  EXPECT_EQ(column->itemAt(4)->widget(), nullptr);
}

TEST(SheetButtonsTest, OthersFirstThePrimaryLastAndOnlyItAnswersReturn) {
  ensureApp();
  QWidget sheet;
  auto* column = new QVBoxLayout(&sheet);
  auto* cancel = new QPushButton("Cancel");
  auto* other = new QPushButton("Choose …");
  auto* restore = new QPushButton("Restore");
  QHBoxLayout* row = addSheetButtons(column, {cancel, other}, restore);
  ASSERT_EQ(row->count(), 4);
  EXPECT_TRUE(row->itemAt(0)->spacerItem()) << "a flexible space first";
  EXPECT_EQ(row->itemAt(1)->widget(), cancel);
  EXPECT_EQ(row->itemAt(2)->widget(), other);
  EXPECT_EQ(row->itemAt(3)->widget(), restore);
  EXPECT_TRUE(isPrimaryButton(restore));
  EXPECT_TRUE(restore->isDefault());
  for (QPushButton* b : {cancel, other}) {
    EXPECT_FALSE(isPrimaryButton(b));
    EXPECT_FALSE(b->autoDefault());
  }
  auto* notDefault = new QPushButton("Save");
  makePrimaryButton(notDefault, false);
  EXPECT_TRUE(isPrimaryButton(notDefault));
  EXPECT_FALSE(notDefault->isDefault());
  delete notDefault;
}

TEST(SettingsPageTest, AHiddenRowLeavesNoSeparatorBehind) {
  ensureApp();
  auto visibleLines = [](QWidget& group) {
    int n = 0;
    for (auto* w : group.findChildren<QWidget*>())
      if (w->maximumHeight() == 1 && w->minimumHeight() == 1 && w->isVisibleTo(&group)) ++n;
    return n;
  };
  for (int hidden : {0, 1, 2}) {
    SCOPED_TRACE(hidden);
    SettingsGroup group("History");
    QWidget* rows[] = {group.addWidget(new QLabel("notice")), group.addWidget(new QLabel("a")),
                       group.addWidget(new QLabel("b"))};
    group.show();
    EXPECT_EQ(visibleLines(group), 2);
    rows[hidden]->hide();
    EXPECT_EQ(visibleLines(group), 1);
    rows[hidden]->show();
    EXPECT_EQ(visibleLines(group), 2);
  }
  // The first row hidden before the group is first shown.
  SettingsGroup early("History");
  early.addWidget(new QLabel("notice"))->hide();
  early.addWidget(new QLabel("a"));
  early.addWidget(new QLabel("b"));
  early.show();
  EXPECT_EQ(visibleLines(early), 1);
}

TEST(AdaptiveGroupTest, AFormSectionInAPageAndABoxElsewhere) {
  ensureApp();
  AdaptiveGroup inForm(true, "Permissions");
  ASSERT_NE(inForm.group(), nullptr);
  EXPECT_EQ(inForm.box(), nullptr);
  auto* divider = new AdaptiveDivider(true);
  inForm.addRow(divider);
  EXPECT_EQ(inForm.group()->rowCount(), 0);
  EXPECT_FALSE(divider->isVisibleTo(&inForm));

  AdaptiveGroup boxed(false, "Permissions");
  ASSERT_NE(boxed.box(), nullptr);
  EXPECT_EQ(boxed.group(), nullptr);
  EXPECT_EQ(boxed.box()->title(), "Permissions");
  auto* row = new QWidget;
  boxed.addRow(row);
  auto* line = new AdaptiveDivider(false);
  boxed.addRow(line);
  QLayout* rows = row->parentWidget()->layout();
  EXPECT_EQ(rows->contentsMargins(), QMargins(6, 6, 6, 6));
  EXPECT_EQ(rows->spacing(), 10);
  EXPECT_EQ(line->frameShape(), QFrame::HLine);
  EXPECT_TRUE(line->isVisibleTo(&boxed));
}

class FakeHelp final : public ContextHelpProvider {
 public:
  std::optional<ContextHelpItem> item(const std::string& id) const override {
    if (id == "keyboard.trigger") return ContextHelpItem{"Hold the key while you speak.", "keys"};
    return std::nullopt;
  }
  std::string moreLink() const override { return "More in the guide"; }
  bool canOpenGuide() const override { return guide; }
  void openGuide(const std::string& chapter) override { opened.push_back({chapter, popupWasOpen()}); }
  std::function<bool()> popupWasOpen = [] { return false; };
  bool guide = false;
  std::vector<std::pair<std::string, bool>> opened;
};

struct ProviderScope {
  explicit ProviderScope(ContextHelpProvider* p) { setContextHelpProvider(p); }
  ~ProviderScope() { setContextHelpProvider(nullptr); }
};

TEST(ContextHelpTest, WithoutAnItemTheButtonTakesNoSpaceAndTheLabelHasNoHelpTag) {
  ensureApp();
  for (bool withProvider : {false, true}) {
    FakeHelp help;
    ProviderScope scope(withProvider ? &help : nullptr);
    HelpLabel label("Dictation key", "no.such.item");
    label.show();
    EXPECT_FALSE(label.button()->isVisible());
    EXPECT_TRUE(label.layout()->itemAt(1)->isEmpty());
    EXPECT_TRUE(label.toolTip().isEmpty());
    EXPECT_EQ(label.title()->text(), "Dictation key");
  }
}

// A title wraps only where its row is too narrow: with room it is one line,
// squeezed it wraps and stays inside.
TEST(ContextHelpTest, ATitleWrapsOnlyWithoutRoom) {
  ensureApp();
  for (const int width : {600, 110}) {
    SCOPED_TRACE(width);
    QWidget row;
    auto* layout = new QVBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new HelpLabel("Law and tax office software", "practiceSoftware");
    layout->addWidget(label);
    layout->addStretch(1);
    row.resize(width, 200);
    row.show();
    layout->activate();
    QLabel* title = label->title();
    const int lines = title->height() / title->fontMetrics().lineSpacing();
    if (width == 600) EXPECT_EQ(lines, 1) << "with room, one line: " << title->width() << " wide";
    else EXPECT_GE(lines, 2) << "squeezed, it wraps";
    EXPECT_LE(title->mapTo(&row, QPoint(title->width(), 0)).x(), width);
  }
}

TEST(ContextHelpTest, TheQuestionMarkOpensAndClosesTheExplanation) {
  ensureApp();
  FakeHelp help;
  ProviderScope scope(&help);
  HelpLabel label("Dictation key", "keyboard.trigger");
  label.show();
  ContextHelpButton* button = label.button();
  ASSERT_TRUE(button->isVisible());
  EXPECT_EQ(label.toolTip(), "Hold the key while you speak.");
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(button->isShown());
  EXPECT_EQ(button->popup()->width(), 300);
  // No guide yet: no link.
  EXPECT_TRUE(button->popup()->findChildren<QPushButton*>().isEmpty());
  button->click();
  EXPECT_FALSE(button->isShown());
}

TEST(ContextHelpTest, TheLinkClosesTheExplanationBeforeItOpensTheGuide) {
  ensureApp();
  FakeHelp help;
  help.guide = true;
  ProviderScope scope(&help);
  ContextHelpButton button("keyboard.trigger");
  button.show();
  help.popupWasOpen = [&] { return button.isShown(); };
  button.click();
  ASSERT_TRUE(button.isShown());
  auto links = button.popup()->findChildren<QPushButton*>();
  ASSERT_EQ(links.size(), 1);
  EXPECT_EQ(links.front()->text(), "More in the guide");
  links.front()->click();
  ASSERT_EQ(help.opened.size(), 1u);
  EXPECT_EQ(help.opened.front(), (std::pair<std::string, bool>{"keys", false}));
  EXPECT_FALSE(button.isShown());
}

// The lightness of the most opaque pixel of the question mark.
int questionMarkLightness(const ContextHelpButton& button) {
  const QImage image = button.icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
  QColor strongest(Qt::transparent);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (const QColor c = image.pixelColor(x, y); c.alpha() > strongest.alpha()) strongest = c;
  EXPECT_GT(strongest.alpha(), 128);
  return strongest.lightness();
}

// A help button built before it is placed in a window of the other theme
// (the always-dark welcome window in a light program, and back) takes that
// window's colours, and so does its popup.
TEST(ContextHelpTest, TheQuestionMarkTakesTheColoursOfTheWindowItIsPlacedIn) {
  ensureApp();
  FakeHelp help;
  ProviderScope scope(&help);
  ASSERT_FALSE(isDarkPalette(QApplication::palette()));
  for (bool darkWindow : {true, false}) {
    QWidget builtIn;
    builtIn.setPalette(darkWindow ? QApplication::palette() : darkPalette());
    auto* button = new ContextHelpButton("keyboard.trigger", &builtIn);
    QWidget window;
    window.setPalette(darkWindow ? darkPalette() : QApplication::palette());
    button->setParent(&window);
    button->show();
    window.show();
    const int lightness = questionMarkLightness(*button);
    if (darkWindow)
      EXPECT_GT(lightness, 128) << "a light mark on the dark window";
    else
      EXPECT_LT(lightness, 128) << "a dark mark on the light window";
    button->click();
    ASSERT_TRUE(button->isShown());
    EXPECT_EQ(isDarkPalette(button->popup()->palette()), darkWindow);
    button->click();
  }
}

TEST(ContextHelpTest, TheLabelTitleIsTranslated) {
  ensureApp();
  Language german(AppLanguage::de);
  HelpLabel label("Search", "x");
  EXPECT_EQ(label.title()->text(), "Suchen");
}

TEST(RelativeDateTest, NamedFormsAndWrittenUnitsInBothLanguages) {
  using namespace std::chrono;
  const system_clock::time_point now = system_clock::time_point(seconds(1'800'000'000));
  struct Case {
    double offset;
    std::string english;
    std::string german;
  };
  const std::vector<Case> cases = {
      {0, "now", "jetzt"},
      {-0.4, "now", "jetzt"},
      {-5, "5 seconds ago", "vor 5 Sekunden"},
      {-60, "1 minute ago", "vor 1 Minute"},
      {-150, "2 minutes ago", "vor 2 Minuten"},
      {-3600, "1 hour ago", "vor 1 Stunde"},
      {-5 * 3600, "5 hours ago", "vor 5 Stunden"},
      {-86400, "yesterday", "gestern"},
      {-2 * 86400, "2 days ago", "vorgestern"},
      {-3 * 86400, "3 days ago", "vor 3 Tagen"},
      {-8 * 86400, "last week", "letzte Woche"},
      {-15 * 86400, "2 weeks ago", "vor 2 Wochen"},
      {-40 * 86400, "last month", "letzten Monat"},
      {-100 * 86400, "3 months ago", "vor 3 Monaten"},
      {-400 * 86400, "last year", "letztes Jahr"},
      {-800 * 86400, "2 years ago", "vor 2 Jahren"},
      {90, "in 1 minute", "in 1 Minute"},
      {86400, "tomorrow", "morgen"},
      {3 * 86400, "in 3 days", "in 3 Tagen"},
  };
  for (const auto& c : cases) {
    const auto date = now + duration_cast<system_clock::duration>(duration<double>(c.offset));
    EXPECT_EQ(relativeDate(date, now, AppLanguage::en), c.english) << c.offset;
    EXPECT_EQ(relativeDate(date, now, AppLanguage::de), c.german) << c.offset;
  }
}

// The save dialog's name, as the desktop's dialog and its stand-in both
// work: the type's extension only where the name has none of the type's.
TEST(SavePanelNameTest, AddsTheExtensionOnlyWhenTheNameLacksIt) {
  const FilePanelType pdf{"PDF", {"pdf"}};
  const FilePanelType text{"Plain text", {"txt", "text"}};
  struct Case {
    std::string proposed;
    FilePanelType type;
    std::string shown;
  };
  for (const Case& c : {
           Case{"Talvenor – What is sent.pdf", pdf, "Talvenor – What is sent.pdf"},
           Case{"Talvenor – What is sent", pdf, "Talvenor – What is sent.pdf"},
           Case{"Report.PDF", pdf, "Report.PDF"},
           Case{"Notes v1.2", pdf, "Notes v1.2.pdf"},
           Case{"pdf", pdf, "pdf.pdf"},
           Case{"History.text", text, "History.text"},
           Case{"History", text, "History.txt"},
           Case{"Anything", FilePanelType{"All", {}}, "Anything"},
       })
    EXPECT_EQ(savePanelName(c.proposed, c.type), c.shown) << c.proposed;
}

// What the fake's save dialog hands back (it answers at once).
std::optional<std::filesystem::path> saved(FilePanels& panels, const std::string& title, const std::string& name,
                                           const FilePanelType& type) {
  std::optional<std::filesystem::path> answer;
  panels.chooseSaveFile(nullptr, title, name, type, [&](std::optional<std::filesystem::path> path) {
    answer = std::move(path);
  });
  return answer;
}

// The path a save dialog hands back: a typed name gets the type's extension
// unless it ends in one of the type's, also when it holds a dot of its own.
TEST(SavePanelNameTest, ATypedNameGetsTheTypesExtensionUnlessItEndsInIt) {
  const FilePanelType json{"JSON", {"json"}};
  const FilePanelType csv{"CSV", {"csv", "txt"}};
  struct Case {
    std::filesystem::path typed;
    FilePanelType type;
    std::filesystem::path saved;
  };
  for (const Case& c : {
           Case{"/tmp/out/Dictionary v1.2", json, "/tmp/out/Dictionary v1.2.json"},
           Case{"/tmp/out/Dictionary v1.2", csv, "/tmp/out/Dictionary v1.2.csv"},
           Case{"/tmp/out/Dictionary", json, "/tmp/out/Dictionary.json"},
           Case{"/tmp/out/Dictionary.json", json, "/tmp/out/Dictionary.json"},
           Case{"/tmp/out/Dictionary.JSON", json, "/tmp/out/Dictionary.JSON"},
           Case{"/tmp/out/Snippets.txt", csv, "/tmp/out/Snippets.txt"},
           Case{"/tmp/out/Snippets.csv", json, "/tmp/out/Snippets.csv.json"},
           Case{"/tmp/out/.json", json, "/tmp/out/.json"},
           Case{"/tmp/out/v1.2", FilePanelType{"All", {}}, "/tmp/out/v1.2"},
       })
    EXPECT_EQ(completedSavePath(c.typed, c.type), c.saved) << c.typed;
}

// Calls `act` once a shown modal window passes `is`; the polling ends with `scope`.
void whenModal(QObject* scope, std::function<bool(QWidget*)> is, std::function<void(QWidget*)> act) {
  QTimer::singleShot(20, scope, [scope, is, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || !is(modal)) return whenModal(scope, is, act);
    act(modal);
  });
}

// Every save of the program, in Qt's own file dialog: a typed name without
// the type's extension is completed before Qt asks whether to replace the
// file, so the question is about the file that is written; a name with a
// dot of its own ("Praxis.Backup") gets the extension too.
TEST(SaveRoadTest, TheReplaceQuestionIsAboutTheCompletedName) {
  ensureApp();
  testing::InterfaceLanguage english(AppLanguage::en);
  using Save = std::function<void(ChosenPath)>;
  QtFilePanels panels;
  const FileDialogs dialogs = qtFileDialogs(nullptr);
  const struct {
    const char* name;
    Save save;
  } roads[] = {
      {"the pages' file panels",
       [&](ChosenPath chosen) {
         panels.chooseSaveFile(nullptr, "Export", "Talvenor Dictionary", FilePanelType{"JSON", {"json"}},
                               std::move(chosen));
       }},
      {"the backup's dialogs",
       [&](ChosenPath chosen) {
         dialogs.chooseSavePath("Talvenor-Backup-2026-03-05", FileType{"Talvenor Backup", {"json"}}, std::move(chosen));
       }},
  };
  const struct {
    const char* typed;
    bool asked;
    bool replace;
    const char* written;  // none: nothing chosen
  } cases[] = {
      {"Dictionary", true, false, nullptr},
      {"Dictionary", true, true, "Dictionary.json"},
      {"Praxis.Backup", false, false, "Praxis.Backup.json"},
      {"Neu", false, false, "Neu.json"},
  };
  for (const auto& road : roads) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(road.name) + ", " + c.typed + (c.replace ? ", replaced" : ""));
      testing::TempDir dir;
      testing::writeFile(dir / "Dictionary.json", "kept");
      QObject scope;
      QString question;
      bool answered = false;
      std::optional<std::filesystem::path> chosen;
      auto isFileDialog = [](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; };
      auto isQuestion = [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; };
      whenModal(&scope, isFileDialog, [&](QWidget* modal) {
        auto* dialog = static_cast<QFileDialog*>(modal);
        testing::chooseInFileDialog(*dialog, QString::fromStdString((dir / c.typed).string()));
        if (c.asked) {
          whenModal(&scope, isQuestion, [&](QWidget* box) {
            auto* asking = static_cast<QMessageBox*>(box);
            question = asking->text();
            asking->button(c.replace ? QMessageBox::Yes : QMessageBox::No)->click();
            // "No" leaves the dialog open, as it was.
            if (!c.replace) whenModal(&scope, isFileDialog, [](QWidget* still) { static_cast<QFileDialog*>(still)->reject(); });
          });
        }
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
      });
      road.save([&](std::optional<std::filesystem::path> path) {
        chosen = std::move(path);
        answered = true;
      });
      ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 60000)) << "no answer; asked: " << question.toStdString();
      if (c.asked) EXPECT_TRUE(question.contains("Dictionary.json")) << question.toStdString();
      else EXPECT_TRUE(question.isEmpty()) << question.toStdString();
      if (c.written) EXPECT_EQ(chosen, dir / c.written);
      else EXPECT_EQ(chosen, std::nullopt);
      EXPECT_EQ(testing::readFile(dir / "Dictionary.json"), "kept");
    }
  }
}

TEST(FakeFilePanelsTest, SavesUnderTheOfferedNameOrCompletesATypedOne) {
  FakeFilePanels panels;
  const FilePanelType json{"JSON", {"json"}};
  panels.nextSaveFolder = "/tmp/out";
  EXPECT_EQ(saved(panels, "Export", "Dictionary", json), std::filesystem::path("/tmp/out/Dictionary.json"));
  EXPECT_EQ(panels.requests.back().shownName, "Dictionary.json");
  panels.nextSaveFolder = "/tmp/out";
  EXPECT_EQ(saved(panels, "Export", "Dictionary.json", json), std::filesystem::path("/tmp/out/Dictionary.json"));
  panels.nextSave = "/tmp/out/typed";
  EXPECT_EQ(saved(panels, "Export", "Dictionary", json), std::filesystem::path("/tmp/out/typed.json"));
  EXPECT_EQ(saved(panels, "Export", "Dictionary", json), std::nullopt) << "each answer is used once";
}

// The application dialog lists a desktop file by the application's name
// (in the interface language) and icon; desktop files that start no listed
// application are left out; anything else keeps its file's name.
TEST(ApplicationNamesModelTest, DesktopFilesShowTheirApplications) {
  ensureApp();
  testing::TempDir dir;
  testing::writeFile(dir / "org.example.Chart.desktop",
                     "[Desktop Entry]\nType=Application\nName=Chart Pro\nName[de]=Kurvenblatt\n"
                     "Icon=/nowhere/chart.png\nExec=chart\n");
  testing::writeFile(dir / "gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
  testing::writeFile(dir / "helper.desktop", "[Desktop Entry]\nType=Application\nName=Helper\nNoDisplay=true\n");
  testing::writeFile(dir / "site.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n");
  testing::writeFile(dir / "notes.txt", "x");
  QFileSystemModel files;
  QSignalSpy loaded(&files, &QFileSystemModel::directoryLoaded);
  const QModelIndex root = files.setRootPath(QString::fromStdString(dir.path().string()));
  ASSERT_TRUE(loaded.wait(30000));
  ASSERT_EQ(files.rowCount(root), 5);
  struct Case {
    AppLanguage language;
    std::map<QString, QString> listed;  // file name to the name shown
  };
  for (const Case& c : {Case{AppLanguage::en, {{"org.example.Chart.desktop", "Chart Pro"}, {"notes.txt", "notes.txt"}}},
                        Case{AppLanguage::de, {{"org.example.Chart.desktop", "Kurvenblatt"}, {"notes.txt", "notes.txt"}}}}) {
    testing::InterfaceLanguage language(c.language);
    ApplicationNamesModel shown;  // names are read once per model
    shown.setSourceModel(&files);
    std::map<QString, QString> listed;
    for (int row = 0; row < files.rowCount(root); ++row) {
      const QModelIndex file = files.index(row, 0, root);
      const QModelIndex entry = shown.mapFromSource(file);
      if (!entry.isValid()) continue;
      listed[files.fileName(file)] = entry.data(Qt::DisplayRole).toString();
      if (files.fileName(file) == "org.example.Chart.desktop")  // its own icon is missing: the generic one
        EXPECT_FALSE(entry.data(Qt::DecorationRole).value<QIcon>().isNull());
      // The other columns stay the file's.
      EXPECT_EQ(entry.siblingAtColumn(1).data(Qt::DisplayRole), file.siblingAtColumn(1).data(Qt::DisplayRole));
    }
    EXPECT_EQ(listed, c.listed);
  }
}

TEST(FakeFilePanelsTest, AnswersOnceAndRecordsTheQuestion) {
  FakeFilePanels panels;
  panels.nextSave = "/tmp/out.json";
  EXPECT_EQ(saved(panels, "Export", "Dictionary", {"JSON", {"json"}}), std::filesystem::path("/tmp/out.json"));
  EXPECT_EQ(saved(panels, "Export", "Dictionary", {"JSON", {"json"}}), std::nullopt);
  ASSERT_EQ(panels.requests.size(), 2u);
  EXPECT_EQ(panels.requests[0].proposedName, "Dictionary");
}

}  // namespace
}  // namespace talvenor

namespace talvenor {
namespace {

// A caption can be selected once the pointer is over it, and becoming
// selectable does not re-wrap it: the page does not jump under the pointer.
TEST(CaptionTest, BecomesSelectableUnderThePointerWithoutChangingItsHeight) {
  ensureApp();
  const QString text = QString::fromUtf8(
      "Hold the key, speak, release. Talvenor types the cleaned-up text where your cursor is; "
      "everything runs locally on this computer, with “quotes”, dashes – and a long word: "
      "Donaudampfschifffahrtsgesellschaftskapitän.");
  for (int width : {120, 240, 333, 480}) {
    std::unique_ptr<QLabel> caption(makeCaption(text));
    const int before = caption->heightForWidth(width);
    EXPECT_FALSE(caption->textInteractionFlags() & Qt::TextSelectableByMouse);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(caption.get(), &enter);
    EXPECT_TRUE(caption->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(caption->heightForWidth(width), before) << width;
  }
}

}  // namespace
}  // namespace talvenor
