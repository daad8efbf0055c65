// The correction watch on a scripted field in virtual time: when it starts
// and refuses, how it follows the field, every way it ends, the findings it
// delivers and the lines it logs.
#include "corrections/correction_observer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/base/main_queue.h"
#include "corrections/finding_printer.h"
#include "platform/text_fields/fake_text_fields.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

using Finding = CorrectionObserver::Finding;
using Strings = std::vector<std::string>;
using Range = FieldCorrectionObserver::TextRange;

const std::string kInserted = "we met at the sea shore";
const std::string kMail = "Dear Ann, we met at the sea shore. Best, Bo";
const std::string kWatching = "auto-learn watching role=text app=org.example.Editor";

struct Delivered {
  Finding finding;
  std::optional<Uuid> historyID;
  std::string appName;
  double at;
};

// One watch on a scripted desktop; a table of cases builds one per case.
struct Bench {
  Bench() {
    observer.setOnFinding([this](const Finding& f, const std::optional<Uuid>& id, const std::string& app) {
      delivered.push_back({f, id, app, seconds()});
    });
  }

  double seconds() const { return std::chrono::duration<double>(queue.now()).count(); }
  // To the nanosecond, so that a task due at exactly `t` runs.
  void advanceTo(double t) {
    const MonoTime target(std::llround(t * 1e9));
    while (queue.now() < target) queue.advance(std::chrono::duration<double, std::nano>((target - queue.now()).count()));
  }

  std::shared_ptr<FakeTextField> focus(std::optional<std::string> text) {
    fields.focused = std::make_shared<FakeTextField>(std::move(text));
    return fields.focused;
  }
  void watch(const std::string& text = kInserted, bool mayEnable = true) {
    observer.watch(text, historyID, "Mail", mayEnable);
  }

  ManualQueue queue;
  FakeTextFieldAccess fields;
  testing::LogCapture log;
  FieldCorrectionObserver observer{fields, queue, queue};
  std::vector<Delivered> delivered;
  Uuid historyID = Uuid::random();
};

class CorrectionWatchTest : public ::testing::Test, public Bench {};

// ---- Ends of a watch ----

TEST_F(CorrectionWatchTest, DeletedTextEndsTheWatchWithTheStretchAsItWasBefore) {
  auto field = focus(kMail);
  watch();
  // The user joins "sea shore" at 2 s and deletes the sentence at 8 s.
  field->script(queue, {{2.0, "Dear Ann, we met at the seashore. Best, Bo"}, {8.0, "Dear Ann, . Best, Bo"}});
  advanceTo(0.6);
  EXPECT_EQ(log.messages(), Strings{kWatching});
  EXPECT_TRUE(field->observing());
  advanceTo(8.39);
  EXPECT_TRUE(delivered.empty());
  EXPECT_TRUE(observer.isWatching());
  advanceTo(8.4);  // the re-read 0.4 s after the deletion
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].finding, (Finding{2, {{"sea shore", "seashore"}}}));
  EXPECT_EQ(delivered[0].historyID, historyID);
  EXPECT_EQ(delivered[0].appName, "Mail");
  EXPECT_EQ(log.messages(), (Strings{kWatching, "auto-learn ended: text replaced or sent"}));
  EXPECT_FALSE(observer.isWatching());
  EXPECT_FALSE(field->observing());
  advanceTo(400);
  EXPECT_EQ(delivered.size(), 1u);
  EXPECT_EQ(log.messages().size(), 2u);
}

TEST_F(CorrectionWatchTest, ARewrittenStretchEndsTheWatchLikeASentMessage) {
  auto field = focus(kMail);
  watch();
  field->script(queue, {{2.0, "Dear Ann, we met at the seashore. Best, Bo"},
                        {3.0, "Dear Ann, lunch was lovely, thanks again. Best, Bo"}});
  advanceTo(3.4);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].finding, (Finding{2, {{"sea shore", "seashore"}}}));
  EXPECT_EQ(log.messages().back(), "auto-learn ended: text replaced or sent");
}

TEST_F(CorrectionWatchTest, TwoUnreadableReadingsInARowEndTheWatchAsFieldGone) {
  auto field = focus(kMail);
  watch();
  // Unreadable at the 5.6 s sample, readable again at 10.6 s, then gone
  // for the samples at 15.6 s and 20.6 s.
  field->script(queue, {{1.0, "Dear Ann, we met at the seashore. Best, Bo"},
                        {3.0, std::nullopt},
                        {8.0, "Dear Ann, we met at the seashore. Best, Bo"},
                        {12.0, std::nullopt}});
  advanceTo(20.5);
  EXPECT_TRUE(delivered.empty());
  EXPECT_TRUE(observer.isWatching());
  advanceTo(20.6);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_DOUBLE_EQ(delivered[0].at, 20.6);
  EXPECT_EQ(delivered[0].finding, (Finding{2, {{"sea shore", "seashore"}}}));
  EXPECT_EQ(log.messages(), (Strings{kWatching, "auto-learn ended: field gone"}));
}

TEST_F(CorrectionWatchTest, AnUntouchedTextTimesOutAfterFiveMinutesWithoutAFinding) {
  auto field = focus(kMail);
  watch();
  advanceTo(300.5);
  EXPECT_TRUE(observer.isWatching());
  EXPECT_EQ(field->reads, 1 + 1 + 59) << "start-up, then one reading every 5 s";
  advanceTo(300.6);  // the first sample at or after 300 s from the start of watching
  EXPECT_FALSE(observer.isWatching());
  EXPECT_TRUE(delivered.empty()) << "nothing changed, nothing is reported";
  EXPECT_EQ(log.messages(), (Strings{kWatching, "auto-learn ended: timeout"}));
}

TEST_F(CorrectionWatchTest, AnEditedTextIsReportedAtTheTimeOut) {
  auto field = focus(kMail);
  watch();
  field->script(queue, {{100.0, "Dear Ann, we met at the seashore. Best, Bo"}});
  advanceTo(300.6);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].finding, (Finding{2, {{"sea shore", "seashore"}}}));
  EXPECT_EQ(log.messages().back(), "auto-learn ended: timeout");
}

TEST_F(CorrectionWatchTest, ADictationWithinTheFirstReadDelayCancelsTheStartSilently) {
  auto field = focus(kMail);
  watch();
  advanceTo(0.5);
  observer.finish("next dictation");
  advanceTo(400);
  EXPECT_TRUE(log.messages().empty()) << "no watch was stored, so no end is logged";
  EXPECT_EQ(fields.focusReads, 0);
  EXPECT_EQ(field->reads, 0);
  EXPECT_TRUE(delivered.empty());
}

TEST_F(CorrectionWatchTest, TheNextDictationEndsTheWatchAndDeliversItsFinding) {
  auto field = focus(kMail);
  watch();
  field->script(queue, {{2.0, "Dear Ann, we met at the seashore. Best, Bo"}});
  advanceTo(3.0);
  // A new insertion of a single word: the old watch ends, no new one starts.
  observer.watch("Thanks", std::nullopt, "Mail", true);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].finding, (Finding{2, {{"sea shore", "seashore"}}}));
  advanceTo(400);
  EXPECT_EQ(log.messages(), (Strings{kWatching, "auto-learn ended: next dictation"}));
  EXPECT_EQ(fields.focusReads, 1);
}

TEST_F(CorrectionWatchTest, EachReasonEndsTheWatchOnlyOnce) {
  focus(kMail);
  watch();
  advanceTo(1.0);
  observer.finish("next dictation");
  observer.finish("next dictation");
  EXPECT_EQ(log.messages(), (Strings{kWatching, "auto-learn ended: next dictation"}));
}

// ---- Following the field ----

TEST_F(CorrectionWatchTest, ABurstOfChangesIsReadOnce0Point4SecondsAfterItsLastChange) {
  auto field = focus(kMail);
  watch();
  field->script(queue, {{2.0, "Dear Ann, we met at the s shore. Best, Bo"},
                        {2.1, "Dear Ann, we met at the se shore. Best, Bo"},
                        {2.3, "Dear Ann, we met at the seashore. Best, Bo"}});
  advanceTo(2.69);
  const int readsBefore = field->reads;
  advanceTo(2.7);
  EXPECT_EQ(field->reads, readsBefore + 1);
  advanceTo(5.5);
  EXPECT_EQ(field->reads, readsBefore + 1) << "nothing else reads before the next sample";
  observer.finish("next dictation");
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].finding, (Finding{2, {{"sea shore", "seashore"}}}));
}

TEST_F(CorrectionWatchTest, WithoutChangeNoticesTheFiveSecondSamplesFollowTheField) {
  auto field = focus(kMail);
  field->canObserve = false;
  watch();
  field->script(queue, {{2.0, "Dear Ann, we met at the seashore. Best, Bo"}, {6.0, "Dear Ann, . Best, Bo"}});
  advanceTo(10.5);
  EXPECT_TRUE(delivered.empty());
  advanceTo(10.6);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].finding, (Finding{2, {{"sea shore", "seashore"}}}));
}

TEST_F(CorrectionWatchTest, AStretchThatCannotBeLocatedKeepsTheLastOne) {
  auto field = focus(kMail);
  watch();
  // The greeting before the text changes: the stretch can no longer be
  // told apart, so the reading is skipped and the watch goes on.
  field->script(queue, {{2.0, "Dear Ann, we met at the seashore. Best, Bo"},
                        {7.0, "Hi Ann, we met at the seaside. Best, Bo"}});
  advanceTo(7.4);
  EXPECT_TRUE(observer.isWatching());
  advanceTo(300.6);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].finding, (Finding{2, {{"sea shore", "seashore"}}}));
  EXPECT_EQ(log.messages().back(), "auto-learn ended: timeout");
}

TEST_F(CorrectionWatchTest, TheLastOccurrenceOfTheInsertedTextIsWatched) {
  auto field = focus("we met at the sea shore\nwe met at the sea shore");
  watch();
  field->script(queue, {{2.0, "we met at the sea shore\nwe met at the seashore"}});
  advanceTo(3.0);
  observer.finish("next dictation");
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].finding, (Finding{2, {{"sea shore", "seashore"}}}));
}

TEST_F(CorrectionWatchTest, AFieldThatTurnsIntoAPasswordFieldIsNoLongerRead) {
  auto field = focus(kMail);
  watch();
  advanceTo(1.0);
  const int reads = field->reads;
  field->secure = true;
  advanceTo(10.6);
  EXPECT_EQ(field->reads, reads);
  EXPECT_EQ(log.messages().back(), "auto-learn ended: field gone");
}

// ---- Not watching ----

TEST_F(CorrectionWatchTest, RefusedFieldsAreLoggedWithReasonRoleAndApplication) {
  struct Case {
    const char* name;
    std::function<void(Bench&)> arrange;
    std::string inserted;
    std::string line;
  } cases[] = {
      {"nothing focused", [](Bench&) {}, kInserted,
       "auto-learn not watching: no focus role=- app=org.example.Editor"},
      {"a password field, though readable",
       [](Bench& t) {
         auto f = t.focus(kMail);
         f->secure = true;
         f->roleName = "password text";
       },
       kInserted, "auto-learn not watching: secure role=password text app=org.example.Editor"},
      {"a field without text",
       [](Bench& t) { t.focus(std::nullopt)->roleName = "push button"; }, kInserted,
       "auto-learn not watching: no value role=push button app=org.example.Editor"},
      {"a field of more than 200,000 characters",
       [](Bench& t) { t.focus(std::string(200'000, 'x') + "é" + kInserted); }, kInserted,
       "auto-learn not watching: no value role=text app=org.example.Editor"},
      {"the text elsewhere", [](Bench& t) { t.focus("Hallo"); }, "Grüße aus Köln 👋🏽",
       "auto-learn not watching: text not found (16 in 5 chars) role=text app=org.example.Editor"},
      {"the text in other case", [](Bench& t) { t.focus("We Met At The Sea Shore"); }, kInserted,
       "auto-learn not watching: text not found (23 in 23 chars) role=text app=org.example.Editor"},
      {"an application without a name",
       [](Bench& t) {
         t.fields.frontmost->appId.reset();
         t.focus(std::nullopt)->roleName.reset();
       },
       kInserted, "auto-learn not watching: no value role=- app=-"},
  };
  for (const auto& c : cases) {
    Bench t;
    c.arrange(t);
    t.observer.watch(c.inserted, std::nullopt, "Mail", false);
    t.advanceTo(0.6);
    EXPECT_EQ(t.log.messages(), Strings{c.line}) << c.name;
    t.advanceTo(400);
    EXPECT_FALSE(t.observer.isWatching()) << c.name;
    EXPECT_EQ(t.log.messages().size(), 1u) << c.name;
    if (t.fields.focused) {
      EXPECT_FALSE(t.fields.focused->observing()) << c.name;
      if (t.fields.focused->secure) {
        EXPECT_EQ(t.fields.focused->reads, 0) << "never read";
      }
    }
  }
}

TEST_F(CorrectionWatchTest, NoWatchForOneWordThisProgramOrNoApplicationInFront) {
  struct Case {
    const char* name;
    std::optional<TextFieldApplication> front;
    std::string inserted;
  } cases[] = {
      {"one word", TextFieldApplication{4242, "org.example.Editor", false}, "  Thanks!\n"},
      {"this program", TextFieldApplication{77, "talvenor", true}, kInserted},
      {"no application", std::nullopt, kInserted},
  };
  for (const auto& c : cases) {
    Bench t;
    t.focus(kMail + " Thanks!");
    t.fields.frontmost = c.front;
    t.observer.watch(c.inserted, std::nullopt, "Mail", true);
    t.advanceTo(400);
    EXPECT_TRUE(t.log.messages().empty()) << c.name;
    EXPECT_EQ(t.fields.focusReads, 0) << c.name;
    EXPECT_TRUE(t.fields.enableRequests.empty()) << c.name;
  }
}

TEST_F(CorrectionWatchTest, AnUnreadableFieldAsksTheApplicationOnceToExposeItsFields) {
  fields.focusedAfterEnable = std::make_shared<FakeTextField>(kMail);
  watch();
  advanceTo(0.6);
  EXPECT_EQ(fields.enableRequests, std::vector<std::int32_t>{4242});
  EXPECT_EQ(log.messages(), Strings{"accessibility enabled in org.example.Editor"});
  advanceTo(1.09);
  EXPECT_FALSE(observer.isWatching());
  advanceTo(1.1);
  EXPECT_TRUE(observer.isWatching());
  EXPECT_EQ(log.messages(), (Strings{"accessibility enabled in org.example.Editor", kWatching}));

  // The same application is not asked again in this run.
  fields.focused = nullptr;
  log.clear();
  watch();
  advanceTo(2.0);
  EXPECT_EQ(fields.enableRequests.size(), 1u);
  EXPECT_EQ(log.messages(), (Strings{"auto-learn ended: next dictation",
                                     "auto-learn not watching: no focus role=- app=org.example.Editor"}));
}

TEST_F(CorrectionWatchTest, NoSecondLookWhenTheApplicationMayNotBeAskedOrRefuses) {
  // In code editors the field is not switched on: it gives "no value" at once.
  focus(std::nullopt);
  watch(kInserted, false);
  advanceTo(1.0);
  EXPECT_TRUE(fields.enableRequests.empty());
  EXPECT_EQ(log.messages(), Strings{"auto-learn not watching: no value role=text app=org.example.Editor"});

  log.clear();
  fields.focused = nullptr;
  fields.enableSucceeds = false;
  watch();
  advanceTo(5.0);
  EXPECT_EQ(fields.enableRequests.size(), 1u);
  EXPECT_EQ(log.messages(), Strings{"auto-learn not watching: no focus role=- app=org.example.Editor"});
}

TEST_F(CorrectionWatchTest, TheSecondLookFindingNothingFocusedEndsTheStart) {
  fields.enableSucceeds = true;  // asked, but nothing takes the focus
  watch();
  advanceTo(1.1);
  EXPECT_EQ(log.messages(), (Strings{"accessibility enabled in org.example.Editor",
                                     "auto-learn not watching: no focus role=- app=org.example.Editor"}));
  EXPECT_EQ(fields.focusReads, 2);
}

// ---- Privacy ----

TEST_F(CorrectionWatchTest, NoLogLineCarriesTheDictatedOrTheFieldText) {
  const std::string secret = "Patient Erika Mustermann, HIV positiv, Viruslast 20 Kopien";
  auto field = focus("Befund: " + secret + ". Ende");
  observer.watch(secret, historyID, "Praxis", true);
  field->script(queue, {{2.0, "Befund: Patientin Erika Mustermann, HIV positiv, Viruslast 20 Kopien. Ende"},
                        {4.0, "Befund: . Ende"}});
  advanceTo(10);
  focus(std::nullopt);
  observer.watch("noch ein Text", std::nullopt, "Praxis", true);
  focus("Erika");
  observer.watch(secret, std::nullopt, "Praxis", false);
  advanceTo(20);
  ASSERT_GE(log.messages().size(), 3u);
  for (const auto& line : log.messages())
    for (const char* word : {"Erika", "Mustermann", "HIV", "Viruslast", "Befund", "Kopien", "Patient", "Text"})
      EXPECT_EQ(line.find(word), std::string::npos) << line;
}

// ---- The readers ----

TEST(CorrectionWatchText, TheInsertedTextIsFoundExactlyOrThroughItsMatchForm) {
  struct Case {
    std::string inserted, field;
    std::optional<Range> range;
  } cases[] = {
      {"we met.", "A: we met. B: we met.", Range{14, 21}},  // the last occurrence
      {"café au lait", "un cafe\u0301 au lait", Range{3, 17}},  // canonically equal
      {"first line\nsecond line", "x first line second line y", Range{2, 24}},
      {"first line\nsecond line", "x first line \n  second line", Range{2, 27}},
      {"zero width", "a zero\u200B width\uFEFF b", Range{2, 15}},
      {"  hello world\n", "say hello world", Range{4, 15}},
      {"we met", "We met", std::nullopt},  // case counts
      {"\u200B\u200B", "text \u200B\u200B", Range{5, 11}},
      {" \u200B ", "text", std::nullopt},  // nothing left to look for
      {"e", "cafe\u0301", std::nullopt},       // "é" is one character, not "e"
  };
  for (const auto& c : cases)
    EXPECT_EQ(FieldCorrectionObserver::locateInserted(c.inserted, c.field), c.range) << c.inserted << " in " << c.field;
}

TEST(CorrectionWatchText, MatchFormsFoldWhiteSpaceAndDropInvisibleCharacters) {
  using C = FieldCorrectionObserver::MatchCharacter;
  EXPECT_EQ(FieldCorrectionObserver::matchCharacters(" a\u200B\n\t b\uFFFC \u2060"),
            (std::vector<C>{{"a", {1, 2}}, {" ", {5, 6}}, {"b", {8, 9}}}));
  // A joiner inside a character is part of it, not a character of its own.
  EXPECT_EQ(FieldCorrectionObserver::matchCharacters("a\u200D"), (std::vector<C>{{"a\u200D", {0, 4}}}));
  EXPECT_EQ(FieldCorrectionObserver::matchCharacters("e\u0301"), (std::vector<C>{{"é", {0, 3}}}));
  EXPECT_TRUE(FieldCorrectionObserver::matchCharacters(" \u200B\t").empty());
}

TEST(CorrectionWatchText, TheRegionLiesBetweenTheLastBeforeAndTheNextAfter) {
  struct Case {
    const char* field;
    const char* before;
    const char* after;
    std::optional<std::string> region;
  } cases[] = {
      {"Hi Ann, text. Bye", "Hi Ann, ", ". Bye", "text"},
      {"x, a, b, c.", ", ", ".", "c"},  // the last occurrence of `before`
      {"a. b. c.", "", ".", "a"},       // the first `after` from the start
      {"head: tail", "head: ", "", "tail"},
      {"anything", "", "", "anything"},
      {"Hi Bob, text. Bye", "Hi Ann, ", ". Bye", std::nullopt},
      {"Hi Ann, text! Bye", "Hi Ann, ", ". Bye", std::nullopt},
      {"Hi Ann, . Bye", "Hi Ann, ", ". Bye", ""},
      {"Grüße, Text. Ciao", "Gru\u0308ße, ", ". Ciao", "Text"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FieldCorrectionObserver::locateRegion(c.field, c.before, c.after), c.region) << c.field;
}

TEST(CorrectionWatchText, ReplacedOrSentWhenBlankOrMoreThanFourFifthsChanged) {
  struct Case {
    const char* inserted;
    const char* region;
    bool replaced;
  } cases[] = {
      {"one two three four five", "", true},
      {"one two three four five", " \n\t", true},
      {"one two three four five", "one 2 3 4 5", false},  // exactly 0.8
      {"one two three four five", "uno 2 3 4 5", true},
      {"one two three four five", "one two three four five six seven", false},
      {"one two", "one two", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FieldCorrectionObserver::looksReplacedOrSent(c.inserted, c.region), c.replaced)
        << c.inserted << " / " << c.region;
}

}  // namespace
}  // namespace talvenor
