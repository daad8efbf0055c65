// The program's correction watch: a finding reaches the state's handler,
// the day's statistics and the suggestions; an accepted suggestion reaches
// the personal dictionary.
#include "app/program_corrections.h"

#include <gtest/gtest.h>

#include "core/base/settings_file.h"
#include "platform/text_fields/fake_text_fields.h"
#include "records/calendar.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

class ProgramCorrectionsTest : public ::testing::Test {
 protected:
  ProgramCorrectionsTest() {
    auto access = std::make_unique<FakeTextFieldAccess>();
    fields = access.get();
    corrections = std::make_unique<ProgramCorrections>(std::move(access), queue, queue, wallClock, store, &stats,
                                                       suggestions);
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
  UsageStatsStore stats{settings, dir.path(),
                        UsageStatsStore::Dependencies{[] { return std::string("THIS"); },
                                                      [] { return std::string("Desk"); }, Calendar("UTC")}};
  SuggestionStore suggestions{dir.path(), wallClock};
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

}  // namespace
}  // namespace talvenor
