/*
 * Runs dictations and spoken commands through the pipeline with scripted engines and checks the
 * text, counts, timings and failure reasons that come back. The fixture holds the fake engines,
 * the rule hooks and the options; a test edits these, then calls process() or runCommand(), and
 * reads the result next to what the fakes and the log recorded. Hooks have to be in place before
 * the pipeline is built, because it gets its own copy of them. A dictation goes through rules, an
 * optional model rewrite and the checks on that rewrite, while a command goes straight to the
 * model. A few helpers are tested without the fixture.
 */
#include "pipeline/dictation/dictation_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "text/text.h"
#include "pipeline_fakes.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

using testing::FakeCleaner;
using testing::FakeTranscriber;
using testing::SteppingClock;

// Splits at the heading words, as the section-heading pass does for the tests.
std::vector<SectionPart> splitAtHeadings(std::string_view text, const std::vector<std::string>& headings) {
  std::vector<SectionPart> parts;
  SectionPart current;
  // Closes the part being built. The test on heading and body drops the empty part that would
  // otherwise come first when the text starts with a heading, but keeps a heading with nothing
  // under it.
  auto flush = [&] {
    if (current.heading || !current.body.empty()) parts.push_back(current);
    current = SectionPart{};
  };
  for (const auto word : text::words(text)) {
    // Headings are compared with one word at a time and without regard to case, so "befund" in the
    // text matches the heading "Befund".
    const bool heading = std::any_of(headings.begin(), headings.end(), [&](const std::string& h) {
      return text::lowercased(h) == text::lowercased(word);
    });
    if (heading) {
      flush();
      // Keeps the word as it was dictated, not the spelling from the headings list.
      current.heading = std::string(word);
    } else {
      // Words are joined with a single blank, whatever white space stood between them in the
      // input.
      current.body += (current.body.empty() ? "" : " ") + std::string(word);
    }
  }
  // No further heading follows the last part, so it has to be closed here or its text would be
  // lost.
  flush();
  return parts;
}

// Shared set-up for the tests of the pipeline. The defaults are a German dictation with the model
// switched on and both fakes working; a test changes only what it is about. GoogleTest builds a
// new fixture for each test, so no change carries over to the next one.
class DictationPipelineTest : public ::testing::Test {
 protected:
  DictationPipelineTest() {
    options.useLLM = true;
    // The clean-up reply as the text of the model, trimmed.
    passes.extractCleanedText = [](std::string_view reply, std::string_view) -> std::optional<std::string> {
      // A reply of nothing but white space becomes no text at all, which the pipeline treats as a
      // rejected rewrite.
      const auto t = text::trimmed(reply);
      if (t.empty()) return std::nullopt;
      return std::string(t);
    };
  }

  // Builds a new pipeline on each call from a copy of the current passes. Assigning a hook later
  // does not reach a pipeline already built, but variables that a hook captured by reference can
  // still be changed between runs. The fakes are shared through pointers, so their recorded calls
  // add up over several pipelines.
  DictationPipeline pipeline(bool withCleaner = true) const {
    return DictationPipeline(transcriber, withCleaner ? cleaner : nullptr, PromptBuilder{"CLEANUP", "COMMAND", "SUMMARY"},
                             std::make_shared<const RulePasses>(passes), clock);
  }

  // Runs one dictation with a fixed transcription time of 7 ms, the value that returns as
  // transcribeMs. Passing no code leaves the language to detection, and wholeText = false stands
  // for a section or a part of a long dictation.
  DictationResult process(const std::string& raw, const std::optional<std::string>& code = std::string("de"),
                          bool wholeText = true, bool withCleaner = true) const {
    return pipeline(withCleaner).process(raw, 7, options, code, wholeText);
  }

  // Has to be declared before the two fakes: members are initialized in the order of declaration,
  // and both fakes receive this clock.
  std::shared_ptr<SteppingClock> clock = std::make_shared<SteppingClock>();
  std::shared_ptr<FakeTranscriber> transcriber = std::make_shared<FakeTranscriber>(clock);
  std::shared_ptr<FakeCleaner> cleaner = std::make_shared<FakeCleaner>(clock);
  RulePasses passes;
  PipelineOptions options;
  testing::LogCapture log;
};

// The fake engine and the pipeline hold the same clock, so the 120 ms set here come back exactly
// and the test does not depend on real time.
TEST_F(DictationPipelineTest, TranscribeMeasuresTheEngineAndPassesItsErrorOn) {
  transcriber->text = "hallo welt";
  transcriber->takesMs = 120;
  const auto t = pipeline().transcribe({0.1f, 0.2f}, RecognitionLanguage::de, true);
  EXPECT_EQ(t.text, "hallo welt");
  EXPECT_EQ(t.milliseconds, 120);
  ASSERT_EQ(transcriber->calls.size(), 1u);
  EXPECT_EQ(transcriber->calls[0], std::make_pair(RecognitionLanguage::de, true));
  // Reaches the next pipeline as well, since that one is built around the same fake. The exception
  // has to come through transcribe() instead of turning into an empty transcript.
  transcriber->fails = true;
  EXPECT_THROW(pipeline().transcribe({}, RecognitionLanguage::automatic, false), std::runtime_error);
}

// The model is switched on and available, yet an empty text must not reach it. The 7 is the
// transcription time, which the empty result still carries.
TEST_F(DictationPipelineTest, EmptyInputGivesTheEmptyResult) {
  EXPECT_EQ(process(""), DictationResult::emptyInput(7));
  EXPECT_TRUE(cleaner->calls.empty());
}

// Once a snippet has been put in, its text has to stay as it was written. Lexicon, medical rules
// and translation are all switched on here, so their absence from the result comes from the
// snippet and not from missing options.
TEST_F(DictationPipelineTest, SnippetRoadSkipsLexiconsRulesAndModel) {
  std::vector<std::string> called;
  passes.applySpokenQuotes = [&](std::string_view t) { called.push_back("quotes"); return std::string(t); };
  passes.applySpokenAddresses = [&](std::string_view t) { called.push_back("addresses"); return std::string(t); };
  passes.applyMedicalRules = [&](std::string_view t, const std::vector<std::string>&) { called.push_back("medical"); return std::string(t); };
  passes.lexiconCorrect = [&](const PackLexicon&, std::string_view t) {
    called.push_back("lexicon");
    return std::make_pair(std::string(t), std::int64_t{0});
  };
  const int packsTag = 0;
  options.packs = testing::fakeLexicon(packsTag);
  options.rules = {"medical"};
  // Differs from the spoken "de" and would normally ask for a translation.
  options.outputLanguage = "en";
  options.snippets = {testing::snippet("meine signatur", "Viele Grüße\nAnna")};
  options.dictionary = {testing::entry("Anna", {"anna"})};

  const auto r = process("das ist meine signatur");
  EXPECT_EQ(r.finalText, "das ist Viele Grüße\nAnna");  // no finishing tidy on this road
  EXPECT_TRUE(r.snippetUsed);
  EXPECT_FALSE(r.usedLLM);
  EXPECT_FALSE(r.translationFailed);  // a snippet is no failed translation
  EXPECT_EQ(r.languageCode, std::optional<std::string>("de"));
  EXPECT_EQ(r.cleanupMs, 0);
  EXPECT_FALSE(r.llmFailure);
  EXPECT_TRUE(cleaner->calls.empty());
  // Compares the whole list, so it checks the order of the two passes that ran as well as the
  // absence of the medical and lexicon passes.
  EXPECT_EQ(called, (std::vector<std::string>{"quotes", "addresses"}));
}

// The limit lies between three and four words: three get only the rules and a capital letter, four
// are sent to the model. Staying below the limit is not a failure, so llmFailure remains empty.
TEST_F(DictationPipelineTest, FewerThanFourWordsStayWithTheRulesUnlessTranslating) {
  auto r = process("drei kurze worte");
  EXPECT_EQ(r.finalText, "Drei kurze worte");
  EXPECT_FALSE(r.usedLLM);
  EXPECT_EQ(r.cleanupMs, 0);
  EXPECT_FALSE(r.llmFailure);
  EXPECT_TRUE(cleaner->calls.empty());

  // Four words reach the model.
  cleaner->replies = {"Vier kurze Worte hier."};
  r = process("vier kurze worte hier");
  EXPECT_TRUE(r.usedLLM);
  ASSERT_EQ(cleaner->calls.size(), 1u);
  // The token limit grows with the length of the text: four words give 4 * 3 + 64 = 76.
  EXPECT_EQ(cleaner->calls[0].maxTokens, 4 * 3 + 64);
}

// A translation cannot be done by the rules, so the limit of four words does not apply and three
// words go to the model. Without an engine the caller still gets the text in the spoken language,
// and translationFailed tells it so.
TEST_F(DictationPipelineTest, TranslationRequestSendsEvenShortTextAndReportsFailureWithoutModel) {
  std::optional<CleanupRequest> request;
  passes.cleanupMessages = [&](const CleanupRequest& req, const std::string& tmpl) {
    // Keeps a copy, because the request is looked at after process() has returned.
    request = req;
    return PromptMessages{tmpl, "PREFIX", "USER:" + req.transcript};
  };
  options.outputLanguage = "en";
  options.dictionary = {testing::entry("Kubernetes", {"kuberneetes"})};
  cleaner->replies = {"Three short words"};
  auto r = process("drei kurze worte");
  ASSERT_EQ(cleaner->calls.size(), 1u);
  EXPECT_EQ(cleaner->calls[0].system, "CLEANUP");
  EXPECT_EQ(cleaner->calls[0].userPrefix, "PREFIX");
  EXPECT_EQ(cleaner->calls[0].user, "USER:drei kurze worte");
  // Three words give 3 * 3 + 64 = 73.
  EXPECT_EQ(cleaner->calls[0].maxTokens, 3 * 3 + 64);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->languageCode, std::optional<std::string>("de"));
  EXPECT_EQ(request->outputLanguageCode, std::optional<std::string>("en"));
  // The model is given the right spelling only, not the misheard form "kuberneetes".
  EXPECT_EQ(request->dictionary, std::vector<std::string>{"Kubernetes"});
  EXPECT_FALSE(request->terms);  // no lexicon term: none looked for
  EXPECT_EQ(r.finalText, "Three short words");
  EXPECT_TRUE(r.usedLLM);
  EXPECT_FALSE(r.translationFailed);

  // Without a clean-up engine the rules text goes out and the translation failed.
  r = process("drei kurze worte", std::string("de"), true, false);
  EXPECT_EQ(r.finalText, "Drei kurze worte");
  EXPECT_TRUE(r.translationFailed);
  EXPECT_EQ(r.cleanupMs, 0);
  EXPECT_FALSE(r.llmFailure);

  // The same language asked for is no translation.
  options.outputLanguage = "de";
  r = process("drei kurze worte", std::string("de"), true, false);
  EXPECT_FALSE(r.translationFailed);
}

// An engine error must not cost the user the dictation: process() catches it and returns the text
// of the rules. The prefix "error: " in llmFailure sets this case apart from a rewrite that was
// rejected.
TEST_F(DictationPipelineTest, EngineErrorFallsBackToTheRulesText) {
  cleaner->failure = "The model is not loaded.";
  cleaner->takesMs = 250;
  const auto r = process("das ist ein längerer satz");
  EXPECT_EQ(r.finalText, "Das ist ein längerer satz");
  EXPECT_EQ(r.llmFailure, std::optional<std::string>("error: The model is not loaded."));
  EXPECT_FALSE(r.usedLLM);
  EXPECT_EQ(r.cleanupMs, 250);  // counted until the failure
  EXPECT_EQ(r.transcribeMs, 7);
  EXPECT_TRUE(log.contains("cleanup model failed, rules used: The model is not loaded."));
}

TEST_F(DictationPipelineTest, RejectedRewriteKeepsTheRulesTextWithTheReason) {
  // Leaves out "bitte" and "nicht", the two words counted in the log line below. Losing "nicht"
  // would turn the sentence into its opposite, so the rules text is kept.
  cleaner->replies = {"Die Datei morgen löschen."};
  auto r = process("bitte nicht die datei morgen löschen");
  EXPECT_EQ(r.finalText, "Bitte nicht die datei morgen löschen");
  EXPECT_EQ(r.llmFailure, std::optional<std::string>("rejected"));
  EXPECT_FALSE(r.usedLLM);
  EXPECT_TRUE(log.contains("cleanup rejected: 2 kept words left out"));

  // A reply without usable text.
  cleaner->replies = {"   "};
  // The blank reply is trimmed to nothing by the fixture's extractCleanedText and ends in the same
  // reason as a rewrite that lost words.
  r = process("bitte nicht die datei morgen löschen");
  EXPECT_EQ(r.llmFailure, std::optional<std::string>("rejected"));

  // The added-words check names the words.
  options.rules = {"medical"};
  // Both hooks answer with fixed lists whatever the texts say, so what is tested here is how the
  // pipeline acts on a finding. The reason names the added words first and then the abbreviations,
  // while the log gives only their numbers.
  passes.addedWords = [](auto, auto, const auto&, auto, const auto&) { return std::vector<std::string>{"Metformin"}; };
  passes.changedAbbreviations = [](auto, auto, const auto&, auto, const auto&) {
    return std::vector<std::string>{"i.v."};
  };
  cleaner->replies = {"Der Patient bekommt Metformin i.v. heute."};
  r = process("der patient bekommt heute etwas iv");
  EXPECT_EQ(r.llmFailure, std::optional<std::string>("rejected, not dictated: Metformin, i.v."));
  EXPECT_EQ(r.finalText, "Der patient bekommt heute etwas iv");
  EXPECT_TRUE(log.contains("cleanup rejected: 1 words added, 1 abbreviations changed"));
}

// The model may bring back what the rules had already settled, so an accepted rewrite passes
// through them once more. Here it adds a greeting that was not dictated and returns to the
// spelling "Meier".
TEST_F(DictationPipelineTest, AcceptedRewriteIsBroughtBackUnderTheRules) {
  options.emailLayout = true;
  options.dictionary = {testing::entry("Meyer", {"Meier"})};
  cleaner->takesMs = 40;
  cleaner->replies = {"Hallo,\nich schicke Frau Meier morgen die Unterlagen."};
  const auto r = process("ich schicke frau meier morgen die unterlagen");
  EXPECT_TRUE(r.usedLLM);
  EXPECT_FALSE(r.llmFailure);
  // The unspoken greeting is gone and the dictionary applied again.
  EXPECT_EQ(r.finalText, "Ich schicke Frau Meyer morgen die Unterlagen.");
  EXPECT_EQ(r.cleanupMs, 40);
  // The dictionary corrects "meier" before the model and "Meier" in the reply, but the result
  // counts one hit: the second pass adds nothing to the number.
  EXPECT_EQ(r.dictionaryHits, 1);
}

// Runs the same dictation and the same reply three times; only the findings and the recognition
// language differ. With slips the model may replace the English words, without them "see you soon"
// has to stay as spoken.
TEST_F(DictationPipelineTest, EnglishSlipsAndPassagesOfAGermanTranscript) {
  std::optional<CleanupRequest> request;
  passes.cleanupMessages = [&](const CleanupRequest& req, const std::string& tmpl) {
    request = req;
    return PromptMessages{tmpl, "", req.transcript};
  };
  bool slips = true;
  int passageCalls = 0;
  // Reads the outer variable on every call, so changing slips later is enough and the hook need
  // not be set again.
  passes.englishSlips = [&](std::string_view, const std::vector<std::string>&) { return slips; };
  passes.englishPassages = [&](std::string_view) {
    ++passageCalls;
    return std::vector<std::string>{"see you soon"};
  };
  passes.passageWords = [](std::string_view p) {
    std::vector<std::string> out;
    for (const auto w : text::words(p)) out.emplace_back(w);
    return out;
  };
  cleaner->replies = {"Wir treffen uns morgen, bis bald."};
  auto r = process("wir treffen uns morgen see you soon");
  EXPECT_TRUE(log.contains("cleanup: English slips in a German transcript"));
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->misheardEnglish);
  EXPECT_EQ(passageCalls, 0);  // slips found: passages are not looked for
  EXPECT_TRUE(r.usedLLM);

  // Without slips the English passage must survive the rewrite.
  slips = false;
  r = process("wir treffen uns morgen see you soon");
  // The passage was looked for this time, and since "bis bald" stands in its place, the reply
  // accepted before is now rejected.
  EXPECT_EQ(passageCalls, 1);
  EXPECT_EQ(r.llmFailure, std::optional<std::string>("rejected"));
  EXPECT_TRUE(log.contains("cleanup rejected: 1 English passages changed"));

  // English recognition: no repair of slips is attempted.
  options.language = RecognitionLanguage::en;
  log.clear();
  r = process("wir treffen uns morgen see you soon");
  EXPECT_EQ(passageCalls, 1);
  EXPECT_TRUE(r.usedLLM);
  EXPECT_FALSE(request->misheardEnglish);
}

// The subject runs up to the spoken "Punkt" and is set above the mail with an empty line between.
// Both parts get their dictionary corrections, while rawText keeps the dictation as it was heard.
TEST_F(DictationPipelineTest, SubjectLineIsSplitOffAndCorrected) {
  options.emailLayout = true;
  options.useLLM = false;
  options.dictionary = {testing::entry("Meyer", {"Meier"})};
  auto r = process("Betreff Angebot Meier Punkt Hallo Frau Meier, anbei das Angebot.");
  EXPECT_EQ(r.finalText, "Angebot Meyer\n\nHallo Frau Meyer,\n\nanbei das Angebot.");
  EXPECT_EQ(r.rawText, "Betreff Angebot Meier Punkt Hallo Frau Meier, anbei das Angebot.");
  EXPECT_EQ(r.dictionaryHits, 1);  // the subject's replacement is not counted

  // An empty rest leaves the subject alone.
  r = process("Betreff Termin am Montag Punkt");
  EXPECT_EQ(r.finalText, "Termin am Montag");

  // A section or a long-dictation part gets no subject split.
  r = process("Betreff Termin am Montag Punkt", std::string("de"), false);
  EXPECT_EQ(r.finalText, "Betreff Termin am Montag Punkt");
}

// A filler after the greeting's comma must not cost the e-mail its greeting
// line: the result is that of the same dictation without the filler.
TEST_F(DictationPipelineTest, FillerAfterTheGreetingKeepsTheGreetingLine) {
  options.emailLayout = true;
  options.useLLM = false;
  struct Case {
    const char* spoken;
    const char* withoutFiller;
    const char* code;
    const char* start;
  };
  const Case cases[] = {
      {"Hallo Jan, ähm, kannst du mir die Unterlagen schicken? Viele Grüße Anna",
       "Hallo Jan, kannst du mir die Unterlagen schicken? Viele Grüße Anna", "de", "Hallo Jan,\n\nkannst du"},
      {"Liebe Frau Weber äh, anbei der Bericht. Mit freundlichen Grüßen Jan Hoff",
       "Liebe Frau Weber, anbei der Bericht. Mit freundlichen Grüßen Jan Hoff", "de", "Liebe Frau Weber,\n\nanbei"},
      {"Hi John, um, can you send me the files? Best regards, Anna",
       "Hi John, can you send me the files? Best regards, Anna", "en", "Hi John,\n\nCan you send"},
  };
  for (const auto& c : cases) {
    const auto withFiller = process(c.spoken, std::string(c.code));
    // Comparing the two runs is not enough, since both could have lost the greeting line in the
    // same way. The start of the text is therefore checked as well.
    EXPECT_EQ(withFiller.finalText, process(c.withoutFiller, std::string(c.code)).finalText) << c.spoken;
    // Searching backwards from position 0 can only find a match at the very start, so this tests
    // for a prefix.
    EXPECT_EQ(withFiller.finalText.rfind(c.start, 0), 0u) << withFiller.finalText;
  }
}

// The subject is split off before the headings are looked for, so "Bericht" belongs to no section.
// It has to be put in front of the document and of the final text alike, or the two would differ.
TEST_F(DictationPipelineTest, SubjectSurvivesASectionedRest) {
  options.emailLayout = true;
  options.useLLM = false;
  options.headings = {"Befund"};
  passes.splitSections = [](std::string_view t, const std::vector<std::string>& headings, const auto&, const auto&) {
    return splitAtHeadings(t, headings);
  };
  const auto r = process("Betreff Bericht Punkt Befund alles gut.");
  // Stops the test here if there is no document, since the next lines dereference it.
  ASSERT_TRUE(r.document);
  // The document is what gets inserted: it must carry the subject as well.
  EXPECT_EQ(r.document->plainText(false), "Bericht\n\nBefund:\nAlles gut.");
  EXPECT_EQ(r.finalText, "Bericht\n\nBefund:\nAlles gut.");
}

// A section too short to show its language takes over the one settled by an earlier section.
// "Therapie" has just "um fine", and the filler "um" can only be dropped there if the "en" found
// under "Befund" is passed on.
TEST_F(DictationPipelineTest, SectionsCarryTheFirstSettledLanguage) {
  options.headings = {"Befund", "Diagnose", "Therapie"};
  options.useLLM = false;
  passes.splitSections = [](std::string_view t, const std::vector<std::string>& headings, const auto&, const auto&) {
    return splitAtHeadings(t, headings);
  };
  // Only the first section's body is recognisably English.
  passes.dominantLanguage = [](std::string_view t, int minWords, double) -> std::optional<std::string> {
    // A text that contains "Befund" counts as undecided. The dictation as a whole therefore gives
    // no language, and the answer has to come from the body of a section.
    if (static_cast<int>(text::words(t).size()) < minWords || t.find("Befund") != std::string_view::npos) {
      return std::nullopt;
    }
    return std::string("en");
  };
  const auto r = process("Befund the patient is awake Diagnose Therapie um fine", std::nullopt);
  ASSERT_TRUE(r.document);
  using Block = FormattedText::Block;
  // "Diagnose" has no text of its own and gives a heading without an empty paragraph after it.
  EXPECT_EQ(r.document->blocks,
            (std::vector<Block>{Block::heading("Befund"), Block::paragraph("The patient is awake"),
                                Block::heading("Diagnose"), Block::heading("Therapie"), Block::paragraph("Fine")}));
  // "um" is an English filler: the last section was finished as English.
  EXPECT_EQ(r.languageCode, std::optional<std::string>("en"));
  EXPECT_EQ(r.finalText, "Befund:\nThe patient is awake\n\nDiagnose:\n\nTherapie:\nFine");
}

// The part before "Befund" has no heading and becomes a paragraph only. It gets its capital letter
// like any sentence, whereas "iPhone" has a capital inside and is left alone.
TEST_F(DictationPipelineTest, TextBeforeTheFirstHeadingIsAPlainParagraph) {
  options.headings = {"Befund"};
  options.useLLM = false;
  passes.splitSections = [](std::string_view t, const std::vector<std::string>& headings, const auto&, const auto&) {
    return splitAtHeadings(t, headings);
  };
  const auto r = process("vorab kurz 3mal geprüft Befund iPhone geht");
  using Block = FormattedText::Block;
  ASSERT_TRUE(r.document);
  EXPECT_EQ(r.document->blocks, (std::vector<Block>{Block::paragraph("Vorab kurz 3mal geprüft"), Block::heading("Befund"),
                                                    Block::paragraph("iPhone geht")}));
  // Without a heading word nothing is split.
  EXPECT_FALSE(process("vorab kurz geprüft").document);
}

// Each section goes through the model step on its own and falls back to its rules text when the
// engine fails. The times add up to 10 + 10 = 20 ms and the dictionary hits to 1 + 1 = 2, but the
// failures do not show in the joined result.
TEST_F(DictationPipelineTest, SectionsSumTheirCountsButReportNoModelFailure) {
  options.headings = {"Befund", "Diagnose"};
  options.dictionary = {testing::entry("Meyer", {"Meier"})};
  passes.splitSections = [](std::string_view t, const std::vector<std::string>& headings, const auto&, const auto&) {
    return splitAtHeadings(t, headings);
  };
  cleaner->failure = "busy";
  cleaner->takesMs = 10;
  const auto r = process("Befund herr meier ist heute wach Diagnose herr meier hat 2Grippe heute");
  EXPECT_EQ(r.cleanupMs, 20);
  EXPECT_EQ(r.dictionaryHits, 2);
  EXPECT_FALSE(r.llmFailure);
  EXPECT_FALSE(r.usedLLM);
  ASSERT_TRUE(r.document);
  // Headings and paragraphs alternate here, so the two bodies are blocks 1 and 3.
  EXPECT_EQ(r.document->blocks[1].text, "Herr Meyer ist heute wach");
  EXPECT_EQ(r.document->blocks[3].text, "Herr Meyer hat 2Grippe heute");
}

// A command line is finished by rules alone: "minus b" becomes "-b" and "camel case login page"
// becomes "loginPage". Eight words would be enough for the model, but it is not asked, no capital
// letter is added, and the code "de" passed in does not appear in the result.
TEST_F(DictationPipelineTest, ShellCommandEndsThePipelineWithoutLanguage) {
  options.shell = true;
  options.casing = true;
  const auto r = process("git checkout minus b camel case login page");
  EXPECT_EQ(r.finalText, "git checkout -b loginPage");
  EXPECT_FALSE(r.languageCode);
  EXPECT_TRUE(cleaner->calls.empty());
}

// An ending heard as "punkte" and glued to the address is turned back into ".de". The ordinary
// word "sonderpunkte" in the same sentence shows that the ending alone does not trigger the
// repair.
TEST_F(DictationPipelineTest, GermanDomainsAreRepaired) {
  options.useLLM = false;
  EXPECT_EQ(process("schreib an info.BEISPIELpunkte oder sonderpunkte").finalText,
            "Schreib an info.BEISPIEL.de oder sonderpunkte");
}

// Detection says "fr", but a text made up mostly of terms from the German lexicon is still taken
// as German. The terms found are then handed to the model for protection.
TEST_F(DictationPipelineTest, LexiconTermsDecideALanguageTieAndAreProtected) {
  const int germanTag = 0;
  const PackLexiconRef german = testing::fakeLexicon(germanTag);
  options.byLanguage["de"] = LanguageSetup{german, std::nullopt, {}, {}};
  passes.dominantLanguage = [](std::string_view, int, double) { return std::optional<std::string>("fr"); };
  bool mostlyTerms = true;
  passes.isMostlyTerms = [&](const PackLexicon& lex, std::string_view) {
    // Compares addresses, so the hook agrees only for the lexicon registered under "de".
    return mostlyTerms && &lex == german.get();
  };
  passes.lexiconTermCount = [](const PackLexicon&) { return std::int64_t{3}; };
  passes.likelyTerms = [](const PackLexicon&, std::string_view, std::size_t limit) {
    EXPECT_EQ(limit, 50u);
    return std::vector<std::string>{"Metformin", "ibuprofen", "Ibuprofen"};
  };
  std::optional<CleanupRequest> request;
  passes.cleanupMessages = [&](const CleanupRequest& req, const std::string& tmpl) {
    request = req;
    return PromptMessages{tmpl, "", req.transcript};
  };
  options.dictionary = {testing::entry("metformin", {})};
  cleaner->replies = {"Metformin und Ibuprofen täglich geben."};
  auto r = process("metformin und ibuprofen täglich geben");
  EXPECT_EQ(r.languageCode, std::optional<std::string>("de"));
  ASSERT_TRUE(request);
  // Three likely terms shrink to one. "Metformin" is already in the dictionary, where case does
  // not matter, and "Ibuprofen" repeats "ibuprofen", of which the first spelling is kept.
  EXPECT_EQ(request->terms, std::optional<std::vector<std::string>>({"ibuprofen"}));

  // The hook reads this variable by reference. Without the support of the lexicon the detected
  // "fr" stands, even though process() was given "de".
  mostlyTerms = false;
  r = process("metformin und ibuprofen täglich geben");
  EXPECT_EQ(r.languageCode, std::optional<std::string>("fr"));
}

// Checks which writing rules run and in what order, not what they do to the text: the hooks return
// it unchanged and the result is ignored.
TEST_F(DictationPipelineTest, RulesOnlyTextRunsTheWritingRulesOfTheLanguage) {
  std::vector<std::string> called;
  passes.applyGermanDatesAndRanges = [&](std::string_view t) { called.push_back("dates"); return std::string(t); };
  passes.applyMedicalRules = [&](std::string_view t, const std::vector<std::string>&) { called.push_back("medical"); return std::string(t); };
  passes.applyLegalRules = [&](std::string_view t) { called.push_back("legal"); return std::string(t); };
  passes.applyEnglishRules = [&](std::string_view t, const std::set<std::string>&, EnglishVariant v) {
    called.push_back(v == EnglishVariant::uk ? "english-uk" : "english-us");
    return std::string(t);
  };
  passes.convertSpelling = [&](const PackLexicon&, std::string_view t, bool british) {
    called.push_back(british ? "british" : "american");
    return std::string(t);
  };
  const int tag = 0;
  PipelineOptions o;
  o.packs = testing::fakeLexicon(tag);
  o.rulesLanguage = "de";
  // Legal is named first, yet medical runs first below, so the order comes from the pipeline and
  // not from this list.
  o.rules = {"legal", "medical"};
  pipeline().rulesOnlyText("x", o);
  EXPECT_EQ(called, (std::vector<std::string>{"dates", "medical", "legal"}));
  called.clear();
  // The legal and medical rules are still switched on, but do not run for English. Spelling is
  // converted before the English rules see the text.
  o.rulesLanguage = "en";
  o.englishVariant = EnglishVariant::uk;
  pipeline().rulesOnlyText("x", o);
  EXPECT_EQ(called, (std::vector<std::string>{"british", "english-uk"}));
  called.clear();
  o.rulesLanguage = "fr";
  pipeline().rulesOnlyText("x", o);
  EXPECT_TRUE(called.empty());
}

// missing() lists the hooks that are still unset by name. Filling one has to lower the count by
// exactly one and remove exactly its name; a new hook that missing() reports means changing both
// numbers here.
TEST(RulePassesSeam, NamesEveryHookLeftEmpty) {
  RulePasses passes;
  const auto missing = passes.missing();
  EXPECT_EQ(missing.size(), 28u);
  EXPECT_NE(std::find(missing.begin(), missing.end(), "SectionHeadings.split"), missing.end());
  passes.splitSections = [](auto, const auto&, const auto&, const auto&) { return std::vector<SectionPart>{}; };
  const auto after = passes.missing();
  EXPECT_EQ(after.size(), 27u);
  EXPECT_EQ(std::find(after.begin(), after.end(), "SectionHeadings.split"), after.end());
}

// This engine returns no text, no timed words and no muted time, but hands back the speaker level
// it was given. It reports speech even for empty audio, so a caller cannot use detectSpeech() to
// learn that nothing will be heard.
TEST(SilentTranscriberTest, HearsNothing) {
  SilentTranscriber silent;
  EXPECT_EQ(silent.transcribe({0.5f}, RecognitionLanguage::de, true), "");
  EXPECT_FALSE(silent.transcribeTimed({0.5f}, RecognitionLanguage::de));
  const auto gated = silent.transcribeGated({0.5f}, RecognitionLanguage::en, -30.0);
  EXPECT_FALSE(gated.words);
  EXPECT_EQ(gated.speakerLevel, std::optional<double>(-30.0));
  EXPECT_EQ(gated.mutedSeconds, 0.0);
  EXPECT_FALSE(silent.transcribeGated({}, RecognitionLanguage::en, std::nullopt).speakerLevel);
  EXPECT_TRUE(silent.detectSpeech({}));
}

// Only a first word written wholly in small letters is changed; a hyphen or a comma in it does no
// harm. A capital further on or a digit at the start leaves the text as it is. With a decomposed
// umlaut the base letter is raised and the combining mark stays behind it.
TEST(CapitalizeFirstWord, OnlyPlainLowerCaseWords) {
  EXPECT_EQ(capitalizeFirstWord("alles gut"), "Alles gut");
  EXPECT_EQ(capitalizeFirstWord("follow-up, morgen"), "Follow-up, morgen");
  EXPECT_EQ(capitalizeFirstWord("iPhone geht"), "iPhone geht");
  EXPECT_EQ(capitalizeFirstWord("3mal täglich"), "3mal täglich");
  EXPECT_EQ(capitalizeFirstWord("u\u0308ber alles"), "U\u0308ber alles");  // decomposed ü
  EXPECT_EQ(capitalizeFirstWord(""), "");
}

// ---------------------------------------------------------------------------
// Command mode

TEST(CommandReply, StripsReasoningTagsAndPrefix) {
  struct Case {
    const char* reply;
    const char* expected;
  };
  // The tags go but their content stays, which is why the first case keeps "x". "Reply:" is
  // removed only at the start of what remains and only in this spelling, so "xReply:" and "reply:"
  // survive. Reasoning ends at the first closing tag; a later one is ordinary text. Blanks at the
  // ends of lines are cut as well.
  const Case cases[] = {
      {"<instruction>x</instruction>Reply: <selected_text>Neuer Text</selected_text>", "xReply: Neuer Text"},
      {"  Reply: <selected_text>Neuer Text</selected_text>  ", "Neuer Text"},
      {"<think>denken </think> Reply: erst </think> dann", "erst </think> dann"},
      {"Zeile eins   \nZeile zwei\t\n\n", "Zeile eins\nZeile zwei"},
      {"reply: klein", "reply: klein"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCommandReply(c.reply), c.expected) << c.reply;
}

// Paragraph breaks count, but their size does not: three line ends and two come out the same. The
// order of the words matters, so swapping two of them is a change.
TEST(CommandReply, NormalizedWordsIgnoreCasePunctuationAndBlankRuns) {
  EXPECT_EQ(normalizedCommandWords("\n\nHello, World!\r\n\r\n\r\nSecond  line.\n\n"), "hello world\n\nsecond line");
  EXPECT_EQ(normalizedCommandWords("Hello World"), normalizedCommandWords("hello... world"));
  EXPECT_NE(normalizedCommandWords("world hello"), normalizedCommandWords("hello world"));
}

// The dictionary corrects the spoken instruction, while the selection is sent as it stands. System
// text and prefix are the fixed parts; the prefix opens the instruction tag that the user part
// closes. The token limit is 3 * 4 + 128 = 140.
TEST_F(DictationPipelineTest, CommandAsksTheModelWithInstructionAndSelection) {
  options.dictionary = {testing::entry("Talvenor", {"talven or"})};
  cleaner->takesMs = 30;
  cleaner->replies = {"<think>plan</think>Reply: <selected_text>Talvenor ist schnell und gut</selected_text>"};
  const auto r = pipeline().runCommand("schreib talven or groß", "talvenor ist schnell", 11, options);
  ASSERT_EQ(cleaner->calls.size(), 1u);
  EXPECT_EQ(cleaner->calls[0].system, "COMMAND");
  EXPECT_EQ(cleaner->calls[0].userPrefix, "<instruction>");
  EXPECT_EQ(cleaner->calls[0].user,
            "schreib Talvenor groß</instruction>\n<selected_text>talvenor ist schnell</selected_text>\nReply:");
  EXPECT_EQ(cleaner->calls[0].maxTokens, 3 * 4 + 128);
  EXPECT_EQ(r.finalText, "Talvenor ist schnell und gut");
  EXPECT_EQ(r.rawText, "schreib talven or groß");
  EXPECT_TRUE(r.usedLLM);
  EXPECT_FALSE(r.commandUnchanged);
  EXPECT_FALSE(r.languageCode);
  EXPECT_EQ(r.cleanupMs, 30);
  EXPECT_EQ(r.transcribeMs, 11);
}

// Selection and reply are compared through their normalized words. Both come to "hello world", an
// empty line and "second line", so new case, punctuation or spacing alone does not count as a
// change.
TEST_F(DictationPipelineTest, CommandThatChangesNothingIsReported) {
  cleaner->replies = {"hello world\n\n\nsecond LINE"};
  const auto r = pipeline().runCommand("mach es schöner", "Hello, world!\n\nSecond line.", 0, options);
  EXPECT_TRUE(r.commandUnchanged);
  EXPECT_TRUE(log.contains("command left the selection unchanged"));
  cleaner->replies = {"world hello\n\nsecond line"};
  EXPECT_FALSE(pipeline().runCommand("mach es schöner", "Hello, world!\n\nSecond line.", 0, options).commandUnchanged);
}

// With no instruction or no engine nothing can be done to the selection. The result still carries
// the transcription time, and the instruction as raw text, so the caller can show what was heard.
TEST_F(DictationPipelineTest, CommandWithoutInstructionOrEngineAsksNothing) {
  auto r = pipeline().runCommand("", "Auswahl", 5, options);
  EXPECT_EQ(r.finalText, "");
  EXPECT_FALSE(r.usedLLM);
  EXPECT_EQ(r.transcribeMs, 5);
  r = pipeline(false).runCommand("kürzer", "Auswahl", 5, options);
  EXPECT_EQ(r.rawText, "kürzer");
  EXPECT_FALSE(r.usedLLM);
  EXPECT_TRUE(cleaner->calls.empty());
}

// Differs from process(), which falls back to the rules text: here the error reaches the caller,
// who has to handle CleanupError.
TEST_F(DictationPipelineTest, CommandPassesTheEngineErrorOn) {
  cleaner->failure = "busy";
  EXPECT_THROW(pipeline().runCommand("kürzer", "Auswahl", 0, options), CleanupError);
}

TEST_F(DictationPipelineTest, CommandRepliesAreLaidOutAsEmailWhenAsked) {
  options.emailLayout = true;
  std::vector<std::string> detected;
  passes.dominantLanguage = [&](std::string_view t, int, double) {
    detected.emplace_back(t);
    return std::optional<std::string>();
  };
  cleaner->replies = {"Hi Tom, danke dir. Viele Grüße"};
  const auto r = pipeline().runCommand("freundlicher", "hi tom danke. viele grüße", 0, options);
  EXPECT_EQ(r.finalText, "Hi Tom,\n\ndanke dir.\n\nViele Grüße");
  // Detection runs once and on the reply, not on the instruction or the old selection, since the
  // reply is what gets laid out.
  EXPECT_EQ(detected, std::vector<std::string>{"Hi Tom, danke dir. Viele Grüße"});
}

}  // namespace
}  // namespace talvenor
