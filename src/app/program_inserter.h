#pragma once
// The text inserter of the input subsystem as the dictation core drives it,
// and the style catalogue as the core reads it.
#include <functional>
#include <memory>

#include "cleanup/style_catalog.h"
#include "services/services.h"
#include "input/text_inserter.h"
#include "platform/frontmost/frontmost.h"

namespace talvenor {

class ProgramTextInserter final : public TextInserterControl {
 public:
  explicit ProgramTextInserter(TextInserter& inserter) : inserter_(inserter) {}

  // A text counts as delivered once the inserter handed it to the
  // application; in a session where no program may send keys it stays on
  // the clipboard and the outcome carries the paste-yourself notice; when
  // it reached neither the application nor the clipboard (the clipboard did
  // not take it, another program copied over it before the application's
  // read, the user cancelled), the outcome says so and leaves where the
  // dictation is kept to the caller.
  void insert(const InsertionText& text, bool restoreClipboard, InsertionMethod method,
              std::function<void()> handedOver, std::function<void(InsertionOutcome)> done) override;
  void setWhileKeysHeld(std::function<void()> tell) override { inserter_.setWhileKeysHeld(std::move(tell)); }
  bool cancelWaitingForKeys() override { return inserter_.cancelWaitingForKeys(); }
  bool copy(const InsertionText& text, bool secret) override { return inserter_.copy(text, secret); }
  bool clipboardKeptAfterProgram() override { return inserter_.clipboardKeptAfterProgram(); }
  void exclusive(std::function<void(std::function<void()> finished)> job) override {
    inserter_.exclusive(std::move(job));
  }
  // Raced against the inserter's snapshot limit; none when it ran out.
  void captureClipboard(std::function<void(std::shared_ptr<ClipboardSnapshot>)> done) override;
  void restoreClipboard(const ClipboardSnapshot& snapshot) override;
  std::uint64_t clipboardChangeCount() override { return inserter_.backend().clipboardChangeCount(); }
  // The plain text of the clipboard's first item that has one, read on a
  // worker: an owner that trickles or sends too much costs the dictation at
  // most this long, and the window nothing.
  void clipboardText(std::function<void(std::optional<std::string>)> done) override;
  void sendCopyKeystroke() override { inserter_.copyKeys({}); }
  static constexpr Seconds kCopiedTextLimit{2.0};
  static std::optional<std::string> plainTextOf(const std::vector<ClipboardItem>& items);

 private:
  TextInserter& inserter_;
};

class StyleCatalogAdapter final : public StyleCatalogView {
 public:
  explicit StyleCatalogAdapter(std::shared_ptr<const StyleCatalog> catalog) : catalog_(std::move(catalog)) {}

  std::string category(const std::optional<std::string>& appId,
                       const std::optional<std::string>& windowTitle) const override {
    return catalog_->category(appId, windowTitle);
  }
  bool isBrowser(const std::optional<std::string>& appId) const override { return catalog_->isBrowser(appId); }
  std::set<std::string> allBrowserBundleIds() const override { return catalog_->allBrowserBundleIds(); }
  std::vector<std::string> remoteClients() const override { return catalog_->remoteClients(); }
  std::optional<CodingTool> codingTool(const std::optional<std::string>& appId) const override;
  bool isAgentWindow(const std::optional<std::string>& windowTitle) const override {
    return catalog_->isAgentWindow(windowTitle);
  }
  OutputFormat outputFormat(const std::string& category) const override { return catalog_->outputFormat(category); }
  std::string englishLabel(const std::string& category) const override { return catalog_->englishLabel(category); }
  std::string resolvedCategory(const std::optional<std::string>& appId, const std::string& catalogCategory,
                               const std::map<std::string, std::string>& userCategories,
                               const std::set<std::string>& installedPackages) const override {
    return catalog_->resolvedCategory(appId, catalogCategory, userCategories, installedPackages);
  }
  std::string instruction(const std::string& category, StyleLevel level, bool layout) const override {
    return catalog_->instruction(category, level, layout);
  }
  bool hasLayout(const std::string& category) const override;
  // As the catalogue has them: a category without a package is always shown
  // (and warmed), the others with their package.
  std::vector<std::string> visibleCategories(const std::set<std::string>& installedPackages) const override {
    return catalog_->visibleCategories(installedPackages);
  }

 private:
  std::shared_ptr<const StyleCatalog> catalog_;
};

// The inserter's terminal test: the application in front is one the
// catalogue lists as a terminal (they paste with Ctrl+Shift+V).
std::function<bool()> terminalInFront(const StyleCatalogView& catalog, FrontmostFacility& frontmost);

}  // namespace talvenor
