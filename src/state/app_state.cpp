/*
 * Turns trigger-key events into a recording and hands the finished samples to processing, while
 * models, audio devices, permissions and banners are kept in step around it. The phase is the
 * shared state: startDictation moves it to recording, stopRecording to processing or idle,
 * cancelRecording to idle, and showMessage to a banner. Construction builds the parts from the
 * factory; start() then connects devices, keys, permissions, models and network. Answers from
 * engines and workers are posted to the environment's queue and look at life_ before they touch
 * the object. Timers sit in task handles, which are cancelled when the activity they belong to
 * ends or is replaced.
 */
#include "state/app_state.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/base/json_io.h"
#include "core/base/localization.h"
#include "core/base/log.h"
#include "core/base/resources.h"
#include "core/settings/model_recommendation.h"
#include "pipeline/headings/section_headings.h"
#include "text/text.h"

namespace talvenor {

std::string toString(ModelLoadError::Kind kind) {
  switch (kind) {
    case ModelLoadError::Kind::offline: return "offline";
    case ModelLoadError::Kind::server: return "server";
    case ModelLoadError::Kind::diskFull: return "diskFull";
    case ModelLoadError::Kind::other: return "other";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // point out a kind added later and not handled here.
  return "other";
}

// Numbers outside 0 to 3 give "unknown". The callers pass 0 when there is no thermal monitor, so
// the log reads "nominal" in that case.
std::string thermalStateName(int state) {
  switch (state) {
    case 0: return "nominal";
    case 1: return "fair";
    case 2: return "serious";
    case 3: return "critical";
    default: return "unknown";
  }
}

// ---- Creation ----

namespace {

// A prompt template of the resources: "prompts/<name>.md", else "<name>.md";
// empty when there is none.
std::string loadTemplate(const std::filesystem::path& resources, const std::string& name) {
  // The first file that opens wins, even an empty one; the second path is tried only when the
  // first cannot be opened.
  for (const auto& file : {resources / "prompts" / (name + ".md"), resources / (name + ".md")}) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  return {};
}

// The specialty notes of the resources ("prompts/specialties.json"): every
// text member but the comments.
std::map<std::string, std::string> loadSpecialties(const std::filesystem::path& resources) {
  std::map<std::string, std::string> notes;
  for (const auto& file : {resources / "prompts" / "specialties.json", resources / "specialties.json"}) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    // The last argument turns exceptions off: malformed text gives a discarded value, which is no
    // object, so the notes stay empty and the second path is not tried.
    Json json = Json::parse(in, nullptr, false);
    if (!json.is_object()) return notes;
    for (const auto& [key, value] : json.items())
      if (key != "comment" && value.is_string()) notes.emplace(key, value.get<std::string>());
    return notes;
  }
  return notes;
}

}  // namespace

// The queue pointer is dereferenced before the body runs, so it must be set. The inserter and the
// local model catalogue may be null and are tested before use.
AppState::AppState(Factory& factory, Environment environment)
    : env_(environment), contextProvider_(environment.frontmost, *environment.queue) {
  store_ = factory.makeStore();
  history_ = factory.makeHistory();
  recorder_ = factory.makeRecorder();
  sounds_ = factory.makeSounds();
  audioDevices_ = factory.makeDeviceMonitor();
  hotkey_ = factory.makeHotkeyMonitor();
  corrections_ = factory.makeCorrections();
  muter_ = factory.makeMuter();
  transcriber_ = factory.makeTranscriber();
  localCleaner_ = factory.makeLocalCleaner();
  systemCleaner_ = factory.makeSystemCleaner();
  // The templates, the specialty notes and the section-heading words that
  // come with the program.
  const std::filesystem::path resources = env_.resources.empty() ? resourceFolder() : env_.resources;
  // A template that cannot be found becomes an empty string here; construction goes on without an
  // error.
  prompts_ = PromptBuilder{loadTemplate(resources, "cleanup"), loadTemplate(resources, "command"),
                           loadTemplate(resources, "summary")};
  specialtyNotes_ = loadSpecialties(resources);
  sectionNames_ = SectionHeadings::loadTable(resources);
  network_ = factory.makeNetworkMonitor();
  // The indicator receives this object while it is still being built: the workers, the local
  // model's ID and the key callbacks are set only afterwards, so its construction must not depend
  // on them.
  indicator_ = factory.makeIndicator(*this);
  dictationWorker_ = std::make_unique<SerialWorker>("dictation");
  chunkWorker_ = std::make_unique<SerialWorker>("dictation-sections");
  utilityWorker_ = std::make_unique<SerialWorker>("model-folders");
  // The factory's local engine is made for the default local model.
  if (env_.localModels) localModelID_ = env_.localModels->modelID(LocalModelChoice{});

  // Callbacks keep a weak copy of life_ beside the raw this. Once the destructor has reset life_,
  // lock() fails and a late callback returns without touching the object.
  std::weak_ptr<char> life = life_;
  hotkey_->setOnEvent([this, life](const HotkeyEvent& event) {
    if (life.lock()) handleHotkeyEvent(event);
  });
  hotkey_->setConsumesEscape([this, life] { return life.lock() ? consumesEscape() : false; });
  // The banner stays while the insertion waits; Escape ends that wait.
  if (env_.inserter)
    env_.inserter->setWhileKeysHeld([this, life] {
      if (life.lock()) showWhenRoadFree(localized(kLetGoNotice), true, kLetGoSeconds);
    });
}

// life_ goes first, so that a callback already waiting in the queue finds it gone; only then are
// the timers cancelled.
AppState::~AppState() {
  life_.reset();
  if (selectionTask_) selectionTask_->cancel();
  for (TaskHandle* task : {&watchdogTask_, &lengthTask_, &secondTapTask_, &pauseTask_, &messageTask_, &noticeTask_,
                           &cleanupLoadTask_, &permissionTask_, &chunkTask_})
    task->cancel();
  // A feed may still be running on the section worker, which holds its own reference to the
  // section engine.
  if (chunked_) chunked_->close();
  // The indicator was given a reference to this object, so it is taken down here, while the other
  // members still exist.
  indicator_.reset();
}

// ---- Observation ----

int AppState::addObserver(Observer observer) {
  // Numbers only count up, so an old ID passed to removeObserver cannot hit an observer added
  // later. An unknown ID removes nothing.
  int id = nextObserverId_++;
  observers_.emplace_back(id, std::move(observer));
  return id;
}

void AppState::removeObserver(int id) {
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void AppState::notify(StateField field) {
  // A copy: an observer may add or remove observers.
  auto observers = observers_;
  // An observer removed during this round is still called once from the copy, and one added during
  // it waits for the next change. What an observer captures must therefore outlive the round.
  for (auto& [id, observer] : observers) observer(field);
}


// Phase changes go through here because two things hang on them: a pending quit looks again
// whether it can proceed, and a held banner gets its turn once the phase is idle.
void AppState::setPhase(Phase phase) {
  assign(StateField::phase, phase_, std::move(phase));
  if (quitting_) proceedWithQuitWhenDone();
  if (heldBanner_ && phase_.isIdle()) {
    // The banner is taken out before the step is posted, so a second change to idle cannot show it
    // twice. It is posted because showing it calls setPhase again, which would nest inside this
    // call.
    HeldBanner banner = std::move(*heldBanner_);
    heldBanner_.reset();
    soon([this, banner = std::move(banner)] { showWhenRoadFree(banner.text, banner.warning, banner.seconds); });
  }
}

void AppState::showWhenRoadFree(const std::string& text, bool warning, double seconds) {
  if (!roadBusy()) {
    showMessage(text, warning, seconds);
    return;
  }
  appLog().notice("banner held until the recording is over");
  // There is room for one held banner; a later one replaces it.
  heldBanner_ = HeldBanner{text, warning, seconds};
}
void AppState::setSpeechModel(ModelState state) { assign(StateField::speechModel, speechModel_, std::move(state)); }
void AppState::setCleanupModel(ModelState state) { assign(StateField::cleanupModel, cleanupModel_, std::move(state)); }

void AppState::setLastResult(std::optional<DictationResult> result) {
  // Told on every assignment, also of an equal value.
  lastResult_ = std::move(result);
  notify(StateField::lastResult);
}

void AppState::setLastRecording(std::optional<LastRecording> recording) {
  // Told on every assignment, also of an equal value.
  lastRecording_ = std::move(recording);
  notify(StateField::lastRecording);
}


bool AppState::isBusy() const { return phase_.isRecording() || phase_.isProcessing(); }
// Holds for every recording mode, paused included, because Escape pauses, discards or cancels
// there.
bool AppState::consumesEscape() const { return phase_.isRecording(); }

// Both local backends share one engine slot, and loadCleanupModel may put another engine into it.
// The returned pointer is therefore good only until the next model load; null means that clean-up
// is off.
CleanupEngineControl* AppState::cleanupEngine() {
  switch (store_->cleanupBackend()) {
    case CleanupBackend::mlx:
    case CleanupBackend::mlxSmall: return localCleaner_.get();
    case CleanupBackend::appleIntelligence: return systemCleaner_.get();
    case CleanupBackend::off: return nullptr;
  }
  return nullptr;
}

// ---- Start ----

void AppState::start() {
  std::weak_ptr<char> life = life_;

  // 1. Code signature.
  if (env_.permissions) assign(StateField::signatureChanged, signatureChanged_, env_.permissions->codeSignatureChanged());

  // 2. Devices.
  audioDevices_->setOnChange([this, life] {
    if (life.lock()) audioDevicesChanged();
  });
  audioDevices_->start();
  // Applied once by hand, so that the stored devices are in use before any change is reported.
  applyAudioDevices();

  // 3. Thermal state.
  appLog().notice("thermal state %{public}s", thermalStateName(env_.thermal ? env_.thermal->state() : 0));
  if (env_.thermal) {
    env_.thermal->observe([this, life] {
      if (life.lock()) thermalStateChanged();
    });
  }

  // 4. An output left lowered by a recording that never finished.
  muter_->restoreAfterUnfinishedRecording();

  // 5. Interruptions and sounds.
  recorder_->setOnInterrupted([this, life] {
    if (life.lock()) handleRecorderInterruption();
  });
  sounds_->prepare(store_->startSound());

  // 6. Professional secrecy, followed from then on.
  applySecrecyPolicy();
  watchPacks();

  // 7. Word-pack update check.
  if (env_.packs && env_.packs->hasTrustedKeys()) soon([this] { env_.packs->refreshIfDue(); });

  // 8. Key conflicts and the keyboard tap.
  refreshKeyConflicts();
  startHotkeyTap();

  // 9. Global shortcuts.
  if (env_.shortcuts) {
    env_.shortcuts->setOnAction([this, life](ShortcutAction action) {
      if (life.lock()) performShortcut(action);
    });
    env_.shortcuts->apply(store_->shortcuts());
  }

  // 10. Permission watch, from the first answer with the microphone's on.
  if (env_.permissions) {
    env_.permissions->knownRights(
        [this, life](const PermissionSnapshot& rights) {
          if (!life.lock()) return;
          // Both rights count as one yes or no. The first round of the watch compares with this
          // value, so the state at the start is not logged as a change.
          bool previous = rights.microphoneGranted() && rights.accessibility;
          permissionTask_ = after(kPermissionWatchSeconds, [this, previous] { permissionWatchTick(previous); });
        },
        true);
  }

  // 11-12. Models.
  soon([this] { loadSpeechModel(); });
  loadCleanupModel();

  // 13. Network path.
  network_->start([this, life](bool satisfied) {
    if (life.lock()) networkPathChanged(satisfied);
  });
}

// Each round receives the reading of the round before. If previous is true and the right is
// withdrawn, that round logs "changed" and passes false on, and the following rounds stay silent
// until the answer turns again.
void AppState::permissionWatchTick(bool previous) {
  // The probe waits on the session (its bus, the sound server): it runs on
  // the probe thread, and the next round starts 2 s after its answer.
  std::weak_ptr<char> life = life_;
  // The microphone's reading lands in the answer of a later round.
  env_.permissions->readMicrophone();
  env_.permissions->readRights([this, life, previous](const PermissionSnapshot& rights) {
    if (!life.lock()) return;
    bool now = rights.microphoneGranted() && rights.accessibility;
    if (now != previous) env_.permissions->logPermissions("changed", rights);
    // Either right is enough for a try. A tap that already works is left alone, since starting it
    // again would stop it first.
    if (!hotkeyActive_ && (rights.accessibility || rights.inputMonitoring)) startHotkeyTap(rights);
    refreshKeyConflicts();
    // The next round is set only from within the answer, so two probes of this watch never
    // overlap, however long one takes.
    permissionTask_ = after(kPermissionWatchSeconds, [this, now] { permissionWatchTick(now); });
  });
}

void AppState::watchPacks() {
  if (!env_.packs) return;
  std::weak_ptr<char> life = life_;
  env_.packs->watchOnce([this, life] {
    if (!life.lock()) return;
    // Several changes before this runs lead to one re-warm.
    soon([this] {
      rewarmPrompts();
      applySecrecyPolicy();
      // The watch serves one change and has to be set again; without this line later pack changes
      // would go unnoticed.
      watchPacks();
    });
  });
}

// An empty value stands for the system default on both sides. The recorder takes the device's
// numeric ID, the sounds take its UID.
void AppState::applyAudioDevices() {
  auto input = preferredInputDevice();
  recorder_->setInputDevice(input ? std::optional<std::uint32_t>(input->id) : std::nullopt);
  auto output = audioDevices_->output(store_->outputDeviceUID());
  sounds_->setOutputDevice(output ? std::optional<std::string>(output->uid) : std::nullopt);
}

std::optional<AudioDevice> AppState::preferredInputDevice() const {
  // The fallbacks stand in for a chosen microphone only; with the system
  // default chosen they stay stored but unused.
  if (!store_->inputDeviceUID()) return std::nullopt;
  // The chosen microphone comes first, then the fallbacks in stored order: with A chosen and B and
  // C as fallbacks the search runs A, B, C.
  std::vector<std::string> preference{*store_->inputDeviceUID()};
  for (const auto& device : store_->fallbackInputs()) preference.push_back(device.uid);
  return audioDevices_->firstAvailableInput(preference);
}

void AppState::audioDevicesChanged() {
  auto in = audioDevices_->defaultInput();
  auto out = audioDevices_->defaultOutput();
  appLog().notice("audio devices changed: input=%{public}s output=%{public}s", in ? in->name : std::string("-"),
                  out ? out->name : std::string("-"));
  applyAudioDevices();
  // An engine that is recording or just starting is only marked, because rebuilding it now would
  // cut into the recording. An idle one is rebuilt at once.
  if (recorder_->isRecording() || recorder_->isBusy())
    recorder_->markNeedsRebuild();
  else
    recorder_->rebuildEngine();
}

void AppState::thermalStateChanged() {
  appLog().notice("thermal state changed: %{public}s", thermalStateName(env_.thermal ? env_.thermal->state() : 0));
}

void AppState::handleRecorderInterruption() {
  if (!phase_.isRecording()) return;
  ++routeChangesInRecording_;
  std::optional<std::string> error;
  // Three route changes are survived and the fourth ends the recording, which stops a flapping
  // device from restarting the engine without end. startDictation sets the count back to 0.
  if (routeChangesInRecording_ > 3) {
    error = localized("No microphone found.");
  } else {
    // A recorder that is not running at this moment is not touched, and the recording counts as
    // continued.
    if (recorder_->isRecording()) {
      EngineOutcome outcome = recorder_->continueAfterRouteChange();
      if (outcome.kind == EngineOutcome::Kind::failed) error = outcome.error;
    }
    if (!error) {
      appLog().notice("recording continued after route change %{public}ld", routeChangesInRecording_);
      return;
    }
  }
  appLog().notice("recording ended after route change: %{public}s", *error);
  // Stopped, not cancelled: what was said before the route was lost still goes to processing.
  stopRecording();
}

bool AppState::professionalSecrecyOn() const { return history_ && history_->secrecy().has_value(); }

void AppState::applySecrecyPolicy() {
  if (!env_.packs || !history_) return;
  auto policy = env_.packs->secrecyPolicy();
  // Called at the start and after every reported pack change; an equal policy leaves the history
  // and the log untouched.
  if (history_->secrecy() == policy) return;
  history_->setSecrecy(policy);
  appLog().notice("professional secrecy %{public}s", std::string(policy ? "on" : "off"));
}

void AppState::applyHotkeySettings() { hotkey_->setBindings(store_->hotkeyBindings()); }

void AppState::startHotkeyTap() {
  // Without a permission service there is nothing to ask, so the tap is tried at once with a
  // default snapshot.
  if (!env_.permissions) return startHotkeyTap(PermissionSnapshot{});
  // The watch keeps the last answer fresh. Before the first (the start) the
  // tap waits for the probe's thread, not the start for the session.
  if (const auto& last = env_.permissions->lastRights()) return startHotkeyTap(*last);
  // One question at a time: while an answer is pending, further calls rely on it and do not queue
  // a second start.
  if (hotkeyTapWaiting_) return;
  hotkeyTapWaiting_ = true;
  std::weak_ptr<char> life = life_;
  env_.permissions->knownRights([this, life](const PermissionSnapshot& rights) {
    if (!life.lock()) return;
    hotkeyTapWaiting_ = false;
    startHotkeyTap(rights);
  });
}

void AppState::startHotkeyTap(const PermissionSnapshot& rights) {
  // The tap is taken down before the bindings change, so this also serves as a restart.
  // hotkeyActive_ afterwards tells whether the new start succeeded, and the permission watch goes
  // by it.
  hotkey_->stop();
  applyHotkeySettings();
  bool trusted = rights.accessibility;
  bool listening = rights.inputMonitoring;
  bool started = (trusted || listening) ? hotkey_->start(trusted) : false;
  assign(StateField::hotkeyActive, hotkeyActive_, started);
  // The permission watch tries again every 2 s while the keys cannot be read
  // (Wayland without the input group): one line per outcome, not one per try,
  // or a day of tries pushes the start's lines out of the rotated log.
  std::string outcome = std::string(hotkeyActive_ ? "1" : "0") + (hotkey_->canSwallow() ? "1 " : "0 ") +
                        std::string(toString(store_->triggerKey()));
  // A tap that starts but cannot swallow Escape gives a text beginning "10 "; repeated tries with
  // the same trigger key give the same text, and only the first is logged.
  if (outcome == lastHotkeyTapOutcome_) return;
  lastHotkeyTapOutcome_ = std::move(outcome);
  appLog().notice("hotkey tap started=%{bool,public}d swallowsEsc=%{bool,public}d key=%{public}s", hotkeyActive_,
                  hotkey_->canSwallow(), std::string(toString(store_->triggerKey())));
}

void AppState::refreshKeyConflicts() {
  std::vector<KeyConflict> conflicts;
  // Conflicts are looked for only while fn is bound. With any other binding the list stays empty,
  // which also clears conflicts found earlier.
  if (hotkey_->bindings().contains(TriggerKey::fn) && env_.conflicts) conflicts = env_.conflicts->detect();
  if (conflicts == keyConflicts_) return;
  // The IDs are gathered before the list is moved into the member below. Two conflicts "a" and "b"
  // are logged as "a,b".
  std::string ids;
  for (const auto& conflict : conflicts) ids += (ids.empty() ? "" : ",") + conflict.id;
  assign(StateField::keyConflicts, keyConflicts_, std::move(conflicts));
  appLog().notice("key conflicts: %{public}s", ids);
}

// ---- Models ----

void AppState::settingsFolderUnwritable(const std::filesystem::path& folder) {
  // While a notice stands, further failures neither replace it nor add log lines.
  if (settingsNotice_) return;
  appLog().error("settings cannot be saved: %{public}s cannot be written", folder.string());
  assign(StateField::settingsNotice, settingsNotice_,
         std::optional<std::string>(localizedFormat(
             "Settings cannot be saved: the folder %@ cannot be written. Changes last until Talvenor quits.",
             {folder.string()})));
}

// Each store owns one sentence, which a newer one replaces and an empty value removes. Sentences
// "A" and "B" of two stores give the notice "A\nB"; when the last sentence goes, the notice
// becomes empty too.
void AppState::setStorageProblem(const std::string& store, std::optional<std::string> sentence) {
  if (sentence) storageProblems_[store] = std::move(*sentence);
  else storageProblems_.erase(store);
  std::optional<std::string> notice;
  for (const auto& [name, text] : storageProblems_) notice = notice ? *notice + "\n" + text : text;
  assign(StateField::storageNotice, storageNotice_, std::move(notice));
}

ModelState AppState::modelFailed(const ModelLoadError& error, std::string_view model) {
  // Remembered for networkPathChanged, which retries only after a failure of this kind. Failures
  // of other kinds wait for retryFailedModels to be called some other way.
  if (error.kind == ModelLoadError::Kind::offline) lastLoadFailedOffline_ = true;
  appLog().notice("%{public}s model failed (%{public}s): %{public}s", std::string(model), toString(error.kind),
                  error.description);
  return ModelState::failed(error.message, error.help);
}

void AppState::loadSpeechModel() {
  if (speechModel_.isReady()) return;
  setSpeechModel(ModelState::loading(0));
  std::weak_ptr<char> life = life_;
  // The queue pointer is copied out because the callbacks may run on another thread after this
  // object is gone; they must not read it through this. Only the posted step, having checked
  // life_, may do so.
  MainQueue* queue = env_.queue;
  transcriber_->load(
      [this, life, queue](double fraction) {
        queue->post([this, life, fraction] {
          // Late progress must not take a ready or failed model back to loading.
          if (life.lock() && speechModel_.kind == ModelState::Kind::loading)
            setSpeechModel(ModelState::loading(fraction));
        });
      },
      [this, life, queue](std::optional<ModelLoadError> error) {
        queue->post([this, life, error] {
          if (!life.lock()) return;
          setSpeechModel(error ? modelFailed(*error, "speech") : ModelState::ready());
        });
      });
}

void AppState::loadCleanupModel() {
  // The token of the running load is cancelled before anything else, so its late progress or
  // result cannot change the state set up below, not even when clean-up is now off.
  cleanupLoadTask_.cancel();
  // Another local model gets an engine of its own; the same model keeps the
  // engine and what it has loaded.
  if (env_.localModels) {
    if (auto choice = localModel(store_->cleanupBackend(), store_->defaults())) {
      std::string id = env_.localModels->modelID(*choice);
      // Compared by model ID and not by backend, so choosing a backend that leads to the same
      // model keeps the loaded engine.
      if (id != localModelID_) {
        localCleaner_ = env_.localModels->makeEngine(*choice);
        localModelID_ = std::move(id);
      }
    }
  }
  CleanupEngineControl* engine = cleanupEngine();
  if (!engine) {
    setCleanupModel(ModelState::notLoaded());
    return;
  }
  setCleanupModel(ModelState::loading(0));
  TaskHandle token = TaskHandle::make();
  // The token is stored as the current task, which is how the next loadCleanupModel can cancel it.
  // Both callbacks carry a copy and check it.
  cleanupLoadTask_ = token;
  std::weak_ptr<char> life = life_;
  MainQueue* queue = env_.queue;
  engine->load(
      [this, life, queue, token](double fraction) {
        queue->post([this, life, token, fraction] {
          if (!life.lock() || token.isCancelled()) return;
          // Progress arriving after the result must not turn a ready or failed model back to
          // loading.
          if (cleanupModel_.kind == ModelState::Kind::loading) setCleanupModel(ModelState::loading(fraction));
        });
      },
      [this, life, queue, token, engine](std::optional<ModelLoadError> error) {
        queue->post([this, life, token, error, engine] {
          // A load replaced by a newer one leaves the state to that one.
          if (!life.lock() || token.isCancelled()) return;
          if (error) {
            setCleanupModel(modelFailed(*error, "cleanup"));
            return;
          }
          // The raw engine pointer is still the current one here: loadCleanupModel cancels the
          // token before it replaces the engine, and the check above has just found the token
          // uncancelled.
          finishCleanupLoad(engine, token);
        });
      });
}

void AppState::finishCleanupLoad(CleanupEngineControl* engine, const TaskHandle& token) {
  // The prefixes go to the engine's own queue before the model counts as
  // ready, so the first dictation finds them prepared.
  if (auto generator = engine->generator()) generator->warm(warmupPrompts());
  setCleanupModel(ModelState::ready());

  if (!env_.localModels) return;
  auto choice = localModel(store_->cleanupBackend(), store_->defaults());
  // A retired model still in use keeps every folder; the system model deletes nothing.
  if (!choice || env_.localModels->isRetired(env_.localModels->modelID(*choice))) return;
  std::weak_ptr<char> life = life_;
  MainQueue* queue = env_.queue;
  LocalModelCatalog* models = env_.localModels;
  // Deleting folders can take a while, so it leaves the main queue. The pointers are captured
  // singly and this is not, because the object may end before the job has run.
  utilityWorker_->submit([life, queue, models, token] {
    // Asked again on the worker: if the user has started another model load since, this job
    // deletes nothing and leaves the clearing up to that load.
    if (!life.lock() || token.isCancelled()) return;
    std::vector<std::string> removed = models->removeRetiredModels();
    if (removed.empty()) return;
    queue->post([removed] {
      std::string joined;
      for (const auto& id : removed) joined += (joined.empty() ? "" : ", ") + id;
      appLog().notice("removed retired models: %{public}s", joined);
    });
  });
}

std::vector<PromptMessages> AppState::warmupPrompts() const {
  std::vector<PromptMessages> prompts;
  // Without a message builder only the command prompt is prepared.
  if (env_.passes && env_.passes->cleanupMessages) {
    // One prompt per visible category, then one for commands: three visible categories give four
    // prompts.
    for (const auto& category : styleCatalog().visibleCategories(installedPackages()))
      prompts.push_back(env_.passes->cleanupMessages(
          expectedCleanupRequest(category, styleCatalog().englishLabel(category)), prompts_.cleanupTemplate));
  }
  prompts.push_back(PromptMessages{prompts_.commandTemplate, "<instruction>",
                                   "</instruction>\n<selected_text></selected_text>\nReply:"});
  return prompts;
}

void AppState::rewarmPrompts() {
  // A model still loading needs nothing now, since finishCleanupLoad builds the prompts afresh
  // when it is done.
  if (!cleanupModel_.isReady()) return;
  CleanupEngineControl* engine = cleanupEngine();
  std::shared_ptr<CleanupEngine> generator = engine ? engine->generator() : nullptr;
  if (!generator) return;
  // The step holds a shared reference to the generator, so an engine replaced before it runs does
  // not take the generator away. The prompts are built now, on this thread.
  soon([generator, prompts = warmupPrompts()] { generator->warm(prompts); });
}

void AppState::retryFailedModels() {
  if (speechModel_.isFailed()) soon([this] { loadSpeechModel(); });
  if (cleanupModel_.isFailed()) loadCleanupModel();
}

void AppState::networkPathChanged(bool satisfied) {
  if (!satisfied) return;
  soon([this] {
    // Looked at only inside the posted step: several path reports in a row post several steps, but
    // the first clears the flag and the others return.
    if (!lastLoadFailedOffline_) return;
    appLog().notice("network available again, retrying model download");
    // Cleared before the retry and not after it, so a retry that fails offline again can set the
    // flag for the next time the network returns.
    lastLoadFailedOffline_ = false;
    retryFailedModels();
  });
}

// ---- The trigger-key state machine ----

bool AppState::guardedStartRefused() const {
  // Only a stop at the length limit sets this time. Someone pressing the key to end that very
  // recording would otherwise start a new one just after it ended by itself.
  if (!autoStoppedAt_) return false;
  return env_.wallClock->now() - *autoStoppedAt_ < std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                       Seconds(kAutoStopGuard));
}

// Each event is judged by the current phase, and only idle and banner phases can start a
// recording. While samples are processed, presses and releases change nothing, and Escape only
// gives up an insertion that waits for held keys.
void AppState::handleHotkeyEvent(const HotkeyEvent& event) {
  using K = HotkeyEvent::Kind;
  // The key check compares this time with its start; the press itself
  // dictates as usual.
  if (event.kind == K::pressed || event.kind == K::toggleHandsFree)
    assign(StateField::lastTriggerPress, lastTriggerPress_,
           std::optional<std::chrono::system_clock::time_point>(env_.wallClock->now()));
  appLog().notice("hotkey event %{public}s in phase %{public}s", describe(event), describe(phase_));
  if (recorder_->isBusy()) {
    // A release during the microphone's start must not be lost, or the recording would go on with
    // no key held. startDictation plays it back once the holding phase is set; the other kinds are
    // not kept.
    if (event.kind == K::released) releasedWhileStarting_ = true;
    appLog().notice("hotkey event deferred: microphone starting");
    return;
  }

  const bool notRecording = !phase_.isRecording();
  const bool canStart = phase_.isIdle() || phase_.isMessage();
  // Means something only during a recording, so the branches below test notRecording before they
  // look at it.
  const RecordingMode mode = phase_.mode;

  switch (event.kind) {
    case K::pressed:
      if (canStart) {
        if (!guardedStartRefused()) startDictation(event.commandMode);
        return;
      }
      if (notRecording) return;
      switch (mode) {
        case RecordingMode::holding: return;
        case RecordingMode::awaitingSecondTap:
          secondTapTask_.cancel();
          // This press has already had its effect, so its own release must do nothing. The presses
          // that stop or resume a hands-free recording set the same flag.
          ignoreNextRelease_ = true;
          setPhase(Phase::recording(RecordingMode::handsFree));
          return;
        case RecordingMode::handsFree:
          ignoreNextRelease_ = true;
          stopRecording();
          return;
        case RecordingMode::paused:
          ignoreNextRelease_ = true;
          resumeHandsFree();
          return;
      }
      return;

    case K::released:
      if (ignoreNextRelease_) {
        // The flag covers exactly one release and is used up by it.
        ignoreNextRelease_ = false;
        return;
      }
      if (!phase_.isRecording(RecordingMode::holding)) return;
      // The length of the hold decides. A long hold ends the dictation; a short tap goes straight
      // to hands-free where the setting applies, and otherwise waits for a second tap while the
      // microphone stays on.
      if (hotkey_->lastHold() >= kHoldThreshold) {
        stopRecording();
      } else if (tapStartsHandsFreeApplies()) {
        setPhase(Phase::recording(RecordingMode::handsFree));
      } else {
        startSecondTapWindow();
      }
      return;

    case K::cancel:
      if (notRecording) {
        // An insertion waiting for held keys is given up, not sent late.
        if (env_.inserter && env_.inserter->cancelWaitingForKeys()) appLog().notice("insertion cancelled with Escape");
        return;
      }
      switch (mode) {
        // Escape takes two steps in a plain hands-free dictation: the first pauses it and the
        // second, arriving here, discards it with a banner.
        case RecordingMode::paused:
          appLog().notice("paused hands-free dictation discarded");
          cancelRecording();
          showMessage(localized("Discarded"), false, kBannerSeconds);
          return;
        case RecordingMode::handsFree:
          // A command spoken hands-free is not paused; the first Escape already drops it.
          if (commandRequested_)
            cancelRecording();
          else
            pauseHandsFree();
          return;
        case RecordingMode::holding:
        case RecordingMode::awaitingSecondTap: cancelRecording(); return;
      }
      return;

    case K::interrupted:
      // Only a held key can be interrupted by other keys. A hands-free, paused or waiting
      // recording goes on.
      if (phase_.isRecording(RecordingMode::holding)) cancelRecording();
      return;

    case K::commandModifierPressed:
      if (!notRecording && !isCommandMode_) enterCommandMode();
      return;

    case K::toggleHandsFree:
      if (canStart) {
        if (guardedStartRefused()) return;
        startDictation(false);
        // startDictation begins in the holding mode and may also have refused or failed. Without
        // the check a failed start would show a hands-free recording that does not exist.
        if (phase_.isRecording(RecordingMode::holding)) setPhase(Phase::recording(RecordingMode::handsFree));
        return;
      }
      if (phase_.isRecording(RecordingMode::handsFree))
        stopRecording();
      else if (phase_.isRecording(RecordingMode::paused))
        resumeHandsFree();
      return;
  }
}

bool AppState::tapStartsHandsFreeApplies() const {
  if (!store_->tapStartsHandsFree() || commandRequested_) return false;
  // A key bound to hands-free makes the short tap unnecessary for it, so tapping then keeps the
  // two-tap meaning. Commands never turn hands-free by a single tap.
  for (const auto& [key, role] : hotkey_->bindings())
    if (role == KeyRole::handsFree) return false;
  return true;
}

void AppState::startSecondTapWindow() {
  setPhase(Phase::recording(RecordingMode::awaitingSecondTap));
  // Time lost between the release and this call counts against the window. Handled 0.1 s after the
  // release, the wait is kSecondTapWindow less 0.1 s, but never below kShortestSecondTapWait; with
  // no measurable delay it is the full window.
  double elapsed = hotkey_->now() - hotkey_->releasedAt();
  double wait = elapsed <= 0 ? kSecondTapWindow : std::max(kShortestSecondTapWait, kSecondTapWindow - elapsed);
  secondTapTask_.cancel();
  secondTapTask_ = after(wait, [this] { secondTapTimeout(); });
}

void AppState::secondTapTimeout() {
  // A single short tap ends without processing and without a banner. The phase is checked because
  // the second tap may already have turned the recording hands-free.
  if (phase_.isRecording(RecordingMode::awaitingSecondTap)) cancelRecording();
}

// ---- Starting and stopping ----

RecorderControl::FirstAudio AppState::firstAudioHandler(std::optional<StartSound> sound) {
  std::weak_ptr<char> life = life_;
  MainQueue* queue = env_.queue;
  // May run on the audio thread: it only posts.
  return [this, life, queue, sound] {
    queue->post([this, life, sound] {
      if (life.lock()) handleFirstAudio(sound);
    });
  };
}

void AppState::handleFirstAudio(std::optional<StartSound> sound) {
  // Cut to whole milliseconds: 0.1849 s is logged as 184.
  appLog().notice("microphone recording after %{public}ldms",
                  static_cast<long>(std::trunc(recorder_->duration() * 1000)));
  if (sound) sounds_->playStart(*sound, muter_->isLowered());
  // The phase is checked because this step was posted: if the recording was cancelled meanwhile,
  // the output is already restored and nothing would raise it again after lowering it here.
  if (store_->lowerAudioWhileRecording() && phase_.isRecording()) muter_->lowerOutput();
}

std::string speechUnavailableNotice(const ModelState& model) {
  switch (model.kind) {
    case ModelState::Kind::loading: {
      // The fraction is clamped and then cut, so 0.999 shows 99 and 1.2 shows 100; the banner does
      // not claim 100 before the load reports it.
      const int percent = static_cast<int>(std::clamp(model.progress, 0.0, 1.0) * 100);
      return localizedFormat("Speech model still loading (%@). Dictation works once it is ready.",
                             {std::to_string(percent) + " %"});
    }
    case ModelState::Kind::failed: {
      // The reason's first sentence fits the banner; the AI page has the rest.
      std::string reason = model.message;
      // The full stop is kept and the rest dropped: in "No space left. Free some." the match is at
      // 13, and 14 characters remain. A single sentence without a following space stays whole.
      if (const auto end = reason.find(". "); end != std::string::npos) reason.resize(end + 1);
      if (reason.empty()) return localized("Speech model not loaded. Open Talvenor → AI and choose “Try again”.");
      // Hand-copy help exists only when the download is what failed.
      if (!model.help.empty())
        return localizedFormat("The speech model is not downloaded yet. %@ Open Talvenor → AI and choose “Try "
                               "again”, or copy the files named there by hand.",
                               {reason});
      return localizedFormat("The speech model could not be loaded. %@ Open Talvenor → AI and choose “Try again”.",
                             {reason});
    }
    case ModelState::Kind::notLoaded:
    case ModelState::Kind::ready: break;
  }
  return localized("No speech model yet. Dictation works once it is loaded.");
}

// The order matters: context and selection are read while the user's application is in front, then
// the microphone starts, and the recording phase comes last, once audio is really being taken.
// Each way out before that leaves no recording phase behind.
void AppState::startDictation(bool command) {
  if (quitting_) {
    appLog().notice("no recording: the program is ending");
    return;
  }
  // 1. Without a ready speech model nothing else happens; the banner says why.
  if (!speechModel_.isReady()) {
    showMessage(speechUnavailableNotice(speechModel_), false, kBannerSeconds);
    return;
  }
  // 2. The previous dictation's correction watch ends.
  if (corrections_) corrections_->finish("next dictation");
  // 3-4. The application in front, its category and coding situation.
  AppContext context = contextProvider_.currentAppContext(styleCatalog());
  context.category = dictationCategory(context.bundleId, context.category);
  // Kept for the whole recording: sections and processing go by the application in front at the
  // start, even if the user changes windows while speaking.
  context_ = context;
  coding_ = detectCodingSituation(context.bundleId);
  // 5-6. Command request and selection.
  if (selectionTask_) selectionTask_->cancel();
  selectionTask_.reset();
  commandRequested_ = command;
  selectedText_.reset();
  // The argument says whether accessibility may be switched on in the other application; for code
  // applications it is not.
  if (command) selectedText_ = contextProvider_.readSelection(context.category != "code");
  // 7. The clean-up model prepares for what is coming.
  prewarmPrompt(command, context.category);
  // 8-9. A command without a selection may still find one by a copy.
  assign(StateField::isCommandMode, isCommandMode_, selectedText_.has_value());
  // Until the copy brings a selection, commandRequested_ is true while isCommandMode_ is still
  // false. Code that asks what the user wanted has to read the first.
  if (command && !selectedText_) startSelectionCopy(context.bundleId);

  // 10-11. Start sound and output.
  std::optional<StartSound> sound;
  if (store_->playSounds()) sound = store_->startSound();
  auto onFirstAudio = firstAudioHandler(sound);
  // Lowered before the microphone opens, so that a failed or skipped start must restore it below.
  if (store_->lowerAudioWhileRecording()) muter_->lowerOutput();

  // 12-13. Microphone.
  releasedWhileStarting_ = false;
  if (!recorder_->isRecording()) {
    // Key events may come in while this call runs. They meet a busy recorder in handleHotkeyEvent,
    // which notes a release in the flag cleared just above.
    EngineOutcome outcome = recorder_->start(onFirstAudio);
    if (outcome.kind == EngineOutcome::Kind::failed) {
      muter_->restoreOutput();
      // Undone before the banner, whose showMessage also moves the phase; a leftover request would
      // otherwise belong to no recording.
      dropCommandRequest();
      showMessage(outcome.error, false, kBannerSeconds);
      return;
    }
    if (outcome.kind == EngineOutcome::Kind::skipped) {
      // Another engine operation held the microphone and nothing ran: a
      // recording phase now would show a recording that does not exist.
      appLog().notice("recording not started: microphone busy");
      muter_->restoreOutput();
      dropCommandRequest();
      // The phase may still be that of a banner, whose timer has nothing left to close once the
      // phase is idle.
      messageTask_.cancel();
      setPhase(Phase::idle());
      return;
    }
  }

  // 14. Recording.
  routeChangesInRecording_ = 0;
  // The timers look at the phase only when they fire, so they can be set before it becomes
  // recording.
  startNoAudioWatchdog(onFirstAudio, 1);
  startLengthLimit();
  startChunking();
  setPhase(Phase::recording(RecordingMode::holding));
  announceKeyConflict();
  if (releasedWhileStarting_) {
    releasedWhileStarting_ = false;
    // Now the phase is holding, so the release that came during the start ends the recording or
    // opens the tap handling like any other.
    handleHotkeyEvent(HotkeyEvent::released());
  }
}

void AppState::dropCommandRequest() {
  // No recording will read them: a browser copy still waiting would press
  // Ctrl+C into the window later, and a command flag would make the next
  // plain dictation a command.
  if (selectionTask_) selectionTask_->cancel();
  selectionTask_.reset();
  commandRequested_ = false;
  selectedText_.reset();
  assign(StateField::isCommandMode, isCommandMode_, false);
}

void AppState::enterCommandMode() {
  double age = recorder_->duration();
  // The modifier counts only near the start of a recording and only once. Later in the dictation
  // it changes nothing.
  if (age >= commandModifierWindow || commandRequested_) return;
  commandRequested_ = true;
  appLog().notice("command mode via Control after trigger key (%{public}ldms)",
                  static_cast<long>(std::trunc(age * 1000)));
  // With no known context the application is treated as not being a code application.
  auto selection = contextProvider_.readSelection(!context_ || context_->category != "code");
  if (selection) {
    applyLateSelection(*selection);
  } else if (context_) {
    // As in startDictation, a copy is tried only when the direct reading found nothing.
    startSelectionCopy(context_->bundleId);
  }
}

void AppState::announceKeyConflict() {
  for (const auto& conflict : keyConflicts_) {
    // Only conflicts of the warning grade that bring a text are announced; the others stay in the
    // list without a banner.
    if (conflict.severity != KeyConflict::Severity::warning || !conflict.notice) continue;
    if (announcedConflicts_.contains(conflict.id)) continue;
    announcedConflicts_.insert(conflict.id);
    assign(StateField::conflictNotice, conflictNotice_, conflict.notice);
    noticeTask_.cancel();
    noticeTask_ = after(kConflictNoticeSeconds,
                        [this] { assign(StateField::conflictNotice, conflictNotice_, std::optional<std::string>()); });
    // One notice per recording: with new conflicts A and B, the first recording announces A and
    // the second B. An announced ID is not repeated.
    return;
  }
}

// Two attempts: when the first round finds no audio, the microphone is restarted and a second
// round begins; if that finds none either, the recording is cancelled with a warning.
void AppState::startNoAudioWatchdog(RecorderControl::FirstAudio onFirstAudio, int attempt) {
  watchdogTask_.cancel();
  watchdogTask_ = after(kWatchdogSeconds, [this, onFirstAudio, attempt] {
    if (!phase_.isRecording() || recorder_->firstAudioDelivered()) return;
    appLog().notice("no audio from microphone after start (attempt %{public}ld)", attempt);
    if (attempt == 1) {
      EngineOutcome outcome = recorder_->restart(onFirstAudio);
      if (outcome.kind == EngineOutcome::Kind::failed)
        appLog().notice("microphone restart failed: %{public}s", outcome.error);
      else
        appLog().notice("microphone restarted");
      // Set again even when the restart failed, so the second round ends a recording that would
      // otherwise stay silent.
      startNoAudioWatchdog(onFirstAudio, 2);
      return;
    }
    cancelRecording();
    showMessage(localized("Microphone not responding"), true, kBannerSeconds);
  });
}

void AppState::startLengthLimit() {
  lengthTask_.cancel();
  assign(StateField::remainingSeconds, remainingSeconds_, std::optional<int>());
  stoppedAtLimit_ = false;
  lengthTask_ = after(kLengthTickSeconds, [this] { lengthTick(); });
}

void AppState::lengthTick() {
  if (!phase_.isRecording()) return;
  double t = recorder_->duration();
  if (t >= kLengthLimitSeconds) {
    appLog().notice("recording stopped at the length limit (%{public}lds)", static_cast<long>(kLengthLimitSeconds));
    // These fields are set before stopRecording, which reads stoppedAtLimit_; autoStoppedAt_
    // starts the short time in which guardedStartRefused turns new starts away.
    stoppedAtLimit_ = true;
    autoStoppedAt_ = env_.wallClock->now();
    // A release still owed to an earlier press finds no holding phase after the stop and is
    // dropped there. Left set, the flag would swallow the first release of the next recording.
    ignoreNextRelease_ = false;
    stopRecording();
    return;
  }
  // Rounded up, so 4.3 s before the limit shows 5. Because the limit itself was handled above, 0
  // is never shown.
  if (t >= kCountdownFromSeconds)
    assign(StateField::remainingSeconds, remainingSeconds_,
           std::optional<int>(static_cast<int>(std::ceil(kLengthLimitSeconds - t))));
  lengthTask_ = after(kLengthTickSeconds, [this] { lengthTick(); });
}

void AppState::startChunking() {
  chunkTask_.cancel();
  // A section engine left from an earlier recording is closed, so its text cannot mix with the new
  // one.
  if (chunked_) discardChunked(std::move(chunked_));
  chunked_.reset();
  chunkTask_ = after(kChunkTickSeconds, [this] { chunkTick(); });
}

void AppState::chunkTick() {
  // Commands are never chunked.
  if (!phase_.isRecording() || commandRequested_) return;
  // Too short, paused, or without a section engine: nothing is fed, but the ticks go on, so
  // feeding can begin or continue later.
  if (recorder_->duration() < chunkingStart || phase_.isRecording(RecordingMode::paused) || !env_.makeChunked) {
    chunkTask_ = after(kChunkTickSeconds, [this] { chunkTick(); });
    return;
  }
  if (!chunked_) {
    AppContext context;
    if (context_) {
      context = *context_;
    } else {
      context = contextProvider_.currentAppContext(styleCatalog());
      context.category = dictationCategory(context.bundleId, context.category);
    }
    // A clean-up model that is not ready is passed as no generator, so the sections do not wait
    // for it.
    CleanupEngineControl* engine = cleanupModel_.isReady() ? cleanupEngine() : nullptr;
    DictationPipeline pipeline(transcriber_->recognizer(), engine ? engine->generator() : nullptr, prompts_,
                               env_.passes);
    chunked_ = env_.makeChunked(pipeline, pipelineOptions(context.bundleId, context.category));
    // No engine was made: the ticks end, and the whole recording is processed after the stop.
    if (!chunked_) return;
    appLog().notice("chunked dictation started");
  }
  // The copy is taken here; the section engine works on it off the main
  // thread, and the next tick waits until it has decided.
  std::shared_ptr<SectionDictation> chunked = chunked_;
  TaskHandle token = TaskHandle::make();
  // While the worker is busy the token stands in for the timer. Stopping or cancelling the
  // recording cancels it, and the posted step then sets no further tick.
  chunkTask_ = token;
  std::weak_ptr<char> life = life_;
  MainQueue* queue = env_.queue;
  // The job holds its own reference, so the section engine outlives a stop that moves it out of
  // chunked_ during the feed.
  chunkWorker_->submit([this, life, queue, token, chunked, samples = recorder_->samplesSoFar()] {
    chunked->feed(samples);
    queue->post([this, life, token] {
      if (!life.lock() || token.isCancelled()) return;
      chunkTask_ = after(kChunkTickSeconds, [this] { chunkTick(); });
    });
  });
}

void AppState::discardChunked(std::shared_ptr<SectionDictation> chunked) {
  // Closing takes the section engine's lock only briefly; a feed still
  // recognising finds it closed and keeps nothing.
  if (chunked) chunked->close();
}

void AppState::stopRecording() {
  secondTapTask_.cancel();
  chunkTask_.cancel();
  // Taken out of the member before anything can start a new recording. From here the section
  // engine belongs to this recording alone and goes along with its samples.
  std::shared_ptr<SectionDictation> chunked = std::move(chunked_);
  chunked_.reset();
  resetPauseReminder();
  watchdogTask_.cancel();
  // At the limit lengthTick is itself the task that is running and sets no new one, so there is
  // nothing to cancel.
  if (!stoppedAtLimit_) lengthTask_.cancel();
  assign(StateField::remainingSeconds, remainingSeconds_, std::optional<int>());
  // Taken before the recorder stops, so the time that stopping needs is part of what is measured
  // from here.
  MonoTime stopInstant = env_.clock->now();
  // Phase and duration are read before the recorder stops and the phase moves on; afterwards the
  // hands-free mode could no longer be told.
  bool wasHandsFree = phase_.isRecording(RecordingMode::handsFree) || phase_.isRecording(RecordingMode::paused);
  double duration = recorder_->duration();
  std::vector<float> samples = recorder_->stop();
  muter_->restoreOutput();
  if (store_->playSounds()) sounds_->playStop();

  // A recording this short ends without a banner. It may also be empty, as when the microphone
  // never delivered anything.
  if (samples.size() < kShortestProcessedSamples) {
    // Nothing is processed, so nothing waits for a selection copy either.
    if (selectionTask_) selectionTask_->cancel();
    if (chunked) discardChunked(std::move(chunked));
    assign(StateField::dictatingIntoNote, dictatingIntoNote_, false);
    setPhase(Phase::idle());
    return;
  }
  setPhase(Phase::processing());
  AppContext context;
  if (context_) {
    context = *context_;
  } else {
    context = contextProvider_.currentAppContext(styleCatalog());
    context.category = dictationCategory(context.bundleId, context.category);
  }
  RecordingToProcess recording{std::move(samples), duration, wasHandsFree, std::move(context), stopInstant,
                               std::move(chunked)};
  // Posted, so this call returns to the key handling before processing begins. The selection task
  // is copied now, so a later dictation that replaces the member does not change what this
  // recording waits for.
  soon([this, task = selectionTask_, recording = std::move(recording)]() mutable {
    // When set, this hook takes the whole recording and processRecording is not called.
    if (processingOverride) {
      processingOverride(std::move(recording));
      return;
    }
    processRecording(std::move(task), std::move(recording));
  });
}

// ---- Hands-free, cancel, banner ----

void AppState::pauseHandsFree() {
  recorder_->pause();
  setPhase(Phase::recording(RecordingMode::paused));
  assign(StateField::pauseReminded, pauseReminded_, false);
  appLog().notice("hands-free paused after %{public}lds", static_cast<long>(std::trunc(recorder_->duration())));
  pauseTask_.cancel();
  pauseTask_ = after(kPauseReminderSeconds, [this] {
    // The reminder only changes the paused text. It does not end the pause, and it says nothing if
    // the recording has been resumed or dropped.
    if (phase_.isRecording(RecordingMode::paused)) assign(StateField::pauseReminded, pauseReminded_, true);
  });
}

void AppState::resumeHandsFree() {
  resetPauseReminder();
  recorder_->resume();
  setPhase(Phase::recording(RecordingMode::handsFree));
  appLog().notice("hands-free resumed");
}

void AppState::resetPauseReminder() {
  pauseTask_.cancel();
  assign(StateField::pauseReminded, pauseReminded_, false);
}

std::string AppState::pausedText() const {
  std::string key = label(store_->triggerKey());
  if (!pauseReminded_) return localizedFormat("Paused · %@ to continue · Esc to discard", {key});
  // Whole minutes, cut off: a constant of 150 s would read as 2.
  return localizedFormat("Paused for %ld minutes · %@ to continue · Esc to discard",
                         {std::to_string(static_cast<long>(kPauseReminderSeconds / 60)), key});
}

// Ends a recording in any mode and throws away what was said: the samples returned by stop() are
// not used. The timers go first, so that none of them acts on the idle phase that follows.
void AppState::cancelRecording() {
  assign(StateField::dictatingIntoNote, dictatingIntoNote_, false);
  secondTapTask_.cancel();
  resetPauseReminder();
  watchdogTask_.cancel();
  lengthTask_.cancel();
  chunkTask_.cancel();
  if (chunked_) discardChunked(std::move(chunked_));
  chunked_.reset();
  assign(StateField::remainingSeconds, remainingSeconds_, std::optional<int>());
  if (selectionTask_) selectionTask_->cancel();
  commandRequested_ = false;
  muter_->restoreOutput();
  recorder_->stop();
  setPhase(Phase::idle());
  // A key-conflict notice cut short with its recording is shown as a banner instead. This comes
  // after the idle phase, because showMessage sets a phase of its own that would be overwritten.
  if (conflictNotice_) {
    std::string notice = *conflictNotice_;
    assign(StateField::conflictNotice, conflictNotice_, std::optional<std::string>());
    showMessage(notice, true, kBannerSeconds);
  }
}

void AppState::showMessage(const std::string& text, bool warning, double seconds) {
  setPhase(Phase::message(text, warning));
  // The timer of an earlier banner would otherwise close this one too soon.
  messageTask_.cancel();
  messageTask_ = after(seconds, [this] {
    // A recording may have begun while the banner was up; without this check its phase would be
    // set to idle in mid-sentence.
    if (phase_.isMessage()) setPhase(Phase::idle());
  });
}

void AppState::toggleNoteDictation() {
  if (phase_.isRecording(RecordingMode::handsFree) || phase_.isRecording(RecordingMode::paused)) {
    // A hands-free recording meant for another application is left alone; only one begun for the
    // note is stopped or resumed from here.
    if (dictatingIntoNote_) handleHotkeyEvent(HotkeyEvent::toggleHandsFree());
    return;
  }
  if (phase_.isIdle() || phase_.isMessage()) {
    // Set before the start, so whoever is told of the recording phase already finds the note as
    // its target. If no recording came about, for example with no ready speech model, it is taken
    // back below.
    assign(StateField::dictatingIntoNote, dictatingIntoNote_, true);
    handleHotkeyEvent(HotkeyEvent::toggleHandsFree());
    if (!phase_.isRecording()) assign(StateField::dictatingIntoNote, dictatingIntoNote_, false);
  }
}

void AppState::watchForCorrections(const std::string& insertedText, const std::optional<Uuid>& historyID,
                                   const std::string& appName, const std::optional<std::string>& category,
                                   bool intoNote) {
  // Text put into a note is not watched, nor is any text while automatic learning is off.
  if (!corrections_ || intoNote || !store_->autoLearn()) return;
  // A missing category compares unequal to "code" and so counts as ordinary text.
  const bool inCode = category == "code";
  if (inCode && !store_->autoLearnInCode()) return;
  // An editor or terminal is not asked to expose its fields.
  corrections_->watch(insertedText, historyID, appName, /*mayEnableAccessibility=*/!inCode);
}

void AppState::performShortcut(ShortcutAction action) {
  appLog().notice("shortcut %{public}s", std::string(toString(action)));
  switch (action) {
    case ShortcutAction::quickHistory:
      if (toggleQuickHistory) toggleQuickHistory();
      return;
    case ShortcutAction::pasteLast: {
      std::optional<std::string> fallback = lastResult_ ? std::optional<std::string>(lastResult_->finalText)
                                                        : std::nullopt;
      // The hook, when set, receives the last result as fallback and has the final word; without
      // it the last result is used directly.
      std::optional<std::string> text = lastDictatedText ? lastDictatedText(fallback) : fallback;
      if (!text || text->empty()) {
        showMessage(localized("No dictation yet"), false, kBannerSeconds);
        return;
      }
      // The shortcut's own keys first go up: a Ctrl+V sent while Alt and V
      // are still held would be the shortcut again, not a paste.
      std::weak_ptr<char> life = life_;
      // The text is fixed now: a dictation that finishes while the keys are still down does not
      // change what gets inserted.
      hotkey_->whenKeysReleased([this, life, text = *text] {
        if (!life.lock()) return;
        // The wait has a limit (a release may go unseen); keys still down
        // then would turn the paste into the shortcut again, lost unnoticed.
        if (hotkey_->anyKeyHeld()) {
          appLog().notice("paste last: keys still held, nothing inserted");
          showMessage(localized("The keys were held too long. Nothing was inserted."), true, kBannerSeconds);
          return;
        }
        insertPlainText(text);
      });
      return;
    }
    case ShortcutAction::reprocessLast: reprocessLastRecording(); return;
    case ShortcutAction::quickAdd: {
      // Accessibility is never switched on in the other application for this.
      std::optional<std::string> selection = contextProvider_.readSelection(false);
      // Without a selection the term is empty, and the hook is still called so that the user can
      // type one.
      std::string term = selection ? std::string(text::trimmed(*selection)) : std::string();
      if (showQuickAdd) showQuickAdd(term);
      return;
    }
    // Goes through the same event as the key, so the busy microphone, the time after an automatic
    // stop and the paused state are handled alike.
    case ShortcutAction::toggleHandsFree: handleHotkeyEvent(HotkeyEvent::toggleHandsFree()); return;
  }
}

}  // namespace talvenor
