// The General page: the interface language with its restart row, and the
// login item.
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "page_fixture.h"
#include "ui/settings/general_page.h"

namespace talvenor::testing {
namespace {

class GeneralModelTest : public PageFixture {
 protected:
  LoginItemControl login() {
    return {[this](bool on) { return permissions.setLaunchAtLogin(on); }, [this] { return loginItem.status(); }};
  }
};

TEST_F(GeneralModelTest, ChoiceIsStoredAndRestartRowFollowsTheRunningLanguage) {
  struct Case {
    LanguageChoice atStart, choice;
    std::optional<AppLanguage> stored;
    bool restart;
  };
  for (const Case& c : {Case{LanguageChoice::system, LanguageChoice::de, AppLanguage::de, true},
                        Case{LanguageChoice::system, LanguageChoice::en, AppLanguage::en, true},
                        Case{LanguageChoice::de, LanguageChoice::system, std::nullopt, true},
                        Case{LanguageChoice::en, LanguageChoice::en, AppLanguage::en, false}}) {
    setLanguageOverride(settings, c.atStart == LanguageChoice::system ? std::nullopt
                                  : std::optional(c.atStart == LanguageChoice::de ? AppLanguage::de : AppLanguage::en));
    GeneralModel model(settings, c.atStart, login());
    EXPECT_EQ(model.selection(), c.atStart);
    EXPECT_FALSE(model.needsRestart());
    model.choose(c.choice);
    EXPECT_EQ(languageOverride(settings), c.stored);
    EXPECT_EQ(model.needsRestart(), c.restart);
    // Back to the running language: no restart needed.
    model.choose(c.atStart);
    EXPECT_FALSE(model.needsRestart());
  }
}

TEST_F(GeneralModelTest, PageOpenedAgainShowsTheStoredChoiceAndKeepsTheRestartRow) {
  {
    GeneralModel first(settings, LanguageChoice::system, login());
    first.choose(LanguageChoice::de);
  }
  GeneralModel again(settings, LanguageChoice::system, login());
  EXPECT_EQ(again.selection(), LanguageChoice::de);
  EXPECT_TRUE(again.needsRestart());
}

TEST_F(GeneralModelTest, LoginToggleShowsWhatTheSystemReports) {
  loginItem.current = LoginItemStatus::requiresApproval;
  GeneralModel model(settings, LanguageChoice::system, login());
  EXPECT_TRUE(model.launchesAtLogin());
  model.setLaunchAtLogin(false);
  EXPECT_FALSE(model.launchesAtLogin());
  EXPECT_FALSE(model.loginError());

  loginItem.failure = "The autostart folder is not writable.";
  model.setLaunchAtLogin(true);
  EXPECT_FALSE(model.launchesAtLogin());
  EXPECT_EQ(model.loginError(), "The autostart folder is not writable.");

  // A later success clears the earlier error.
  loginItem.failure.reset();
  model.setLaunchAtLogin(true);
  EXPECT_TRUE(model.launchesAtLogin());
  EXPECT_FALSE(model.loginError());
}

TEST_F(GeneralModelTest, ViewChangesTheLanguageAndTheLoginItem) {
  int restarts = 0;
  UiContext ui = context();
  GeneralPage page(ui, GeneralModel(settings, LanguageChoice::system, login()),
                   [&] { ++restarts; });
  page.show();
  EXPECT_EQ(entries(page.languagePicker()), (std::vector<std::string>{"System language", "Deutsch", "English"}));
  EXPECT_TRUE(page.restartRow()->isHidden());
  choose(page.languagePicker(), 2);
  EXPECT_FALSE(page.restartRow()->isHidden());
  EXPECT_EQ(languageOverride(SettingsFile(SettingsFile::defaultPath())), AppLanguage::en);
  QTest::mouseClick(page.restartRow()->findChild<QPushButton*>(), Qt::LeftButton);
  EXPECT_EQ(restarts, 1);

  QTest::mouseClick(page.loginToggle(), Qt::LeftButton);
  EXPECT_EQ(loginItem.current, LoginItemStatus::enabled);
  EXPECT_TRUE(page.loginToggle()->isChecked());
  loginItem.failure = "No autostart folder.";
  QTest::mouseClick(page.loginToggle(), Qt::LeftButton);
  EXPECT_TRUE(page.loginToggle()->isChecked());
  EXPECT_EQ(page.loginError()->text().toStdString(), "No autostart folder.");
  EXPECT_TRUE(page.loginError()->isVisible());
}

// "Restart now" starts the new program and then ends this one the way every
// way out does, through the program's quit (a dictation being written is
// finished first), not by ending the event loop behind its back.
TEST_F(GeneralModelTest, RestartNowEndsThroughTheProgramsQuit) {
  UiContext ui = context();
  int quits = 0;
  ui.quit = [&] { ++quits; };
  std::unique_ptr<QWidget> page(makeGeneralSettingsPage(ui));
  auto* general = dynamic_cast<GeneralPage*>(page.get());
  ASSERT_NE(general, nullptr);
  page->show();
  choose(general->languagePicker(), 2);
  ASSERT_FALSE(general->restartRow()->isHidden());
  QTest::mouseClick(general->restartRow()->findChild<QPushButton*>(), Qt::LeftButton);
  queue.runReady();
  EXPECT_EQ(desktop.launches, 1);
  EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace talvenor::testing
