// The history page's rules against the real history store in a temporary
// folder, on a fixed clock and a pinned time zone.
#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "core/base/settings_file.h"
#include "records/history_store.h"
#include "support/interface_language.h"
#include "support/temp_home.h"
#include "ui/data/history_model.h"
#include "ui/kit/clipboard.h"

namespace talvenor::testing {
namespace {

using namespace std::chrono;

// A moment of local wall-clock time in the calendar's zone.
TimePoint local(const Calendar& calendar, int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return calendar.startOfDay(y, mo, d) + hours(h) + minutes(mi) + seconds(s);
}

class HistoryModelTest : public ::testing::Test {
 public:
  InterfaceLanguage english{AppLanguage::en};
  TempHome home;
  SettingsFile settings{SettingsFile::defaultPath()};
  Calendar berlin{"Europe/Berlin"};
  // Thursday after the spring change to summer time (29 March 2026).
  ManualWallClock clock{local(berlin, 2026, 4, 2, 10, 0)};
  HistoryStore store{settings, home.path() / "data", clock};
  FakeClipboard clipboard;
  std::vector<std::string> toasts;

  std::unique_ptr<HistoryPageModel> page() {
    auto model = std::make_unique<HistoryPageModel>(store, clock, &clipboard, berlin);
    model->onToast = [this](const std::string& text) { toasts.push_back(text); };
    return model;
  }

  HistoryItem item(TimePoint date, std::string finalText, std::string app = "Mail",
                   std::optional<std::string> bundle = std::nullopt, std::string raw = {}) {
    HistoryItem i;
    i.id = Uuid::random();
    i.date = i.modifiedAt = date;
    i.finalText = std::move(finalText);
    i.rawText = raw.empty() ? i.finalText : std::move(raw);
    i.appName = std::move(app);
    i.bundleID = std::move(bundle);
    return i;
  }
  // Store order is newest first.
  void keep(std::vector<HistoryItem> items) { store.replaceAll(std::move(items)); }

  static std::vector<std::string> texts(const std::vector<const HistoryItem*>& items) {
    std::vector<std::string> out;
    for (const auto* i : items) out.push_back(i->finalText);
    return out;
  }
};

TEST_F(HistoryModelTest, PeriodStartsMoveInCalendarDaysAcrossTheChangeToSummerTime) {
  struct Case {
    HistoryPeriod period;
    std::optional<TimePoint> start;
  };
  const Case cases[] = {
      {HistoryPeriod::all, std::nullopt},
      {HistoryPeriod::today, local(berlin, 2026, 4, 2)},
      // Six days back lies before the change: midnight in winter time, not 23:00.
      {HistoryPeriod::week, local(berlin, 2026, 3, 27)},
      {HistoryPeriod::month, local(berlin, 2026, 3, 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(historyPeriodStart(c.period, clock.now(), berlin), c.start) << historyPeriodTitle(c.period);
  }
  // The edge itself: a dictation at the very start of the sixth day back is
  // shown, one a second earlier is not.
  const TimePoint edge = local(berlin, 2026, 3, 27);
  keep({item(edge, "at the edge"), item(edge - seconds(1), "a second before")});
  auto model = page();
  model->setPeriod(HistoryPeriod::week);
  EXPECT_EQ(texts(model->filteredItems()), std::vector<std::string>{"at the edge"});
  EXPECT_TRUE(model->filterIsSet());
}

TEST_F(HistoryModelTest, SearchIgnoresCaseAndAccentsTrimsBlanksAndFindsTheRawText) {
  keep({item(clock.now() - minutes(1), "Café au lait with Anna"),
        item(clock.now() - minutes(2), "Der Patient erhält 5 mg Ramipril.", "Writer", std::nullopt,
             "der patient erhält fünf milligramm ramipril"),
        item(clock.now() - minutes(3), "anna said   hello")});
  auto model = page();
  struct Case {
    std::string query;
    std::vector<std::string> found;
  };
  const std::vector<std::string> all = {"Café au lait with Anna", "Der Patient erhält 5 mg Ramipril.",
                                        "anna said   hello"};
  const Case cases[] = {
      {" \t ", all},
      {"  Anna ", {"Café au lait with Anna", "anna said   hello"}},
      {"cafe", {"Café au lait with Anna"}},
      {"CAFÉ AU", {"Café au lait with Anna"}},
      // The clean-up replaced the words; the raw text still has them.
      {"fünf milligramm", {"Der Patient erhält 5 mg Ramipril."}},
      {"5 mg ramipril", {"Der Patient erhält 5 mg Ramipril."}},
      // One piece: the words must stand next to each other as typed.
      {"anna hello", {}},
      {"said   hello", {"anna said   hello"}},
      {"said hello", {}},
  };
  for (const Case& c : cases) {
    model->setSearch(c.query);
    EXPECT_EQ(texts(model->filteredItems()), c.found) << "query \"" << c.query << "\"";
  }
}

TEST_F(HistoryModelTest, ApplicationChoicesComeFromEveryItemByKeyNamedByTheNewest) {
  keep({item(clock.now() - minutes(1), "newest mail", "Thunderbird Mail", "org.mozilla.Thunderbird"),
        item(clock.now() - minutes(2), "older mail", "Thunderbird", "org.mozilla.Thunderbird"),
        item(clock.now() - minutes(3), "no bundle", "Thunderbird"),
        item(clock.now() - minutes(4), "editor", "atom editor", "io.atom")});
  auto model = page();
  model->setSearch("nothing matches this");
  model->setPeriod(HistoryPeriod::today);
  const std::vector<HistoryAppChoice> expected = {
      {"io.atom", "atom editor"}, {"Thunderbird", "Thunderbird"}, {"org.mozilla.Thunderbird", "Thunderbird Mail"}};
  EXPECT_EQ(model->appChoices(), expected) << "all items, whatever the filters; sorted ignoring case";

  model->setSearch("");
  model->setPeriod(HistoryPeriod::all);
  model->setApp("Thunderbird");
  EXPECT_EQ(texts(model->filteredItems()), std::vector<std::string>{"no bundle"});
  model->setApp("org.mozilla.Thunderbird");
  EXPECT_EQ(texts(model->filteredItems()), (std::vector<std::string>{"newest mail", "older mail"}));
}

TEST_F(HistoryModelTest, GroupsSplitAtLocalMidnightAndKeepTheInputOrder) {
  const TimePoint now = clock.now();
  const HistoryItem afterMidnight = item(local(berlin, 2026, 4, 2, 0, 0, 30), "after midnight");
  const HistoryItem beforeMidnight = item(local(berlin, 2026, 4, 1, 23, 59, 30), "before midnight");
  const HistoryItem noonYesterday = item(local(berlin, 2026, 4, 1, 12), "noon yesterday");
  const HistoryItem threeDays = item(local(berlin, 2026, 3, 30, 9), "three days ago");
  // 22.5 hours after midnight of the 23-hour day is 23:30 on the clock.
  const HistoryItem overChange = item(local(berlin, 2026, 3, 29, 22, 30), "day of the change");

  {
    InterfaceLanguage english(AppLanguage::en);
    const auto groups =
        historyGroups({&afterMidnight, &beforeMidnight, &noonYesterday, &threeDays, &overChange}, now, berlin);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].title, "Today");
    EXPECT_EQ(texts(groups[0].items), std::vector<std::string>{"after midnight"});
    EXPECT_EQ(groups[1].title, "Yesterday");
    EXPECT_EQ(texts(groups[1].items), (std::vector<std::string>{"before midnight", "noon yesterday"}));
    EXPECT_EQ(groups[2].title, "Monday, March 30, 2026");
    EXPECT_EQ(groups[3].title, "Sunday, March 29, 2026") << "the 23-hour day is one day";

    // Only neighbours are merged.
    const auto split = historyGroups({&afterMidnight, &noonYesterday, &afterMidnight}, now, berlin);
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(split[0].title, "Today");
    EXPECT_EQ(split[2].title, "Today");
    EXPECT_TRUE(historyGroups({}, now, berlin).empty());
  }
  InterfaceLanguage german(AppLanguage::de);
  const auto groups = historyGroups({&afterMidnight, &beforeMidnight, &threeDays}, now, berlin);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].title, "Heute");
  EXPECT_EQ(groups[1].title, "Gestern");
  EXPECT_EQ(groups[2].title, "Montag, 30. März 2026");
}

TEST_F(HistoryModelTest, RememberedDayTitlesMoveAtMidnightAndFollowTheLanguage) {
  keep({item(local(berlin, 2026, 4, 2, 9), "this morning"), item(local(berlin, 2026, 4, 1, 23, 59), "last night"),
        item(local(berlin, 2026, 3, 29, 22, 30), "day of the change")});
  auto model = page();
  auto titles = [&] {
    std::vector<std::string> out;
    for (const HistoryGroup& group : model->groups()) out.push_back(group.title);
    return out;
  };
  EXPECT_EQ(titles(), (std::vector<std::string>{"Today", "Yesterday", "Sunday, March 29, 2026"}));
  model->setSearch("t");  // regroups with what it remembered
  EXPECT_EQ(titles(), (std::vector<std::string>{"Today", "Yesterday", "Sunday, March 29, 2026"}));

  clock.set(local(berlin, 2026, 4, 3, 0, 0, 1));
  EXPECT_EQ(titles(), (std::vector<std::string>{"Yesterday", "Wednesday, April 1, 2026", "Sunday, March 29, 2026"}));
  {
    InterfaceLanguage german(AppLanguage::de);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Gestern", "Mittwoch, 1. April 2026", "Sonntag, 29. März 2026"}));
  }
  for (const HistoryGroup& group : model->groups())
    EXPECT_EQ(group.title, historyGroups(group.items, clock.now(), berlin)[0].title);
}

TEST_F(HistoryModelTest, SearchTextsPreparedInSlicesFollowEditsMadeMeanwhile) {
  std::vector<HistoryItem> items;
  for (int i = 0; i < 10; ++i) items.push_back(item(clock.now() - minutes(i), "Dosis " + std::to_string(i)));
  items[7].rawText = "ähm Dosis sieben";
  keep(items);
  auto model = page();
  EXPECT_FALSE(model->prepareSearch(4));
  EXPECT_FALSE(model->searchPrepared());

  // An item already folded and one not yet folded change under the slices.
  HistoryItem edited = items[1];
  edited.finalText = "Ramipril 5 mg";
  store.update(edited);
  HistoryItem later = items[8];
  later.finalText = "Ramipril 10 mg";
  store.update(later);
  // Begun again over all ten items, the unchanged folds reused.
  int slices = 1;
  while (slices < 10 && !model->prepareSearch(4)) ++slices;
  EXPECT_EQ(slices, 3);
  EXPECT_TRUE(model->searchPrepared());
  model->setSearch("RAMIPRIL");
  EXPECT_EQ(texts(model->filteredItems()), (std::vector<std::string>{"Ramipril 5 mg", "Ramipril 10 mg"}));
  model->setSearch("ahm dosis sieben");
  EXPECT_EQ(texts(model->filteredItems()), std::vector<std::string>{"Dosis 7"});

  // A search before the slices are done folds the rest at once.
  store.add(item(clock.now(), "Neue Dosis: 2,5 mg"));
  EXPECT_FALSE(model->searchPrepared());
  model->setSearch("2,5 MG");
  EXPECT_EQ(texts(model->filteredItems()), std::vector<std::string>{"Neue Dosis: 2,5 mg"});
  EXPECT_TRUE(model->searchPrepared());
}

TEST_F(HistoryModelTest, CopyingTakesStoreItemsOldestFirstAndNothingSelectedCopiesNothing) {
  const HistoryItem a = item(clock.now() - minutes(1), "Newest text.");
  const HistoryItem b = item(clock.now() - minutes(2), "Middle");
  const HistoryItem c = item(clock.now() - minutes(3), "");
  keep({a, b, c});
  auto model = page();

  // The copy command with nothing selected leaves the clipboard alone and confirms nothing.
  model->copySelection();
  EXPECT_TRUE(clipboard.copies.empty());
  EXPECT_TRUE(toasts.empty());
  // The context menu on no item copies nothing either.
  model->copyItems(model->contextMenu({}).items);
  EXPECT_TRUE(clipboard.copies.empty());

  model->setSelection({c.id, a.id, b.id, Uuid::random()});
  EXPECT_EQ(model->selectedItems().size(), 3u) << "an id without an item counts for nothing";
  EXPECT_EQ(model->selectedWordCount(), 3);
  model->copySelection();
  ASSERT_EQ(clipboard.copies.size(), 1u);
  EXPECT_EQ(clipboard.copies[0], "\n\nMiddle\n\nNewest text.");
  EXPECT_EQ(toasts, std::vector<std::string>{"Copied"});

  const HistoryContextMenu three = model->contextMenu({a.id, b.id, c.id});
  EXPECT_EQ(three.copyTitle, "Copy 3 dictations");
  EXPECT_FALSE(three.copyOriginal);
  const HistoryContextMenu one = model->contextMenu({a.id});
  EXPECT_EQ(one.copyTitle, "Copy");
  EXPECT_FALSE(one.copyOriginal) << "raw and final text are the same";
}

TEST_F(HistoryModelTest, ExportTakesTheSelectionEvenWhenHiddenElseWhatIsShown) {
  const HistoryItem mail = item(clock.now() - minutes(1), "mail text", "Mail");
  const HistoryItem chat = item(clock.now() - minutes(2), "chat text", "Chat");
  const HistoryItem old = item(clock.now() - hours(24 * 40), "old mail", "Mail");
  keep({mail, chat, old});
  auto model = page();
  model->setApp("Mail");
  auto ids = [](const std::vector<HistoryItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.finalText);
    return out;
  };
  EXPECT_EQ(ids(model->itemsToExport()), (std::vector<std::string>{"mail text", "old mail"}));
  model->setPeriod(HistoryPeriod::month);
  EXPECT_EQ(ids(model->itemsToExport()), std::vector<std::string>{"mail text"});
  model->setSelection({chat.id, old.id});
  EXPECT_EQ(ids(model->itemsToExport()), (std::vector<std::string>{"chat text", "old mail"}))
      << "selected items the filters hide are exported";
}

TEST_F(HistoryModelTest, DeletingLeavesTheSelectionWithoutTheDeletedIds) {
  const HistoryItem a = item(clock.now() - minutes(1), "a");
  const HistoryItem b = item(clock.now() - minutes(2), "b");
  const HistoryItem c = item(clock.now() - minutes(3), "c");
  keep({a, b, c});
  auto model = page();
  int changes = 0;
  model->onChange = [&] { ++changes; };
  model->setSelection({a.id, b.id});
  model->deleteItems({b.id});
  EXPECT_EQ(model->selection(), std::set<Uuid>{a.id});
  EXPECT_EQ(texts(model->filteredItems()), (std::vector<std::string>{"a", "c"}));
  EXPECT_GE(changes, 1) << "the page follows the store";
  model->setSelection({a.id, c.id});
  model->deleteSelection();
  EXPECT_TRUE(model->selection().empty());
  EXPECT_TRUE(store.items().empty());
  EXPECT_EQ(model->content(), HistoryPageModel::Content::empty);
  EXPECT_FALSE(model->canExport());
}

TEST_F(HistoryModelTest, ContentAndSecrecyNoticeFollowTheStore) {
  auto model = page();
  EXPECT_EQ(model->content(), HistoryPageModel::Content::empty);
  EXPECT_FALSE(model->showsSecrecyNotice());
  store.setSecrecy(SecrecyPolicy{true, 7});
  EXPECT_FALSE(model->showsSecrecyNotice()) << "a policy that keeps history";
  store.setSecrecy(SecrecyPolicy{false, 0});
  EXPECT_TRUE(model->showsSecrecyNotice());
  store.setSecrecy(std::nullopt);
  keep({item(clock.now(), "x")});
  EXPECT_EQ(model->content(), HistoryPageModel::Content::list);
  model->selectFirstIfNothingSelected();
  EXPECT_EQ(model->selection().size(), 1u);
  store.setEnabled(false);
  EXPECT_EQ(model->content(), HistoryPageModel::Content::disabled);
  EXPECT_TRUE(model->showsSecrecyNotice()) << "nothing is kept while the history is off";
}

TEST(HistoryRowTexts, PreviewJoinsLinesAndWordsAreCountedBetweenBlanks) {
  EXPECT_EQ(historyPreviewText("First line\n\n   second line"), "First line second line");
  EXPECT_EQ(historyPreviewText("two  spaces stay"), "two  spaces stay");
  EXPECT_EQ(historyPreviewText(" lead \t\r\n trail "), " lead trail ");
  EXPECT_EQ(historyPreviewText("end\n"), "end ");
  EXPECT_EQ(historyWordCount("  Ramipril \t 5\n"), 2);
  EXPECT_EQ(historyWordCount("   \n\t"), 0);
  EXPECT_EQ(historyWordCount(""), 0);
}

TEST(HistoryDetailTexts, FiguresShowOnlyWhatApplies) {
  InterfaceLanguage english(AppLanguage::en);
  auto rows = [](const HistoryItem& item) {
    std::vector<std::string> out;
    for (const auto& r : historyStatisticsRows(item)) out.push_back(r.label + "=" + r.value);
    return out;
  };
  HistoryItem base;
  base.finalText = "Take 2.5 mg bisoprolol daily";
  base.audioSeconds = 12.345;
  base.transcribeMs = 412;
  EXPECT_EQ(rows(base), (std::vector<std::string>{"Words=5", "Audio=12.3 s", "Speech recognition=412 ms"}));

  HistoryItem full = base;
  full.usedLLM = true;
  full.cleanupMs = 1234;
  full.backend = "mlxSmall";
  full.aiChangedWords = 3;
  full.dictionaryHits = 2;
  full.snippetUsed = true;
  full.languageCode = "de";
  EXPECT_EQ(rows(full), (std::vector<std::string>{"Words=5", "Audio=12.3 s", "Speech recognition=412 ms",
                                                  "AI cleanup=1234 ms \u00b7 Veltro Kompakt", "Words changed by AI=3",
                                                  "Dictionary corrections=2", "Snippet=used", "Language=German"}));

  HistoryItem noEngine = base;
  noEngine.audioSeconds = 0;
  noEngine.usedLLM = true;
  noEngine.aiChangedWords = 0;
  noEngine.languageCode = "qq";
  EXPECT_EQ(rows(noEngine), (std::vector<std::string>{"Words=5", "Audio=0.0 s", "Speech recognition=412 ms",
                                                      "AI cleanup=0 ms \u00b7 \u2013"}));
  HistoryItem rulesOnly = base;
  rulesOnly.aiChangedWords = 5;  // without the model nothing of it is shown
  EXPECT_EQ(rows(rulesOnly).size(), 3u);

  EXPECT_EQ(historyEngineName("mlx"), "Veltro");
  EXPECT_EQ(historyEngineName("appleIntelligence"), "Apple Intelligence");
  EXPECT_EQ(historyEngineName("off"), "Off (rules only)");
  EXPECT_EQ(historyEngineName(std::nullopt), "\u2013");
  HistoryItem command = base;
  command.kind = DictationKind::command;
  EXPECT_EQ(historyOriginalLabel(command), "Spoken instruction");
  EXPECT_EQ(historyOriginalLabel(base), "Original (speech recognition)");

  InterfaceLanguage german(AppLanguage::de);
  EXPECT_EQ(rows(full).back(), "Sprache=Deutsch");
  EXPECT_EQ(rows(base)[1], "Audio=12,3 s") << "a decimal comma in German";
}

}  // namespace
}  // namespace talvenor::testing
