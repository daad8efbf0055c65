#include "help/guided_tour.h"

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using Status = GuidedTour::Status;
const GuidedTour::TimePoint t0 = GuidedTour::TimePoint{} + 1000h;

TourContent tour(std::vector<std::string> ids, std::optional<std::string> package = std::nullopt) {
  TourContent t;
  t.title = "Practice";
  t.stepLabel = "Step %d of %d";
  t.next = "Next";
  t.finish = "Finish";
  for (auto& id : ids) t.steps.push_back({id, "T " + id, "Do it", "say " + id, "ok"});
  t.package = std::move(package);
  return t;
}

DictationEvent dictation(std::string text, GuidedTour::TimePoint at, bool handsFree = false, bool command = false) {
  DictationEvent e;
  e.date = at;
  e.finalText = std::move(text);
  e.wasHandsFree = handsFree;
  e.wasCommand = command;
  return e;
}

// The transitions, driven step by step through one tour of three steps.
TEST(GuidedTour, TransitionTable) {
  GuidedTour g(tour({"basic", "list", "command"}), HelpLibrary::Language::en, t0);
  EXPECT_EQ(g.index(), 0);
  EXPECT_EQ(g.status(), Status::waiting);
  EXPECT_FALSE(g.backEnabled());
  EXPECT_TRUE(g.skipVisible());
  EXPECT_FALSE(g.forwardEnabled());
  EXPECT_EQ(g.stepLabel(), "Step 1 of 3");

  // A dictation from before the tour was opened does not count.
  EXPECT_FALSE(g.handleDictation(dictation("Hello there.", t0 - 1s)));
  EXPECT_EQ(g.status(), Status::waiting);
  EXPECT_FALSE(g.handleDictation(std::nullopt));

  // A failing dictation: not yet; then a pass: done.
  EXPECT_TRUE(g.handleDictation(dictation("Make it formal", t0 + 1s, false, true)));
  EXPECT_EQ(g.status(), Status::notYet);
  EXPECT_TRUE(g.handleDictation(dictation("Hello there.", t0 + 2s)));
  EXPECT_EQ(g.status(), Status::done);
  EXPECT_FALSE(g.skipVisible());
  EXPECT_TRUE(g.forwardEnabled());
  EXPECT_EQ(g.forwardTitle(), "Next");
  // Once done, a miss changes nothing.
  EXPECT_FALSE(g.handleDictation(dictation("Do it", t0 + 3s, false, true)));
  EXPECT_EQ(g.status(), Status::done);

  // Next: step 2 waits; a miss shows not yet until the step changes.
  g.forward(t0 + 4s);
  EXPECT_EQ(g.index(), 1);
  EXPECT_EQ(g.stepLabel(), "Step 2 of 3");
  EXPECT_EQ(g.status(), Status::waiting);
  EXPECT_TRUE(g.handleDictation(dictation("Milk and bread", t0 + 5s)));
  EXPECT_EQ(g.status(), Status::notYet);
  g.back(t0 + 6s);
  EXPECT_EQ(g.index(), 0);
  EXPECT_EQ(g.status(), Status::done) << "a passed step stays done";
  g.forward(t0 + 7s);
  EXPECT_EQ(g.status(), Status::waiting) << "the step change cleared the miss";
  // The earlier list dictation, from before this entry, does not re-count.
  EXPECT_FALSE(g.handleDictation(dictation("1. Milk 2. Bread", t0 + 6s)));
  EXPECT_EQ(g.status(), Status::waiting);

  // Skip the list; the last step's forward button reads finish.
  g.forward(t0 + 8s);
  EXPECT_EQ(g.index(), 2);
  EXPECT_EQ(g.forwardTitle(), "Finish");
  g.forward(t0 + 9s);  // Skip on the last step
  EXPECT_TRUE(g.finished());
  EXPECT_EQ(g.step(), nullptr);
  EXPECT_FALSE(g.handleDictation(dictation("Anything", t0 + 10s, false, true)));
  EXPECT_EQ(g.completed(), (std::set<std::string>{"basic"}));

  // Back on the summary returns to the last step.
  g.back(t0 + 11s);
  EXPECT_EQ(g.index(), 2);
  EXPECT_EQ(g.status(), Status::waiting);
  g.goTo(-4, t0 + 12s);
  EXPECT_EQ(g.index(), 0);
  g.goTo(99, t0 + 13s);
  EXPECT_TRUE(g.finished());
}

TEST(GuidedTour, EmptyTourOpensOnTheSummaryAndStaysThere) {
  GuidedTour g(tour({}), HelpLibrary::Language::en, t0);
  EXPECT_TRUE(g.finished());
  g.back(t0 + 1s);
  EXPECT_TRUE(g.finished());
}

TEST(GuidedTour, UnknownStepNeverPassesAndHandsFreeNeedsHandsFree) {
  GuidedTour g(tour({"surprise", "handsFree"}), HelpLibrary::Language::en, t0);
  g.handleDictation(dictation("Hello.", t0 + 1s, true));
  EXPECT_EQ(g.status(), Status::notYet);
  g.forward(t0 + 2s);
  g.handleDictation(dictation("Held the key.", t0 + 3s));
  EXPECT_EQ(g.status(), Status::notYet);
  g.handleDictation(dictation("Hands free.", t0 + 4s, true));
  EXPECT_EQ(g.status(), Status::done);
}

TEST(GuidedTour, GermanTourJudgesGermanExpectations) {
  GuidedTour g(tour({"medical.dosage"}, "medical"), HelpLibrary::Language::de, t0);
  g.handleDictation(dictation("Ramipril 50 mg twice daily.", t0 + 1s));
  EXPECT_EQ(g.status(), Status::notYet) << "the German case needs the schedule 1-0-1";
  g.handleDictation(dictation("Ramipril 50 mg 1-0-1.", t0 + 2s));
  EXPECT_EQ(g.status(), Status::done);
}

// Every step change starts the field afresh: empty, or for the command step
// the cleanup sentence to work on; what was typed before does not carry over.
TEST(GuidedTour, EachStepStartsWithItsOwnFieldText) {
  GuidedTour g(tour({"basic", "cleanup", "list", "command"}), HelpLibrary::Language::en, t0);
  struct Move {
    int to;
    const char* expected;
  };
  const Move moves[] = {{1, ""}, {2, ""}, {3, "say cleanup"}, {2, ""}, {3, "say cleanup"}, {4, ""}, {0, ""}};
  int second = 1;
  for (const auto& move : moves) {
    g.setPracticeText("left over from step " + std::to_string(g.index()));
    g.goTo(move.to, t0 + std::chrono::seconds(second++));
    EXPECT_EQ(g.practiceText(), move.expected) << "entering step " << move.to;
  }

  GuidedTour without(tour({"basic", "command"}), HelpLibrary::Language::en, t0);
  without.setPracticeText("typed on the first step");
  without.forward(t0 + 1s);
  EXPECT_EQ(without.practiceText(), "");
}

TEST(GuidedTour, RulesWarningOnlyForProfessionalPackagesWithoutRules) {
  struct Case {
    std::optional<std::string> package;
    bool rulesApply;
    bool shown;
  };
  const Case cases[] = {{"medical", false, true}, {"medical", true, false}, {"legal", false, true},
                        {"coding", false, false}, {std::nullopt, false, false}};
  for (const auto& c : cases) {
    GuidedTour g(tour({"basic"}, c.package), HelpLibrary::Language::en, t0);
    EXPECT_EQ(g.showsRulesWarning(c.rulesApply), c.shown) << c.package.value_or("none");
    g.forward(t0 + 1s);
    EXPECT_FALSE(g.showsRulesWarning(c.rulesApply)) << "never on the summary";
  }
}

}  // namespace
}  // namespace talvenor
