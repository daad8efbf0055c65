#include "ui/settings/general_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "core/base/localization.h"
#include "core/base/settings_file.h"
#include "state/permission_helpers.h"
#include "ui/kit/context_help.h"
#include "ui/kit/placeholder_page.h"

namespace talvenor {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

LanguageChoice storedLanguageChoice(const SettingsFile& settings) {
  const auto language = languageOverride(settings);
  if (!language) return LanguageChoice::system;
  return *language == AppLanguage::de ? LanguageChoice::de : LanguageChoice::en;
}

LanguageChoice languageAtStart(const SettingsFile& settings) {
  static const LanguageChoice atStart = storedLanguageChoice(settings);
  return atStart;
}

GeneralModel::GeneralModel(SettingsFile& settings, LanguageChoice atStart, LoginItemControl login)
    : settings_(settings), atStart_(atStart), selection_(storedLanguageChoice(settings)), login_(std::move(login)) {
  if (login_.status) status_ = login_.status();
}

void GeneralModel::choose(LanguageChoice choice) {
  if (choice == selection_) return;
  selection_ = choice;
  switch (choice) {
    case LanguageChoice::de: setLanguageOverride(settings_, AppLanguage::de); break;
    case LanguageChoice::en: setLanguageOverride(settings_, AppLanguage::en); break;
    case LanguageChoice::system: setLanguageOverride(settings_, std::nullopt); break;
  }
}

bool GeneralModel::launchesAtLogin() const {
  return status_ == LoginItemStatus::enabled || status_ == LoginItemStatus::requiresApproval;
}

void GeneralModel::setLaunchAtLogin(bool on) {
  loginError_ = login_.set ? login_.set(on) : std::optional<std::string>(localized("The login item is not available."));
  if (login_.status) status_ = login_.status();
}

GeneralPage::GeneralPage(UiContext&, GeneralModel model, std::function<void()> restart)
    : SettingsPage(MainSection::general), model_(std::move(model)) {
  SettingsGroup* languageGroup = addGroup();
  language_ = new QComboBox;
  // The language names stay in their own language.
  language_->addItem(qs(localized("System language")), static_cast<int>(LanguageChoice::system));
  language_->addItem(QStringLiteral("Deutsch"), static_cast<int>(LanguageChoice::de));
  language_->addItem(QStringLiteral("English"), static_cast<int>(LanguageChoice::en));
  language_->setAccessibleName(qs(localized("App language")));
  languageGroup->addRow(new HelpLabel("App language", "appLanguage"), language_);

  auto* restartText = makeCaption(qs(localized("Takes effect after restarting Talvenor.")));
  auto* restartButton = new QPushButton(qs(localized("Restart now")));
  QObject::connect(restartButton, &QPushButton::clicked, this, [restart] {
    if (restart) restart();
  });
  restartRow_ = languageGroup->addRow(restartText, restartButton);

  SettingsGroup* loginGroup = addGroup();
  login_ = new QCheckBox;
  loginGroup->addRow(qs(localized("Open Talvenor at login")), login_);
  error_ = loginGroup->addCaption(QString(), CaptionTone::error);

  refresh();
  QObject::connect(language_, &QComboBox::activated, this, [this](int index) {
    model_.choose(static_cast<LanguageChoice>(language_->itemData(index).toInt()));
    refresh();
  });
  QObject::connect(login_, &QCheckBox::clicked, this, [this](bool on) {
    model_.setLaunchAtLogin(on);
    refresh();
  });
}

void GeneralPage::refresh() {
  language_->setCurrentIndex(language_->findData(static_cast<int>(model_.selection())));
  restartRow_->setVisible(model_.needsRestart());
  login_->setChecked(model_.launchesAtLogin());
  const auto& error = model_.loginError();
  error_->setText(error ? qs(*error) : QString());
  error_->parentWidget()->setVisible(error.has_value());
}

QWidget* makeGeneralSettingsPage(UiContext& context) {
  LoginItemControl login;
  if (context.permissions) {
    PermissionHelpers* helpers = context.permissions;
    login.set = [helpers](bool on) { return helpers->setLaunchAtLogin(on); };
  }
  if (context.loginItem) {
    LoginItemService* item = context.loginItem;
    login.status = [item] { return item->status(); };
  }
  if (!context.settings) return makePlaceholderPage(MainSection::general);
  SettingsFile& settings = *context.settings;
  std::function<void()> restart;
  if (context.permissions) {
    PermissionHelpers* helpers = context.permissions;
    restart = [helpers, quit = programQuit(context)] { helpers->relaunchApp(quit); };
  }
  return new GeneralPage(context, GeneralModel(settings, languageAtStart(settings), std::move(login)), restart);
}

}  // namespace talvenor
