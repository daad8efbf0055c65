#pragma once
// The About page: logo, version and description, the update check, the guide
// and feedback, and the models and libraries used with their licence texts.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/settings_page.h"
#include "ui/kit/ui_context.h"

class QCheckBox;
class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace talvenor {

class Updater;
class SettingsGroup;

// "Version 1.4 (212)"; a missing part shows as "?".
std::string aboutVersionText(const std::optional<std::string>& version, const std::optional<std::string>& build);
// The credit lines: names and licences as they stand in every language, a
// description in brackets in the interface language.
std::vector<std::string> aboutCredits();
// The licence texts the program carries; empty when the resource is missing.
std::string thirdPartyNotices();

// What the page reaches outside itself; any part may be missing.
struct AboutActions {
  Updater* updater = nullptr;
  std::function<void(const std::string& entry)> showGuide;
  std::function<void()> showFeedback;
  std::optional<std::string> version;
  std::optional<std::string> build;
};

// A page of the main window whose header is its own first group (logo,
// version, description) instead of the section header.
class AboutPage final : public SettingsPage {
 public:
  explicit AboutPage(AboutActions actions, QWidget* parent = nullptr);
  ~AboutPage() override;

  QLabel* versionLine() const { return version_; }
  SettingsGroup* updatesGroup() const { return updates_; }
  QCheckBox* automaticChecks() const { return automatic_; }
  QLabel* pendingLine() const { return pending_; }
  QPushButton* button(const std::string& englishTitle) const;
  // The licence sheet while it is open.
  QDialog* noticesSheet() const { return sheet_; }
  std::vector<QLabel*> creditLabels() const { return credits_; }
  int groupCount() const;

 private:
  void refresh();
  void showNotices();

  AboutActions actions_;
  int observer_ = 0;
  std::vector<SettingsGroup*> groups_;
  QLabel* version_;
  SettingsGroup* updates_;
  QCheckBox* automatic_;
  QLabel* pending_;
  std::vector<std::pair<std::string, QPushButton*>> buttons_;
  std::vector<QLabel*> credits_;
  QDialog* sheet_ = nullptr;
};

QWidget* makeAboutSettingsPage(UiContext& context);

}  // namespace talvenor
