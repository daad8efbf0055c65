#pragma once
// The General page: the interface language (with a restart to apply it) and
// starting the program at login.
#include <functional>
#include <optional>
#include <string>

#include "platform/autostart/login_item.h"
#include "ui/kit/settings_page.h"
#include "ui/kit/ui_context.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QWidget;

namespace talvenor {

class SettingsFile;

// The entries of the language picker, in its order.
enum class LanguageChoice { system, de, en };

// The stored override as a picker entry.
LanguageChoice storedLanguageChoice(const SettingsFile& settings);
// The stored choice the first time it is asked in this process: the language
// the program started with, since only this page changes it.
LanguageChoice languageAtStart(const SettingsFile& settings);

// The login item as the page drives it.
struct LoginItemControl {
  std::function<std::optional<std::string>(bool on)> set;  // none on success, else the reason
  std::function<LoginItemStatus()> status;
};

class GeneralModel {
 public:
  GeneralModel(SettingsFile& settings, LanguageChoice atStart, LoginItemControl login);

  // Begins with the stored choice, so that a choice made earlier in this run
  // is shown again when the page is opened again.
  LanguageChoice selection() const { return selection_; }
  void choose(LanguageChoice choice);
  // The choice waits for a restart while it differs from the running language.
  bool needsRestart() const { return selection_ != atStart_; }

  bool launchesAtLogin() const;
  // Changes the login item and then shows what the system reports.
  void setLaunchAtLogin(bool on);
  const std::optional<std::string>& loginError() const { return loginError_; }

 private:
  SettingsFile& settings_;
  LanguageChoice atStart_;
  LanguageChoice selection_;
  LoginItemControl login_;
  LoginItemStatus status_ = LoginItemStatus::notRegistered;
  std::optional<std::string> loginError_;
};

class GeneralPage final : public SettingsPage {
 public:
  GeneralPage(UiContext& context, GeneralModel model, std::function<void()> restart);

  QComboBox* languagePicker() const { return language_; }
  QWidget* restartRow() const { return restartRow_; }
  QCheckBox* loginToggle() const { return login_; }
  QLabel* loginError() const { return error_; }

 private:
  void refresh();

  GeneralModel model_;
  QComboBox* language_;
  QWidget* restartRow_;
  QCheckBox* login_;
  QLabel* error_;
};

// The page as the program builds it from its context.
QWidget* makeGeneralSettingsPage(UiContext& context);

}  // namespace talvenor
