#include "state/app_context.h"

#include "core/base/localization.h"
#include "core/base/log.h"

namespace talvenor {
namespace {

std::string orDash(const std::optional<std::string>& value) { return value ? *value : std::string("-"); }

}  // namespace

const std::set<std::string>& AppContextProvider::nonTextRoles() {
  // Lists, trees, tables, images, buttons of every kind, sliders, cells, rows
  // and tool bars: a focused one of these is not where text goes.
  static const std::set<std::string> roles{"list",         "list box",  "tree",       "tree table",
                                           "table",        "image",     "push button", "check box",
                                           "radio button", "combo box", "push button menu", "slider",
                                           "table cell",   "table row", "tool bar"};
  return roles;
}

const std::set<std::string>& AppContextProvider::containerRoles() {
  static const std::set<std::string> roles{"scroll pane", "frame", "window", "split pane", "panel", "filler"};
  return roles;
}

const std::set<std::string>& AppContextProvider::fileManagers() {
  static const std::set<std::string> ids{"org.gnome.Nautilus", "nemo",    "org.kde.dolphin", "thunar",
                                         "org.xfce.Thunar",    "pcmanfm", "pcmanfm-qt",      "caja"};
  return ids;
}

AppContextProvider::AppContextProvider(FrontmostFacility* desktop, MainQueue& queue)
    : desktop_(desktop), queue_(queue) {}

std::optional<FrontmostApplication> AppContextProvider::frontmostApplication() {
  return desktop_ ? desktop_->frontmostApplication() : std::nullopt;
}

AppContext AppContextProvider::currentAppContext(const StyleCatalogView& catalog) {
  AppContext context;
  std::optional<std::string> title;
  auto app = frontmostApplication();
  if (app) {
    context.bundleId = app->appId;
    if (catalog.isBrowser(app->appId)) title = windowTitle(*app);
  }
  context.appName = app && !app->name.empty() ? app->name : localized("Unknown");
  context.category = catalog.category(context.bundleId, title);
  return context;
}

std::optional<std::string> AppContextProvider::windowTitle(const FrontmostApplication& app) {
  if (!desktop_ || app.isThisProgram) return std::nullopt;
  return desktop_->windowTitle(app);
}

std::optional<std::string> AppContextProvider::readSelection(bool allowEnable) {
  auto app = frontmostApplication();
  if (app && app->isThisProgram) {
    auto own = ownSelection ? ownSelection() : std::nullopt;
    if (own && own->empty()) return std::nullopt;
    return own;
  }
  if (!desktop_) return std::nullopt;
  FocusedElement focus = desktop_->focusedElement();
  if (!focus.element) return std::nullopt;
  if (auto text = focus.element->selectedText(); text && !text->empty()) return text;

  if (allowEnable && enableAccessibility()) {
    FocusedElement again = desktop_->focusedElement();
    if (again.element) {
      if (auto text = again.element->selectedText(); text && !text->empty()) {
        appLog().notice("selection read after enabling accessibility");
        return text;
      }
    }
  }
  if (auto text = selectionViaTextMarkers(*focus.element); text && !text->empty()) {
    appLog().notice("selection read via text markers");
    return text;
  }
  appLog().notice("no selection via accessibility: role=%{public}s app=%{public}s", orDash(focus.element->role()),
                  orDash(app ? app->appId : std::nullopt));
  return std::nullopt;
}

bool AppContextProvider::enableAccessibility() {
  auto app = frontmostApplication();
  if (!app || app->isThisProgram || !desktop_) return false;
  // Each process is tried once, whether or not the attempt works.
  if (!accessibilityEnabledPids_.insert(app->pid).second) return false;
  if (!desktop_->enableAccessibility(*app)) return false;
  appLog().notice("accessibility enabled in %{public}s", orDash(app->appId));
  return true;
}

std::optional<std::string> AppContextProvider::selectionViaTextMarkers(AccessibleElement& element) {
  // The selection of a web page sits on the element that holds the text,
  // which may be any ancestor up to the page itself.
  std::shared_ptr<AccessibleElement> holder;
  AccessibleElement* current = &element;
  for (int i = 0; i < kAncestorLimit && current; ++i) {
    if (auto text = current->selectedText(); text && !text->empty()) return text;
    if (current->role() == std::optional<std::string>(kWebAreaRole)) return std::nullopt;
    holder = current->parent();
    current = holder.get();
  }
  return std::nullopt;
}

bool AppContextProvider::isInWebArea(AccessibleElement& element) {
  std::shared_ptr<AccessibleElement> holder;
  AccessibleElement* current = &element;
  for (int i = 0; i < kAncestorLimit && current; ++i) {
    if (current->role() == std::optional<std::string>(kWebAreaRole)) return true;
    holder = current->parent();
    current = holder.get();
  }
  return false;
}

std::optional<bool> AppContextProvider::textFieldVerdict(const std::optional<std::string>& role,
                                                         const std::optional<std::string>& bundleId, bool inWebArea) {
  if (inWebArea) return std::nullopt;
  if (role && nonTextRoles().contains(*role)) return false;
  if (role && containerRoles().contains(*role) && bundleId) {
    if (fileManagers().contains(*bundleId)) return false;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<bool> AppContextProvider::focusedTextFieldCheck() {
  auto app = frontmostApplication();
  if (app && app->isThisProgram) return std::nullopt;
  if (!desktop_) return std::nullopt;
  FocusedElement focus = desktop_->focusedElement();
  const std::optional<std::string> bundleId = app ? app->appId : std::nullopt;
  if (!focus.element) {
    if (focus.noFocus && bundleId && fileManagers().contains(*bundleId)) return false;
    return std::nullopt;
  }
  if (focus.element->hasTextRange()) return true;
  auto role = focus.element->role();
  if (!role) return std::nullopt;
  const bool inWebArea = nonTextRoles().contains(*role) && isInWebArea(*focus.element);
  auto verdict = textFieldVerdict(role, bundleId, inWebArea);
  if (verdict == std::optional<bool>(false))
    appLog().notice("no text field: role=%{public}s app=%{public}s", *role, orDash(bundleId));
  return verdict;
}

void AppContextProvider::copySelection(TextInserterControl& clipboard,
                                       std::function<void(std::optional<std::string>)> done) {
  std::weak_ptr<char> life = life_;
  // In turn with the insertions: a paste still waiting to put the user's
  // clipboard back would otherwise be taken for it, and its restore skipped.
  clipboard.exclusive([this, life, &clipboard, done = std::move(done)](std::function<void()> finished) mutable {
    auto answer = [done = std::move(done), finished](std::optional<std::string> text) {
      finished();
      done(std::move(text));
    };
    if (!life.lock()) {
      finished();
      return;
    }
    clipboard.captureClipboard([this, life, &clipboard, answer = std::move(answer),
                                finished](std::shared_ptr<TextInserterControl::ClipboardSnapshot> snapshot) {
      if (!life.lock()) {
        finished();
        return;
      }
      const std::uint64_t noted = clipboard.clipboardChangeCount();
      clipboard.sendCopyKeystroke();
      checkCopy(clipboard, std::move(snapshot), noted, kCopyChecks, answer);
    });
  });
}

void AppContextProvider::checkCopy(TextInserterControl& clipboard,
                                   std::shared_ptr<TextInserterControl::ClipboardSnapshot> snapshot,
                                   std::uint64_t noted, int checksLeft,
                                   std::function<void(std::optional<std::string>)> done) {
  if (clipboard.clipboardChangeCount() == noted) {
    if (checksLeft > 0) {
      std::weak_ptr<char> life = life_;
      queue_.postAfter(Seconds(kCopyCheckSeconds), [this, life, &clipboard, snapshot, noted, checksLeft, done] {
        if (life.lock()) checkCopy(clipboard, snapshot, noted, checksLeft - 1, done);
      });
      return;
    }
    // Nothing was copied: the clipboard was never touched.
    appLog().notice("no selection via copy");
    done(std::nullopt);
    return;
  }
  // Read off the window's thread: the owner is the application in front,
  // and what it sends (or how slowly) is its own business.
  std::weak_ptr<char> life = life_;
  clipboard.clipboardText([life, &clipboard, snapshot = std::move(snapshot),
                           done = std::move(done)](std::optional<std::string> text) {
    if (!life.lock()) {
      done(std::nullopt);
      return;
    }
    if (snapshot) clipboard.restoreClipboard(*snapshot);
    if (!text || text->empty()) {
      done(std::nullopt);
      return;
    }
    appLog().notice("selection read via copy");
    done(std::move(text));
  });
}

}  // namespace talvenor
