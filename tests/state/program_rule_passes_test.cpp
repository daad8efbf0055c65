// The program's rule passes inside the dictation driver: which hooks are
// wired, and whole dictations through the real passes and real CLD2.
#include "state/program_rule_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "packs/pack_fixtures.h"
#include "packs/pack_lexicon.h"
#include "pipeline/checks/language_check.h"
#include "pipeline/dictation/dictation_pipeline.h"
#include "pipeline/dictation/pipeline_fakes.h"
#include "pipeline/headings/section_headings.h"
#include "platform/language/cld2_language_recognizer.h"
#include "platform/language/fake_language_recognizer.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

using testing::FakeCleaner;
using testing::FakeTranscriber;
using testing::SteppingClock;

std::set<std::string> asSet(const std::vector<std::string>& words) { return {words.begin(), words.end()}; }
std::set<std::string> asSet(const LanguageCheck::WordSet& words) { return {words.begin(), words.end()}; }

TEST(ProgramRulePasses, OnlyTheUnbuiltSubsystemsAreLeftEmpty) {
  const auto passes = programRulePasses(std::make_shared<Cld2LanguageRecognizer>());
  EXPECT_EQ(passes->missing(), std::vector<std::string>{});
  // The word lists are the language check's own.
  EXPECT_EQ(asSet(passes->englishFunctionWords), asSet(LanguageCheck::englishFunctionWords()));
  EXPECT_EQ(passes->englishFunctionWords.size(), 41u);
  EXPECT_EQ(asSet(passes->englishFillerWords), asSet(LanguageCheck::englishFillerWords()));
  EXPECT_EQ(passes->englishFillerWords.size(), 8u);
}

TEST(ProgramRulePasses, AskTheRecogniserTheyAreGiven) {
  auto recognizer = std::make_shared<FakeLanguageRecognizer>();
  recognizer->answerOtherwise(LanguageHypothesis{"fr", 0.9});
  const auto passes = programRulePasses(recognizer);
  EXPECT_EQ(passes->dominantLanguage("eins zwei drei vier", 4, 0.6), std::optional<std::string>("fr"));
  EXPECT_EQ(passes->dominantLanguage("eins zwei drei", 4, 0.6), std::nullopt);  // too short to ask
  EXPECT_EQ(recognizer->asked(), std::vector<std::string>{"eins zwei drei vier"});
  // Without one, the system's recogniser answers.
  EXPECT_EQ(programRulePasses()->dominantLanguage("Der Patient klagt seit drei Tagen über starke Kopfschmerzen.",
                                                  4, 0.6),
            std::optional<std::string>("de"));
}

TEST(ProgramRulePasses, GermanPassesRunOnlyForTheirRules) {
  const auto passes = programRulePasses(std::make_shared<Cld2LanguageRecognizer>());
  DictationPipeline pipeline(nullptr, nullptr, PromptBuilder{}, passes);
  const std::string spoken = "Am fünften Mai fünfhundert Milligramm und Paragraph drei BGB.";
  PipelineOptions options;
  options.rulesLanguage = "de";
  const struct {
    std::set<std::string> rules;
    const char* written;
  } cases[] = {
      {{}, "Am fünften Mai fünfhundert Milligramm und Paragraph drei BGB."},
      {{"medical"}, "Am 5. Mai 500 mg und Paragraph drei BGB."},
      {{"legal"}, "Am 5. Mai fünfhundert Milligramm und § 3 BGB."},
      {{"legal", "medical"}, "Am 5. Mai 500 mg und § 3 BGB."},
  };
  for (const auto& c : cases) {
    options.rules = c.rules;
    EXPECT_EQ(pipeline.rulesOnlyText(spoken, options), c.written) << c.rules.size();
  }
  // English text under the English rules, in the variant's order.
  options.rulesLanguage = "en";
  options.rules = {"legal"};
  options.englishVariant = EnglishVariant::uk;
  EXPECT_EQ(pipeline.rulesOnlyText("the fifth of March pay fifty pounds", options), "5 March pay £50");
}

// Whole dictations: the program's passes, real CLD2, a fake clean-up engine.
class ProgramPipelineTest : public ::testing::Test {
 protected:
  DictationResult process(const std::string& raw, const std::optional<std::string>& code, bool withCleaner) {
    DictationPipeline pipeline(transcriber, withCleaner ? cleaner : nullptr, PromptBuilder{"CLEANUP", "", ""},
                               programRulePasses(std::make_shared<Cld2LanguageRecognizer>()), clock);
    return pipeline.process(raw, 5, options, code, true);
  }

  std::shared_ptr<SteppingClock> clock = std::make_shared<SteppingClock>();
  std::shared_ptr<FakeTranscriber> transcriber = std::make_shared<FakeTranscriber>(clock);
  std::shared_ptr<FakeCleaner> cleaner = std::make_shared<FakeCleaner>(clock);
  PipelineOptions options;
  testing::LogCapture log;
};

TEST_F(ProgramPipelineTest, GermanMedicalDictationGetsDatesAndDoses) {
  options.rules = {"medical"};
  const auto result = process(
      "Der Patient bekommt ab dem fünften Mai zweimal täglich Ibuprofen vierhundert Milligramm "
      "eins null eins nach Paragraph drei BGB.",
      std::nullopt, false);
  EXPECT_EQ(result.languageCode, std::optional<std::string>("de"));  // settled by CLD2
  EXPECT_EQ(result.finalText,
            "Der Patient bekommt ab dem 5. Mai zweimal täglich Ibuprofen 400 mg 1-0-1 nach Paragraph drei BGB.");
  EXPECT_FALSE(result.usedLLM);
}

// Short German dictations of measurements are not handed to another
// language's rules because the recogniser was wrongly sure.
TEST_F(ProgramPipelineTest, MeasurementsOfAGermanDictationStayGerman) {
  options.rules = {"medical"};
  for (const char* spoken : {
           "Kalium 3,8 mmol pro Liter, Hämoglobin 11,4 g pro Deziliter.",
           "Natrium 138 mmol pro Liter, Kalium 3,8 mmol pro Liter, Hämoglobin 11,4 g pro Deziliter, ähm, "
           "CRP 12 mg pro Liter.",
       }) {
    const auto result = process(spoken, "de", false);
    EXPECT_EQ(result.languageCode, std::optional<std::string>("de")) << spoken;
    EXPECT_EQ(result.finalText.find("ähm"), std::string::npos) << result.finalText;  // German filler removal ran
  }
}

TEST_F(ProgramPipelineTest, EnglishLegalDictationFollowsTheVariant) {
  options.rules = {"legal"};
  const std::string spoken =
      "The hearing was held on the twenty-first of March and the court awarded twelve hundred dollars and fifty "
      "pounds in costs.";
  // Each variant writes its own currency as a symbol.
  options.englishVariant = EnglishVariant::us;
  auto result = process(spoken, std::nullopt, false);
  EXPECT_EQ(result.languageCode, std::optional<std::string>("en"));
  EXPECT_EQ(result.finalText,
            "The hearing was held on March 21 and the court awarded $1,200 and fifty pounds in costs.");
  options.englishVariant = EnglishVariant::uk;
  result = process(spoken, std::nullopt, false);
  EXPECT_EQ(result.finalText,
            "The hearing was held on 21 March and the court awarded twelve hundred dollars and £50 in costs.");
}

TEST_F(ProgramPipelineTest, SpokenAddressesQuotesAndLists) {
  const struct {
    const char* spoken;
    const char* written;
  } cases[] = {
      {"Bitte schreib an anna punkt schmidt at firma punkt de bis morgen.",
       "Bitte schreib an anna.schmidt@firma.de bis morgen."},
      {"Er sagte Anführungszeichen auf ich komme morgen Anführungszeichen zu und ging nach Hause.",
       "Er sagte „ich komme morgen“ und ging nach Hause."},
      {"Wir brauchen drei Dinge erstens Milch zweitens Brot drittens Käse",
       "Wir brauchen drei Dinge:\n1. Milch\n2. Brot\n3. Käse"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(process(c.spoken, "de", false).finalText, c.written) << c.spoken;
  }
}

TEST_F(ProgramPipelineTest, SpokenHeadingsBecomeSections) {
  options.byLanguage = languageSetups({}, {"medical"}, {}, SectionHeadings::loadTable(), EnglishVariant::us);
  const auto result = process(
      "Diagnosen Doppelpunkt Pneumonie rechts. Anamnese Doppelpunkt seit drei Tagen Husten und Fieber. "
      "Procedere Doppelpunkt Antibiose für sieben Tage.",
      "de", false);
  ASSERT_TRUE(result.document);
  EXPECT_EQ(result.document->blocks,
            (std::vector<FormattedText::Block>{
                FormattedText::Block::heading("Diagnosen"),
                FormattedText::Block::paragraph("Pneumonie rechts."),
                FormattedText::Block::heading("Anamnese"),
                FormattedText::Block::paragraph("Seit drei Tagen Husten und Fieber."),
                FormattedText::Block::heading("Procedere"),
                FormattedText::Block::paragraph("Antibiose für sieben Tage."),
            }));
  EXPECT_EQ(result.languageCode, std::optional<std::string>("de"));
}

TEST_F(ProgramPipelineTest, RewriteThatAddsANumberIsRejected) {
  options.useLLM = true;
  options.rules = {"medical"};
  const std::string spoken = "Der Patient nimmt morgens zwei Tabletten Ibuprofen gegen die Schmerzen.";

  cleaner->replies = {"Der Patient nimmt morgens zwei Tabletten Ibuprofen 400 mg gegen die Schmerzen."};
  auto result = process(spoken, "de", true);
  EXPECT_EQ(result.llmFailure, std::optional<std::string>("rejected"));
  EXPECT_TRUE(log.contains("cleanup rejected: 1 details added, 0 left out"));
  EXPECT_FALSE(result.usedLLM);
  EXPECT_EQ(result.finalText, spoken);  // the rules-only text

  // A rewrite that only tidies passes every check.
  log.clear();
  cleaner->replies = {"Der Patient nimmt morgens zwei Tabletten Ibuprofen gegen die Schmerzen!"};
  result = process(spoken, "de", true);
  EXPECT_EQ(result.llmFailure, std::nullopt);
  EXPECT_TRUE(result.usedLLM);
  EXPECT_EQ(result.finalText, "Der Patient nimmt morgens zwei Tabletten Ibuprofen gegen die Schmerzen!");

  // A drug that was never said is named in the reason.
  cleaner->replies = {"Der Patient nimmt morgens zwei Tabletten Paracetamol gegen die Schmerzen."};
  result = process(spoken, "de", true);
  EXPECT_EQ(result.llmFailure, std::optional<std::string>("rejected, not dictated: Paracetamol"));
  EXPECT_TRUE(log.contains("cleanup rejected: 1 words added, 0 abbreviations changed"));
}

TEST_F(ProgramPipelineTest, RewriteWithMoreEnglishThanTheSlipsIsRejected) {
  options.useLLM = true;
  const std::string spoken =
      "Wir must das heute noch fertig machen, weil der Kunde wartet. Der Plan ist the plan and the goal.";
  const struct {
    const char* reply;
    bool rejected;
  } cases[] = {
      // One English function word more than was said.
      {"Wir must das heute noch fertig machen, weil the Kunde wartet. Der Plan ist the plan and the goal.", true},
      // As many as were said: the boundary passes.
      {"Wir must das heute noch fertig machen, weil der Kunde wartet. Der Plan ist the plan and the goal!", false},
      // The slips repaired into German.
      {"Wir müssen das heute noch fertig machen, weil der Kunde wartet. Der Plan ist the plan and the goal.", false},
  };
  for (const auto& c : cases) {
    log.clear();
    cleaner->replies = {c.reply};
    const auto result = process(spoken, "de", true);
    EXPECT_TRUE(log.contains("cleanup: English slips in a German transcript")) << c.reply;
    EXPECT_EQ(log.contains("cleanup rejected: more English after repairing slips"), c.rejected) << c.reply;
    EXPECT_EQ(result.usedLLM, !c.rejected) << c.reply;
    EXPECT_EQ(result.finalText, c.rejected ? spoken : std::string(c.reply));
  }
}

TEST_F(ProgramPipelineTest, EnglishPassageOfAGermanDictationMustSurvive) {
  options.useLLM = true;
  const std::string spoken =
      "Wir treffen uns morgen früh im Büro und dann sage ich zum Abschied see you soon and uh have a nice day.";
  cleaner->replies = {"Wir treffen uns morgen früh im Büro und dann sage ich zum Abschied: bis bald und einen "
                      "schönen Tag."};
  auto result = process(spoken, "de", true);
  EXPECT_EQ(result.llmFailure, std::optional<std::string>("rejected"));
  EXPECT_TRUE(log.contains("cleanup rejected: 1 English passages changed"));

  // Filler words inside the passage need not survive.
  log.clear();
  cleaner->replies = {"Wir treffen uns morgen früh im Büro und dann sage ich zum Abschied: See you soon, and have a "
                      "nice day!"};
  result = process(spoken, "de", true);
  EXPECT_EQ(result.llmFailure, std::nullopt);
  EXPECT_TRUE(result.usedLLM);
}

TEST_F(ProgramPipelineTest, TheModelGetsTheBuiltPromptAndItsReplyIsTakenBackOut) {
  options.useLLM = true;
  options.appName = "Thunderbird";
  options.styleInstruction = "Formal.";
  options.dictionary = {testing::entry("Metoprolol", {"Meto Prolol"})};
  const std::string spoken = "Bitte äh den Patienten morgen um acht Uhr zur Kontrolle einbestellen.";

  cleaner->replies = {"<think>Kontrolle morgen</think>\n<output>Bitte den Patienten morgen um acht Uhr zur "
                      "Kontrolle einbestellen.  \n</output>"};
  auto result = process(spoken, "de", true);
  ASSERT_EQ(cleaner->calls.size(), 1u);
  const auto& call = cleaner->calls[0];
  EXPECT_EQ(call.system, "CLEANUP");
  EXPECT_EQ(call.userPrefix,
            "<context>\nApp: Thunderbird\nStyle: Formal. (affects punctuation, capitalization and line breaks only; "
            "do not reword, but still remove fillers and resolve corrections)\nDictionary: Metoprolol\n</context>\n"
            "Language of the transcript: German. Write the output in German, do not translate.\n<transcript>");
  EXPECT_EQ(call.user, spoken + "</transcript>");
  EXPECT_TRUE(result.usedLLM);
  EXPECT_EQ(result.finalText, "Bitte den Patienten morgen um acht Uhr zur Kontrolle einbestellen.");

  // A reply far longer than what was said is refused before any other check.
  cleaner->replies = {spoken + " " + spoken + " " + spoken};
  result = process(spoken, "de", true);
  EXPECT_EQ(result.llmFailure, std::optional<std::string>("rejected"));
  EXPECT_FALSE(result.usedLLM);
}

PackLexiconRef lexiconOf(std::vector<WordPack> packs) { return std::make_shared<const PackLexicon>(packs); }

TEST_F(ProgramPipelineTest, PackTermsAreCorrectedInDictations) {
  using testing::makePack;
  options.rules = {"medical"};
  options.packs = lexiconOf({makePack("medical-de", "medical", "de",
                                      {{"Metoprolol", {"meto prolol"}},
                                       {"arterielle Hypertonie", {"arterielle hyper tonie"}},
                                       {"Ramipril", {"rami pril"}}})});
  auto result = process("Der Patient erhält meto prolol siebenundvierzig komma fünf Milligramm und rami pril "
                        "fünf Milligramm.",
                        "de", false);
  EXPECT_EQ(result.finalText, "Der Patient erhält Metoprolol 47,5 mg und Ramipril 5 mg.");
  EXPECT_EQ(result.dictionaryHits, 2);
  EXPECT_EQ(process("Keine Allergien. arterielle hyper tonie seit Jahren.", "de", false).finalText,
            "Keine Allergien. Arterielle Hypertonie seit Jahren.");
  EXPECT_EQ(process("arterielle hyper tonie seit Jahren.", "de", false).finalText,
            "Arterielle Hypertonie seit Jahren.");

  // Terms with a mark or capitals of their own stay as written, also first.
  options.rules = {};
  options.packs = lexiconOf({makePack("coding-dev", "coding", "en", {{".NET", {"dot net"}}, {"iOS", {"i o s"}}})});
  EXPECT_EQ(process("we ported the app from dot net to i o s.", "en", false).finalText,
            "We ported the app from .NET to iOS.");
  EXPECT_EQ(process("i o s builds run on dot net.", "en", false).finalText, "iOS builds run on .NET.");
}

// A leading spoken "komma" is a dose's decimal comma right after a drug
// name the dictionary or a word pack knows; after any other word it may be
// the sentence's comma, and the dose after it stays as spoken.
TEST_F(ProgramPipelineTest, ALeadingCommaIsADecimalOnlyAfterAKnownDrugName) {
  using testing::makePack;
  options.rules = {"medical"};
  options.packs = lexiconOf({makePack("medical-de", "medical", "de", {{"Lorazepam", {"lora zepam"}}})});
  options.dictionary = {DictionaryEntry{Uuid::random(), "Tavor", {"tafor"}}};
  EXPECT_EQ(process("Lorazepam komma fünf Milligramm zur Nacht.", "de", false).finalText,
            "Lorazepam 0,5 mg zur Nacht.");
  EXPECT_EQ(process("Bei Unruhe tafor komma fünf Milligramm.", "de", false).finalText, "Bei Unruhe Tavor 0,5 mg.");
  EXPECT_EQ(process("Prednisolon dreißig Milligramm in der ersten Woche Komma zehn Milligramm danach.", "de", false)
                .finalText,
            "Prednisolon 30 mg in der ersten Woche Komma zehn Milligramm danach.");
  options.packs = nullptr;
  options.dictionary = {};
  EXPECT_EQ(process("Lorazepam komma fünf Milligramm zur Nacht.", "de", false).finalText,
            "Lorazepam komma fünf Milligramm zur Nacht.");
}

TEST_F(ProgramPipelineTest, EnglishPackRulesWriteTheChosenSpelling) {
  using testing::makePack;
  options.rules = {"medical"};
  options.packs = lexiconOf({makePack("medical-en", "medical", "en",
                                      {{"haemorrhage"}, {"hemorrhage"}, {"anaemia"}, {"anemia"}})});
  const std::string spoken = "The patient had a hemorrhage with anemia and received two units.";
  options.englishVariant = EnglishVariant::uk;
  EXPECT_EQ(process(spoken, "en", false).finalText,
            "The patient had a haemorrhage with anaemia and received two units.");
  options.englishVariant = EnglishVariant::us;
  EXPECT_EQ(process("The patient had a haemorrhage with anaemia.", "en", false).finalText,
            "The patient had a hemorrhage with anemia.");
  // Without writing rules the spelling stays as spoken.
  options.rules = {};
  options.englishVariant = EnglishVariant::uk;
  EXPECT_EQ(process(spoken, "en", false).finalText, spoken);
}

TEST_F(ProgramPipelineTest, ARewriteGetsTheTermsCaseBack) {
  using testing::makePack;
  options.useLLM = true;
  options.packs = lexiconOf({makePack("medical-en", "medical", "en", {{"blood pressure"}, {"metoprolol"}})});
  cleaner->replies = {"The patient has high Blood pressure and takes metoprolol daily."};
  const auto result = process("the patient has high blood pressure and takes metoprolol daily", "en", true);
  EXPECT_EQ(result.llmFailure, std::nullopt);
  EXPECT_TRUE(result.usedLLM);
  EXPECT_EQ(result.finalText, "The patient has high blood pressure and takes metoprolol daily.");
}

}  // namespace
}  // namespace talvenor
