#pragma once
// Who the user dictates into and what is selected there: the application in
// front with its category, the selected text of its focused element, whether
// a text field has the focus, and the copy of a selection through the
// clipboard for browsers. Stateless but for the processes in which switching
// on accessibility was tried. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/base/main_queue.h"
#include "services/services.h"
#include "platform/frontmost/frontmost.h"

namespace talvenor {

// The application in front at the start of a dictation.
struct AppContext {
  std::optional<std::string> bundleId;  // the desktop-file id, else the window class
  std::string appName;                  // "Unknown" (localized) when there is none
  std::string category;                 // the category key that selects style and options

  friend bool operator==(const AppContext&, const AppContext&) = default;
};

// The catalogue of a missing or unreadable styles file: every application is
// "other", nothing is a browser, terminal or remote client.
class EmptyStyleCatalog final : public StyleCatalogView {
 public:
  std::string category(const std::optional<std::string>&, const std::optional<std::string>&) const override {
    return "other";
  }
  bool isBrowser(const std::optional<std::string>&) const override { return false; }
  std::set<std::string> allBrowserBundleIds() const override { return {}; }
  std::vector<std::string> remoteClients() const override { return {}; }
  std::optional<CodingTool> codingTool(const std::optional<std::string>&) const override { return std::nullopt; }
  bool isAgentWindow(const std::optional<std::string>&) const override { return false; }
  OutputFormat outputFormat(const std::string&) const override { return OutputFormat::plain; }
  std::string englishLabel(const std::string& category) const override { return category; }
  std::string resolvedCategory(const std::optional<std::string>&, const std::string& catalogCategory,
                               const std::map<std::string, std::string>&,
                               const std::set<std::string>&) const override {
    return catalogCategory;  // no category is visible in an empty catalogue
  }
  std::string instruction(const std::string&, StyleLevel, bool) const override { return "Clear and natural."; }
  bool hasLayout(const std::string&) const override { return false; }
};

class AppContextProvider {
 public:
  // The accessibility roles that are never text fields, and the containers
  // that only a file manager leaves focused when nothing is selected.
  static const std::set<std::string>& nonTextRoles();
  static const std::set<std::string>& containerRoles();
  // The file managers, whose windows hold no text field when nothing is focused.
  static const std::set<std::string>& fileManagers();
  // The role of the root of a web page.
  static constexpr const char* kWebAreaRole = "document web";
  // Ancestor walks stop after this many elements.
  static constexpr int kAncestorLimit = 40;
  // The copy of a selection checks the clipboard this often, this far apart.
  static constexpr int kCopyChecks = 20;
  static constexpr double kCopyCheckSeconds = 0.02;

  // Without a desktop facility nothing is ever in front.
  AppContextProvider(FrontmostFacility* desktop, MainQueue& queue);

  // The selected text of this program's own focused text view, for when the
  // program itself is in front (its own windows are never read through
  // accessibility). Set by the program's window layer.
  std::function<std::optional<std::string>()> ownSelection;

  std::optional<FrontmostApplication> frontmostApplication();
  AppContext currentAppContext(const StyleCatalogView& catalog);
  std::optional<std::string> windowTitle(const FrontmostApplication& app);
  std::optional<std::string> readSelection(bool allowEnable);
  bool enableAccessibility();
  std::optional<std::string> selectionViaTextMarkers(AccessibleElement& element);
  bool isInWebArea(AccessibleElement& element);
  // True: a text field has the focus; false: certainly none has; none: unknown.
  std::optional<bool> focusedTextFieldCheck();
  static std::optional<bool> textFieldVerdict(const std::optional<std::string>& role,
                                              const std::optional<std::string>& bundleId, bool inWebArea);

  // Copies the selection of the application in front with the copy
  // keystroke and reads it from the clipboard, which then gets its previous
  // contents back. `done` gets the text, or none after at most 0.4 s.
  void copySelection(TextInserterControl& clipboard, std::function<void(std::optional<std::string>)> done);

 private:
  void checkCopy(TextInserterControl& clipboard, std::shared_ptr<TextInserterControl::ClipboardSnapshot> snapshot,
                 std::uint64_t noted, int checksLeft, std::function<void(std::optional<std::string>)> done);

  FrontmostFacility* desktop_;
  MainQueue& queue_;
  std::set<std::int32_t> accessibilityEnabledPids_;
  // Pending copy checks hold it weakly and end when the provider is gone.
  std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace talvenor
