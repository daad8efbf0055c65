// The style catalogue: decoding, category look-ups by application id and
// window title, the user's assignments and the remote-desktop rule, the
// style sentences and levels, labels, and the program's own catalogue.
#include "cleanup/style_catalog.h"

#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using std::nullopt;
using std::optional;
using std::string;

// A small catalogue that shows each rule.
const char* kFixture = R"({
  "categories": {
    "email": {
      "label": {"en": "E-mail", "de": "E-Mail"},
      "bundleIds": ["thunderbird", "org.gnome.Evolution"],
      "styles": {"formal": "Mail formal.", "casual": "Mail casual.", "veryCasual": "Mail loose."},
      "default": "formal",
      "browserBundleIds": ["firefox", "chromium"],
      "windowTitlePatterns": ["mail", "Posteingang"],
      "layout": "Greeting on its own line.",
      "output": "rich"
    },
    "chat": {
      "label": {"en": "Chat"},
      "bundleIds": ["slack", "chromium"],
      "styles": {"casual": "Chat casual."},
      "default": "Formal",
      "browserBundleIds": ["firefox"],
      "windowTitlePatterns": ["whatsapp"],
      "levelLabels": {"formal": {"en": "Polite"}, "veryCasual": {"de": "Sehr locker", "en": "Loose"}},
      "output": "sideways"
    },
    "code": {
      "label": {"en": "Code", "de": "Code"},
      "bundleIds": ["code", "org.gnome.Terminal"],
      "styles": {"formal": "Code formal.", "casual": "Code casual."},
      "default": "veryCasual",
      "editorBundleIds": ["code", "kitty"],
      "terminalBundleIds": ["org.gnome.Terminal", "kitty"],
      "agentTitlePatterns": ["Claude", "aider"],
      "output": "plain"
    },
    "medical": {
      "label": {"en": "Medical", "de": "Medizin"},
      "bundleIds": [],
      "styles": {"formal": "Medical formal."},
      "default": "formal",
      "package": "medical",
      "output": "plainUppercase"
    },
    "legal": {
      "label": {"en": "Legal", "de": "Recht"},
      "bundleIds": [],
      "styles": {},
      "default": "formal",
      "package": "legal",
      "unknownKey": [1, 2, 3]
    },
    "zeta": {"label": {}, "bundleIds": ["zeta-app"], "styles": {}, "default": "casual"},
    "alpha": {"label": {"en": "Alpha"}, "bundleIds": [], "styles": {}, "default": "casual", "layout": "Alpha layout."},
    "other": {
      "label": {"en": "Other", "de": "Andere"},
      "bundleIds": [],
      "styles": {"formal": "Other formal.", "casual": "Other casual."},
      "default": "casual"
    }
  },
  "remoteClients": ["org.remmina.Remmina", "xfreerdp"]
})";

class StyleCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto decoded = StyleCatalog::decode(kFixture);
    ASSERT_TRUE(decoded);
    catalog = *decoded;
  }
  void TearDown() override { setInterfaceLanguage(AppLanguage::en); }
  StyleCatalog catalog;
};

TEST_F(StyleCatalogTest, CategoriesAreOrderedStandardFirstThenByKey) {
  EXPECT_EQ(StyleCatalog::orderedKeys(catalog.categories()),
            (std::vector<string>{"email", "chat", "code", "medical", "legal", "other", "alpha", "zeta"}));
  const struct {
    std::set<string> packages;
    std::vector<string> visible;
  } cases[] = {
      {{}, {"email", "chat", "code", "other", "alpha", "zeta"}},
      {{"medical"}, {"email", "chat", "code", "medical", "other", "alpha", "zeta"}},
      {{"legal", "medical", "coding"}, {"email", "chat", "code", "medical", "legal", "other", "alpha", "zeta"}},
  };
  for (const auto& c : cases) EXPECT_EQ(catalog.visibleCategories(c.packages), c.visible);
}

TEST_F(StyleCatalogTest, CategoryByApplicationIdThenByBrowserWindowTitle) {
  const struct {
    optional<string> app;
    optional<string> title;
    string category;
  } cases[] = {
      {"thunderbird", nullopt, "email"},
      {"org.gnome.Terminal", "Mail server logs", "code"},  // listed: the title is not looked at
      {"Thunderbird", nullopt, "other"},                   // ids compare with case
      {nullopt, "Inbox - mail", "other"},
      {"firefox", "Inbox (3) - Mail - Mozilla Firefox", "email"},
      {"firefox", "POSTEINGANG – Web", "email"},  // patterns and titles compare in lower case
      {"firefox", "WhatsApp", "chat"},
      {"firefox", "Wikipedia", "other"},
      {"firefox", nullopt, "other"},
      {"epiphany", "Mail", "other"},  // not a browser of that category
      // Listed in one category's ids and another's browsers: the first wins.
      {"chromium", "Mail", "chat"},
      {"unknown.app", nullopt, "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app.value_or("-") + " / " + c.title.value_or("-"));
    EXPECT_EQ(catalog.category(c.app, c.title), c.category);
  }
  EXPECT_EQ(catalog.category(optional<string>("zeta-app")), "zeta");
}

TEST_F(StyleCatalogTest, UserAssignmentsAndTheRemoteDesktopRule) {
  const std::map<string, string> assignments = {
      {"slack", "email"}, {"xfreerdp", "medical"}, {"code", "nowhere"}, {"firefox", "legal"}};
  const struct {
    const char* label;
    optional<string> app;
    string catalogue;
    std::set<string> packages;
    string resolved;
  } cases[] = {
      {"assignment wins", "slack", "chat", {}, "email"},
      {"assignment to a category that does not exist", "code", "code", {}, "code"},
      {"assignment to a hidden category", "firefox", "other", {"medical"}, "other"},
      {"the same once its package is on", "firefox", "other", {"legal"}, "legal"},
      {"remote client, only legal on", "org.remmina.Remmina", "other", {"legal"}, "legal"},
      {"remote client, only medical on", "org.remmina.Remmina", "other", {"medical", "coding"}, "medical"},
      {"remote client, both on", "org.remmina.Remmina", "other", {"medical", "legal"}, "other"},
      {"remote client, none on", "org.remmina.Remmina", "other", {}, "other"},
      {"assigned remote client, package off", "xfreerdp", "other", {"legal"}, "legal"},
      {"assigned remote client, package on", "xfreerdp", "other", {"legal", "medical"}, "medical"},
      {"no application", nullopt, "chat", {"legal"}, "chat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(catalog.resolvedCategory(c.app, c.catalogue, assignments, c.packages), c.resolved);
  }
}

TEST_F(StyleCatalogTest, BrowsersEditorsTerminalsRemoteClientsAndAgents) {
  EXPECT_TRUE(catalog.isBrowser(optional<string>("chromium")));
  EXPECT_FALSE(catalog.isBrowser(optional<string>("slack")));
  EXPECT_FALSE(catalog.isBrowser(nullopt));
  EXPECT_EQ(catalog.allBrowserBundleIds(), (std::set<string>{"firefox", "chromium"}));
  EXPECT_TRUE(catalog.isRemoteClient(optional<string>("xfreerdp")));
  EXPECT_FALSE(catalog.isRemoteClient(nullopt));

  EXPECT_EQ(catalog.codingTool(optional<string>("code")), StyleCatalog::CodingTool::editor);
  EXPECT_EQ(catalog.codingTool(optional<string>("org.gnome.Terminal")), StyleCatalog::CodingTool::terminal);
  EXPECT_EQ(catalog.codingTool(optional<string>("kitty")), StyleCatalog::CodingTool::terminal);  // listed as both
  EXPECT_EQ(catalog.codingTool(optional<string>("thunderbird")), nullopt);
  EXPECT_EQ(catalog.codingTool(nullopt), nullopt);

  EXPECT_TRUE(catalog.isAgentWindow(optional<string>("✳ claude — ~/src/talvenor")));
  EXPECT_TRUE(catalog.isAgentWindow(optional<string>("AIDER: main.py")));
  EXPECT_FALSE(catalog.isAgentWindow(optional<string>("bash — ~/src")));
  EXPECT_FALSE(catalog.isAgentWindow(nullopt));
}

TEST_F(StyleCatalogTest, StyleSentencesFallBackToOtherThenToTheProgramsOwn) {
  const struct {
    string key;
    StyleLevel level;
    bool layout;
    string sentence;
  } cases[] = {
      {"email", StyleLevel::formal, false, "Mail formal."},
      {"email", StyleLevel::formal, true, "Mail formal. Greeting on its own line."},
      {"email", StyleLevel::casual, true, "Mail casual. Greeting on its own line."},
      {"email", StyleLevel::veryCasual, true, "Mail loose."},  // never with the layout
      {"chat", StyleLevel::formal, true, "Other formal."},     // from "other"; chat has no layout
      {"alpha", StyleLevel::casual, true, "Other casual. Alpha layout."},  // the layout stays the category's
      {"code", StyleLevel::veryCasual, false, "Clear and natural."},      // neither has it
      {"nowhere", StyleLevel::formal, true, "Other formal."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(catalog.instruction(c.key, c.level, c.layout), c.sentence);
  }
}

TEST_F(StyleCatalogTest, DefaultLevelsAndOutputFormats) {
  const struct {
    string key;
    StyleLevel level;
    OutputFormat output;
  } cases[] = {
      {"email", StyleLevel::formal, OutputFormat::rich},
      {"chat", StyleLevel::casual, OutputFormat::plain},  // "Formal" with a capital is no level; an unknown format
      {"code", StyleLevel::veryCasual, OutputFormat::plain},
      {"medical", StyleLevel::formal, OutputFormat::plainUppercase},
      {"legal", StyleLevel::formal, OutputFormat::plain},  // no output given
      {"nowhere", StyleLevel::casual, OutputFormat::plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(catalog.defaultLevel(c.key), c.level);
    EXPECT_EQ(catalog.outputFormat(c.key), c.output);
  }
}

TEST_F(StyleCatalogTest, LabelsInTheInterfaceLanguage) {
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(catalog.label("email"), "E-Mail");
  EXPECT_EQ(catalog.label("chat"), "Chat");  // no "de": the English one
  EXPECT_EQ(catalog.label("zeta"), "zeta");  // no label at all: the key
  EXPECT_EQ(catalog.label("nowhere"), "nowhere");
  EXPECT_EQ(catalog.englishLabel("email"), "E-mail");
  EXPECT_EQ(catalog.englishLabel("zeta"), "zeta");
  // A category's own level names exist per language; no fallback to "en".
  EXPECT_EQ(catalog.levelLabel(StyleLevel::veryCasual, "chat"), "Sehr locker");
  EXPECT_EQ(catalog.levelLabel(StyleLevel::formal, "chat"), "Formell");
  EXPECT_EQ(catalog.levelLabel(StyleLevel::casual, "email"), "Locker");
  setInterfaceLanguage(AppLanguage::en);
  EXPECT_EQ(catalog.label("email"), "E-mail");
  EXPECT_EQ(catalog.levelLabel(StyleLevel::formal, "chat"), "Polite");
  EXPECT_EQ(catalog.levelLabel(StyleLevel::veryCasual, "code"), "Very casual");
  EXPECT_EQ(title(StyleLevel::casual), "Casual");
}

TEST(StyleCatalogFile, AnyMalformedPartGivesTheEmptyCatalogue) {
  const struct {
    const char* label;
    const char* json;
  } cases[] = {
      {"not JSON", "{"},
      {"no categories", R"({"remoteClients": []})"},
      {"categories not an object", R"({"categories": []})"},
      {"a required key missing", R"({"categories": {"x": {"label": {}, "styles": {}, "default": "casual"}}})"},
      {"a style that is not text",
       R"({"categories": {"x": {"label": {}, "bundleIds": [], "styles": {"casual": 1}, "default": "casual"}}})"},
      {"an optional key of the wrong type",
       R"({"categories": {"x": {"label": {}, "bundleIds": [], "styles": {}, "default": "casual", "layout": 2}}})"},
      {"remote clients not texts", R"({"categories": {}, "remoteClients": [1]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(StyleCatalog::decode(c.json));
    testing::TempDir bundle;
    testing::writeFile(bundle / "prompts" / "styles.json", c.json);
    const StyleCatalog empty = StyleCatalog::load(bundle.path());
    EXPECT_TRUE(empty.empty());
    // Everything still answers.
    EXPECT_EQ(empty.category(optional<string>("thunderbird"), optional<string>("Mail")), "other");
    EXPECT_EQ(empty.instruction("email", StyleLevel::formal, true), "Clear and natural.");
    EXPECT_EQ(empty.outputFormat("email"), OutputFormat::plain);
    EXPECT_EQ(empty.defaultLevel("email"), StyleLevel::casual);
    EXPECT_FALSE(empty.isBrowser(optional<string>("firefox")));
    EXPECT_TRUE(empty.visibleCategories({"medical"}).empty());
  }
  // Found at the top level too; "prompts" first.
  testing::TempDir bundle;
  testing::writeFile(bundle / "styles.json", R"({"categories": {"top": {"label": {}, "bundleIds": [], "styles": {}, "default": "casual"}}})");
  EXPECT_EQ(StyleCatalog::orderedKeys(StyleCatalog::load(bundle.path()).categories()), std::vector<string>{"top"});
}

// The catalogue the program carries.
TEST(StyleCatalogFile, TheProgramsCatalogueKnowsCommonLinuxApplications) {
  const StyleCatalog shipped = StyleCatalog::load();
  ASSERT_FALSE(shipped.empty());
  for (const auto& key : StyleCatalog::standardOrder()) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(shipped.categories().count(key));
    const auto& c = shipped.categories().at(key);
    for (const char* level : {"formal", "casual", "veryCasual"}) EXPECT_TRUE(c.styles.count(level)) << level;
    EXPECT_TRUE(c.label.count("en") && c.label.count("de"));
  }
  EXPECT_EQ(shipped.categories().at("medical").package, optional<string>("medical"));
  EXPECT_EQ(shipped.categories().at("legal").package, optional<string>("legal"));

  // No application in two categories, and no remote client in any.
  std::map<string, string> owner;
  for (const auto& [key, c] : shipped.categories()) {
    for (const auto& id : c.bundleIds) EXPECT_TRUE(owner.emplace(id, key).second) << id << " in " << key;
  }
  for (const auto& id : shipped.remoteClients()) EXPECT_FALSE(owner.count(id)) << id;

  const struct {
    const char* app;
    const char* title;
    const char* category;
  } apps[] = {
      {"org.mozilla.Thunderbird", "", "email"}, {"thunderbird", "", "email"},   {"org.gnome.Evolution", "", "email"},
      {"slack", "", "chat"},                    {"org.signal.Signal", "", "chat"}, {"code", "", "code"},
      {"jetbrains-pycharm", "", "code"},        {"Gnome-terminal", "", "code"},  {"libreoffice-writer", "", "document"},
      {"org.gnome.TextEditor", "", "document"}, {"firefox-esr", "Posteingang - GMX", "email"},
      {"org.mozilla.firefox", "Inbox (2) - someone@example.org - Gmail", "email"},
      {"google-chrome", "WhatsApp", "chat"},    {"chromium", "Pull requests · GitHub", "code"},
      {"Brave-browser", "Untitled document - Google Docs", "document"}, {"firefox", "Wikipedia", "other"},
      {"org.gnome.Nautilus", "", "other"},
  };
  for (const auto& a : apps) {
    SCOPED_TRACE(a.app);
    EXPECT_EQ(shipped.category(optional<string>(a.app), *a.title ? optional<string>(a.title) : nullopt), a.category);
  }
  EXPECT_EQ(shipped.codingTool(optional<string>("org.gnome.Terminal")), StyleCatalog::CodingTool::terminal);
  EXPECT_EQ(shipped.codingTool(optional<string>("kitty")), StyleCatalog::CodingTool::terminal);
  EXPECT_EQ(shipped.codingTool(optional<string>("com.visualstudio.code")), StyleCatalog::CodingTool::editor);
  EXPECT_TRUE(shipped.isBrowser(optional<string>("firefox")));
  EXPECT_TRUE(shipped.isRemoteClient(optional<string>("org.remmina.Remmina")));
  EXPECT_EQ(shipped.resolvedCategory(optional<string>("org.remmina.Remmina"), "other", {}, {"medical"}), "medical");
  EXPECT_TRUE(shipped.isAgentWindow(optional<string>("claude — talvenor")));
}

}  // namespace
}  // namespace talvenor
