// The program's correction watch: a finding reaches the state's handler,
// the log, the day's statistics, the dictation's history item and the
// suggestions; an accepted suggestion reaches the personal dictionary.
#include "app/program_corrections.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "core/base/settings_file.h"
#include "platform/text_fields/fake_text_fields.h"
#include "records/calendar.h"
#include "support/log_capture.h"
#include "pipeline/text_transforms.h"
#include "support/temp_home.h"
#include "ui/vocabulary/suggestions_box.h"

namespace talvenor {
namespace {

class ProgramCorrectionsTest : public ::testing::Test {
 protected:
  ProgramCorrectionsTest() {
    auto access = std::make_unique<FakeTextFieldAccess>();
    fields = access.get();
    corrections = std::make_unique<ProgramCorrections>(std::move(access), queue, queue, wallClock, store, &history,
                                                       &stats, suggestions);
  }

  // A letter whose dictated sentence the user corrects, then sends.
  void correctALetter(const std::optional<Uuid>& id) {
    fields->focused = std::make_shared<FakeTextField>("Hi Bo, the pdf about sea shore birds is here. Ann");
    fields->focused->script(queue, {{2.0, "Hi Bo, the PDF about seashore birds is here. Ann"},
                                    {4.0, "Hi Bo,  Ann"}});
    corrections->watch("the pdf about sea shore birds is here.", id, "Mail", true);
    queue.advance(Seconds(10));
  }

  testing::TempDir dir;
  ManualQueue queue;
  ManualWallClock wallClock{fromReferenceDate(780'000'000)};
  SettingsFile settings{dir / "settings.json"};
  PersonalizationStore store{settings, dir.path()};
  HistoryStore history{settings, dir.path(), wallClock};
  UsageStatsStore stats{settings, dir.path(),
                        UsageStatsStore::Dependencies{[] { return std::string("THIS"); },
                                                      [] { return std::string("Desk"); }, Calendar("UTC")}};
  SuggestionStore suggestions{dir.path(), wallClock};
  HistoryItem dictated(const std::string& text) {
    HistoryItem item;
    item.id = Uuid::random();
    item.date = wallClock.now();
    item.modifiedAt = item.date;
    item.rawText = item.finalText = text;
    item.appName = "Mail";
    item.userCorrections = 1;
    return item;
  }

  FakeTextFieldAccess* fields = nullptr;
  std::unique_ptr<ProgramCorrections> corrections;
  testing::LogCapture log;
};

TEST_F(ProgramCorrectionsTest, AFindingFeedsTheStateTheDayAndTheSuggestions) {
  std::vector<std::string> journal;
  const Uuid id = Uuid::random();
  corrections->setOnFinding([&](const CorrectionObserver::Finding& f, const std::optional<Uuid>& historyID,
                                const std::string& app) {
    journal.push_back("state " + std::to_string(f.changedWords) + " " + app + (historyID == id ? " id" : ""));
    EXPECT_TRUE(suggestions.items().empty()) << "the state hears of it first";
  });
  correctALetter(id);

  EXPECT_EQ(journal, std::vector<std::string>{"state 3 Mail id"});
  const std::string day = dayKey(wallClock.now(), Calendar("UTC"));
  ASSERT_TRUE(stats.local().days.count(day));
  EXPECT_EQ(stats.local().days.at(day).userCorrections, 3);
  // One suggestion per replacement, the user's word as the term; the
  // newest first.
  ASSERT_EQ(suggestions.items().size(), 2u);
  EXPECT_EQ(suggestions.items()[0].term, "PDF");
  EXPECT_EQ(suggestions.items()[0].misheard, "pdf");
  EXPECT_EQ(suggestions.items()[1].term, "seashore");
  EXPECT_EQ(suggestions.items()[1].misheard, "sea shore");
  EXPECT_EQ(suggestions.items()[1].appName, "Mail");
}

TEST_F(ProgramCorrectionsTest, AFindingIsLoggedAndCountedOnItsHistoryItemOnly) {
  const HistoryItem mine = dictated("the pdf about sea shore birds is here.");
  const HistoryItem other = dictated("Take 25 mg metoprolol twice daily.");
  history.add(other);
  history.add(mine);
  wallClock.advance(Seconds(30));
  correctALetter(mine.id);

  EXPECT_EQ(log.messages(LogLevel::notice).back(), "auto-learn: 3 words changed, 2 suggestions");
  ASSERT_EQ(history.items().size(), 2u);
  for (const HistoryItem& item : history.items()) {
    if (item.id == mine.id) {
      EXPECT_EQ(item.userCorrections, 1 + 3) << "added to what the item held";
      EXPECT_EQ(item.modifiedAt, wallClock.now());
      EXPECT_EQ(item.finalText, mine.finalText);
    } else {
      EXPECT_EQ(item, other) << "another dictation's item is left alone";
    }
  }
}

TEST_F(ProgramCorrectionsTest, WithoutAKnownHistoryItemTheHistoryIsLeftAlone) {
  const HistoryItem other = dictated("Section 12 (3) applies.");
  history.add(other);
  for (const std::optional<Uuid>& id : {std::optional<Uuid>(), std::optional<Uuid>(Uuid::random())}) {
    correctALetter(id);
    ASSERT_EQ(history.items().size(), 1u);
    EXPECT_EQ(history.items()[0], other);
  }
  // Still counted for the day and logged, twice.
  const std::string day = dayKey(wallClock.now(), Calendar("UTC"));
  EXPECT_EQ(stats.local().days.at(day).userCorrections, 6);
  EXPECT_EQ(log.messages(LogLevel::notice).back(), "auto-learn: 3 words changed, 2 suggestions");
}

TEST_F(ProgramCorrectionsTest, AnAliasTheDictionaryKnowsIsNotSuggestedAgain) {
  DictionaryEntry entry;
  entry.term = "seashore";
  entry.aliases = {"Sea Shore"};
  store.setDictionary({entry});
  correctALetter(std::nullopt);
  ASSERT_EQ(suggestions.items().size(), 1u);
  EXPECT_EQ(suggestions.items()[0].term, "PDF");
}

TEST_F(ProgramCorrectionsTest, AnAcceptedSuggestionIsStoredInThePersonalDictionary) {
  correctALetter(std::nullopt);
  int changes = 0;
  store.onChange = [&] { ++changes; };
  acceptSuggestion(suggestions, store, suggestions.items()[1]);
  ASSERT_EQ(store.dictionary().size(), 1u);
  EXPECT_EQ(store.dictionary()[0].term, "seashore");
  EXPECT_EQ(store.dictionary()[0].aliases, std::vector<std::string>{"sea shore"});
  EXPECT_EQ(changes, 1);
  const Json onDisk = Json::parse(testing::readFile(dir / "dictionary.json"));
  ASSERT_EQ(onDisk.size(), 1u);
  EXPECT_EQ(onDisk[0]["term"], "seashore");
  ASSERT_EQ(suggestions.items().size(), 1u);
  EXPECT_EQ(suggestions.items()[0].term, "PDF");
}

// The whole road: the watch learns a correction, the dictionary page's box
// shows it, "Add" stores it, and the next dictation's dictionary pass (over
// the stored list, as the state hands it to the pipeline) writes the term.
TEST_F(ProgramCorrectionsTest, ALearntSuggestionAcceptedInTheBoxReachesTheNextDictation) {
  static int argc = 1;
  static char name[] = "program_corrections_tests";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);
  QWidget page;  // the box hides itself inside its page while there is nothing to show
  SuggestionsBox& box = *new SuggestionsBox(suggestions, store, &page);
  page.show();
  EXPECT_FALSE(box.isVisible()) << "nothing learnt yet";
  EXPECT_EQ(TextTransforms::applyDictionary("birds on the sea shore", store.dictionary()).text,
            "birds on the sea shore");

  correctALetter(std::nullopt);
  ASSERT_TRUE(box.isVisible());
  EXPECT_EQ(box.title()->text().toStdString(), "Suggestions from your corrections (2)");
  QPushButton* add = nullptr;
  for (int row = 0; row < box.shownRows(); ++row) {
    bool seashore = false;
    for (auto* label : box.row(row)->findChildren<QLabel*>()) seashore |= label->text() == "seashore";
    if (seashore) add = box.row(row)->findChild<QPushButton*>();
  }
  ASSERT_TRUE(add);
  add->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !store.dictionary().empty(); }, 10000));
  EXPECT_EQ(box.shownRows(), 1);
  EXPECT_EQ(TextTransforms::applyDictionary("birds on the sea shore", store.dictionary()).text,
            "birds on the seashore");
}

}  // namespace
}  // namespace talvenor
