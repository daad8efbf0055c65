// Back and forward through the sections of the main window.
#include "ui/window/main_navigation.h"

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using S = MainSection;
using List = std::vector<MainSection>;

TEST(MainNavigationTest, StartsAtTheOverviewWithNoHistory) {
  MainNavigation nav;
  EXPECT_EQ(nav.selection(), S::overview);
  EXPECT_TRUE(nav.back().empty());
  EXPECT_TRUE(nav.forward().empty());
  EXPECT_EQ(nav.pageIdentity(), "overview-0");
}

TEST(MainNavigationTest, BackAndForwardWalkTheSelections) {
  MainNavigation nav;
  nav.select(S::history);
  nav.select(S::notes);
  nav.goBack();
  EXPECT_EQ(nav.selection(), S::history);
  EXPECT_EQ(nav.forward(), List{S::notes});
  EXPECT_EQ(nav.back(), List{S::overview});
  nav.goForward();
  EXPECT_EQ(nav.selection(), S::notes);
  EXPECT_EQ(nav.back(), (List{S::overview, S::history}));
  EXPECT_TRUE(nav.forward().empty());
  nav.goBack();
  nav.select(S::general);
  EXPECT_TRUE(nav.forward().empty());
  EXPECT_EQ(nav.back(), (List{S::overview, S::history}));
}

TEST(MainNavigationTest, SelectingTheSelectedSectionOrWalkingPastTheEndChangesNothing) {
  MainNavigation nav;
  int changes = 0;
  nav.onChange = [&] { ++changes; };
  nav.select(S::overview);
  nav.goBack();
  nav.goForward();
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(nav.canGoBack());
  EXPECT_FALSE(nav.canGoForward());
  nav.select(S::audio);
  nav.select(S::audio);
  EXPECT_EQ(nav.back(), List{S::overview});
  EXPECT_EQ(changes, 1);
}

TEST(MainNavigationTest, EveryOpeningGivesTheSamePageANewIdentity) {
  MainNavigation nav;
  nav.countOpening();
  EXPECT_EQ(nav.pageIdentity(), "overview-1");
  nav.select(S::overview);
  nav.countOpening();
  EXPECT_EQ(nav.pageIdentity(), "overview-2");
  EXPECT_TRUE(nav.back().empty());
  nav.select(S::ai);
  EXPECT_EQ(nav.pageIdentity(), "ai-2");
}

// A hidden section is passed over, so the page that replaces it cannot send
// the walk back into it again and again.
TEST(MainNavigationTest, BackAndForwardPassOverSectionsHiddenNow) {
  const MainNavigation::Visible codingOff = [](MainSection s) { return s != S::coding; };
  MainNavigation nav;
  nav.select(S::coding);
  nav.select(S::packs);  // the window's move away from the hidden page
  ASSERT_EQ(nav.back(), (List{S::overview, S::coding}));
  EXPECT_TRUE(nav.canGoBack(codingOff));
  nav.goBack(codingOff);
  EXPECT_EQ(nav.selection(), S::overview);
  EXPECT_TRUE(nav.back().empty());
  EXPECT_EQ(nav.forward(), List{S::packs});

  // Forward the same way.
  MainNavigation nav2;
  nav2.select(S::dictionary);
  nav2.select(S::coding);
  nav2.select(S::snippets);
  nav2.goBack();
  nav2.goBack();
  nav2.goBack();
  ASSERT_EQ(nav2.forward(), (List{S::snippets, S::coding, S::dictionary}));
  nav2.goForward(codingOff);
  EXPECT_EQ(nav2.selection(), S::dictionary);
  nav2.goForward(codingOff);
  EXPECT_EQ(nav2.selection(), S::snippets);
  EXPECT_EQ(nav2.back(), (List{S::overview, S::dictionary}));
}

TEST(MainNavigationTest, OnlyHiddenSectionsLeftMeansNoStep) {
  const MainNavigation::Visible codingOff = [](MainSection s) { return s != S::coding; };
  MainNavigation nav;
  nav.select(S::coding);
  nav.goBack();
  nav.select(S::coding);  // back: overview; forward emptied
  nav.goBack();           // at overview, forward: coding
  EXPECT_FALSE(nav.canGoForward(codingOff));
  nav.goForward(codingOff);
  EXPECT_EQ(nav.selection(), S::overview);
  EXPECT_EQ(nav.forward(), List{S::coding});
  // With the package on again the entry is still there.
  nav.goForward();
  EXPECT_EQ(nav.selection(), S::coding);
}

}  // namespace
}  // namespace talvenor
