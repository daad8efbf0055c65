#include "app/program_tray.h"

#include <QApplication>
#include <QGuiApplication>

#include "core/base/localization.h"
#include "core/base/log.h"

#include "core/settings/model_recommendation.h"
#include "input/shortcut_recorder.h"
#include "ui/kit/app_icons.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/relative_date.h"
#include "ui/kit/main_section.h"

namespace talvenor {
namespace {

std::string shortcutText(const PersonalizationStore& store, ShortcutAction action) {
  const auto& map = store.shortcuts();
  auto it = map.find(action);
  if (it == map.end()) return {};
  const auto sequence = menuKeySequence(it->second);
  return sequence ? sequence->toString(QKeySequence::PortableText).toStdString() : std::string();
}


}  // namespace


std::unique_ptr<QuickPanels> makeQuickPanels(AppDelegate& delegate, MainQueue& queue, WallClock& clock,
                                             WindowFocus& focus) {
  HistoryStore* history = delegate.programParts() ? delegate.programParts()->records().history.get() : nullptr;
  QuickPanels::Hooks hooks;
  hooks.copyText = [](const std::string& text) { QtClipboard().copy(text); };
  hooks.appIcon = applicationIcon;
  hooks.relativeDate = [&clock](TimePoint date) { return relativeDate(date, clock.now()); };
  auto panels = std::make_unique<QuickPanels>(delegate.state(), history, queue, focus, std::move(hooks));
  AppState& state = delegate.state();
  QuickPanels* raw = panels.get();
  state.toggleQuickHistory = [raw] { raw->toggleHistory(); };
  state.showQuickAdd = [raw](const std::string& selection) { raw->showQuickAdd(selection); };
  return panels;
}

void addQuickPanelsToPreview(PreviewWindows& windows, QuickPanels& panels) {
  auto previousOpen = windows.openPanel;
  windows.openPanel = [&panels, previousOpen](const std::string& panel) {
    if (panel == "history") panels.toggleHistory();
    else if (panel == "add") panels.showQuickAdd("MLS");
    else if (previousOpen) previousOpen(panel);
  };
  auto previousFront = windows.frontWindow;
  windows.frontWindow = [&panels, previousFront]() -> QWidget* {
    if (panels.panel() && panels.panel()->isVisible()) return panels.panel();
    return previousFront ? previousFront() : nullptr;
  };
}

ProgramTray::ProgramTray(AppDelegate& delegate, TrayIcon& tray, QuickPanels& panels)
    : delegate_(delegate), panels_(panels) {
  // Settings that cannot be saved: told once by the tray itself as well, as
  // the menu is not open when it happens.
  auto tellSettings = [&delegate, &tray] {
    if (const auto& notice = delegate.state().settingsNotice())
      tray.tray().showMessage("Talvenor", QString::fromStdString(*notice), QSystemTrayIcon::Warning);
  };
  // A dictation still being written is kept before the program ends.
  setQuitGate([&delegate](std::function<void()> proceed) { delegate.state().finishBeforeQuit(std::move(proceed)); });
  settingsObserver_ = delegate.state().addObserver([tellSettings](StateField field) {
    if (field == StateField::settingsNotice) tellSettings();
  });
  tellSettings();
  PasteLastOutOfWindow::Hooks hooks;
  hooks.ownWindowFocused = [] { return QGuiApplication::focusWindow() != nullptr; };
  hooks.stepAside = [] {
    if (QWidget* active = QApplication::activeWindow()) active->showMinimized();
  };
  hooks.paste = [&delegate](const std::string& text) { delegate.state().insertAgain(text); };
  hooks.tell = [&delegate](const std::string& notice) {
    delegate.state().showMessage(notice, true, AppState::kBannerSeconds);
  };
  pasteLast_ = std::make_unique<PasteLastOutOfWindow>(delegate.queue(), std::move(hooks));
  // So are stores that cannot write, each time the notice grows.
  storageObserver_ = delegate.state().addObserver([this, &delegate, &tray](StateField field) {
    if (field != StateField::storageNotice) return;
    const auto& notice = delegate.state().storageNotice();
    if (notice && notice->size() > toldStorage_.size())
      tray.tray().showMessage("Talvenor", QString::fromStdString(*notice), QSystemTrayIcon::Warning);
    toldStorage_ = notice.value_or(std::string());
  });
  windows_.openSection = [&delegate](const std::string& section) {
    delegate.mainWindow().show(mainSectionForName(section));
  };
  menu_ = std::make_unique<TrayMenu>(
      tray.menu(), [this] { return inputs(); },
      [this](TrayCommand command, const std::string& argument) { perform(command, argument); });
}

ProgramTray::~ProgramTray() {
  setQuitGate(nullptr);
  delegate_.state().removeObserver(settingsObserver_);
  delegate_.state().removeObserver(storageObserver_);
}

TrayMenuInputs ProgramTray::inputs() {
  AppState& state = delegate_.state();
  PersonalizationStore& store = state.store();
  TrayMenuInputs in;
  in.notice = advice_;
  if (const auto& settings = state.settingsNotice())
    in.notice = in.notice ? *in.notice + "\n" + *settings : *settings;
  if (const auto& storage = state.storageNotice()) in.notice = in.notice ? *in.notice + "\n" + *storage : *storage;
  in.speechModel = state.speechModel();
  in.cleanupModel = state.cleanupModel();
  in.cleanupBackend = store.cleanupBackend();
  in.triggerKeyLabel = label(store.triggerKey());
  in.keyConflicts = state.keyConflicts();
  in.hotkeyActive = state.hotkeyActive();
  // The menu opens at once: it shows what the state's watch found last.
  const PermissionSnapshot rights = delegate_.permissions().lastRights().value_or(PermissionSnapshot{});
  in.microphoneAuthorized = rights.microphoneGranted();
  in.accessibilityTrusted = rights.accessibility;
  if (windows_.pendingVersion) in.pendingUpdateVersion = windows_.pendingVersion();
  std::optional<std::string> fallback;
  if (state.lastResult()) fallback = state.lastResult()->finalText;
  in.lastDictationText = state.lastDictatedText ? state.lastDictatedText(fallback) : fallback;
  if (in.lastDictationText && in.lastDictationText->empty()) in.lastDictationText.reset();
  if (ProgramParts* parts = delegate_.programParts()) {
    if (HistoryStore* history = parts->records().history.get()) {
      const auto& items = history->visibleItems();
      for (std::size_t i = 0; i < items.size() && i < 8; ++i) in.recentTexts.push_back(items[i].finalText);
    }
    if (SuggestionStore* suggestions = parts->suggestions()) in.suggestionCount = suggestions->items().size();
  }
  in.hasLastRecording = state.lastRecording().has_value();
  if (windows_.tours) in.tours = windows_.tours();
  const auto& on = delegate_.packs().packagesOn();
  in.packagesOn.assign(on.begin(), on.end());
  in.updaterRunning = windows_.updaterRunning && windows_.updaterRunning();
  in.hasFeedback = static_cast<bool>(windows_.showFeedback);
  in.hasGuide = static_cast<bool>(windows_.showHelp);
  in.hasSyncMenu = delegate_.sync() != nullptr;
  in.pasteLastShortcut = shortcutText(store, ShortcutAction::pasteLast);
  in.quickHistoryShortcut = shortcutText(store, ShortcutAction::quickHistory);
  in.reprocessLastShortcut = shortcutText(store, ShortcutAction::reprocessLast);
  in.quickAddShortcut = shortcutText(store, ShortcutAction::quickAdd);
  return in;
}

void PasteLastOutOfWindow::run(const std::string& text) {
  if (!hooks_.ownWindowFocused()) {
    hooks_.paste(text);
    return;
  }
  hooks_.stepAside();
  waitForFocusToLeave(text, Seconds(0));
}

void PasteLastOutOfWindow::waitForFocusToLeave(const std::string& text, Seconds waited) {
  if (!hooks_.ownWindowFocused()) {
    appLog().notice("paste last from Talvenor's window: the focus went back, pasting");
    hooks_.paste(text);
    return;
  }
  if (waited >= kFocusLimit) {
    appLog().notice("paste last from Talvenor's window: the window kept the focus, nothing pasted");
    hooks_.tell(localized(kFocusStayedNotice));
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  queue_.postAfter(kFocusPoll, [this, alive, text, waited] {
    if (alive.lock()) waitForFocusToLeave(text, waited + kFocusPoll);
  });
}

void ProgramTray::perform(TrayCommand command, const std::string& argument) {
  AppState& state = delegate_.state();
  switch (command) {
    case TrayCommand::retryModels: state.retryFailedModels(); break;
    case TrayCommand::openSection:
      if (windows_.openSection) windows_.openSection(argument);
      break;
    case TrayCommand::checkForUpdates:
      if (windows_.checkForUpdates) windows_.checkForUpdates();
      break;
    case TrayCommand::pasteLast: pasteLast_->run(argument); break;
    case TrayCommand::copyText: QtClipboard().copy(argument); break;
    case TrayCommand::quickHistory: panels_.toggleHistory(); break;
    case TrayCommand::reprocessLast: state.reprocessLastRecording(); break;
    case TrayCommand::quickAdd: state.performShortcut(ShortcutAction::quickAdd); break;
    case TrayCommand::showFeedback:
      if (windows_.showFeedback) windows_.showFeedback();
      break;
    case TrayCommand::showHelp:
      if (windows_.showHelp) windows_.showHelp(argument);
      break;
    case TrayCommand::quit: quitProgram(); break;
    case TrayCommand::syncMenu:
    case TrayCommand::none: break;
  }
}

namespace {
std::function<void(std::function<void()>)>& quitGate() {
  static std::function<void(std::function<void()>)> gate;
  return gate;
}
std::function<void()>& whenQuitting() {
  static std::function<void()> quitting;
  return quitting;
}
}  // namespace

void setQuitGate(std::function<void(std::function<void()> proceed)> gate) { quitGate() = std::move(gate); }
void setWhenQuitting(std::function<void()> quitting) { whenQuitting() = std::move(quitting); }

void quitProgram() {
  auto end = [] {
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
  };
  if (whenQuitting()) whenQuitting()();
  if (quitGate()) quitGate()(end);
  else end();
}

}  // namespace talvenor
