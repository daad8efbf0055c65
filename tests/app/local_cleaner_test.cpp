// The program's local clean-up engine behind the state: the model of the
// chosen back end loaded from the models folder, its failure as the state
// shows it, and a model switch that gives up the load in progress.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <thread>

#include "app/app_delegate.h"
#include "app/engine_adapters.h"
#include "app/local_cleaner.h"
#include "cleanup/service_endpoints.h"
#include "cleanup/engine_fixtures.h"
#include "core/base/localization.h"
#include "core/base/settings_file.h"
#include "core/qt/qt_main_queue.h"
#include "support/fake_model_host.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor::testing {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "local_cleaner_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

template <class Pred>
bool spinUntil(Pred done, int seconds = 600) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > seconds * 1000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The state with the program's parts, the models folder set to `models` and
// the model server to a local one that has no models.
struct Program {
  explicit Program(const std::filesystem::path& models, CleanupBackend backend) {
    app();
    setInterfaceLanguage(AppLanguage::en);
    ::setenv("TALVENOR_MLX_DIR", models.c_str(), 1);
    settings.set(ServiceEndpoints::kModelServerKey, host.url());
    installServiceEndpoints(settings);
    environment.queue = &queue;
    environment.clock = &clock;
    environment.wallClock = &wall;
    state = std::make_unique<AppState>(parts, environment);
    state->store().setCleanupBackend(backend);
  }
  ~Program() { ::unsetenv("TALVENOR_MLX_DIR"); }
  LocalCleanerControl& cleaner() {
    auto* control = dynamic_cast<LocalCleanerControl*>(state->cleanupEngine());
    EXPECT_NE(control, nullptr);
    return *control;
  }

  TempHome home;
  FakeModelHost host;
  SettingsFile settings{SettingsFile::defaultPath()};
  QtMainQueue queue;
  SystemMonotonicClock clock;
  SystemWallClock wall;
  ProgramParts parts{settings, queue, wall};
  AppState::Environment environment;
  std::unique_ptr<AppState> state;
};

const std::string kNoLargeModel =
    "The model server has no files for unsloth/Qwen3-4B-Instruct-2507-GGUF.";

TEST(LocalCleaner, TheCompactBackEndLoadsItsModelFromTheModelsFolder) {
  Program program(tinyModels().random, CleanupBackend::mlxSmall);
  EXPECT_EQ(program.state->cleanupEngine()->displayName(), "Talvenor Veltro Kompakt (MLX)");
  program.state->loadCleanupModel();
  EXPECT_EQ(program.state->cleanupModel(), ModelState::loading(0));
  ASSERT_TRUE(spinUntil([&] { return !(program.state->cleanupModel().kind == ModelState::Kind::loading); }));
  EXPECT_EQ(program.state->cleanupModel(), ModelState::ready()) << describe(program.state->cleanupModel());
  // The writer's manifest names the model complete: no request went out.
  EXPECT_TRUE(program.host.server.requests().empty());
  auto engine = program.cleaner().engine();
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->model(), MLXModel::small());
  // The pipeline's interface answers with the loaded model.
  EXPECT_FALSE(engine->generate("Repeat the text.", "", "Guten Morgen", 8).empty());

  // The same model again: the same engine, nothing loaded twice.
  program.state->loadCleanupModel();
  ASSERT_TRUE(spinUntil([&] { return program.state->cleanupModel().isReady(); }));
  EXPECT_EQ(program.cleaner().engine(), engine);
}

// Folders of the two retired models, and a folder of the larger model
// beside one of them under the same owner.
struct RetiredFolders {
  explicit RetiredFolders(const std::filesystem::path& models) : models(models) {
    for (const auto& id : MLXModel::retiredIDs()) writeFile(models / id / "main" / "model.gguf", "old");
    writeFile(modelFolder(models, MLXModel::large().configuration) / "Qwen3-4B-Instruct-2507-Q4_K_M.gguf.partial", "x");
  }
  bool retiredPresent(std::size_t index) const {
    return std::filesystem::exists(models / MLXModel::retiredIDs().at(index));
  }
  bool largePresent() const {
    return std::filesystem::exists(modelFolder(models, MLXModel::large().configuration));
  }
  std::filesystem::path models;
};

TEST(LocalCleaner, ChoosingALocalBackEndDownloadsTheModelWithProgressAndRemovesRetiredFolders) {
  TempDir models;
  RetiredFolders folders(models.path());
  Program program(models.path(), CleanupBackend::mlxSmall);
  const auto& small = MLXModel::small().configuration;
  const std::string bytes = readFile(TinyModels::fileIn(tinyModels().random));
  program.host.add({small.repositoryID, small.files.front(), bytes, FakeModelHost::Scheme::lfs, std::nullopt,
                    std::nullopt});
  // Small pieces, so that the download reports progress on the way.
  program.host.throttle(4 << 20, std::chrono::milliseconds(1));
  std::vector<ModelState> seen;
  program.state->addObserver([&](StateField field) {
    if (field == StateField::cleanupModel) seen.push_back(program.state->cleanupModel());
  });
  LogCapture log;
  program.state->loadCleanupModel();
  ASSERT_TRUE(spinUntil([&] { return !(program.state->cleanupModel().kind == ModelState::Kind::loading); }));
  ASSERT_EQ(program.state->cleanupModel(), ModelState::ready()) << describe(program.state->cleanupModel());

  std::vector<double> fractions;
  for (const auto& state : seen) {
    if (state.kind == ModelState::Kind::loading) fractions.push_back(state.progress);
  }
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end())) << ::testing::PrintToString(fractions);
  EXPECT_TRUE(std::any_of(fractions.begin(), fractions.end(), [](double f) { return f > 0 && f < 1; }))
      << ::testing::PrintToString(fractions);
  EXPECT_EQ(readFile(TinyModels::fileIn(models.path())), bytes);
  EXPECT_TRUE(std::filesystem::exists(modelFolder(models.path(), small) / ".talvenor-manifest.json"));
  EXPECT_EQ(program.host.listingRequests(small.repositoryID), 1);
  EXPECT_FALSE(program.cleaner().engine()->generate("Repeat the text.", "", "Guten Morgen", 8).empty());

  // The retired folders go after the load; the larger model's beside them stays.
  const std::string removed = "removed retired models: " + MLXModel::retiredIDs()[0] + ", " + MLXModel::retiredIDs()[1];
  ASSERT_TRUE(spinUntil([&] { return log.contains(removed); }, 10)) << ::testing::PrintToString(log.messages());
  EXPECT_FALSE(folders.retiredPresent(0));
  EXPECT_FALSE(folders.retiredPresent(1));
  EXPECT_TRUE(folders.largePresent());
}

TEST(LocalCleaner, RetiredFoldersStayWhileARetiredModelIsTheChoice) {
  TempDir models;
  RetiredFolders folders(models.path());
  ::setenv("TALVENOR_MLX_DIR", models.path().c_str(), 1);
  LogCapture log;
  removeRetiredModelsBeside(MLXModel::qwenSmall());
  EXPECT_TRUE(folders.retiredPresent(0));
  EXPECT_TRUE(folders.retiredPresent(1));
  removeRetiredModelsBeside(MLXModel::small());
  EXPECT_FALSE(folders.retiredPresent(0));
  EXPECT_FALSE(folders.retiredPresent(1));
  EXPECT_TRUE(folders.largePresent());
  // Nothing left to remove: no line.
  removeRetiredModelsBeside(MLXModel::small());
  const auto lines = log.messages();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& m) { return m.rfind("removed retired models: ", 0) == 0; }),
            1);
  ::unsetenv("TALVENOR_MLX_DIR");
}

TEST(LocalCleaner, AModelTheServerDoesNotHaveFailsWithTheServersAnswer) {
  TempDir empty;
  RetiredFolders folders(empty.path());
  Program program(empty.path(), CleanupBackend::mlx);
  LogCapture log;
  EXPECT_EQ(program.state->cleanupEngine()->displayName(), "Talvenor Veltro (MLX)");
  program.state->loadCleanupModel();
  ASSERT_TRUE(spinUntil([&] { return program.state->cleanupModel().isFailed(); }));
  EXPECT_EQ(program.state->cleanupModel(), ModelState::failed(kNoLargeModel)) << describe(program.state->cleanupModel());
  EXPECT_TRUE(log.contains("cleanup model failed (other): " + kNoLargeModel))
      << ::testing::PrintToString(log.messages());
  EXPECT_EQ(program.host.listingRequests("unsloth/Qwen3-4B-Instruct-2507-GGUF"), 1);
  // Only a successful load clears the retired folders.
  EXPECT_TRUE(folders.retiredPresent(0));
  EXPECT_TRUE(folders.retiredPresent(1));
}

// Without the download the help names the folder the model's file is looked
// for in, under the folder of all local models.
TEST(LocalCleaner, AFailedDownloadNamesTheModelsOwnFolder) {
  TempDir empty;
  Program program(empty.path(), CleanupBackend::mlxSmall);
  program.host.onListing([](const httplib::Request&, httplib::Response& response, int) {
    response.status = 503;
    return true;
  });
  program.state->loadCleanupModel();
  ASSERT_TRUE(spinUntil([&] { return program.state->cleanupModel().isFailed(); }, 120));
  const std::string help = program.state->cleanupModel().help;
  const std::string folder = modelFolder(empty.path(), MLXModel::small().configuration).string();
  EXPECT_NE(help.find(" into " + folder + " or into"), std::string::npos) << help;
}

TEST(LocalCleaner, SwitchingTheModelDuringALoadGivesUpTheLoadInProgress) {
  Program program(tinyModels().random, CleanupBackend::mlxSmall);
  program.state->loadCleanupModel();
  auto compact = program.cleaner().engine();
  ASSERT_TRUE(compact);
  // The larger model is chosen while the compact one loads; it has no file here.
  program.state->store().setCleanupBackend(CleanupBackend::mlx);
  program.state->loadCleanupModel();
  ASSERT_TRUE(spinUntil([&] { return program.state->cleanupModel().isFailed(); }));
  compact->waitUntilIdle();
  // The compact model's late answer changes nothing: the state shows the
  // larger model's failure. Whether its load was given up halfway or had
  // already ended, nothing keeps the compact engine and its model any more.
  std::weak_ptr<MLXCleanupEngine> compactGone = compact;
  compact.reset();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(program.state->cleanupModel(), ModelState::failed(kNoLargeModel)) << describe(program.state->cleanupModel());
  EXPECT_TRUE(compactGone.expired());
  EXPECT_EQ(program.cleaner().engine()->model(), MLXModel::large());
}

TEST(LocalCleaner, TheEnginesOwnLoadFailuresKeepTheirSentence) {
  setInterfaceLanguage(AppLanguage::en);
  const auto cancelled = modelLoadError(std::make_exception_ptr(LoadCancelled()));
  EXPECT_EQ(cancelled.kind, ModelLoadError::Kind::other);
  EXPECT_EQ(cancelled.message, "The model load was cancelled.");
  const auto unreadable = modelLoadError(std::make_exception_ptr(TokenizerError::unreadable("model.gguf")));
  EXPECT_EQ(unreadable.kind, ModelLoadError::Kind::other);
  EXPECT_EQ(unreadable.message, "The model file \"model.gguf\" could not be loaded.");
}

}  // namespace
}  // namespace talvenor::testing
