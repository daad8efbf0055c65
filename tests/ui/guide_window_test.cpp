// The guide window, its chapter and tour views and the context help it
// answers, offscreen with the shipped guide.
#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "state/state_fixture.h"
#include "ui/guide/guide_blocks.h"
#include "ui/guide/guide_text.h"
#include "ui/guide/guided_tour_view.h"
#include "ui/guide/help_window.h"
#include "ui/kit/appearance.h"
#include "ui/kit/context_help.h"
#include "ui/kit/symbols.h"

namespace talvenor::testing {
namespace {

void ensureApp() {
  static int argc = 1;
  static char name[] = "guide_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

class Language {
 public:
  explicit Language(AppLanguage language) : saved_(interfaceLanguage()) { setInterfaceLanguage(language); }
  ~Language() { setInterfaceLanguage(saved_); }

 private:
  AppLanguage saved_;
};

template <class T>
std::vector<QString> labelTexts(QWidget* root) {
  std::vector<QString> texts;
  for (auto* label : root->findChildren<T*>())
    if (label->isVisibleTo(root)) texts.push_back(label->text());
  return texts;
}

bool anyLabelContains(QWidget* root, const QString& part) {
  for (const auto& text : labelTexts<QLabel>(root))
    if (text.contains(part)) return true;
  return false;
}

TEST(GuideSymbols, EveryChapterAndBlockSymbolHasItsIcon) {
  ensureApp();
  std::vector<std::string> symbols{"graduationcap", "lightbulb", "waveform", "arrow.right", "text.cursor",
                                   "checkmark.seal.fill", "checkmark.circle.fill", "circle",
                                   "arrow.counterclockwise.circle", "ellipsis.circle", "exclamationmark.triangle",
                                   std::string(HelpChapter::symbol("any other"))};
  for (const auto& chapter : HelpLibrary::current()->chapters) symbols.emplace_back(HelpChapter::symbol(chapter.id));
  for (const auto& symbol : symbols) EXPECT_FALSE(symbolResource(symbol).isEmpty()) << symbol;
}

TEST(GuideLinks, OnlyWebAndMailAddressesOpen) {
  struct Case {
    const char* url;
    bool opens;
  };
  const Case cases[] = {
      {"https://talvenor.example/guide", true}, {"mailto:help@talvenor.example", true},
      {"HTTPS://talvenor.example", true},        {"http://talvenor.example", false},
      {"file:///etc/passwd", false},              {"javascript:alert(1)", false},
      {"02-dictation", false},                    {"../help/de", false},
      {"https:", false},                          {"mailto:", false},
      {"talvenor://settings", false},             {"", false},
      {"mailto:help@talvenor.example?subject=Frage&body=Hallo", true},
      {"mailto:help@talvenor.example?cc=a@b.example", true},
      {"mailto:help@talvenor.example?attach=/home/al/.ssh/id_rsa", false},
      {"mailto:help@talvenor.example?subject=x&ATTACHMENT=~/Kunden/Akte.pdf", false},
      // ";" parts a query as "&" does, and an encoded key is still the key.
      {"mailto:help@talvenor.example?subject=x;attach=/etc/passwd", false},
      {"mailto:help@talvenor.example?subject=x&att%61ch=/etc/passwd", false},
      {"mailto:help@talvenor.example?subject=Frage;body=Hallo", true},
      {"mailto:help@talvenor.example?subject=Befund%3B%20Akte", true},
      // Past a "#", in the address, or inside an encoded value a mail
      // program may still find a field of its own.
      {"mailto:help@talvenor.example?subject=x#&attach=/etc/passwd", false},
      {"mailto:help@talvenor.example&attach=/etc/passwd", false},
      {"mailto:help@talvenor.example?subject=x%3Battach=/etc/passwd", false},
      {"mailto:help@talvenor.example?body=x%26attach%3D%2Fetc%2Fpasswd", false},
      {"mailto:help%40talvenor.example%3Fattach%3D%2Fetc%2Fpasswd", false},
      {"mailto:help@talvenor.example?cc=a@b.example%26attach=/etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isOpenableGuideLink(c.url), c.opens) << c.url;
  // A refused link is never handed to the desktop.
  EXPECT_FALSE(openGuideLink("file:///etc/passwd"));
}

// What is opened is built from the recipients, subject and text alone, each
// encoded, never the link as written.
TEST(GuideLinks, AMailLinkIsBuiltFromItsParts) {
  struct Case {
    const char* url;
    const char* opened;
  };
  const Case cases[] = {
      {"mailto:help@talvenor.example", "mailto:help@talvenor.example"},
      {"MAILTO:help@talvenor.example?Subject=Frage;body=Hallo%20Welt",
       "mailto:help@talvenor.example?subject=Frage&body=Hallo%20Welt"},
      {"mailto:help@talvenor.example?subject=Befund%3B%20Akte&cc=a@b.example",
       "mailto:help@talvenor.example?cc=a@b.example&subject=Befund%3B%20Akte"},
      {"mailto:help@talvenor.example?body=%C3%84rzte%20%26%20Kliniken",
       "mailto:help@talvenor.example?body=%C3%84rzte%20%26%20Kliniken"},
  };
  for (const Case& c : cases) {
    const auto url = guideMailUrl(QString::fromUtf8(c.url));
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(url->toString(QUrl::FullyEncoded).toStdString(), c.opened) << c.url;
  }
}

TEST(GuideLinks, MarkupEscapesTextAndTargets) {
  ensureApp();
  const StyledText text{{"<b>x</b> & ", 0, {}}, {"code", StyledRun::code, {}}, {"go", 0, "https://a.example/?q=\"x\""}};
  const QString markup = styledTextMarkup(text, QApplication::palette());
  EXPECT_TRUE(markup.contains("&lt;b&gt;x&lt;/b&gt; &amp; "));
  EXPECT_TRUE(markup.contains("font-weight:600"));
  EXPECT_TRUE(markup.contains("href=\"https://a.example/?q=&quot;x&quot;\""));
  auto* label = makeStyledLabel(text);
  EXPECT_FALSE(label->openExternalLinks());
  delete label;
}

TEST(GuideImages, DotNamesAreRefusedAndMissingPicturesDrawNothing) {
  ensureApp();
  TempDir dir;
  EXPECT_FALSE(guideImagePath(dir.path(), ".."));
  EXPECT_FALSE(guideImagePath(dir.path(), "."));
  EXPECT_FALSE(guideImagePath(dir.path(), "a/b.png"));
  EXPECT_EQ(*guideImagePath(dir.path(), "key.png"), dir.path() / "key.png");

  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString((dir.path() / "key.png").string())));
  QWidget parent;
  auto* shown = helpBlockWidget(help_blocks::Image{"key.png", "The key"}, "Fn", true, dir.path(), &parent);
  auto* missing = helpBlockWidget(help_blocks::Image{"gone.png", "Gone"}, "Fn", true, dir.path(), &parent);
  EXPECT_TRUE(anyLabelContains(shown, "The key"));
  EXPECT_FALSE(anyLabelContains(missing, "Gone"));
  EXPECT_TRUE(missing->isHidden());
}

TEST(GuideBlocks, NumberedListsCountFromOneAndExamplesQuoteByLanguage) {
  ensureApp();
  QWidget parent;
  auto* list = helpBlockWidget(HelpDocument::parse("3. a\n7. b", "linux", {}).blocks.at(0), "Fn", true, {}, &parent);
  EXPECT_TRUE(anyLabelContains(list, "1."));
  EXPECT_TRUE(anyLabelContains(list, "2."));
  EXPECT_FALSE(anyLabelContains(list, "7."));
  auto* english = helpBlockWidget(help_blocks::Example{"hello", "Hello."}, "Fn", true, {}, &parent);
  auto* german = helpBlockWidget(help_blocks::Example{"hallo", "Hallo."}, "Fn", false, {}, &parent);
  EXPECT_TRUE(anyLabelContains(english, QString::fromUtf8("\u201Chello\u201D")));
  EXPECT_TRUE(anyLabelContains(german, QString::fromUtf8("\u201Ehallo\u201C")));
}

TEST(PracticeFieldTest, PlaceholderNamesTheKeyAndClearEmptiesTheField) {
  ensureApp();
  Language english(AppLanguage::en);
  PracticeField field("right Super", false);
  field.show();
  EXPECT_EQ(field.placeholder()->text(), QString::fromUtf8("Click here, hold right Super and speak …"));
  EXPECT_TRUE(field.placeholder()->isVisible());
  EXPECT_FALSE(field.clearButton()->isVisible());
  QTest::keyClicks(field.editor(), "typed");
  EXPECT_FALSE(field.placeholder()->isVisible());
  EXPECT_TRUE(field.clearButton()->isVisible());
  QTest::mouseClick(field.clearButton(), Qt::LeftButton);
  EXPECT_EQ(field.text(), "");
  EXPECT_TRUE(field.placeholder()->isVisible());
}

TourContent sampleTour(std::vector<std::string> ids) {
  TourContent t;
  t.title = "Practice";
  t.intro = "Intro";
  t.stepLabel = "Step %d of %d";
  t.sayLabel = "Say";
  t.back = "Back";
  t.next = "Next";
  t.skip = "Skip";
  t.finish = "Finish";
  t.doneTitle = "Done";
  t.doneText = "All done";
  t.openGuide = "Open the guide";
  t.waiting = "Waiting";
  t.notYet = "Not yet";
  for (auto& id : ids) t.steps.push_back({id, "Title " + id, "Do **it**", "say " + id, "Passed " + id});
  return t;
}

DictationEvent event(std::string text, std::chrono::system_clock::time_point at, bool command = false) {
  DictationEvent e;
  e.date = at;
  e.finalText = std::move(text);
  e.wasCommand = command;
  return e;
}

TEST(GuidedTourViewTest, StatusLineButtonsAndSummaryFollowTheDictations) {
  ensureApp();
  Language english(AppLanguage::en);
  auto now = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
  bool openedGuide = false;
  GuidedTourView view("tour", sampleTour({"basic", "cleanup", "command"}), HelpLibrary::Language::en, nullptr, nullptr,
                      "Fn", [&] { openedGuide = true; }, [&] { return now; });
  view.resize(700, 600);
  view.show();
  EXPECT_EQ(view.statusLabel()->text(), "Waiting");
  EXPECT_FALSE(view.backButton()->isEnabled());
  EXPECT_TRUE(view.skipButton()->isVisible());
  EXPECT_FALSE(view.forwardButton()->isEnabled());
  EXPECT_TRUE(view.forwardButton()->isDefault());
  EXPECT_TRUE(anyLabelContains(&view, "Step 1 of 3"));
  EXPECT_TRUE(anyLabelContains(&view, QString::fromUtf8("\u201Csay basic\u201D")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.practiceField()->editor()->hasFocus(); }, 5000))
      << "the tour's field takes the focus";

  now += std::chrono::seconds(1);
  view.handleDictation(event("Do it", now, true));
  EXPECT_EQ(view.statusLabel()->text(), "Not yet");
  view.handleDictation(event("Hello there.", now));
  EXPECT_EQ(view.statusLabel()->text(), "Passed basic");
  EXPECT_FALSE(view.skipButton()->isVisible());
  EXPECT_TRUE(view.forwardButton()->isEnabled());

  QTest::keyClicks(view.practiceField()->editor(), "Hello there.");
  QTest::mouseClick(view.forwardButton(), Qt::LeftButton);
  EXPECT_EQ(view.practiceField()->text(), "") << "the next step starts with an empty field";
  QTest::keyClicks(view.practiceField()->editor(), "um five");
  QTest::mouseClick(view.skipButton(), Qt::LeftButton);
  // The command step starts with the cleanup sentence to work on.
  EXPECT_EQ(view.practiceField()->text(), "say cleanup");
  EXPECT_EQ(view.forwardButton()->text(), "Finish");
  QTest::mouseClick(view.skipButton(), Qt::LeftButton);
  ASSERT_TRUE(view.tour().finished());
  // One of three done: no praise, but what was done.
  EXPECT_FALSE(anyLabelContains(&view, "All done"));
  EXPECT_FALSE(anyLabelContains(&view, "Done"));
  EXPECT_TRUE(anyLabelContains(&view, "1 of 3 exercises done"));
  EXPECT_TRUE(anyLabelContains(&view, "Title cleanup"));
  QTest::mouseClick(view.openGuideButton(), Qt::LeftButton);
  EXPECT_TRUE(openedGuide);
  QTest::mouseClick(view.backButton(), Qt::LeftButton);
  EXPECT_EQ(view.tour().index(), 2);
}

// Return presses the page's default button, as it would in a dialog: the
// forward button once the step is done, then the summary's open-guide
// button. The practice field keeps its own Return.
TEST(GuidedTourViewTest, ReturnPressesTheForwardButtonThenOpensTheGuide) {
  ensureApp();
  Language english(AppLanguage::en);
  auto now = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
  int openedGuide = 0;
  GuidedTourView view("tour", sampleTour({"basic", "list"}), HelpLibrary::Language::en, nullptr, nullptr, "Fn",
                      [&] { ++openedGuide; }, [&] { return now; });
  view.resize(700, 600);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  now += std::chrono::seconds(1);
  view.handleDictation(event("Hello there.", now));
  ASSERT_TRUE(view.forwardButton()->isEnabled());
  QTest::keyClick(view.practiceField()->editor(), Qt::Key_Return);
  EXPECT_EQ(view.tour().index(), 0) << "Return in the practice field stays there";
  EXPECT_EQ(view.practiceField()->text(), "\n");

  view.forwardButton()->setFocus();
  QTest::keyClick(view.forwardButton(), Qt::Key_Return);
  ASSERT_EQ(view.tour().index(), 1);

  // From a button that is not the default one, Return goes forward too, but
  // only once the step is done.
  view.backButton()->setFocus();
  QTest::keyClick(view.backButton(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(view.tour().index(), 1) << "the forward button is disabled";
  now += std::chrono::seconds(1);
  view.handleDictation(event("1. Milk\n2. Bread", now));
  ASSERT_TRUE(view.forwardButton()->isEnabled()) << view.statusLabel()->text().toStdString();
  QTest::keyClick(view.backButton(), Qt::Key_Return);
  ASSERT_TRUE(view.tour().finished()) << "Return on Back pressed Finish";
  EXPECT_TRUE(anyLabelContains(&view, "All done")) << "every exercise passed";
  EXPECT_FALSE(anyLabelContains(&view, "exercises done"));

  ASSERT_NE(view.openGuideButton(), nullptr);
  view.backButton()->setFocus();
  QTest::keyClick(view.backButton(), Qt::Key_Return);
  EXPECT_EQ(openedGuide, 1);
  EXPECT_TRUE(view.tour().finished());
}

TEST(GuidedTourViewTest, StepLabelFromTheFileIsNeverTakenAsAFormatOfAnythingElse) {
  ensureApp();
  auto tour = sampleTour({"basic", "list"});
  tour.stepLabel = "Step %s of %n";
  GuidedTourView view("tour", tour, HelpLibrary::Language::de, nullptr, nullptr, "Fn", [] {});
  EXPECT_TRUE(anyLabelContains(&view, "Step %s of %n"));
  // German quotation marks around the sentence to say.
  EXPECT_TRUE(anyLabelContains(&view, QString::fromUtf8("\u201Esay basic\u201C")));
}

TEST(GuidedTourViewTest, ProfessionalTourWithoutRulesWarns) {
  ensureApp();
  auto tour = sampleTour({"medical.dosage"});
  tour.package = "medical";
  GuidedTourView medical("tour-medical", tour, HelpLibrary::Language::en, nullptr, nullptr, "Fn", [] {});
  ASSERT_NE(medical.rulesWarning(), nullptr);
  tour.package = "coding";
  GuidedTourView coding("tour-coding", tour, HelpLibrary::Language::en, nullptr, nullptr, "Fn", [] {});
  EXPECT_EQ(coding.rulesWarning(), nullptr);
}

class GuideWindowTest : public StateFixture {
 protected:
  void SetUp() override {
    ensureApp();
    setInterfaceLanguage(AppLanguage::en);
    HelpLibrary::useSettings(&settings);
    controller().reset();
    controller().navigation().setSelection(std::string("tour"));
  }
  void TearDown() override {
    controller().reset();
    controller().setState(nullptr);
    controller().setSettings(nullptr);
    HelpLibrary::useSettings(nullptr);
  }
  static HelpWindowController& controller() { return HelpWindowController::shared(); }
  QString selectedRow() const {
    auto* item = controller().window()->sidebar()->currentItem();
    return item && item->isSelected() ? item->data(Qt::UserRole).toString() : QString();
  }
};

TEST_F(GuideWindowTest, WithoutTheProgramStateNoWindowIsMadeButTheIdIsKept) {
  controller().setState(nullptr);
  controller().show("02-dictation");
  EXPECT_EQ(controller().window(), nullptr);
  EXPECT_EQ(controller().navigation().selection(), "02-dictation");
  make();
  controller().setState(state.get());
  controller().show();
  ASSERT_NE(controller().window(), nullptr);
  EXPECT_EQ(selectedRow(), "02-dictation");
  EXPECT_NE(dynamic_cast<HelpDocumentView*>(controller().window()->detail()), nullptr);
}

// "Guide …" names no chapter: it opens the guide's first page, not the
// practice the navigation starts at (or the welcome window opened).
TEST_F(GuideWindowTest, WithoutAnIdTheGuideOpensAtItsFirstChapterNotThePractice) {
  make();
  controller().setState(state.get());
  controller().show();
  ASSERT_NE(controller().window(), nullptr);
  EXPECT_EQ(selectedRow(), "01-getting-started");
  EXPECT_NE(dynamic_cast<HelpDocumentView*>(controller().window()->detail()), nullptr);
  controller().show("tour");
  controller().show();
  EXPECT_EQ(selectedRow(), "01-getting-started");
  controller().show("no-such-page");
  controller().show();
  EXPECT_EQ(selectedRow(), "01-getting-started");
}

TEST_F(GuideWindowTest, OpensAtTheTourThenFollowsTheSelection) {
  make();
  controller().setState(state.get());
  controller().show("tour");
  HelpWindow* window = controller().window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->size(), QSize(920, 660));
  EXPECT_EQ(window->minimumSize(), QSize(720, 480));
  // The desktop adds the program's name: "Guide — Talvenor", not "Talvenor Guide — Talvenor".
  EXPECT_EQ(window->windowTitle(), "Guide");
  auto* tour = qobject_cast<GuidedTourView*>(window->detail());
  ASSERT_NE(tour, nullptr);
  EXPECT_EQ(tour->tourId(), "tour");
  EXPECT_EQ(selectedRow(), "tour");

  // Asking for the tour that is shown keeps its progress.
  QTest::mouseClick(tour->skipButton(), Qt::LeftButton);
  controller().show("tour");
  EXPECT_EQ(window->detail(), tour);
  EXPECT_EQ(tour->tour().index(), 1);

  controller().show("01-getting-started");
  EXPECT_EQ(selectedRow(), "01-getting-started");
  EXPECT_NE(dynamic_cast<HelpDocumentView*>(window->detail()), nullptr);
  controller().show("tour");
  auto* fresh = qobject_cast<GuidedTourView*>(window->detail());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->tour().index(), 0) << "the tour starts afresh after a chapter";

  controller().show("no-such-page");
  EXPECT_EQ(selectedRow(), "");
  auto* placeholder = qobject_cast<QLabel*>(window->detail());
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->text(), "Talvenor Guide");

  // The user's pick in the sidebar becomes the selection.
  for (int i = 0; i < window->sidebar()->count(); ++i)
    if (window->sidebar()->item(i)->data(Qt::UserRole).toString() == "09-privacy")
      window->sidebar()->setCurrentRow(i);
  EXPECT_EQ(controller().navigation().selection(), "09-privacy");

  window->close();
  controller().show();
  EXPECT_EQ(controller().window(), window) << "closing only hides the one window";
  EXPECT_EQ(controller().navigation().selection(), "09-privacy");
}

// The frame the user left the guide in is kept under "TalvenorHelp" and
// replaces the centred first frame of the next window (the next start).
TEST_F(GuideWindowTest, TheFrameIsKeptAndTheNextWindowOpensInIt) {
  make();
  controller().setState(state.get());
  controller().setSettings(&settings);
  controller().show();
  HelpWindow* window = controller().window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->size(), QSize(920, 660)) << "nothing kept yet";
  EXPECT_FALSE(settings.readString("TalvenorHelp").present());

  const QRect moved(30, 40, 760, 500);
  window->setGeometry(moved);
  window->close();
  EXPECT_TRUE(settings.readString("TalvenorHelp").present());

  controller().reset();
  controller().show();
  ASSERT_NE(controller().window(), nullptr);
  EXPECT_EQ(controller().window()->geometry(), moved);

  // Still open when the program ends: kept as it is then.
  const QRect later(20, 30, 740, 490);
  controller().window()->setGeometry(later);
  controller().reset();
  controller().show();
  EXPECT_EQ(controller().window()->geometry(), later);
}

TEST_F(GuideWindowTest, PackageToursAreListedOnlyWhenThePackageIsOnButOpenByName) {
  make();
  controller().setState(state.get());
  controller().show("tour-medical");
  HelpWindow* window = controller().window();
  std::vector<std::string> listed;
  for (const auto* t : window->visibleTours()) listed.push_back(t->id);
  EXPECT_EQ(listed, std::vector<std::string>{"tour"});
  auto* medical = qobject_cast<GuidedTourView*>(window->detail());
  ASSERT_NE(medical, nullptr);
  EXPECT_EQ(medical->tourId(), "tour-medical");
  EXPECT_EQ(selectedRow(), "");
  EXPECT_TRUE(window->library()->chapter("12-medical"));

  // The summary's button opens the tour's chapter.
  window->openGuide(medical->tour().tour());
  EXPECT_EQ(controller().navigation().selection(), "12-medical");
}

TEST_F(GuideWindowTest, ANewDictationKeyRebuildsTheOpenGuide) {
  make();
  controller().setState(state.get());
  controller().show("tour");
  auto* before = qobject_cast<GuidedTourView*>(controller().window()->detail());
  ASSERT_NE(before, nullptr);
  EXPECT_TRUE(before->practiceField()->placeholder()->text().contains("Fn (or right Ctrl)"));

  state->store().setTriggerKey(TriggerKey::rightCommand);
  EXPECT_EQ(controller().window()->library()->values.at("taste"), "right Super");
  auto* after = qobject_cast<GuidedTourView*>(controller().window()->detail());
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(after->practiceField()->placeholder()->text().contains("right Super"));
  EXPECT_TRUE(anyLabelContains(after, "right Super"));
}

TEST_F(GuideWindowTest, ContextHelpShowsTheGuideTextAndItsLinkOpensTheChapter) {
  make();
  controller().setState(state.get());
  installGuideContextHelp();
  auto* provider = contextHelpProvider();
  ASSERT_NE(provider, nullptr);
  const auto item = provider->item("clipboard");
  ASSERT_TRUE(item.has_value());
  EXPECT_NE(item->text.find("Ctrl+V"), std::string::npos);
  EXPECT_EQ(item->chapter, "05-inserting");
  EXPECT_EQ(provider->moreLink(), "More in the guide");
  EXPECT_FALSE(provider->item("noSuchHelp").has_value());
  provider->openGuide(item->chapter);
  ASSERT_NE(controller().window(), nullptr);
  EXPECT_EQ(selectedRow(), "05-inserting");

  Language german(AppLanguage::de);
  EXPECT_EQ(provider->moreLink(), "Mehr in der Anleitung");
  EXPECT_NE(provider->item("clipboard")->text.find("Strg+V"), std::string::npos);
  setContextHelpProvider(nullptr);
}

}  // namespace
}  // namespace talvenor::testing

namespace talvenor::testing {
namespace {

// Pictures of the guide for review (scripts/snapshots.sh sets the folder):
// a chapter, the tour's step waiting, not yet and done, and the summary.
// The chosen sidebar row sits inside the list's margin as a rounded accent,
// and its symbol takes the accent's text colour instead of the window's ink.
TEST(GuideSidebar, SelectedRowIsRoundedInsideTheMarginWithReadableSymbol) {
  ensureApp();
  auto distance = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
  };
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    applyAppearance(appearance);
    HelpNavigation navigation;
    navigation.setSelection(std::string("02-dictation"));
    HelpWindow window(HelpLibrary::current(), navigation, nullptr, nullptr, HelpWindowController::imagesFolder());
    window.resize(920, 660);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QListWidget* list = window.sidebar();
    QListWidgetItem* current = list->currentItem();
    ASSERT_NE(current, nullptr);
    ASSERT_EQ(current->data(Qt::UserRole).toString(), "02-dictation");
    const int inset = HelpWindow::kSidebarInset;
    EXPECT_GE(list->viewport()->geometry().top(), inset) << "no room above the first row";
    const QImage image = list->viewport()->grab().toImage();
    const QRect row = list->visualItemRect(current);
    const int middle = row.center().y();
    const QColor accent = list->palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_LT(distance(image.pixelColor(inset + 3, middle), accent), 12) << "the row is filled with the accent";
    for (const QPoint outside : {QPoint(inset / 2, middle), QPoint(row.right() - inset / 2, middle),
                                 QPoint(inset + 1, row.top() + 1), QPoint(row.right() - inset - 1, row.bottom() - 1)})
      EXPECT_GT(distance(image.pixelColor(outside), accent), 60)
          << "margin or rounded corner at " << outside.x() << "," << outside.y();
    // The symbol's strokes: somewhere in its square a pixel of the accent's text colour.
    const QColor ink = list->palette().color(QPalette::Active, QPalette::HighlightedText);
    int nearest = 1000;
    for (int y = middle - 9; y <= middle + 9; ++y)
      for (int x = inset + 8; x < inset + 8 + 18; ++x) nearest = std::min(nearest, distance(image.pixelColor(x, y), ink));
    EXPECT_LT(nearest, 40) << "the symbol is drawn in the accent's text colour";
  }
  applyAppearance(Appearance::light);
}

TEST(GuidePictures, ChapterTourStepsAndSummary) {
  const char* folder = std::getenv("TALVENOR_GUIDE_PICTURES");
  if (!folder) GTEST_SKIP() << "TALVENOR_GUIDE_PICTURES names no folder";
  ensureApp();
  const char* appearance = std::getenv("TALVENOR_APPEARANCE");
  applyAppearance(appearance && std::string(appearance) == "dark" ? Appearance::dark : Appearance::light);
  const std::string suffix = std::getenv("TALVENOR_GUIDE_PICTURE_SUFFIX") ? std::getenv("TALVENOR_GUIDE_PICTURE_SUFFIX") : "";
  // The window's texts are looked up once per process: one language a run.
  const char* only = std::getenv("TALVENOR_GUIDE_PICTURE_LANGUAGE");
  for (const bool english : {true, false}) {
    if (only && std::string(only) != (english ? "en" : "de")) continue;
    Language language(english ? AppLanguage::en : AppLanguage::de);
    const std::string lang = english ? "en" : "de";
    auto save = [&](QWidget& window, const std::string& name) {
      QApplication::processEvents();
      const auto path = std::string(folder) + "/guide-" + name + "-" + lang + suffix + ".png";
      EXPECT_TRUE(window.grab().toImage().save(QString::fromStdString(path))) << path;
    };
    HelpNavigation navigation;
    navigation.setSelection(std::string("02-dictation"));
    HelpWindow window(HelpLibrary::current(), navigation, nullptr, nullptr, HelpWindowController::imagesFolder());
    window.resize(920, 660);
    window.show();
    save(window, "chapter");

    navigation.setSelection(std::string("tour"));
    auto* tour = qobject_cast<GuidedTourView*>(window.detail());
    ASSERT_NE(tour, nullptr);
    save(window, "tour-waiting");
    const auto later = std::chrono::system_clock::now() + std::chrono::seconds(1);
    tour->handleDictation(event(english ? "um, hello" : "äh, hallo", later, true));
    save(window, "tour-not-yet");
    tour->handleDictation(event(english ? "Today I am trying dictation for the first time."
                                        : "Heute probiere ich das Diktieren zum ersten Mal aus.",
                                later));
    save(window, "tour-done");
    tour->goTo(tour->tour().stepCount());
    save(window, "tour-summary");
  }
}

}  // namespace
}  // namespace talvenor::testing
