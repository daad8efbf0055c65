#include "pipeline/dictation/code_format.h"

#include <gtest/gtest.h>

namespace talvenor {
namespace {

TEST(CasingCommands, TurnsSpokenCommandsIntoIdentifiers) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"bitte camel case user id und dann weiter", "bitte userId und dann weiter"},
      {"snake case erste zweite dritte vierte fünfte sechste", "erste_zweite_dritte_vierte_fünfte sechste"},
      {"Camel-Case: Foo Bar", "fooBar"},
      {"pascal case json parser", "JsonParser"},
      {"kebap case Mein Projekt", "mein-projekt"},
      {"konstante max retries", "MAX_RETRIES"},
      {"screaming snake case api key", "API_KEY"},
      {"xcamel case foo", "xcamel case foo"},
      {"camel case und", "camel case und"},
      {"am Ende camel case", "am Ende camel case"},
      {"camel case user id. Dann snake case max value", "userId. Dann max_value"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(applyCasingCommands(c.text), c.expected) << c.text;
  }
}

// An identifier ends where another casing command or a spoken quotation
// word begins; every command in a text is applied.
TEST(CasingCommands, IdentifierEndsAtTheNextCommandOrQuotationWord) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"Please use kebab case api base and snake case foo bar.", "Please use api-base and foo_bar."},
      {"Nenne sie camel case lade kunden daten Anführungszeichen unten bitte.",
       "Nenne sie ladeKundenDaten Anführungszeichen unten bitte."},
      {"camel case user id snake case max value", "userId max_value"},
      {"pascal case json parser konstante max retries", "JsonParser MAX_RETRIES"},
      {"snake case foo camel case bar baz", "foo barBaz"},
      {"camel case und snake case foo", "camel case und foo"},
      {"camel case lade daten Zitat Ende", "ladeDaten Zitat Ende"},
      {"Er sagte quote camel case user name unquote", "Er sagte quote userName unquote"},
      {"camel case read file close quote", "readFile close quote"},
      {"camel case open file", "openFile"},
      {"camel case zitat text", "zitatText"},
      {"kebab case my quote handler", "my quote handler"},
  };
  for (const auto& c : cases) {
    const std::string once = applyCasingCommands(c.text);
    EXPECT_EQ(once, c.expected) << c.text;
    EXPECT_EQ(applyCasingCommands(once), once) << "not a fixed point: " << c.text;
  }
}

TEST(ShellCommands, RecognisesTheOpeningWord) {
  EXPECT_TRUE(looksLikeShellCommand("Git status."));
  EXPECT_TRUE(looksLikeShellCommand("  \"ls\" minus la"));
  EXPECT_FALSE(looksLikeShellCommand("gitlab öffnen"));
  EXPECT_FALSE(looksLikeShellCommand(""));
  EXPECT_FALSE(looksLikeShellCommand("   \n "));
}

TEST(ShellCommands, FormatsSpokenSyntax) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"ls minus la", "ls -la"},
      {"npm install minus minus save dev", "npm install --save dev"},
      {"cd tilde slash projekte", "cd ~/projekte"},
      {"ls slash tmp", "ls /tmp"},
      {"cd slash", "cd /"},
      {"python3 main punkt py", "python3 main.py"},
      {"cat log punkt txt pipe grep error", "cat log.txt | grep error"},
      {"npm run build colon prod", "npm run build:prod"},
      {"cd punkt punkt", "cd .."},
      {"export PATH gleich foo", "export PATH=foo"},
      {"Git commit minus m Fix the login page!", "git commit -m \"Fix the login page\""},
      {"git commit minus m", "git commit -m"},
      {"git commit minus m \"Done now\"", "git commit -m \"Done now\""},
      {". , ? ", ". , ? "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatTerminalCommand(c.text), c.expected) << c.text;
  }
}

TEST(CodeIdentifiers, FindsIdentifiersInAscendingOrder) {
  EXPECT_EQ(codeIdentifiers("Bitte `foo bar` und config.json sowie user_id, --verbose, src/main und userName prüfen."),
            (std::vector<std::string>{"--verbose", "config.json", "foo bar", "src/main", "userName", "user_id"}));
  EXPECT_TRUE(codeIdentifiers("e.g. ok JSON Name prüfen.").empty());
}

TEST(CasingStyles, JoinWords) {
  const std::vector<std::string> words = {"User", "ID"};
  EXPECT_EQ(joinInCasingStyle(words, CasingStyle::camel), "userId");
  EXPECT_EQ(joinInCasingStyle(words, CasingStyle::pascal), "UserId");
  EXPECT_EQ(joinInCasingStyle(words, CasingStyle::snake), "user_id");
  EXPECT_EQ(joinInCasingStyle(words, CasingStyle::kebab), "user-id");
  EXPECT_EQ(joinInCasingStyle(words, CasingStyle::constant), "USER_ID");
  EXPECT_EQ(joinInCasingStyle({}, CasingStyle::camel), "");
}

}  // namespace
}  // namespace talvenor
