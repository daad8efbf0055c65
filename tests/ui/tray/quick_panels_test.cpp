// The quick panels and the recording indicator, on Qt's offscreen platform,
// against the state with a scripted inserter and a real history store.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "core/base/localization.h"
#include "state/road_fixture.h"
#include "records/history_store.h"
#include "core/settings/model_recommendation.h"
#include "ui/kit/app_icons.h"
#include "ui/kit/appearance.h"
#include "ui/kit/relative_date.h"
#include "ui/tray/quick_panels.h"
#include "ui/tray/tray_menu.h"
#include "text/text.h"
#include "ui/tray/recording_indicator.h"

namespace talvenor::testing {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "quick_panels_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

HistoryItem item(const std::string& finalText, const std::string& rawText = {}) {
  HistoryItem h;
  h.id = Uuid::random();
  h.finalText = finalText;
  h.rawText = rawText.empty() ? finalText : rawText;
  h.appName = "Text Editor";
  return h;
}

std::vector<std::string> texts(const QuickHistoryModel& model) {
  std::vector<std::string> out;
  for (const HistoryItem* h : model.rows()) out.push_back(h->finalText);
  return out;
}

// The focus as a test scripts it: which window had it, and every hand-back.
class ScriptedFocus final : public WindowFocus {
 public:
  std::optional<std::uint64_t> focused = 42;
  std::vector<std::uint64_t> givenTo;
  std::optional<std::uint64_t> focusedWindow() override { return focused; }
  bool giveFocusTo(std::uint64_t window) override {
    givenTo.push_back(window);
    return true;
  }
};

TEST(QuickHistoryModelTest, SearchesTheNewestTwoHundredAndListsFifty) {
  std::vector<HistoryItem> items;
  for (int i = 0; i < 260; ++i) items.push_back(item("note " + std::to_string(i)));
  items[250].finalText = "Café unique";  // older than the newest 200
  items[3].finalText = "Meeting at the CAFÉ";
  items[7].finalText = "the cafeteria opens";
  QuickHistoryModel model(items);
  EXPECT_EQ(model.rows().size(), 50u);
  EXPECT_EQ(model.rows().front()->finalText, "note 0");

  struct Case {
    std::string query;
    std::vector<std::string> rows;
  };
  for (const Case& c : {
           Case{"cafe", {"Meeting at the CAFÉ", "the cafeteria opens"}},
           Case{"  CAFÉ\t", {"Meeting at the CAFÉ", "the cafeteria opens"}},
           Case{"eteri", {"the cafeteria opens"}},  // inside a word
           Case{"unique", {}},                      // only beyond the newest 200
       }) {
    model.setQuery(c.query);
    EXPECT_EQ(texts(model), c.rows) << c.query;
  }
  model.setQuery("   ");
  EXPECT_EQ(model.rows().size(), 50u);
  model.setQuery("note 1");  // note 1, 10–19, 100–199: more than 50
  EXPECT_EQ(model.rows().size(), 50u);
  EXPECT_EQ(model.rows().front()->finalText, "note 1");
}

TEST(QuickHistoryModelTest, SelectionAndEmptyStates) {
  QuickHistoryModel none;
  EXPECT_EQ(none.emptyTitle(), "No dictations yet");
  none.moveDown();
  EXPECT_FALSE(none.selectionValid());

  QuickHistoryModel model({item("one"), item("two"), item("three")});
  EXPECT_EQ(model.selected(), 0);
  model.moveUp();
  EXPECT_EQ(model.selected(), 0);
  model.moveDown();
  model.moveDown();
  model.moveDown();
  EXPECT_EQ(model.selected(), 2);
  model.setQuery("t");
  EXPECT_EQ(model.selected(), 0);
  model.setQuery("zzz");
  EXPECT_FALSE(model.selectionValid());
  EXPECT_EQ(model.emptyTitle(), "No matches");
}

TEST(QuickHistoryModelTest, BlankDictationsNeverMakeEmptyRows) {
  QuickHistoryModel model({item("first"), item("   "), item("\n\t"), item("last")});
  EXPECT_EQ(texts(model), (std::vector<std::string>{"first", "last"}));
  QuickHistoryModel onlyBlank({item("  ")});
  EXPECT_TRUE(onlyBlank.rows().empty());
  EXPECT_EQ(onlyBlank.emptyTitle(), "No dictations yet");
}

TEST(QuickHistoryModelTest, SingleLine) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {Case{"one\ntwo", "one two"}, Case{"one  \n\n  two", "one two"},
                        Case{"keep  inner  spaces", "keep  inner  spaces"}, Case{"a\tb", "a\tb"},
                        Case{"end\n", "end "}, Case{"\u00e4\n\u00f6", "\u00e4 \u00f6"}})
    EXPECT_EQ(singleLine(c.in), c.out) << c.in;
}

TEST(QuickAddModelTest, FieldsAndEntry) {
  std::string long100;
  for (int i = 0; i < 100; ++i) long100 += "é";
  EXPECT_EQ(text::graphemeCount(QuickAddModel::initialMisheard(long100)), 80u);
  EXPECT_EQ(QuickAddModel::initialMisheard("MLS"), "MLS");

  QuickAddModel blank{" \t ", "x"};
  EXPECT_FALSE(blank.canAdd());
  EXPECT_FALSE(blank.entry());

  QuickAddModel model{"  Kubernetes ", " cooper netties ,, Kubernetes|KUBERNETES | kuber nettis "};
  ASSERT_TRUE(model.canAdd());
  auto entry = model.entry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->term, "Kubernetes");
  EXPECT_EQ(entry->aliases, (std::vector<std::string>{"cooper netties", "kuber nettis"}));
  EXPECT_TRUE((QuickAddModel{"Ramipril", ""}.entry()->aliases.empty()));
}

TEST(QuickAddModelTest, MergesIntoAnExistingTermOfAnotherCase) {
  DictionaryEntry existing;
  existing.term = "iPhone";
  existing.aliases = {"eye phone"};
  DictionaryEntry added;
  added.term = "IPHONE";
  added.aliases = {"i phone", "Eye Phone"};
  auto merged = dictionaryWith({existing}, added);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].id, existing.id);
  EXPECT_EQ(merged[0].term, "iPhone");
  EXPECT_EQ(merged[0].aliases, (std::vector<std::string>{"eye phone", "i phone"}));
  EXPECT_EQ(dictionaryWith(merged, added), merged);
}

TEST(QuickPanelGeometryTest, PanelAndIndicatorPlacement) {
  EXPECT_EQ(quickPanelPosition(QRect(0, 0, 1920, 1080), QSize(580, 440)), QPoint(670, 190));
  EXPECT_EQ(quickPanelPosition(QRect(1920, 30, 1280, 994), QSize(420, 230)), QPoint(2350, 293));
  EXPECT_EQ(indicatorPosition(QRect(0, 0, 1920, 1050)), QPoint(700, 982));
  EXPECT_EQ(indicatorPosition(QRect(1920, 0, 1280, 1024)), QPoint(2300, 956));
}

class QuickPanelsTest : public RoadFixture {
 protected:
  void SetUp() override {
    app();
    setInterfaceLanguage(AppLanguage::en);
    makeRoad();
    history = std::make_unique<HistoryStore>(settings, home.path() / "data", wall);
    QuickPanels::Hooks hooks;
    hooks.copyText = [this](const std::string& text) { copied.push_back(text); };
    hooks.appIcon = applicationIcon;
    hooks.relativeDate = [this](TimePoint date) { return relativeDate(date, wall.now()); };
    panels = std::make_unique<QuickPanels>(*state, history.get(), queue, focus, hooks);
  }
  void TearDown() override {
    panels.reset();
    QApplication::processEvents();
  }
  void addHistory(const std::string& finalText, const std::string& rawText) {
    HistoryItem h = item(finalText, rawText);
    h.date = wall.now();
    history->add(h);
  }
  void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(&panels->historyView()->search(), static_cast<Qt::Key>(k), mods);
  }

  ScriptedFocus focus;
  std::unique_ptr<HistoryStore> history;
  std::unique_ptr<QuickPanels> panels;
  std::vector<std::string> copied;
};

TEST_F(QuickPanelsTest, ReturnInsertsTheSelectedDictationByPasteAfterTheFocusIsBack) {
  addHistory("older text", "older raw");
  addHistory("Newest text", "newest raw");
  panels->showHistory();
  ASSERT_TRUE(panels->historyView());
  EXPECT_TRUE(panels->panel()->isVisible());
  EXPECT_EQ(panels->historyView()->model().selected(), 0);
  key(Qt::Key_Down);
  key(Qt::Key_Return);
  EXPECT_EQ(panels->panel(), nullptr);
  EXPECT_EQ(focus.givenTo, (std::vector<std::uint64_t>{42}));
  EXPECT_TRUE(inserter.insertions.empty());  // the paste waits for the application to take the focus
  advance(0.08);
  ASSERT_EQ(inserter.insertions.size(), 1u);
  EXPECT_EQ(inserter.insertions[0].text.plain, "older text");
  EXPECT_FALSE(inserter.insertions[0].text.html);
  EXPECT_EQ(inserter.insertions[0].method, InsertionMethod::paste);
}

TEST_F(QuickPanelsTest, CtrlReturnInsertsTheRawTextAndCtrlCCopies) {
  addHistory("Finished text.", "finished text");
  panels->showHistory();
  key(Qt::Key_Return, Qt::ControlModifier);
  advance(0.08);
  ASSERT_EQ(inserter.insertions.size(), 1u);
  EXPECT_EQ(inserter.insertions[0].text.plain, "finished text");

  panels->showHistory();
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copied, (std::vector<std::string>{"Finished text."}));
  EXPECT_EQ(panels->panel(), nullptr);
  EXPECT_EQ(state->phase(), Phase::message("Copied", false));

  // A plain C is typed into the search field.
  panels->showHistory();
  key(Qt::Key_C);
  EXPECT_EQ(panels->historyView()->search().text(), "c");
  EXPECT_EQ(copied.size(), 1u);
}

TEST_F(QuickPanelsTest, KeysWithoutASelectionDoNothingAndEscapeCloses) {
  panels->showHistory();
  EXPECT_EQ(panels->historyView()->emptyLabel().text(), "No dictations yet");
  for (auto [k, m] : std::vector<std::pair<int, Qt::KeyboardModifiers>>{
           {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Return, Qt::ControlModifier},
           {Qt::Key_C, Qt::ControlModifier}, {Qt::Key_Down, Qt::NoModifier}}) {
    key(k, m);
    ASSERT_NE(panels->panel(), nullptr);
  }
  key(Qt::Key_Escape);
  EXPECT_EQ(panels->panel(), nullptr);
  advance(1);
  EXPECT_TRUE(inserter.insertions.empty());
  EXPECT_TRUE(copied.empty());
}

TEST_F(QuickPanelsTest, TheListFollowsTypingAndTheHistory) {
  addHistory("Blutdruck 120/80 mmHg", "x");
  addHistory("Ramipril 5 mg", "y");
  panels->showHistory();
  QTest::keyClicks(&panels->historyView()->search(), "BLUT");
  ASSERT_EQ(panels->historyView()->model().rows().size(), 1u);
  QTest::keyClicks(&panels->historyView()->search(), "zz");
  EXPECT_EQ(panels->historyView()->emptyLabel().text(), "No matches");
  panels->historyView()->search().clear();
  QTest::keyClick(&panels->historyView()->search(), Qt::Key_Backspace);
  addHistory("Ibuprofen 400 mg", "z");
  QTest::keyClicks(&panels->historyView()->search(), "mg");
  EXPECT_EQ(texts(panels->historyView()->model()),
            (std::vector<std::string>{"Ibuprofen 400 mg", "Ramipril 5 mg"}));
}

// The panels' symbols: the clock before the search field, the magnifier
// over the empty list's title (only while it is empty), the book before
// "Add to dictionary". Each is drawn, not an empty box.
TEST_F(QuickPanelsTest, ThePanelsShowTheirSymbolsWhereTheyBelong) {
  const auto symbol = [](QWidget* view, const char* name) -> QLabel* {
    auto* label = view->findChild<QLabel*>(QString("symbol:") + name);
    if (!label || !label->isVisibleTo(view->window())) return nullptr;
    return label->pixmap().isNull() ? nullptr : label;
  };
  const auto at = [](QWidget* widget) { return widget->mapTo(widget->window(), QPoint(0, 0)); };

  panels->showHistory();
  QuickHistoryView* history = panels->historyView();
  ASSERT_TRUE(history);
  QLabel* clock = symbol(history, "clock.arrow.circlepath");
  ASSERT_TRUE(clock);
  EXPECT_LT(at(clock).x(), at(&history->search()).x());
  EXPECT_LT(std::abs(at(clock).y() + clock->height() / 2 - at(&history->search()).y() -
                     history->search().height() / 2),
            4)
      << "in the search row";
  QLabel* magnifier = symbol(history, "text.magnifyingglass");
  ASSERT_TRUE(magnifier) << "the empty list shows it";
  EXPECT_LT(at(magnifier).y(), at(&history->emptyLabel()).y());

  addHistory("Blutdruck 120/80 mmHg", "x");
  EXPECT_FALSE(symbol(history, "text.magnifyingglass")) << "a list with rows has no empty state";
  QTest::keyClicks(&history->search(), "zz");
  EXPECT_TRUE(symbol(history, "text.magnifyingglass")) << "no matches: the empty state again";

  panels->showQuickAdd("MLS");
  QuickAddView* add = panels->quickAddView();
  ASSERT_TRUE(add);
  QLabel* book = symbol(add, "character.book.closed");
  ASSERT_TRUE(book);
  QLabel* heading = nullptr;
  for (QLabel* label : add->findChildren<QLabel*>())
    if (label->text() == "Add to dictionary") heading = label;
  ASSERT_TRUE(heading);
  EXPECT_LT(at(book).x(), at(heading).x());
  EXPECT_LT(std::abs(at(book).y() - at(heading).y()), heading->height()) << "beside the heading";
}

TEST_F(QuickPanelsTest, ToggleClosesEitherPanelAndAReplacementKeepsTheFocusTarget) {
  panels->showQuickAdd("MLS");
  ASSERT_TRUE(panels->quickAddView());
  focus.focused = 7;  // our own panel has the focus now
  panels->showHistory();
  // Replacing gives no focus back, and the target stays the user's window.
  EXPECT_TRUE(focus.givenTo.empty());
  ASSERT_TRUE(panels->historyView());
  panels->toggleHistory();
  EXPECT_EQ(panels->panel(), nullptr);
  EXPECT_EQ(focus.givenTo, (std::vector<std::uint64_t>{42}));
  panels->toggleHistory();
  EXPECT_NE(panels->historyView(), nullptr);
}

TEST_F(QuickPanelsTest, QuickAddMergesIntoTheDictionary) {
  DictionaryEntry existing;
  existing.term = "Kubernetes";
  existing.aliases = {"cuber netties"};
  state->store().setDictionary({existing});

  panels->showQuickAdd("  kubernetis ");
  QuickAddView* view = panels->quickAddView();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->misheardField().text(), "  kubernetis ");
  EXPECT_FALSE(view->addButton().isEnabled());
  QTest::keyClicks(&view->termField(), "   ");
  QTest::keyClick(&view->termField(), Qt::Key_Return);
  ASSERT_EQ(panels->quickAddView(), view);  // blank: stays open
  view->termField().clear();
  QTest::keyClicks(&view->termField(), "KUBERNETES");
  EXPECT_TRUE(view->addButton().isEnabled());
  QTest::keyClick(&view->termField(), Qt::Key_Return);
  EXPECT_EQ(panels->panel(), nullptr);
  ASSERT_EQ(state->store().dictionary().size(), 1u);
  EXPECT_EQ(state->store().dictionary()[0].term, "Kubernetes");
  EXPECT_EQ(state->store().dictionary()[0].aliases, (std::vector<std::string>{"cuber netties", "kubernetis"}));
  EXPECT_EQ(state->phase(), Phase::message("Added to the dictionary: KUBERNETES", false));

  panels->showQuickAdd("Ramipril");
  QTest::mouseClick(&panels->quickAddView()->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(panels->panel(), nullptr);
  EXPECT_EQ(state->store().dictionary().size(), 1u);
}

// Each field of the add panel has a visible label beside it, tied to the
// field, whose text is also the field's accessible name, in both languages;
// the panel holds the labelled fields, the hint and the buttons inside.
TEST_F(QuickPanelsTest, TheAddPanelsFieldsHaveVisibleLabels) {
  for (AppLanguage language : {AppLanguage::en, AppLanguage::de}) {
    setInterfaceLanguage(language);
    panels->showQuickAdd("MLS");
    QuickAddView* view = panels->quickAddView();
    ASSERT_TRUE(view);
    QWidget* panel = view->window();
    for (QLineEdit* field : {&view->termField(), &view->misheardField()}) {
      QLabel* label = nullptr;
      for (QLabel* candidate : view->findChildren<QLabel*>())
        if (candidate->buddy() == field) label = candidate;
      ASSERT_NE(label, nullptr) << field->accessibleName().toStdString();
      EXPECT_TRUE(label->isVisible());
      EXPECT_FALSE(label->text().isEmpty());
      EXPECT_EQ(label->text(), field->accessibleName());
      const QRect r(label->mapTo(panel, QPoint(0, 0)), label->size());
      EXPECT_TRUE(panel->rect().contains(r)) << label->text().toStdString();
    }
    EXPECT_EQ(view->termField().accessibleName().toStdString(), localized("Correct spelling"));
    const QRect add(view->addButton().mapTo(panel, QPoint(0, 0)), view->addButton().size());
    EXPECT_TRUE(panel->rect().contains(add)) << "the buttons stay inside";
    panels->close();
  }
  setInterfaceLanguage(AppLanguage::en);
}

TEST_F(QuickPanelsTest, IndicatorContentPerPhase) {
  struct Case {
    std::function<void()> setUp;
    IndicatorContent::Lead lead;
    bool meter, orange;
    std::string text;
  };
  OverlayController overlay(*state, [this] { return recorder().liveLevel; });
  press();
  auto content = indicatorContent(*state);
  EXPECT_EQ(content.lead, IndicatorContent::Lead::dot);
  EXPECT_TRUE(content.meter);
  EXPECT_EQ(content.text, "Listening");
  EXPECT_TRUE(overlay.panel().isVisible());
  EXPECT_TRUE(overlay.panel().animating());

  // The meter takes the live level on every tick, the oldest value leaving.
  for (float level : {0.0f, 0.5f, 1.0f}) {
    recorder().liveLevel = level;
    overlay.panel().tick();
  }
  EXPECT_FLOAT_EQ(overlay.panel().levels().at(LevelHistory::kBars - 1), 1.0f);
  EXPECT_FLOAT_EQ(overlay.panel().levels().at(LevelHistory::kBars - 2), 0.5f);
  EXPECT_DOUBLE_EQ(LevelHistory::barHeight(0), 4);
  EXPECT_DOUBLE_EQ(LevelHistory::barHeight(1), 22);
  EXPECT_DOUBLE_EQ(LevelHistory::barHeight(7), 22);

  state->setPhase(Phase::processing());
  content = indicatorContent(*state);
  EXPECT_EQ(content.lead, IndicatorContent::Lead::spinner);
  EXPECT_EQ(content.text, "Writing …");
  state->setPhase(Phase::message("Nothing recognized", true));
  content = indicatorContent(*state);
  EXPECT_TRUE(content.orange);
  EXPECT_EQ(content.text, "Nothing recognized");
  EXPECT_FALSE(overlay.panel().animating());
  state->setPhase(Phase::recording(RecordingMode::handsFree));
  EXPECT_EQ(indicatorContent(*state).text, "Hands-free · press key to stop");
  // A new recording row starts from silence.
  EXPECT_FLOAT_EQ(overlay.panel().levels().at(LevelHistory::kBars - 1), 0.0f);
  state->setPhase(Phase::idle());
  EXPECT_FALSE(overlay.panel().isVisible());
  EXPECT_FALSE(overlay.panel().animating());
}

// A tick repaints only the meter and the spinner; what it draws there must be
// what a whole repaint of the panel draws.
TEST_F(QuickPanelsTest, ATickRepaintsTheMovingPartsAsAWholePaintWould) {
  OverlayController overlay(*state, [this] { return recorder().liveLevel; });
  const auto check = [&](const std::string& phase) {
    OverlayWindow& panel = overlay.panel();
    QImage full(panel.size(), QImage::Format_ARGB32_Premultiplied);
    full.fill(Qt::transparent);
    panel.render(&full);  // a whole paint lays the parts out
    const QRect area = panel.animatedArea();
    ASSERT_FALSE(area.isEmpty()) << phase;
    for (float level : {0.9f, 0.2f, 0.6f}) {
      recorder().liveLevel = level;
      panel.tick();
    }
    full.fill(Qt::transparent);
    panel.render(&full);
    QImage partial(panel.size(), QImage::Format_ARGB32_Premultiplied);
    partial.fill(Qt::transparent);
    panel.render(&partial, area.topLeft(), QRegion(area));
    EXPECT_EQ(partial.copy(area), full.copy(area)) << phase;
    // Something moved: the area is not the same picture as before the ticks.
    QImage before(panel.size(), QImage::Format_ARGB32_Premultiplied);
    before.fill(Qt::transparent);
    panel.tick();
    panel.render(&before, area.topLeft(), QRegion(area));
    EXPECT_NE(before.copy(area), partial.copy(area)) << phase;
  };
  press();
  check("recording");
  state->setPhase(Phase::processing());
  check("processing");
}

}  // namespace
}  // namespace talvenor::testing

namespace talvenor::testing {
namespace {

// Pictures of the tray menu, each indicator phase and both panels, for review:
// written only when TALVENOR_PICTURES_DIR is set (scripts/snapshots.sh does),
// otherwise each picture is only checked to have been drawn.
class TrayPicturesTest : public QuickPanelsTest {
 protected:
  void SetUp() override {
    QuickPanelsTest::SetUp();
    if (const char* language = std::getenv("TALVENOR_PICTURES_LANGUAGE"); language && std::string(language) == "de")
      setInterfaceLanguage(AppLanguage::de);
    const char* appearance = std::getenv("TALVENOR_PICTURES_APPEARANCE");
    applyAppearance(appearance && std::string(appearance) == "dark" ? Appearance::dark : Appearance::light);
  }
  void TearDown() override {
    setInterfaceLanguage(AppLanguage::en);
    QuickPanelsTest::TearDown();
  }
  void picture(QWidget& widget, const std::string& name) {
    const QPixmap pixmap = widget.grab();
    ASSERT_FALSE(pixmap.isNull()) << name;
    ASSERT_GT(pixmap.width(), 10) << name;
    const char* dir = std::getenv("TALVENOR_PICTURES_DIR");
    if (!dir) return;
    const char* suffix = std::getenv("TALVENOR_PICTURES_SUFFIX");
    const std::string file = std::string(dir) + "/" + name + (suffix ? suffix : "") + ".png";
    ASSERT_TRUE(pixmap.save(QString::fromStdString(file))) << file;
  }
};

TEST_F(TrayPicturesTest, MenuIndicatorAndPanels) {
  addHistory("Blutdruck 120/80 mmHg, Puls 72. Ramipril 5 mg morgens weiter.", "x");
  addHistory("Thanks for the quick reply — I'll send the contract\nby Friday.", "y");
  TrayMenuInputs in;
  in.speechModel = ModelState::ready();
  in.cleanupModel = ModelState::ready();
  in.cleanupBackend = CleanupBackend::mlx;
  in.triggerKeyLabel = label(TriggerKey::fn);
  in.hotkeyActive = true;
  in.pendingUpdateVersion = "0.2.0";
  in.lastDictationText = "Hello";
  in.recentTexts = {"Blutdruck 120/80 mmHg, Puls 72. Ramipril 5 mg morgens weiter.", "Thanks for the quick reply"};
  in.suggestionCount = 3;
  in.hasFeedback = true;
  in.hasGuide = true;
  in.pasteLastShortcut = "Ctrl+Alt+V";
  QMenu menu;
  TrayMenu tray(menu, [&] { return in; }, [](TrayCommand, const std::string&) {});
  // The whole menu at its own width, and each submenu the same way.
  auto whole = [](QMenu& m) {
    m.ensurePolished();
    m.resize(m.sizeHint());
  };
  whole(menu);
  picture(menu, "tray-menu");
  for (QAction* action : menu.actions())
    if (QMenu* sub = action->menu()) {
      whole(*sub);
      const bool history = action->text() == QString::fromStdString(localized("History"));
      const bool help = action->text() == QString::fromStdString(localized("Help"));
      if (history || help) picture(*sub, history ? "tray-menu-history" : "tray-menu-help");
    }

  OverlayController overlay(*state, [this] { return recorder().liveLevel; });
  const std::vector<std::pair<std::string, std::function<void()>>> phases = {
      {"indicator-listening", [&] { press(); }},
      {"indicator-handsfree", [&] { state->setPhase(Phase::recording(RecordingMode::handsFree)); }},
      {"indicator-paused", [&] { state->setPhase(Phase::recording(RecordingMode::paused)); }},
      {"indicator-writing", [&] { state->setPhase(Phase::processing()); }},
      {"indicator-message", [&] { state->setPhase(Phase::message(localized("Nothing recognized"), true)); }},
  };
  for (const auto& [name, enter] : phases) {
    enter();
    for (float level : {0.1f, 0.6f, 0.9f, 0.3f, 0.7f, 1.0f, 0.4f, 0.2f}) {
      recorder().liveLevel = level;
      overlay.panel().tick();
    }
    picture(overlay.panel(), name);
  }

  panels->showHistory();
  QApplication::processEvents();
  picture(*panels->panel(), "panel-history-open");
  QTest::keyClicks(&panels->historyView()->search(), "zzz");
  picture(*panels->panel(), "panel-history-no-matches");
  panels->showQuickAdd("MLS");
  QTest::keyClicks(&panels->quickAddView()->termField(), "MLS");
  picture(*panels->panel(), "panel-add-open");
  panels->close();
}

}  // namespace
}  // namespace talvenor::testing

namespace talvenor::testing {
namespace {

TEST(TrayMenuViewTest, RebuildsOnOpeningAndKeepsAmpersandsAsText) {
  app();
  setInterfaceLanguage(AppLanguage::en);
  TrayMenuInputs in;
  in.speechModel = ModelState::loading(0.2);
  in.recentTexts = {"Tom & Jerry"};
  std::vector<std::pair<TrayCommand, std::string>> performed;
  QMenu menu;
  TrayMenu tray(menu, [&] { return in; },
                [&](TrayCommand command, const std::string& argument) { performed.emplace_back(command, argument); });
  ASSERT_FALSE(menu.actions().isEmpty());
  EXPECT_EQ(menu.actions().front()->text(), "Loading speech recognition … 20 %");
  EXPECT_FALSE(menu.actions().front()->isEnabled());
  in.speechModel = ModelState::failed("x");
  emit menu.aboutToShow();
  EXPECT_EQ(menu.actions().front()->text(), "Speech recognition could not be loaded");
  QAction* open = nullptr;
  QMenu* history = nullptr;
  for (QAction* action : menu.actions()) {
    if (action->text() == "&Open Talvenor …") open = action;
    if (action->menu() && action->text() == "History") history = action->menu();
  }
  ASSERT_TRUE(open);
  ASSERT_TRUE(history);
  EXPECT_EQ(history->actions().at(1)->text(), "Tom && Jerry");
  history->actions().at(1)->trigger();
  open->trigger();
  EXPECT_EQ(performed, (std::vector<std::pair<TrayCommand, std::string>>{{TrayCommand::copyText, "Tom & Jerry"},
                                                                          {TrayCommand::openSection, "overview"}}));
}

}  // namespace
}  // namespace talvenor::testing
