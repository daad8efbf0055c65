// Loading the speech and clean-up models: the states they pass through, the
// warm-up of the prompts after a load and after a word-pack change, another
// local model getting an engine of its own, and the removal of retired models.
#include <gmock/gmock.h>

#include "state/road_fixture.h"

namespace talvenor::testing {
namespace {

// A catalogue of two built-in models and the developer's; the removal of
// retired folders answers from a script.
class FakeLocalModels final : public LocalModelCatalog {
 public:
  explicit FakeLocalModels(Journal& journal) : journal_(journal) {}
  std::string modelID(const LocalModelChoice& choice) const override {
    if (choice.developerModel) return *choice.developerModel;
    return choice.builtIn == LocalModelChoice::BuiltIn::veltro ? "talvenor/veltro" : "talvenor/veltro-kompakt";
  }
  std::unique_ptr<CleanupEngineControl> makeEngine(const LocalModelChoice& choice) override {
    auto engine = std::make_unique<FakeEngine>(journal_, "local " + modelID(choice));
    engine->cleaner = cleaner;
    made.push_back(engine.get());
    return engine;
  }
  bool isRetired(const std::string& id) const override { return retired.contains(id); }
  std::vector<std::string> removeRetiredModels() override {
    ++removals;
    std::vector<std::string> removed;
    removed.swap(leftToRemove);
    return removed;
  }

  std::set<std::string> retired{"community/old-model", "community/older-model"};
  std::vector<std::string> leftToRemove;
  int removals = 0;
  std::vector<FakeEngine*> made;
  std::shared_ptr<CleanupEngine> cleaner;

 private:
  Journal& journal_;
};

class ModelLoadingTest : public RoadFixture {
 public:
  FakeLocalModels models{journal};

  void makeModels(bool withCatalog = true) {
    AppState::Environment env = environment();
    env.frontmost = &desktop;
    env.styles = &styles;
    env.inserter = &inserter;
    // The prompt of a category names its style instruction in the prefix.
    auto withPrompts = std::make_shared<RulePasses>(*passes());
    withPrompts->cleanupMessages = [](const CleanupRequest& request, const std::string& cleanupTemplate) {
      return PromptMessages{cleanupTemplate, request.styleInstruction, request.transcript};
    };
    env.passes = withPrompts;
    if (withCatalog) env.localModels = &models;
    models.cleaner = cleaner;
    state = std::make_unique<AppState>(factory, env);
    factory.local->cleaner = cleaner;
    factory.system->cleaner = cleaner;
  }
  // Runs the queue and the worker that removes retired folders.
  void settleFolders() {
    queue.runReady();
    state->utilityWorker().waitUntilIdle();
    queue.runReady();
  }
  // Log lines that begin with `prefix`.
  int lines(const std::string& prefix) const {
    int n = 0;
    for (const auto& m : log.messages()) n += m.rfind(prefix, 0) == 0;
    return n;
  }
  std::size_t warmedCount() {
    std::lock_guard lock(cleaner->mutex);
    return cleaner->warmed.size();
  }
};

// ---- The speech model ----

TEST_F(ModelLoadingTest, SpeechProgressArrivingAfterTheEndChangesNothing) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "after a failure" : "after the load");
    journal.clear();
    makeModels();
    factory.speech->finishAtOnce = false;
    state->loadSpeechModel();
    EXPECT_EQ(state->speechModel(), ModelState::loading(0));
    factory.speech->lastProgress(0.4);
    queue.runReady();
    EXPECT_EQ(state->speechModel(), ModelState::loading(0.4));

    // The engine reports its last fraction and its end together; the
    // progress task runs after the end.
    factory.speech->lastDone(fails ? std::optional<ModelLoadError>(ModelLoadError{
                                         ModelLoadError::Kind::diskFull, "No space left on device", "The disk is full."})
                                   : std::nullopt);
    queue.runReady();
    factory.speech->lastProgress(0.9);
    queue.runReady();
    EXPECT_EQ(state->speechModel(), fails ? ModelState::failed("The disk is full.") : ModelState::ready());
    if (fails) {
      EXPECT_TRUE(logged("speech model failed (diskFull): No space left on device"));
      EXPECT_FALSE(state->lastLoadFailedOffline()) << "a full disk is not retried when the network returns";
    }
  }
}

TEST_F(ModelLoadingTest, AReadySpeechModelIsNotLoadedAgainAndAFailedOneIsRetriedOnRequest) {
  makeModels();
  factory.speech->finishAtOnce = false;
  state->loadSpeechModel();
  factory.speech->lastDone(ModelLoadError{ModelLoadError::Kind::server, "HTTP 503", "The model server is not answering."});
  queue.runReady();
  EXPECT_EQ(state->speechModel(), ModelState::failed("The model server is not answering."));
  EXPECT_TRUE(logged("speech model failed (server): HTTP 503"));

  state->retryFailedModels();
  queue.runReady();
  EXPECT_EQ(factory.speech->loads, 2);
  EXPECT_EQ(state->speechModel(), ModelState::loading(0));
  factory.speech->lastDone(std::nullopt);
  queue.runReady();
  EXPECT_EQ(state->speechModel(), ModelState::ready());

  state->loadSpeechModel();
  state->retryFailedModels();
  queue.runReady();
  EXPECT_EQ(factory.speech->loads, 2) << "a ready model is left alone";
}

TEST_F(ModelLoadingTest, TheNetworkRetriesBothModelsThatFailedOffline) {
  makeModels();
  factory.speech->finishAtOnce = false;
  factory.local->finishAtOnce = false;
  state->store().setCleanupBackend(CleanupBackend::mlx);
  state->start();
  queue.runReady();
  const ModelLoadError offline{ModelLoadError::Kind::offline, "The Internet connection appears to be offline.",
                               "No connection to the internet."};
  factory.speech->lastDone(offline);
  factory.local->lastDone(offline);
  queue.runReady();
  EXPECT_TRUE(logged("cleanup model failed (offline): The Internet connection appears to be offline."));
  ASSERT_EQ(state->cleanupModel(), ModelState::failed("No connection to the internet."));

  factory.network->update(true);
  queue.runReady();
  EXPECT_EQ(lines("network available again, retrying model download"), 1);
  EXPECT_EQ(factory.speech->loads, 2);
  EXPECT_EQ(factory.local->loads, 2);
  EXPECT_EQ(state->cleanupModel(), ModelState::loading(0));
  EXPECT_FALSE(state->lastLoadFailedOffline());
}

// ---- The clean-up model ----

TEST_F(ModelLoadingTest, SwitchingOffDuringALoadEndsNotLoadedWhateverTheOldLoadReports) {
  makeModels();
  factory.local->finishAtOnce = false;
  state->store().setCleanupBackend(CleanupBackend::mlx);
  state->loadCleanupModel();
  auto progress = factory.local->lastProgress;
  auto done = factory.local->lastDone;
  progress(0.3);
  queue.runReady();
  EXPECT_EQ(state->cleanupModel(), ModelState::loading(0.3));

  state->store().setCleanupBackend(CleanupBackend::off);
  state->loadCleanupModel();
  EXPECT_EQ(state->cleanupModel(), ModelState::notLoaded());
  progress(0.8);
  done(std::nullopt);
  settleFolders();
  EXPECT_EQ(state->cleanupModel(), ModelState::notLoaded());
  EXPECT_EQ(warmedCount(), 0u) << "a cancelled load warms nothing";
  EXPECT_EQ(models.removals, 0);
}

TEST_F(ModelLoadingTest, ALoadWarmsEveryVisibleCategoryAndTheCommandBeforeItIsReady) {
  makeModels();
  packs.packagesOn = {"medical"};
  std::size_t warmedWhenReady = 0;
  state->addObserver([&](StateField f) {
    if (f == StateField::cleanupModel && state->cleanupModel().isReady()) warmedWhenReady = warmedCount();
  });
  state->store().setCleanupBackend(CleanupBackend::mlx);
  state->loadCleanupModel();
  settleFolders();
  ASSERT_EQ(state->cleanupModel(), ModelState::ready());

  std::vector<PromptMessages> warmed;
  {
    std::lock_guard lock(cleaner->mutex);
    warmed = cleaner->warmed;
  }
  // email, chat, document, medical, other; "code" and "legal" wait for their packages.
  ASSERT_EQ(warmed.size(), 6u);
  EXPECT_EQ(warmedWhenReady, 6u);
  EXPECT_EQ(warmed.back().system, state->prompts().commandTemplate);
  EXPECT_EQ(warmed.back().userPrefix, "<instruction>");
  EXPECT_EQ(warmed.back().user, "</instruction>\n<selected_text></selected_text>\nReply:");
  // Each category's own style instruction is in its prompt.
  const std::vector<std::string> categories{"email", "chat", "document", "medical", "other"};
  for (std::size_t i = 0; i < categories.size(); ++i)
    EXPECT_EQ(warmed[i].userPrefix.substr(0, categories[i].size() + 1), categories[i] + "/");
}

TEST_F(ModelLoadingTest, AFailedCleanupLoadIsLoggedWithItsKind) {
  makeModels();
  factory.system->finishAtOnce = false;
  state->store().setCleanupBackend(CleanupBackend::appleIntelligence);
  state->loadCleanupModel();
  factory.system->lastDone(ModelLoadError{ModelLoadError::Kind::other, "no system language model on this platform",
                                          "no system language model on this platform"});
  queue.runReady();
  EXPECT_EQ(state->cleanupModel(), ModelState::failed("no system language model on this platform"));
  EXPECT_TRUE(logged("cleanup model failed (other): no system language model on this platform"));
  EXPECT_FALSE(state->lastLoadFailedOffline());
}

TEST_F(ModelLoadingTest, AnotherLocalModelGetsANewEngineAndTheSystemModelLeavesTheLocalOneAlone) {
  makeModels();
  EXPECT_EQ(state->localModelID(), std::optional<std::string>("talvenor/veltro"));
  state->store().setCleanupBackend(CleanupBackend::mlx);
  state->loadCleanupModel();
  EXPECT_TRUE(models.made.empty()) << "the default model keeps the engine made at creation";
  EXPECT_EQ(factory.local->loads, 1);

  state->store().setCleanupBackend(CleanupBackend::mlxSmall);
  state->loadCleanupModel();
  ASSERT_EQ(models.made.size(), 1u);
  EXPECT_EQ(models.made[0]->loads, 1);
  EXPECT_EQ(state->localModelID(), std::optional<std::string>("talvenor/veltro-kompakt"));

  state->store().setCleanupBackend(CleanupBackend::mlx);
  state->loadCleanupModel();
  ASSERT_EQ(models.made.size(), 2u) << "the earlier engine is not kept";
  EXPECT_EQ(count("local talvenor/veltro.load"), 1);

  state->store().setCleanupBackend(CleanupBackend::appleIntelligence);
  state->loadCleanupModel();
  state->store().setCleanupBackend(CleanupBackend::mlx);
  state->loadCleanupModel();
  EXPECT_EQ(models.made.size(), 2u) << "the same model keeps its engine";
  EXPECT_EQ(count("local talvenor/veltro.load"), 2) << "but is loaded again";
  settleFolders();
  EXPECT_EQ(state->cleanupModel(), ModelState::ready());
}

TEST_F(ModelLoadingTest, RetiredModelFoldersAreRemovedAfterALoadUnlessOneIsInUse) {
  makeModels();
  models.leftToRemove = {"community/old-model", "community/older-model"};
  state->store().setCleanupBackend(CleanupBackend::mlx);
  state->loadCleanupModel();
  settleFolders();
  EXPECT_EQ(models.removals, 1);
  EXPECT_EQ(lines("removed retired models: community/old-model, community/older-model"), 1);

  // Nothing left: no line.
  state->loadCleanupModel();
  settleFolders();
  EXPECT_EQ(models.removals, 2);
  EXPECT_EQ(lines("removed retired models"), 1);

  // The system model deletes nothing; neither does a retired model in use.
  state->store().setCleanupBackend(CleanupBackend::appleIntelligence);
  state->loadCleanupModel();
  settleFolders();
  settings.set("developerMLXModel", std::string("community/old-model"));
  state->store().setCleanupBackend(CleanupBackend::mlx);
  state->loadCleanupModel();
  settleFolders();
  EXPECT_EQ(state->cleanupModel(), ModelState::ready());
  EXPECT_EQ(models.removals, 2);
}

// ---- Word-pack changes ----

TEST_F(ModelLoadingTest, APackChangeWarmsAgainOnlyWhileTheCleanupModelIsReady) {
  makeModels();
  state->store().setCleanupBackend(CleanupBackend::mlx);
  state->start();
  settleFolders();
  ASSERT_EQ(state->cleanupModel(), ModelState::ready());
  const std::size_t afterLoad = warmedCount();

  // Switching the legal package on: its category joins the warm-up.
  packs.packagesOn = {"legal"};
  packs.policy = SecrecyPolicy{false, 0};
  ASSERT_TRUE(packs.watcher);
  packs.watcher();
  settleFolders();
  EXPECT_EQ(warmedCount(), afterLoad * 2 + 1);
  EXPECT_EQ(factory.history->policy, packs.policy) << "the history has the new secrecy policy";
  EXPECT_TRUE(logged("professional secrecy on"));

  // While loading: the load warms when it ends, the change does not.
  factory.local->finishAtOnce = false;
  state->loadCleanupModel();
  const std::size_t beforeLoading = warmedCount();
  packs.watcher();
  settleFolders();
  EXPECT_EQ(warmedCount(), beforeLoading);

  // Off: no warm-up, but the policy is handed over and the loop stays armed.
  state->store().setCleanupBackend(CleanupBackend::off);
  state->loadCleanupModel();
  packs.policy.reset();
  packs.watcher();
  settleFolders();
  EXPECT_EQ(warmedCount(), beforeLoading);
  EXPECT_EQ(factory.history->policy, std::nullopt);
  EXPECT_TRUE(logged("professional secrecy off"));
  EXPECT_TRUE(packs.watcher) << "armed again";
}

}  // namespace
}  // namespace talvenor::testing
