// The options of one dictation, the warm-up of the clean-up model, what the
// state reads from the program's resources, and the correction finding.
#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>

#include "state/road_fakes.h"
#include "state/state_fixture.h"
#include "platform/frontmost/fake_frontmost.h"

namespace talvenor::testing {
namespace {

using ::testing::ElementsAre;

// Sets the locale variables for one scope.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* lang) {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* old = std::getenv(var);
      saved_.emplace_back(var, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(var);
    }
    if (lang) ::setenv("LANG", lang, 1);
  }
  ~ScopedLocale() {
    for (const auto& [var, value] : saved_) {
      if (value) ::setenv(var, value->c_str(), 1);
      else ::unsetenv(var);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

class FakeProjects final : public ProjectStoreView {
 public:
  std::optional<ProjectVocabulary> detectCurrentProject(const FrontmostApplication&,
                                                        const std::optional<std::string>& title) override {
    titles.push_back(title);
    return project;
  }
  std::optional<ProjectVocabulary> project;
  std::vector<std::optional<std::string>> titles;
};

class OptionsTest : public StateFixture {
 protected:
  FakeFrontmost desktop;
  FakeStyles styles;
  FakeProjects projects;
  std::shared_ptr<RulePasses> passes = std::make_shared<RulePasses>();
  std::filesystem::path resources;
  std::shared_ptr<ScriptedCleaner> cleaner = std::make_shared<ScriptedCleaner>();
  // Lexicons the options pass on by identity.
  int de = 1, en = 2, star = 3, projectTag = 4;

  void makeWith() {
    AppState::Environment env = environment();
    env.frontmost = &desktop;
    env.styles = &styles;
    env.projects = &projects;
    env.passes = passes;
    env.resources = resources;
    state = std::make_unique<AppState>(factory, env);
    factory.local->cleaner = cleaner;
    state->setSpeechModel(ModelState::ready());
  }
  PackLexiconRef tagged(const int& tag) {
    return PackLexiconRef(reinterpret_cast<const PackLexicon*>(&tag), [](const PackLexicon*) {});
  }
  void writeResource(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(resources / "prompts");
    std::ofstream(resources / "prompts" / name) << text;
  }
};

TEST_F(OptionsTest, TheModelIsUsedWhenReadyAndTheCategoryDoesNotSayNo) {
  makeWith();
  struct Case {
    bool ready;
    std::optional<bool> categorySays;  // none: no options for the category
    bool useLLM;
  };
  for (const Case c : {Case{true, std::nullopt, true}, Case{true, true, true}, Case{true, false, false},
                       Case{false, std::nullopt, false}, Case{false, true, false}}) {
    SCOPED_TRACE(::testing::Message() << "ready " << c.ready << " says " << c.categorySays.value_or(-1));
    state->setCleanupModel(c.ready ? ModelState::ready() : ModelState::loading(0.5));
    CategoryOptionsMap options;
    if (c.categorySays) options["email"].useCleanupModel = c.categorySays;
    state->store().setCategoryOptions(options);
    EXPECT_EQ(state->pipelineOptions(std::string("org.gnome.Evolution"), "email").useLLM, c.useLLM);
  }
}

TEST_F(OptionsTest, TheLanguageSetupFollowsTheSettingTheLastDictationAndTheLocale) {
  packs.lexiconsByKey = {{"de", tagged(de)}, {"en", tagged(en)}, {"*", tagged(star)}};
  makeWith();
  struct Case {
    const char* label;
    RecognitionLanguage setting;
    std::optional<std::string> newestInHistory;
    const char* locale;
    int* lexicon;
    std::string rulesLanguage;
  };
  const Case cases[] = {
      {"German chosen", RecognitionLanguage::de, "en", "fr_FR.UTF-8", &de, "de"},
      {"English chosen", RecognitionLanguage::en, std::nullopt, "de_DE.UTF-8", &en, "en"},
      {"automatic: the newest dictation", RecognitionLanguage::automatic, "en", "de_DE.UTF-8", &en, "en"},
      {"automatic: a German locale", RecognitionLanguage::automatic, std::nullopt, "de_AT.UTF-8", &de, "de"},
      {"automatic: a French locale", RecognitionLanguage::automatic, std::nullopt, "fr_CA.UTF-8", &star, "fr"},
      {"automatic: no locale language", RecognitionLanguage::automatic, std::nullopt, "C", &de, "de"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedLocale locale(c.locale);
    state->store().setLanguage(c.setting);
    factory.history->newestLanguage = c.newestInHistory;
    PipelineOptions o = state->pipelineOptions(std::string("org.gnome.TextEditor"), "other");
    EXPECT_EQ(o.packs.get(), reinterpret_cast<const PackLexicon*>(c.lexicon));
    EXPECT_EQ(o.rulesLanguage, c.rulesLanguage);
    EXPECT_EQ(o.byLanguage.size(), 3u);
    EXPECT_FALSE(o.languageResolved);
  }
}

TEST_F(OptionsTest, ACodingSituationAppliesOnlyToTheApplicationItWasTakenFor) {
  packs.packagesOn = {"coding"};
  styles.terminals = {"org.gnome.Terminal"};
  styles.categoryOf = {{"org.gnome.Terminal", "code"}};
  desktop.front("org.gnome.Terminal", "Terminal");
  desktop.title = "~/src/talvenor — bash";
  DictionaryEntry term;
  term.term = "ggml";
  projects.project = ProjectVocabulary{"0123456789abcdef", tagged(projectTag), {term}, {}};
  makeWith();
  state->store().setEnglishPrompts({"terminal"});
  CategoryOptionsMap german;
  german["code"].outputLanguage = "de";
  state->store().setCategoryOptions(german);

  press();
  ASSERT_TRUE(state->coding().has_value());
  EXPECT_EQ(state->context()->category, "code");
  EXPECT_EQ(state->coding()->projectID, std::optional<std::string>("0123456789abcdef"));
  EXPECT_THAT(projects.titles, ElementsAre(std::optional<std::string>("~/src/talvenor — bash")));

  PipelineOptions here = state->pipelineOptions(std::string("org.gnome.Terminal"), "code");
  EXPECT_TRUE(here.shell);
  EXPECT_TRUE(here.keepIdentifiers);
  EXPECT_TRUE(here.casing);
  EXPECT_EQ(here.outputLanguage, std::optional<std::string>("en")) << "English prompts win over the category";
  EXPECT_EQ(here.project.get(), reinterpret_cast<const PackLexicon*>(&projectTag));
  ASSERT_FALSE(here.dictionary.empty());
  EXPECT_EQ(here.dictionary[0].term, "ggml");
  EXPECT_TRUE(here.rules.empty());

  // The user switched applications before the processing.
  PipelineOptions elsewhere = state->pipelineOptions(std::string("org.gnome.TextEditor"), "code");
  EXPECT_FALSE(elsewhere.shell);
  EXPECT_FALSE(elsewhere.keepIdentifiers);
  EXPECT_EQ(elsewhere.project, nullptr);
  EXPECT_TRUE(elsewhere.dictionary.empty());
  EXPECT_EQ(elsewhere.outputLanguage, std::optional<std::string>("de"));

  // A coding agent in the terminal window: no shell syntax.
  send(HotkeyEvent::cancel());
  advance(2);
  desktop.title = "claude — ~/src/talvenor";
  press();
  EXPECT_TRUE(state->coding()->agent);
  EXPECT_FALSE(state->pipelineOptions(std::string("org.gnome.Terminal"), "code").shell);

  // Without the coding package there is no coding situation.
  send(HotkeyEvent::cancel());
  advance(2);
  packs.packagesOn.clear();
  press();
  EXPECT_FALSE(state->coding().has_value());
}

TEST_F(OptionsTest, AProjectSnippetReplacesAPersonalOneWithTheSameTriggerInAnyCase) {
  Snippet project, personal, other;
  project.trigger = "Meine Adresse";
  project.expansion = "Projektweg 1";
  personal.trigger = "meine adresse";
  personal.expansion = "Privatstraße 2";
  other.trigger = "Gruß";
  other.expansion = "Viele Grüße";
  auto merged = AppState::mergedSnippets({project}, {personal, other});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].expansion, "Projektweg 1");
  EXPECT_EQ(merged[1].expansion, "Viele Grüße");
}

TEST_F(OptionsTest, WritingRulesAndSpecialtiesFollowThePackagesButNeverReachCode) {
  resources = home.path() / "resources";
  writeResource("specialties.json",
                R"({"comment": "what the model is told", "medical": "Medizinische Diktate.",
                    "medical.en-GB": "Medical dictation, British spelling.", "legal": "Juristische Diktate."})");
  packs.packagesOn = {"medical", "legal", "coding"};
  packs.rulesOff = {"legal"};
  packs.variant = EnglishVariant::uk;
  makeWith();
  EXPECT_EQ(state->specialtyNotes().count("comment"), 0u);
  EXPECT_EQ(state->specialtyNotes().size(), 3u);

  PipelineOptions other = state->pipelineOptions(std::string("org.gnome.TextEditor"), "other");
  EXPECT_EQ(other.rules, (std::set<std::string>{"medical"}));
  EXPECT_EQ(other.englishVariant, EnglishVariant::uk);
  EXPECT_EQ(state->specialty("other", std::string("de")), std::optional<std::string>("Medizinische Diktate."));
  EXPECT_EQ(state->specialty("other", std::string("en")),
            std::optional<std::string>("Medical dictation, British spelling."));
  EXPECT_EQ(state->specialty("other", std::string("fr")), std::nullopt);

  EXPECT_TRUE(state->pipelineOptions(std::string("code.editor"), "code").rules.empty());
  EXPECT_EQ(state->specialty("code", std::string("de")), std::nullopt);
}

TEST_F(OptionsTest, StyleInstructionLayoutAndCustomStyleOfTheCategory) {
  styles.layouts = {"email"};
  styles.labels = {{"email", "E-mail"}};
  makeWith();
  CategoryOptionsMap options;
  options["email"].customStyle = "  Immer <b>förmlich</b>,\nmit Sie.  ";
  options["chat"].customStyle = std::string(400, 'x');
  options["other"].customStyle = " <> \n ";
  // Every line separator ends up a blank: the rule stays one line of the prompt.
  options["document"].customStyle = "Kurz.\u2028Dosis 2,5 mg\u2029nie runden.\u0085Ende\r\n";
  state->store().setCategoryOptions(options);
  state->store().editStyleLevels([](StyleLevels& levels) { levels["email"] = StyleLevel::formal; });

  PipelineOptions email = state->pipelineOptions(std::string("org.gnome.Evolution"), "email");
  EXPECT_EQ(email.appName, "E-mail");
  EXPECT_EQ(email.styleInstruction, "email/formal +layout");
  EXPECT_TRUE(email.emailLayout);
  EXPECT_EQ(email.customStyle, std::optional<std::string>("Immer bförmlich/b, mit Sie."));
  EXPECT_EQ(state->customStyle("chat")->size(), 300u);
  EXPECT_EQ(state->customStyle("other"), std::nullopt);
  EXPECT_EQ(state->customStyle("document"), std::optional<std::string>("Kurz. Dosis 2,5 mg nie runden. Ende"));

  state->store().setEmailLayout(false);
  email = state->pipelineOptions(std::string("org.gnome.Evolution"), "email");
  EXPECT_FALSE(email.emailLayout);
  EXPECT_EQ(email.styleInstruction, "email/formal");
}

TEST_F(OptionsTest, TheCleanUpModelIsWarmedOnlyWhenReady) {
  std::vector<CleanupRequest> built;
  passes->cleanupMessages = [&](const CleanupRequest& request, const std::string& cleanupTemplate) {
    built.push_back(request);
    return PromptMessages{cleanupTemplate, "prefix of " + request.appName, request.transcript};
  };
  resources = home.path() / "resources";
  writeResource("command.md", "Apply the instruction.");
  writeResource("cleanup.md", "Clean the dictation.");
  styles.labels = {{"other", "Other"}};
  packs.withTerms = true;
  makeWith();
  state->store().setDictionary({DictionaryEntry{Uuid::random(), "Talvenor", {"Tal Venor"}}});

  // Loading: nothing is warmed.
  state->setCleanupModel(ModelState::loading(0.3));
  press();
  queue.runReady();
  EXPECT_TRUE(cleaner->warmed.empty());
  send(HotkeyEvent::cancel());
  advance(2);

  state->setCleanupModel(ModelState::ready());
  press();
  queue.runReady();
  ASSERT_EQ(cleaner->warmed.size(), 1u);
  EXPECT_EQ(cleaner->warmed[0], (PromptMessages{"Clean the dictation.", "prefix of Other", ""}));
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].transcript, "");
  EXPECT_EQ(built[0].dictionary, std::vector<std::string>{"Talvenor"});
  EXPECT_EQ(built[0].styleInstruction, "other/casual");
  EXPECT_EQ(built[0].terms, std::optional<std::vector<std::string>>(std::vector<std::string>{}));
  EXPECT_FALSE(built[0].misheardEnglish);
  send(HotkeyEvent::cancel());
  advance(2);

  press(true);
  queue.runReady();
  ASSERT_EQ(cleaner->warmed.size(), 2u);
  EXPECT_EQ(cleaner->warmed[1], (PromptMessages{"Apply the instruction.", "<instruction>",
                                                "</instruction>\n<selected_text></selected_text>\nReply:"}));
  send(HotkeyEvent::cancel());
  advance(2);

  // With the clean-up switched off there is no engine to warm.
  state->store().setCleanupBackend(CleanupBackend::off);
  press();
  queue.runReady();
  EXPECT_EQ(cleaner->warmed.size(), 2u);
}

// ---- What the state reads and installs at creation ----

TEST_F(OptionsTest, CreationReadsTheSectionNamesAndTemplatesOfTheResources) {
  resources = home.path() / "resources";
  writeResource("sections.json", R"({"medical": ["Befund", "Therapie"], "notAfter": ["kein"], "broken": 3})");
  writeResource("summary.md", "Summarise the note.");
  makeWith();
  EXPECT_EQ(state->sectionNames().at("medical"), (std::vector<std::string>{"Befund", "Therapie"}));
  EXPECT_EQ(state->sectionNames().count("broken"), 0u);
  EXPECT_EQ(state->prompts().summaryTemplate, "Summarise the note.");
  EXPECT_EQ(state->prompts().cleanupTemplate, "") << "a missing template is empty";

  // The program's own resources carry the heading words of both languages.
  resources.clear();
  makeWith();
  EXPECT_FALSE(state->sectionNames().at("medical").empty());
  EXPECT_FALSE(state->sectionNames().at("medical.en-US").empty());
}

}  // namespace
}  // namespace talvenor::testing
