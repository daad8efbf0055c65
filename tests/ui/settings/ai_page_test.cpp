// The AI page: language and model, the styles per kind of application and
// each category's options as "category-options.json" keeps them.
#include <QLabel>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/base/json_io.h"
#include "core/settings/model_recommendation.h"
#include "page_fixture.h"
#include "support/interface_language.h"
#include "ui/onboarding/model_section.h"
#include "ui/onboarding/section_parts.h"
#include "ui/settings/ai_page.h"

namespace talvenor::testing {
namespace {

StyleCatalog::Category category(const std::string& en, const std::string& de, const std::string& level) {
  StyleCatalog::Category c;
  c.label = {{"en", en}, {"de", de}};
  c.defaultLevel = level;
  c.styles = {{"formal", "Formal."}, {"casual", "Casual."}, {"veryCasual", "Very casual."}};
  return c;
}

std::unique_ptr<StyleCatalog> catalog() {
  StyleCatalog::Categories all;
  all["email"] = category("Email", "E-Mail", "formal");
  all["email"].layout = "Greeting on its own line.";
  all["email"].output = "rich";
  all["code"] = category("Code", "Code", "casual");
  all["medical"] = category("Medical", "Medizin", "formal");
  all["medical"].package = "medical";
  all["medical"].output = "plain";
  all["other"] = category("Other", "Sonstige", "casual");
  return std::make_unique<StyleCatalog>(std::move(all), std::vector<std::string>{});
}

TEST(AIModelTest, SummaryOfARow) {
  struct Case {
    CategoryOptions options;
    bool headings;
    std::string summary;
  };
  for (const Case& c : {
           Case{{}, true, "More …"},
           Case{{std::nullopt, std::string(""), std::nullopt, std::nullopt}, false, "More …"},
           Case{{std::string("de"), std::string("Sign with Anna"), std::nullopt, false}, false,
                "rules only · German · own instruction"},
           Case{{std::string("en"), std::nullopt, OutputFormat::plain, std::nullopt}, true, "English · Plain text"},
           // Without headings on offer a stored format is not named.
           Case{{std::nullopt, std::nullopt, OutputFormat::plainUppercase, true}, false, "More …"},
       })
    EXPECT_EQ(categorySummary(c.options, c.headings), c.summary);
}

TEST(AIModelTest, OwnInstructionKeepsThreeHundredCharacters) {
  EXPECT_EQ(limitedCustomStyle("short"), "short");
  std::string text;
  for (int i = 0; i < 301; ++i) text += "ä";
  const std::string kept = limitedCustomStyle(text);
  EXPECT_EQ(QString::fromStdString(kept).size(), 300);
  std::string emoji;
  for (int i = 0; i < 301; ++i) emoji += "😀";
  // Never half a character.
  EXPECT_EQ(QString::fromStdString(limitedCustomStyle(emoji)).toUcs4().size(), 300);
  EXPECT_TRUE(QString::fromStdString(limitedCustomStyle(emoji)).isValidUtf16());
}

class AIPageTest : public PageFixture {
 protected:
  void SetUp() override { make(); }
  std::unique_ptr<AIPage> page(AIModel::Packages packages = {}) {
    auto made = std::make_unique<AIPage>(catalog(), std::move(packages), state->store(), [this] { ++loads; });
    made->show();
    return made;
  }
  Json optionsFile() { return readJsonFile(home.path() / "data" / "category-options.json"); }
  int loads = 0;
};

// Each test runs in a process of its own: the memory is read once per process,
// here before the state asks for it.
class AIPageMemoryTest : public AIPageTest {
 protected:
  void SetUp() override {
    setenv("TALVENOR_MEMORY_GB", "8", 1);
    AIPageTest::SetUp();
  }
  void TearDown() override { unsetenv("TALVENOR_MEMORY_GB"); }
};

TEST_F(AIPageMemoryTest, RecommendedModelFollowsTheMemoryOverride) {
  auto shown = page();
  EXPECT_EQ(entries(shown->backend()),
            (std::vector<std::string>{"Talvenor Veltro, local, most accurate",
                                      "Talvenor Veltro Kompakt, local, faster (recommended)",
                                      "Apple Intelligence (macOS 26 or later)", "Off (rules only)"}));
  EXPECT_EQ(recommendedLabel(CleanupBackend::mlx, 16), "Talvenor Veltro, local, most accurate (recommended)");
  EXPECT_EQ(recommendedBackend(*parseMemoryOverride("16") ), CleanupBackend::mlx);
  EXPECT_FALSE(parseMemoryOverride("15.5"));
}

// The hint under the model picker, on the whole page as the main window
// builds it (with the local-models section): one description of the chosen
// model, its symbol, and the switch only while another model is recommended.
TEST_F(AIPageMemoryTest, TheBackendHintIsShownOnceUnderThePickerWithItsSymbol) {
  InterfaceLanguage english(AppLanguage::en);
  state->store().setCleanupBackend(CleanupBackend::mlx);
  UiContext ui = context();
  std::unique_ptr<QWidget> shown(makeAISettingsPage(ui));
  shown->show();
  auto visibleOf = [&]<class W>(W*, auto accept) {
    std::vector<W*> found;
    for (W* widget : shown->findChildren<W*>())
      if (widget->isVisibleTo(shown.get()) && accept(widget)) found.push_back(widget);
    return found;
  };
  QComboBox* picker = nullptr;
  for (QComboBox* box : shown->findChildren<QComboBox*>())
    if (box->accessibleName() == "Model") picker = box;
  ASSERT_NE(picker, nullptr);
  QWidget* cleanupGroup = picker->parentWidget();
  while (cleanupGroup && !dynamic_cast<SettingsGroup*>(cleanupGroup)) cleanupGroup = cleanupGroup->parentWidget();
  ASSERT_NE(cleanupGroup, nullptr);

  struct Case {
    CleanupBackend backend;
    std::string symbol;
    bool offersSwitch;
  };
  for (const Case& c : {Case{CleanupBackend::mlx, "exclamationmark.triangle", true},
                        Case{CleanupBackend::off, "exclamationmark.triangle", true},
                        Case{CleanupBackend::appleIntelligence, "exclamationmark.triangle", true},
                        Case{CleanupBackend::mlxSmall, "checkmark.seal", false}}) {
    SCOPED_TRACE(static_cast<int>(c.backend));
    state->store().setCleanupBackend(c.backend);
    state->setCleanupModel(ModelState::ready());
    // The other platform's system model is named as not running here.
    const QString text = QString::fromStdString(c.backend == CleanupBackend::appleIntelligence
                                                    ? systemModelNotOnLinuxText()
                                                    : detail(c.backend, 8));
    const auto descriptions = visibleOf((QLabel*)nullptr, [&](QLabel* label) { return label->text() == text; });
    ASSERT_EQ(descriptions.size(), 1u) << "the description is shown once";
    EXPECT_TRUE(cleanupGroup->isAncestorOf(descriptions[0])) << "under the model picker";
    // The symbol class has no meta-object of its own: picked out among the labels.
    std::vector<StatusSymbol*> symbols;
    for (QLabel* label : visibleOf((QLabel*)nullptr, [](QLabel*) { return true; }))
      if (auto* symbol = dynamic_cast<StatusSymbol*>(label);
          symbol && (symbol->symbol() == "checkmark.seal" || symbol->symbol() == "exclamationmark.triangle"))
        symbols.push_back(symbol);
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols[0]->symbol(), c.symbol);
    EXPECT_TRUE(cleanupGroup->isAncestorOf(symbols[0]));
    const auto switches = visibleOf((QPushButton*)nullptr,
                                    [](QPushButton* b) { return b->text() == "Switch to Veltro Kompakt"; });
    EXPECT_EQ(switches.size(), c.offersSwitch ? 1u : 0u);
  }

  state->store().setCleanupBackend(CleanupBackend::mlx);
  const auto localLoads = [&] { return std::count(journal.begin(), journal.end(), "local.load"); };
  const auto loadsBefore = localLoads();
  const auto switches =
      visibleOf((QPushButton*)nullptr, [](QPushButton* b) { return b->text() == "Switch to Veltro Kompakt"; });
  ASSERT_EQ(switches.size(), 1u);
  QTest::mouseClick(switches[0], Qt::LeftButton);
  queue.runReady();
  EXPECT_EQ(state->store().cleanupBackend(), CleanupBackend::mlxSmall);
  EXPECT_EQ(localLoads(), loadsBefore + 1) << "the recommended model is loaded";
}

// The top of the page tells the model's real state: never the green seal
// and "Ready"-sounding description above a failed or loading model.
TEST_F(AIPageMemoryTest, TheHintFollowsTheCleanupModelsState) {
  InterfaceLanguage english(AppLanguage::en);
  state->store().setCleanupBackend(CleanupBackend::mlxSmall);
  UiContext ui = context();
  std::unique_ptr<QWidget> shown(makeAISettingsPage(ui));
  shown->show();
  auto* aiPage = dynamic_cast<AIPage*>(shown.get());
  ASSERT_NE(aiPage, nullptr);
  BackendHint* hint = aiPage->backendHint();
  const std::string described = detail(CleanupBackend::mlxSmall, 8);
  const struct {
    ModelState model;
    const char* symbol;
    std::string text;
  } cases[] = {
      {ModelState::ready(), "checkmark.seal", described},
      {ModelState::failed("No internet connection."), "exclamationmark.triangle",
       "Not ready: the model could not be loaded. The reason and “Try again” are under “Local models”."},
      {ModelState::loading(0.3), "hourglass", "Not ready yet: the model is loading. " + described},
      {ModelState::notLoaded(), "checkmark.seal", described},
  };
  for (const auto& c : cases) {
    state->setCleanupModel(c.model);
    queue.runReady();
    EXPECT_EQ(hint->symbol()->symbol(), c.symbol) << c.text;
    EXPECT_EQ(hint->text()->text().toStdString(), c.text);
  }
  // Rules only: no model to be loaded or failed.
  state->store().setCleanupBackend(CleanupBackend::off);
  state->setCleanupModel(ModelState::failed("old failure"));
  EXPECT_EQ(hint->text()->text().toStdString(), detail(CleanupBackend::off, 8));
}

// The other platform's system model is in the list (a synced choice is
// recognised) but cannot be chosen here, and says why.
TEST_F(AIPageTest, TheSystemModelOfTheOtherPlatformIsShownButNotOffered) {
  InterfaceLanguage english(AppLanguage::en);
  state->store().setCleanupBackend(CleanupBackend::mlx);
  auto shown = page();
  QComboBox* box = shown->backend();
  const int index = box->findData(static_cast<int>(CleanupBackend::appleIntelligence));
  ASSERT_GE(index, 0);
  auto* items = qobject_cast<QStandardItemModel*>(box->model());
  ASSERT_NE(items, nullptr);
  EXPECT_FALSE(items->item(index)->isEnabled());
  EXPECT_EQ(items->item(index)->toolTip().toStdString(), systemModelNotOnLinuxText());
  for (CleanupBackend other : {CleanupBackend::mlx, CleanupBackend::mlxSmall, CleanupBackend::off})
    EXPECT_TRUE(items->item(box->findData(static_cast<int>(other)))->isEnabled());
  // Keys move past it: from Veltro Kompakt down to "Off".
  box->setFocus();
  box->setCurrentIndex(box->findData(static_cast<int>(CleanupBackend::mlxSmall)));
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_NE(static_cast<CleanupBackend>(box->currentData().toInt()), CleanupBackend::appleIntelligence);
}

TEST_F(AIPageTest, ChoosingTheSameModelLoadsNothingAnotherLoadsOnce) {
  state->store().setCleanupBackend(CleanupBackend::mlx);
  auto shown = page();
  choose(shown->backend(), 0);
  EXPECT_EQ(loads, 0);
  choose(shown->backend(), 3);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(state->store().cleanupBackend(), CleanupBackend::off);
  choose(shown->language(), 1);
  EXPECT_EQ(state->store().language(), RecognitionLanguage::de);
  auto again = reread();
  EXPECT_EQ(again->cleanupBackend(), CleanupBackend::off);
  EXPECT_EQ(again->language(), RecognitionLanguage::de);
}

TEST_F(AIPageTest, CategoriesFollowThePackagesAndTheirLevelsAreStored) {
  auto plain = page();
  EXPECT_TRUE(plain->levelPicker("email"));
  EXPECT_FALSE(plain->levelPicker("medical"));
  EXPECT_EQ(plain->levelPicker("email")->currentText().toStdString(), "Formal");
  choose(plain->levelPicker("email"), 2);
  EXPECT_EQ(readJsonFile(home.path() / "data" / "styles.json")["email"], "veryCasual");
  state->store().setCategoryOptions({{"medical", CategoryOptions{std::string("de"), {}, {}, {}}}});

  auto withMedical = page({{"medical"}, {"medical"}});
  ASSERT_TRUE(withMedical->levelPicker("medical"));
  // Switched off again: the row goes, its options stay.
  auto without = page();
  EXPECT_FALSE(without->levelPicker("medical"));
  EXPECT_EQ(reread()->categoryOptions().at("medical").outputLanguage, "de");
}

TEST_F(AIPageTest, UnsetCategoryShowsTheDefaultsAndTheToggleLeavesAnEmptyEntry) {
  auto shown = page({{"medical"}, {"medical"}});
  CategoryOptionsRow* row = shown->optionsRow("email");
  EXPECT_EQ(row->disclosure()->text().toStdString(), "More …");
  EXPECT_FALSE(row->details()->isVisible());
  QTest::mouseClick(row->disclosure(), Qt::LeftButton);
  EXPECT_TRUE(row->details()->isVisible());
  EXPECT_TRUE(row->useModel()->isChecked());
  EXPECT_EQ(row->outputLanguage()->currentText().toStdString(), "As spoken");
  EXPECT_EQ(row->headings()->currentText().toStdString(), "Formatted");

  QTest::mouseClick(row->useModel(), Qt::LeftButton);
  EXPECT_EQ(optionsFile()["email"], Json({{"useCleanupModel", false}}));
  EXPECT_EQ(row->disclosure()->text().toStdString(), "rules only");
  QTest::mouseClick(row->useModel(), Qt::LeftButton);
  EXPECT_EQ(optionsFile()["email"], Json::object());
  EXPECT_EQ(reread()->categoryOptions().count("email"), 1u);
}

TEST_F(AIPageTest, OptionsStoredWhileARowIsClosedShowWhenItOpens) {
  auto shown = page();
  CategoryOptionsRow* row = shown->optionsRow("code");
  state->store().editCategoryOptions([](CategoryOptionsMap& all) {
    all["code"].outputLanguage = "en";
    all["code"].customStyle = "Keep identifiers as spoken";
    all["code"].useCleanupModel = false;
  });
  EXPECT_EQ(row->disclosure()->text().toStdString(), "rules only · English · own instruction");
  row->disclosure()->click();
  EXPECT_TRUE(row->details()->isVisibleTo(row));
  EXPECT_FALSE(row->useModel()->isChecked());
  EXPECT_EQ(row->outputLanguage()->currentText().toStdString(), "English");
  EXPECT_EQ(row->instruction()->toPlainText().toStdString(), "Keep identifiers as spoken");
  EXPECT_EQ(row->counter()->text().toStdString(), "26/300");
  // Closed again, a change still reaches the controls.
  row->disclosure()->click();
  state->store().editCategoryOptions([](CategoryOptionsMap& all) { all["code"].outputLanguage = "de"; });
  EXPECT_EQ(row->outputLanguage()->currentText().toStdString(), "German");
}

TEST_F(AIPageTest, HeadingsStoreOnlyWhatDiffersFromTheCatalogue) {
  auto shown = page({{"medical"}, {"medical"}});
  CategoryOptionsRow* email = shown->optionsRow("email");
  choose(email->headings(), 0);  // "Formatted" is the catalogue's default for email
  EXPECT_FALSE(state->store().categoryOptions().count("email") &&
               state->store().categoryOptions().at("email").outputFormat);
  choose(email->headings(), 1);
  EXPECT_EQ(state->store().categoryOptions().at("email").outputFormat, OutputFormat::plain);
  EXPECT_EQ(email->disclosure()->text().toStdString(), "Plain text");
  // Medical's default is plain text: choosing it stores nothing.
  CategoryOptionsRow* medical = shown->optionsRow("medical");
  EXPECT_EQ(medical->headings()->currentText().toStdString(), "Plain text");
  choose(medical->headings(), 1);
  EXPECT_FALSE(state->store().categoryOptions().at("medical").outputFormat);
}

TEST_F(AIPageTest, HeadingsOnlyWhileMedicalOrLegalRulesApplyAndNeverForCode) {
  auto without = page();
  without->optionsRow("email")->disclosure()->click();
  EXPECT_FALSE(without->optionsRow("email")->headings()->isVisible());
  auto with = page({{"legal"}, {"legal"}});
  with->optionsRow("email")->disclosure()->click();
  with->optionsRow("code")->disclosure()->click();
  EXPECT_TRUE(with->optionsRow("email")->headings()->isVisible());
  EXPECT_FALSE(with->optionsRow("code")->headings()->isVisible());
  // Rules switched off: no headings either.
  auto rulesOff = page({{"legal"}, {}});
  rulesOff->optionsRow("email")->disclosure()->click();
  EXPECT_FALSE(rulesOff->optionsRow("email")->headings()->isVisible());
}

TEST_F(AIPageTest, PastingThreeHundredAndOneCharactersKeepsThreeHundred) {
  auto shown = page();
  CategoryOptionsRow* row = shown->optionsRow("other");
  row->disclosure()->click();
  const QString text = QString(301, QChar(u'x'));
  row->instruction()->setPlainText(text);
  EXPECT_EQ(state->store().categoryOptions().at("other").customStyle->size(), 300u);
  EXPECT_EQ(row->counter()->text().toStdString(), "300/300");
  EXPECT_EQ(row->instruction()->toPlainText().size(), 300);
  row->instruction()->clear();
  EXPECT_FALSE(state->store().categoryOptions().at("other").customStyle);
  EXPECT_EQ(row->counter()->text().toStdString(), "0/300");

  choose(row->outputLanguage(), 1);
  QTest::mouseClick(row->useModel(), Qt::LeftButton);
  row->instruction()->setPlainText("End with: Kind regards, Anna");
  EXPECT_EQ(row->disclosure()->text().toStdString(), "rules only · German · own instruction");
  const CategoryOptions stored = reread()->categoryOptions().at("other");
  EXPECT_EQ(stored.outputLanguage, "de");
  EXPECT_EQ(stored.useCleanupModel, false);
  EXPECT_EQ(stored.customStyle, "End with: Kind regards, Anna");
}

TEST_F(AIPageTest, EmailFormatToggleBelongsToTheCategoryWithALayout) {
  auto shown = page();
  ASSERT_TRUE(shown->emailLayout());
  EXPECT_TRUE(shown->emailLayout()->isChecked());
  QTest::mouseClick(shown->emailLayout(), Qt::LeftButton);
  EXPECT_FALSE(reread()->emailLayout());
}

}  // namespace
}  // namespace talvenor::testing
