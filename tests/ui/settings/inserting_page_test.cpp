// The Inserting page: four switches of the settings store.
#include <gtest/gtest.h>

#include "page_fixture.h"
#include "ui/settings/inserting_page.h"

namespace talvenor::testing {
namespace {

using InsertingPageTest = PageFixture;

TEST_F(InsertingPageTest, FirstStartShowsTheDefaults) {
  make();
  InsertingPage page(state->store());
  EXPECT_TRUE(page.restoreClipboard()->isChecked());
  EXPECT_TRUE(page.keepWithoutField()->isChecked());
  EXPECT_TRUE(page.autoLearn()->isChecked());
  EXPECT_FALSE(page.autoLearnInCode()->isChecked());
  EXPECT_TRUE(page.autoLearnInCode()->isEnabled());
}

TEST_F(InsertingPageTest, EachToggleWritesOnlyItsOwnKey) {
  struct Case {
    QCheckBox* (InsertingPage::*toggle)() const;
    const char* key;
  };
  for (const Case& c : {Case{&InsertingPage::restoreClipboard, "restoreClipboard"},
                        Case{&InsertingPage::keepWithoutField, "clipboardWithoutTextField"},
                        Case{&InsertingPage::autoLearn, "autoLearn"},
                        Case{&InsertingPage::autoLearnInCode, "autoLearnInCode"}}) {
    StateDriver fresh;
    fresh.make();
    ensureApp();
    InsertingPage page(fresh.state->store());
    page.show();
    const Json before = readJsonFile(SettingsFile::defaultPath());
    QCheckBox* toggle = (page.*c.toggle)();
    const bool was = toggle->isChecked();
    QTest::mouseClick(toggle, Qt::LeftButton);
    Json after = readJsonFile(SettingsFile::defaultPath());
    ASSERT_TRUE(after.is_object()) << c.key;
    EXPECT_EQ(after[c.key], !was) << c.key;
    after.erase(c.key);
    Json expected = before.is_object() ? before : Json::object();
    expected.erase(c.key);
    EXPECT_EQ(after, expected) << c.key;
  }
}

TEST_F(InsertingPageTest, LearningOffDimsTheCodeSwitchAndKeepsItsValue) {
  make();
  state->store().setAutoLearnInCode(true);
  InsertingPage page(state->store());
  page.show();
  QTest::mouseClick(page.autoLearn(), Qt::LeftButton);
  EXPECT_FALSE(page.autoLearnInCode()->isEnabled());
  EXPECT_TRUE(page.autoLearnInCode()->isChecked());
  QTest::mouseClick(page.autoLearnInCode(), Qt::LeftButton);  // dimmed: no change
  EXPECT_TRUE(state->store().autoLearnInCode());
  QTest::mouseClick(page.autoLearn(), Qt::LeftButton);
  EXPECT_TRUE(page.autoLearnInCode()->isEnabled());
  EXPECT_TRUE(page.autoLearnInCode()->isChecked());
  // What the page wrote is what the next start reads.
  auto store = reread();
  EXPECT_TRUE(store->autoLearn());
  EXPECT_TRUE(store->autoLearnInCode());
}

TEST_F(InsertingPageTest, FollowsChangesFromElsewhere) {
  make();
  InsertingPage page(state->store());
  state->store().setRestoreClipboard(false);
  state->store().setAutoLearn(false);
  EXPECT_FALSE(page.restoreClipboard()->isChecked());
  EXPECT_FALSE(page.autoLearnInCode()->isEnabled());
}

}  // namespace
}  // namespace talvenor::testing
