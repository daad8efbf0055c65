// "Clean up again" from the history page's detail, through the real
// pipeline with a scripted clean-up engine.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <gtest/gtest.h>

#include "app/record_stores.h"
#include "state/road_fixture.h"
#include "records/history_store.h"
#include "ui/data/history_page.h"
#include "ui/kit/clipboard.h"

namespace talvenor::testing {
namespace {

using namespace std::chrono;

void ensureApp() {
  static int argc = 1;
  static char name[] = "history_cleanup_test";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);
}

HistoryItem dictation(TimePoint date, std::string finalText, std::string raw) {
  HistoryItem i;
  i.id = Uuid::random();
  i.date = i.modifiedAt = date;
  i.finalText = std::move(finalText);
  i.rawText = std::move(raw);
  i.appName = "Mail";
  i.transcribeMs = 300;
  return i;
}

// ---- "Clean up again" on the dictation road ----

class HistoryCleanUpTest : public RoadFixture {
 public:
  HistoryCleanUpTest() { ensureApp(); }
  HistoryStore history{settings, home.path() / "history", wall};
  FakeClipboard clipboard;
};

TEST_F(HistoryCleanUpTest, RunsThePipelineAndChangesOnlyTheRewritesFields) {
  makeRoad();
  state->store().setCleanupBackend(CleanupBackend::mlxSmall);
  cleaner->reply = "Bitte senden Sie mir den Bericht bis Freitag zu.";
  HistoryItem item = dictation(wall.now(), "Bitte schick mir den Bericht bis Freitag.",
                               "bitte schick mir den bericht bis freitag");
  item.languageCode = "de";
  item.category = "email";
  item.userCorrections = 2;
  item.audioSeconds = 3.5;
  history.add(item);
  const HistoryItem stored = history.items()[0];

  UiContext context;
  context.state = state.get();
  context.history = &history;
  context.wallClock = &wall;
  context.queue = &queue;
  context.clipboard = &clipboard;
  context.cleanUpHistoryItem = [this](const HistoryItem& i, std::optional<StyleLevel> level,
                                      std::function<void(std::optional<HistoryItem>)> done) {
    cleanUpHistoryItemAgain(*state, history, i, level, std::move(done));
  };
  HistoryPage page(context);
  page.show();
  ASSERT_NE(page.detail(), nullptr);
  ASSERT_NE(page.detail()->cleanUpMenu(), nullptr);
  EXPECT_FALSE(page.detail()->cleanUpMenu()->isEnabled()) << "the clean-up model is not ready";
  withCleanupModel();
  ASSERT_TRUE(page.detail()->cleanUpMenu()->isEnabled()) << "enabled once the model is ready";

  const auto styleBefore = state->store().styleLevels();
  QAction* formal = nullptr;
  for (QAction* a : page.detail()->cleanUpMenu()->actions())
    if (a->text() == "Formal") formal = a;
  ASSERT_NE(formal, nullptr);
  formal->trigger();
  EXPECT_TRUE(page.detail()->isWorking());
  EXPECT_FALSE(page.detail()->cleanUpMenu()->isEnabled());
  for (int i = 0; i < 200 && page.detail()->isWorking(); ++i) {
    state->dictationWorker().waitUntilIdle();
    queue.runReady();
  }
  ASSERT_FALSE(page.detail()->isWorking());

  ASSERT_EQ(history.items().size(), 1u);
  const HistoryItem after = history.items()[0];
  EXPECT_EQ(after.finalText, "Bitte senden Sie mir den Bericht bis Freitag zu.");
  EXPECT_TRUE(after.usedLLM);
  EXPECT_EQ(after.backend, std::optional<std::string>("mlxSmall"));
  EXPECT_GT(after.aiChangedWords, 0);
  HistoryItem rest = after;
  rest.finalText = stored.finalText;
  rest.usedLLM = stored.usedLLM;
  rest.cleanupMs = stored.cleanupMs;
  rest.backend = stored.backend;
  rest.aiChangedWords = stored.aiChangedWords;
  rest.modifiedAt = stored.modifiedAt;
  EXPECT_EQ(rest, stored) << "nothing but the rewrite's fields changes";
  EXPECT_EQ(state->store().styleLevels(), styleBefore) << "the chosen style is for this run only";
  // The detail shows the new text without being told.
  ASSERT_NE(page.detail(), nullptr);
  EXPECT_EQ(page.detail()->finalTextLabel()->text(), "Bitte senden Sie mir den Bericht bis Freitag zu.");
}

}  // namespace
}  // namespace talvenor::testing
