#pragma once
// The style catalogue: which category (e-mail, chat, code, document,
// medical, legal, other, and any the file adds) an application belongs to,
// by its application id (the desktop-file id, else the window class) and,
// for browsers, by its window title; per category the style sentences of
// the three formality levels, the layout sentence, the output format of
// formatted dictations and the labels; and the browsers, code editors,
// terminals and remote-desktop clients other parts must recognise.
//
// Everything comes from "styles.json" carried with the program; the program
// itself knows only the order of the seven standard categories, the default
// category "other" and the fallback style "Clear and natural.". A missing or
// malformed file gives the empty catalogue, silently.
//
// An immutable value: every operation may run on any thread.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/resources.h"
#include "core/types/settings_types.h"

namespace talvenor {

// The generic, localized name of a level: "Formal", "Casual", "Very casual".
std::string title(StyleLevel level);

class StyleCatalog {
 public:
  enum class CodingTool { editor, terminal };

  struct Category {
    std::map<std::string, std::string> label;   // by interface language ("en", "de")
    std::vector<std::string> bundleIds;         // application ids of this category
    std::map<std::string, std::string> styles;  // style sentence by level name
    std::string defaultLevel;                   // the key "default": a level name
    std::vector<std::string> browserBundleIds;
    std::vector<std::string> windowTitlePatterns;
    std::optional<std::string> layout;
    std::vector<std::string> editorBundleIds;
    std::vector<std::string> terminalBundleIds;
    std::vector<std::string> agentTitlePatterns;
    std::optional<std::string> package;
    std::map<std::string, std::map<std::string, std::string>> levelLabels;  // level name -> language -> text
    std::optional<std::string> output;                                      // "rich", "plain", "plainUppercase"
    bool operator==(const Category&) const = default;
  };
  using Categories = std::map<std::string, Category>;

  static constexpr const char* kDefaultCategory = "other";
  static constexpr const char* kFallbackStyle = "Clear and natural.";
  // The standard categories in the order they are shown.
  static const std::vector<std::string>& standardOrder();

  StyleCatalog() = default;
  StyleCatalog(Categories categories, std::vector<std::string> remoteClients);

  // "styles.json" in the folder "prompts" of `bundle`, else in `bundle`.
  static StyleCatalog load(const std::filesystem::path& bundle = resourceFolder());
  // The catalogue of a file's content; none when it does not decode.
  static std::optional<StyleCatalog> decode(std::string_view json);

  const Categories& categories() const { return categories_; }
  const std::vector<std::string>& remoteClients() const { return remoteClients_; }
  bool empty() const { return categories_.empty(); }

  // The keys in the standard order; other keys after them, sorted.
  static std::vector<std::string> orderedKeys(const Categories& categories);
  // The ordered keys whose category needs no package or one of `packages`.
  static std::vector<std::string> visibleCategories(const std::set<std::string>& packages,
                                                    const Categories& categories);
  std::vector<std::string> visibleCategories(const std::set<std::string>& packages) const;

  // The category listing the application id; "other" for none.
  std::string category(const std::optional<std::string>& bundleId) const;
  // The same; a browser that no category lists is placed by its window title.
  std::string category(const std::optional<std::string>& bundleId, const std::optional<std::string>& windowTitle) const;
  // The catalogue's category after the user's own assignment (when its
  // category is visible) and the remote-desktop rule (a remote client counts
  // as medical or legal when exactly one of those packages is on).
  std::string resolvedCategory(const std::optional<std::string>& bundleId, const std::string& catalogueCategory,
                               const std::map<std::string, std::string>& assignments,
                               const std::set<std::string>& packages) const;

  bool isBrowser(const std::optional<std::string>& bundleId) const;
  std::set<std::string> allBrowserBundleIds() const;
  bool isRemoteClient(const std::optional<std::string>& bundleId) const;
  // Terminals first: an id listed as both is a terminal.
  std::optional<CodingTool> codingTool(const std::optional<std::string>& bundleId) const;
  // A terminal window whose title shows a coding agent at work.
  bool isAgentWindow(const std::optional<std::string>& windowTitle) const;

  // The style sentence of the category and level (else of "other", else the
  // fallback), with the category's layout appended when asked, except for
  // `veryCasual`.
  std::string instruction(const std::string& key, StyleLevel level, bool includeLayout) const;
  StyleLevel defaultLevel(const std::string& key) const;
  OutputFormat outputFormat(const std::string& key) const;

  // Labels in the interface language ("en" when it prefers English, else
  // "de"), falling back to "en" and then to the key.
  std::string label(const std::string& key) const;
  std::string englishLabel(const std::string& key) const;
  // The category's own name of the level in the interface language, else
  // the generic title.
  std::string levelLabel(StyleLevel level, const std::string& key) const;

  bool operator==(const StyleCatalog&) const = default;

 private:
  const Category* find(const std::string& key) const;

  Categories categories_;
  std::vector<std::string> remoteClients_;
};

}  // namespace talvenor
