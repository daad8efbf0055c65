#include "ui/tray/tray_menu_model.h"

#include <algorithm>
#include <cmath>

#include "core/base/localization.h"
#include "text/text.h"

namespace talvenor {
namespace {

// Progress as a whole percentage, cut rather than rounded: 0.999 is 99, not 100.
std::string percent(double progress) {
  const double clamped = std::clamp(progress, 0.0, 1.0);
  return std::to_string(static_cast<int>(std::floor(clamped * 100.0 + 1e-9)));
}

bool isLineBreak(char32_t cp) {
  return cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

TrayMenuItem line(std::string title) { return {TrayMenuItem::Kind::text, std::move(title), TrayCommand::none, {}, {}, {}}; }
TrayMenuItem separator() { return {TrayMenuItem::Kind::separator, {}, TrayCommand::none, {}, {}, {}}; }
TrayMenuItem action(std::string title, TrayCommand command, std::string argument = {}, std::string shortcut = {}) {
  return {TrayMenuItem::Kind::action, std::move(title), command, std::move(argument), std::move(shortcut), {}};
}
TrayMenuItem submenu(std::string title, std::vector<TrayMenuItem> children) {
  return {TrayMenuItem::Kind::submenu, std::move(title), TrayCommand::none, {}, {}, std::move(children)};
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::vector<TrayMenuItem> historyMenu(const TrayMenuInputs& in) {
  std::vector<TrayMenuItem> items;
  if (!in.recentTexts.empty()) {
    items.push_back(line(localized("Click copies the text")));
    const std::size_t shown = std::min<std::size_t>(in.recentTexts.size(), 8);
    for (std::size_t i = 0; i < shown; ++i)
      items.push_back(action(recentTitle(in.recentTexts[i]), TrayCommand::copyText, in.recentTexts[i]));
    items.push_back(separator());
  }
  items.push_back(action(localized("Quick history …"), TrayCommand::quickHistory, {}, in.quickHistoryShortcut));
  if (in.hasLastRecording)
    items.push_back(
        action(localized("Process last recording again"), TrayCommand::reprocessLast, {}, in.reprocessLastShortcut));
  items.push_back(action(localized("Add selection to dictionary …"), TrayCommand::quickAdd, {}, in.quickAddShortcut));
  items.push_back(separator());
  items.push_back(action(localized("All dictations …"), TrayCommand::openSection, "history"));
  return items;
}

std::vector<TrayMenuItem> helpMenu(const TrayMenuInputs& in) {
  std::vector<TrayMenuItem> items;
  if (in.hasGuide) {
    items.push_back(action(localized("Guide …"), TrayCommand::showHelp));
    items.push_back(action(localized("Guided practice …"), TrayCommand::showHelp, "tour"));
    for (const auto& tour : in.tours)
      if (tour.package && contains(in.packagesOn, *tour.package))
        items.push_back(action(tour.title + " …", TrayCommand::showHelp, tour.id));
  }
  if (in.updaterRunning) {
    if (!items.empty()) items.push_back(separator());
    items.push_back(action(localized("Check for Updates …"), TrayCommand::checkForUpdates));
  }
  return items;
}

}  // namespace

std::string trayStatusLine(const TrayMenuInputs& in) {
  using Kind = ModelState::Kind;
  switch (in.speechModel.kind) {
    case Kind::loading: return localized("Loading speech recognition …") + " " + percent(in.speechModel.progress) + " %";
    case Kind::failed: return localized("Speech recognition could not be loaded");
    case Kind::notLoaded: return localized("Speech recognition not loaded");
    case Kind::ready: break;
  }
  if (in.cleanupBackend != CleanupBackend::off) {
    if (in.cleanupModel.kind == Kind::loading)
      return localized("Ready – AI cleanup loading …") + " " + percent(in.cleanupModel.progress) + " %";
    if (in.cleanupModel.kind == Kind::failed) return localized("Ready – AI cleanup not available");
  }
  return localizedFormat("Ready – hold %@ to dictate", {in.triggerKeyLabel});
}

std::string recentTitle(const std::string& value) {
  std::string_view first = value;
  std::size_t pos = 0, start = 0;
  bool found = false;
  while (pos <= value.size()) {
    const std::size_t here = pos;
    const bool atEnd = pos == value.size();
    const char32_t cp = atEnd ? 0 : text::nextCodePoint(value, pos);
    if (atEnd || isLineBreak(cp)) {
      if (here > start) {
        first = std::string_view(value).substr(start, here - start);
        found = true;
        break;
      }
      if (atEnd) break;
      start = pos;
    }
  }
  if (!found) first = value;
  const auto clusters = text::graphemes(first);
  if (clusters.size() <= 50) return std::string(first);
  std::string cut;
  for (std::size_t i = 0; i < 48; ++i) cut.append(clusters[i]);
  return cut + "…";
}

std::vector<TrayMenuItem> buildTrayMenu(const TrayMenuInputs& in) {
  std::vector<TrayMenuItem> menu;
  menu.push_back(line(trayStatusLine(in)));
  if (in.notice) {
    // Several notices stand one per line.
    std::string_view rest = *in.notice;
    for (auto end = rest.find('\n'); !rest.empty(); end = rest.find('\n')) {
      menu.push_back(line(std::string(rest.substr(0, end))));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  if (in.speechModel.isFailed() || in.cleanupModel.isFailed())
    menu.push_back(action(localized("Load models again"), TrayCommand::retryModels));
  const bool clash = std::any_of(in.keyConflicts.begin(), in.keyConflicts.end(),
                                 [](const KeyConflict& c) { return c.severity == KeyConflict::Severity::warning; });
  if (clash) menu.push_back(action(localized("⚠︎ fn key is assigned twice …"), TrayCommand::openSection, "keyboard"));
  if (!(in.hotkeyActive && in.microphoneAuthorized && in.accessibilityTrusted))
    menu.push_back(action(localized("Set up permissions …"), TrayCommand::openSection, "permissions"));
  if (in.pendingUpdateVersion)
    menu.push_back(action(localizedFormat("Install update %@ …", {*in.pendingUpdateVersion}),
                          TrayCommand::checkForUpdates));
  menu.push_back(separator());
  if (in.lastDictationText) {
    menu.push_back(action(localized("Paste last dictation again"), TrayCommand::pasteLast, *in.lastDictationText,
                          in.pasteLastShortcut));
    menu.push_back(action(localized("Copy last dictation"), TrayCommand::copyText, *in.lastDictationText));
  }
  menu.push_back(submenu(localized("History"), historyMenu(in)));
  if (in.suggestionCount > 0) {
    // A symbol, not an emoji: without an emoji font that would be an empty box.
    menu.push_back(action(localizedFormat("%lld dictionary suggestions …", {std::to_string(in.suggestionCount)}),
                          TrayCommand::openSection, "dictionary"));
    menu.back().symbol = "lightbulb";
  }
  if (in.hasSyncMenu) menu.push_back({TrayMenuItem::Kind::submenu, {}, TrayCommand::syncMenu, {}, {}, {}});
  menu.push_back(separator());
  menu.push_back(action(localized("Open Talvenor …"), TrayCommand::openSection, "overview", "Ctrl+,"));
  if (in.hasFeedback) menu.push_back(action(localized("Send Feedback …"), TrayCommand::showFeedback));
  auto help = helpMenu(in);
  if (!help.empty()) menu.push_back(submenu(localized("Help"), std::move(help)));
  menu.push_back(separator());
  menu.push_back(action(localized("Quit Talvenor"), TrayCommand::quit, {}, "Ctrl+Q"));
  return menu;
}

}  // namespace talvenor
