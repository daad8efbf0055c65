#include "app/app_delegate.h"

#include "core/base/localization.h"

#include <cerrno>
#include <cstdio>

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "app/accessibility_question.h"
#include "app/program_support.h"
#include "app/launch_options.h"
#include "app/sync_demonstration.h"
#include "app/engine_adapters.h"
#include "app/local_cleaner.h"
#include "ui/tray/recording_indicator.h"
#include "app/own_selection.h"
#include "app/program_tray.h"
#include "app/program_corrections.h"
#include "app/qt_network_monitor.h"
#include "app/stand_ins.h"
#include "app/word_packs.h"
#include "audio/device_monitor.h"
#include "audio/downloading_speech_component.h"
#include "audio/output_lowering.h"
#include "audio/sound_effects.h"
#include "audio/whisper_speech_component.h"
#include "cleanup/http_client.h"
#include "cleanup/local/mlx_model.h"
#include "cleanup/mirror_downloader.h"
#include "cleanup/service_endpoints.h"
#include "cleanup/style_catalog.h"
#include "cleanup/system_model_engine.h"
#include "core/base/log.h"
#include "core/settings/model_recommendation.h"
#include "help/help_library.h"
#include "state/program_rule_passes.h"
#include "platform/audio_capture/pulse_capture_engine.h"
#include "platform/keys/key_backend.h"
#include "platform/text_fields/atspi_text_fields.h"
#include "ui/feedback/feedback_window.h"
#include "ui/guide/help_window.h"

namespace talvenor {

std::unique_ptr<PersonalizationStore> ProgramParts::makeStore() {
  // A category's level, until the user picks one, is the catalogue's.
  auto catalog = std::make_shared<const StyleCatalog>(StyleCatalog::load());
  PersonalizationStore::Dependencies dependencies;
  dependencies.defaultStyleLevel = [catalog](std::string_view category) {
    return catalog->defaultLevel(std::string(category));
  };
  auto store = std::make_unique<PersonalizationStore>(settings_, PersonalizationStore::defaultDirectory(),
                                                      std::move(dependencies));
  store_ = store.get();
  return store;
}
std::unique_ptr<HistoryControl> ProgramParts::makeHistory() {
  records_ = RecordStores::open(settings_, PersonalizationStore::defaultDirectory(), wallClock_);
  suggestions_ = std::make_unique<SuggestionStore>(PersonalizationStore::defaultDirectory(), wallClock_);
  return std::make_unique<HistoryControlAdapter>(*records_.history);
}
std::unique_ptr<RecorderControl> ProgramParts::makeRecorder() {
  auto recorder = std::make_unique<AudioRecorder>([] { return std::make_unique<PulseCaptureEngine>(); }, queue_,
                                                  wallClock_);
  return std::make_unique<RecorderAdapter>(std::move(recorder));
}
PulseAudioSystem& ProgramParts::audioSystem() {
  if (!audioSystem_) audioSystem_ = std::make_unique<PulseAudioSystem>();
  return *audioSystem_;
}
std::unique_ptr<SoundEffects> ProgramParts::makeSounds() {
  return std::make_unique<PlayerSoundEffects>(audioSystem(), PlayerSoundEffects::programFolders());
}
std::unique_ptr<AudioDeviceMonitor> ProgramParts::makeDeviceMonitor() {
  return std::make_unique<HardwareDeviceMonitor>(audioSystem(), queue_);
}
std::unique_ptr<HotkeyMonitor> ProgramParts::makeHotkeyMonitor() {
  auto monitor = std::make_unique<KeyboardHotkeyMonitor>(queue_, monotonicClock_, &openKeySource, &watcher_);
  keyboardMonitor_ = monitor.get();
  return monitor;
}
std::unique_ptr<CorrectionObserver> ProgramParts::makeCorrections() {
  if (!store_ || !suggestions_) return nullptr;
  return std::make_unique<ProgramCorrections>(std::make_unique<AtspiTextFields>(), queue_, monotonicClock_, wallClock_,
                                              *store_, records_.history.get(), records_.stats.get(),
                                              *suggestions_);
}
std::unique_ptr<SystemAudioMuter> ProgramParts::makeMuter() {
  return std::make_unique<OutputLowering>(audioSystem(), settings_);
}
std::unique_ptr<SpeechEngineControl> ProgramParts::makeTranscriber() {
  // Models in TALVENOR_MODELS_DIR, else the models folder; brought from the
  // model server at the first load.
  const std::filesystem::path models = WhisperSpeechComponent::defaultModelsFolder();
  MirrorDownloader downloader;
  downloader.host = serviceEndpoints().modelServer;
  downloader.root = models;
  auto component = std::make_shared<DownloadingSpeechComponent>(std::make_shared<WhisperSpeechComponent>(),
                                                                std::move(downloader), models);
  auto engine = std::make_shared<ParakeetEngine>(queue_, std::move(component));
  return std::make_unique<SpeechEngineAdapter>(std::move(engine));
}
std::unique_ptr<CleanupEngineControl> ProgramParts::makeLocalCleaner() {
  // Models in TALVENOR_MLX_DIR, else the models folder; brought from the
  // model server at the first load of the chosen model, with progress.
  return std::make_unique<LocalCleanerControl>([this]() -> std::optional<MLXModel> {
    if (!store_) return std::nullopt;
    auto choice = localModel(store_->cleanupBackend(), settings_);
    return choice ? std::optional<MLXModel>(mlxModel(*choice)) : std::nullopt;
  });
}
std::unique_ptr<CleanupEngineControl> ProgramParts::makeSystemCleaner() {
  return std::make_unique<CleanupEngineAdapter>(std::make_shared<FoundationModelsCleanupEngine>());
}
std::unique_ptr<NetworkPathMonitor> ProgramParts::makeNetworkMonitor() {
  return std::make_unique<QtNetworkPathMonitor>();
}
std::unique_ptr<RecordingIndicator> ProgramParts::makeIndicator(AppState& state) {
  return std::make_unique<OverlayController>(state, [&state] { return state.recorder().level(); });
}

ProgramParts::~ProgramParts() = default;

AppDelegate::AppDelegate(Services services, AppState::Factory* parts)
    : services_(services),
      settings_(SettingsFile::defaultPath()),
      permissions_(services.probe, *services.desktop, *services.identity, *services.loginItem, settings_,
                   *services.queue, [](std::function<void(AccessibilityAnswer)> answer) {
                     askToSwitchOnAccessibility(std::move(answer));
                   }),
      shortcuts_(std::make_unique<GlobalShortcutCenter>(*services.queue, &openShortcutGrabber, &watcher_)) {
  // Before anything can make a request: the audit (TALVENOR_NETWORK_AUDIT)
  // and the service hosts are chosen once, here.
  installNetworkDefaults();
  installServiceEndpoints(settings_);
  // The interface language is chosen once, before any text is shown.
  setInterfaceLanguage(prefersEnglish(preferredLocalizations(settings_)) ? AppLanguage::en : AppLanguage::de);
  if (!parts) {
    programParts_ = std::make_unique<ProgramParts>(settings_, *services.queue, *services.wallClock);
    parts = programParts_.get();
  }
  AppState::Environment env;
  env.queue = services.queue;
  env.clock = services.clock;
  env.wallClock = services.wallClock;
  env.permissions = &permissions_;
  env.thermal = services.thermal;
  env.conflicts = &conflicts_;
  env.shortcuts = shortcuts_.get();
  // The packs folder is read now; the automatic refresh follows the start.
  packs_ = std::make_unique<PackManager>(PackManager::programSetup(settings_, *services.queue));
  packControl_ = std::make_unique<PackControlAdapter>(*packs_, *services.wallClock);
  env.packs = packControl_.get();
  // The project store is made on the first dictation into an editor or terminal.
  projects_ = CodingProjects::forProgram(*services.queue, *services.clock, *services.wallClock);
  projectsView_ = std::make_unique<ProgramProjects>(*projects_, services.frontmost);
  env.projects = projectsView_.get();
  env.frontmost = services.frontmost;
  env.inserter = services.inserter;
  env.styles = &styles_;
  env.passes = programRulePasses();
  // Long dictations are recognised section by section while they are spoken.
  env.makeChunked = [](const DictationPipeline& pipeline, const PipelineOptions& options) {
    return std::make_shared<ChunkedDictationAdapter>(pipeline, options);
  };
  state_ = std::make_unique<AppState>(*parts, env);
  support_ = std::make_unique<ProgramSupport>(*state_, permissions_, settings_, *services.queue, *services.wallClock,
                                              services.thermal);
  state_->contextProvider().ownSelection = [] { return ownSelectedText(); };
  // Settings that cannot be saved are told once, on the main thread; the
  // program goes on with them in memory.
  // A full disk is named as such and the settings are written again once
  // there is space.
  StoreSaveWatch::Stores stores;
  stores.settings = &settings_;
  stores.personal = &state_->store();
  stores.projects = projects_.get();
  if (programParts_) {
    stores.history = programParts_->records().history.get();
    stores.notes = programParts_->records().notes.get();
    stores.stats = programParts_->records().stats.get();
    stores.suggestions = programParts_->suggestions();
  }
  saves_ = std::make_unique<StoreSaveWatch>(*services.queue, *state_, stores);
  settings_.onFirstWriteFailure([this, queue = services.queue](const std::filesystem::path& folder) {
    queue->post([this, folder] {
      if (settings_.writeFailureCause() == saveFailureCause(ENOSPC, {})) saves_->settingsFailed();
      else state_->settingsFolderUnwritable(folder);
    });
  });
  // A login entry that could not be written is said where the user looks,
  // also when the welcome window that asked for it has closed.
  permissions_.onLaunchAtLogin = [this](std::optional<std::string> failure) {
    state_->setStorageProblem("login", std::move(failure));
  };
  if (programParts_) {
    // Every inserted dictation leaves its history item and statistics event.
    RecordStores* records = &programParts_->records();
    WallClock* wall = services_.wallClock;
    state_->recordDictation = [this, records, wall](const DictationRecordRequest& request) -> std::optional<Uuid> {
      const Uuid id =
          talvenor::recordDictation(*records, request, state_->store().cleanupBackend(), settings_, wall->now());
      // An id only for an item the history kept (it keeps none while off or
      // while secrecy forbids it).
      const HistoryStore* history = records->history.get();
      if (!history || history->items().empty() || history->items().front().id != id) return std::nullopt;
      return id;
    };
    // Paste-last inserts the history's newest text where the history keeps one.
    state_->lastDictatedText = [records](const std::optional<std::string>& fallback) -> std::optional<std::string> {
      return records->history ? records->history->lastText(fallback) : fallback;
    };
  }
  if (programParts_ && programParts_->keyboardMonitor()) {
    // Escape is kept from other programs exactly while a recording runs,
    // and recordings also start and end on timers and shortcuts.
    KeyboardHotkeyMonitor* monitor = programParts_->keyboardMonitor();
    state_->addObserver([monitor](StateField field) {
      if (field == StateField::phase) monitor->refreshEscapeGrab();
    });
  }

  UiContext ui;
  ui.state = state_.get();
  ui.settings = &settings_;
  ui.permissions = &permissions_;
  ui.packs = packs_.get();
  ui.projects = projects_.get();
  if (programParts_) {
    ui.history = programParts_->records().history.get();
    ui.notes = programParts_->records().notes.get();
    ui.stats = programParts_->records().stats.get();
    ui.suggestions = programParts_->suggestions();
    ui.cleanUpHistoryItem = [this](const HistoryItem& item, std::optional<StyleLevel> level,
                                   std::function<void(std::optional<HistoryItem>)> done) {
      cleanUpHistoryItemAgain(*state_, *programParts_->records().history, item, level, std::move(done));
    };
  }
  ui.shortcuts = shortcuts_.get();
  ui.queue = services.queue;
  ui.clock = services.clock;
  ui.wallClock = services.wallClock;
  ui.filePanels = &filePanels_;
  ui.clipboard = &clipboard_;
  ui.loginItem = services.loginItem;
  ui.audioDevices = dynamic_cast<HardwareDeviceMonitor*>(&state_->audioDevices());
  ui.updater = &support_->updater();
  ui.showGuide = [](const std::string& entry) { HelpWindowController::shared().show(entry); };
  ui.showFeedback = [this] { showFeedbackWindow(); };
  ui.modelOnComputer = [](CleanupBackend backend) {
    if (backend != CleanupBackend::mlx && backend != CleanupBackend::mlxSmall) return false;
    const MLXModel& model = backend == CleanupBackend::mlxSmall ? MLXModel::small() : MLXModel::large();
    return modelOnThisComputer(model.configuration, mlxModelsDirectory());
  };
  ui.quit = [] { quitProgram(); };
  ui.showInFiles = [](const std::filesystem::path& item) {
    if (showItemInFileManager(item)) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(item.string())));
  };
  mainWindow_ = std::make_unique<MainWindowController>(std::move(ui));
  if (programParts_) {
    previewWindows_.runSyncDemonstration = [this](const std::optional<std::string>& code) {
      runSyncDemonstration(code);
    };
    previewWindows_.attachSync = [this] { attachSyncEngine(); };
  }

  // The guide names the dictation key of these settings; the settings pages'
  // help buttons read its context help; "--show-help" and the menus open it.
  HelpLibrary::useSettings(&settings_);
  HelpWindowController& guide = HelpWindowController::shared();
  guide.setState(state_.get());
  guide.setPacks(packs_.get());
  guide.setSettings(&settings_);
  installGuideContextHelp();
  showHelp = [](const std::optional<std::string>& topic) { HelpWindowController::shared().show(topic); };
  // In the preview the guide, when open, is the window photographed.
  previewWindows_.frontWindow = [earlier = previewWindows_.frontWindow]() -> QWidget* {
    if (auto* window = HelpWindowController::shared().window(); window && window->isVisible()) return window;
    return earlier ? earlier() : nullptr;
  };
  // The welcome window: at the first start and while a right is missing;
  // "Start practice" opens the guide's practice tour.
  welcome_ = std::make_unique<WelcomeWindowController>(mainWindow_->context(), [this](bool openTour) {
    if (openTour && showHelp) showHelp(std::string("tour"));
  });
  previewWindows_.showOnboarding = [this](int step) { showOnboarding(step); };
  auto beforeWelcome = previewWindows_.frontWindow;
  previewWindows_.frontWindow = [this, beforeWelcome]() -> QWidget* {
    if (auto* window = welcome_->window(); window && window->isVisible()) return window;
    return beforeWelcome ? beforeWelcome() : nullptr;
  };
  // "Send Feedback …" of the main window, and the feedback window in the preview.
  mainWindow_->setFeedbackAction([this] { showFeedbackWindow(); });
  auto otherPanels = previewWindows_.openPanel;
  previewWindows_.openPanel = [this, otherPanels](const std::string& panel) {
    if (panel == "feedback") showFeedbackWindow();
    else if (otherPanels) otherPanels(panel);
  };
  auto otherFront = previewWindows_.frontWindow;
  previewWindows_.frontWindow = [otherFront]() -> QWidget* {
    QWidget* feedback = FeedbackWindowController::shared().window();
    if (feedback && feedback->isVisible()) return feedback;
    return otherFront ? otherFront() : nullptr;
  };
}

void AppDelegate::attachSyncEngine() {
  if (sync_ || !programParts_ || !programParts_->records().history) return;
  sync_ = std::make_unique<ProgramSync>(settings_, *services_.queue, *services_.wallClock, *state_,
                                        programParts_->records());
  mainWindow_->attachSync(sync_->engine());
}

void AppDelegate::runSyncDemonstration(const std::optional<std::string>& recoveryCode) {
  HistoryStore& history = *programParts_->records().history;
  if (const auto policy = packs_->secrecyPolicy(); history.secrecy() != policy) history.setSecrecy(policy);
  attachSyncEngine();
  if (!sync_) return;
  SyncEngine& engine = sync_->engine();
  engine.setEnabled(true);
  auto report = [this] {
    SyncDemonstrationFacts facts;
    RecordStores& records = programParts_->records();
    facts.secrecy = records.history->secrecy().has_value();
    facts.status = sync_->engine().status();
    facts.devices = sync_->engine().devices().size();
    facts.dictionary = state_->store().dictionaryTerms();
    facts.snippets = state_->store().snippets().size();
    for (const Note& note : records.notes->notes()) facts.noteTexts.push_back(note.text);
    std::printf("%s\n", syncDemonstrationLine(std::move(facts)).c_str());
    std::fflush(stdout);
  };
  engine.syncNow([&engine, recoveryCode, report] {
    if (!recoveryCode) return report();
    engine.useRecoveryCode(*recoveryCode, [report](bool) { report(); });
  });
}

namespace {

// Said once, at the start that found the settings file unreadable: without
// it the user would only see the welcome window again.
void tellSettingsWereUnreadable(const std::filesystem::path& keptAs) {
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Talvenor"),
                              QString::fromStdString(localized("Your settings could not be read.")), QMessageBox::Ok);
  box->setInformativeText(QString::fromStdString(localizedFormat(
      "Talvenor starts with the default settings. The old file is kept as %@.", {keptAs.string()})));
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace

void AppDelegate::applicationDidFinishLaunching(const QStringList& arguments) {
  const LaunchOptions options = LaunchOptions::parse(arguments);
  appLog().notice("launch Talvenor %{public}s (%{public}s)", std::string(TALVENOR_VERSION),
                  std::string(TALVENOR_BUILD));
  if (options.showHelp && showHelp) showHelp(*options.showHelp);
  if (options.showSettings) mainWindow_->show(mainSectionForName(*options.showSettings));
  // No earlier launch left its mark: this is the first start.
  const bool firstLaunch = !settings_.contains(PermissionHelpers::kLastRequirementKey);
  // The state asks the probe's thread for the rights and starts the key tap
  // with its answer; nothing here waits for the session.
  state_->start();
  // The sync engine attaches to the state's stores and starts when sync is on.
  attachSyncEngine();
  if (programParts_) {
    support_->setRecords(sync_.get(), &programParts_->records());
    support_->startUpdates();
  }
  if (const auto keptAs = settings_.keepUnreadableAside()) {
    appLog().notice("settings unreadable: kept as %{public}s, defaults used", keptAs->filename().string());
    tellSettingsWereUnreadable(*keptAs);
  }
  // After the state's request, so that the key tap has started when this
  // answer comes.
  permissions_.knownRights([this, firstLaunch](const PermissionSnapshot& rights) { rightsFound(rights, firstLaunch); },
                           true);
}

void AppDelegate::rightsFound(const PermissionSnapshot& rights, bool firstLaunch) {
  permissions_.logPermissions("launch", rights);
  if (!state_->hotkeyActive())
    if (auto advice = permissions_.keyAccessAdvice()) appLog().notice("keyboard unavailable: %{public}s", *advice);
  const bool welcomeFinished = settings_.readBool(kWelcomeFinishedKey).valueOr(false);
  if (welcomeAtLaunch(firstLaunch, welcomeFinished, rights.microphone, rights.accessibility)) {
    appLog().notice("welcome window shown%{public}s", std::string(firstLaunch ? " at the first start" : ""));
    showOnboarding(0);
  }
  permissions_.requestAccessibility();
}

void AppDelegate::runPreview(const std::string& name, const PreviewEnvironment& environment,
                             std::function<void(int)> quit) {
  talvenor::runPreview(*mainWindow_, name, environment, previewWindows_, std::move(quit));
}

void AppDelegate::showFeedbackWindow() {
  FeedbackWindowController::shared().show(
      [this] { return std::make_unique<FeedbackModel>(support_->feedbackServices()); });
}

void AppDelegate::showOnboarding(int step) { welcome_->show(step); }

void AppDelegate::applicationWillTerminate() { state_->muter().restoreOutput(); }

}  // namespace talvenor
