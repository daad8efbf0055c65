#include "pipeline/checks/language_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/language/fake_language_recognizer.h"

namespace talvenor {
namespace {

using namespace LanguageCheck;
using Words = std::vector<std::string>;

LanguageHypothesis hypothesis(std::string code, double probability) { return {std::move(code), probability}; }

TEST(DominantLanguage, WordMinimumAndConfidenceMinimum) {
  FakeLanguageRecognizer fake;
  fake.answerOtherwise(hypothesis("de", 0.6));
  // Three words: no answer, and the recogniser is not even asked.
  EXPECT_EQ(dominantLanguage("eins zwei drei", 4, 0.6, fake), std::nullopt);
  EXPECT_EQ(dominantLanguage("  eins \n zwei\tdrei  ", 4, 0.6, fake), std::nullopt);
  EXPECT_EQ(dominantLanguage("", 4, 0.6, fake), std::nullopt);
  EXPECT_TRUE(fake.asked().empty());

  EXPECT_EQ(dominantLanguage("eins zwei drei vier", 4, 0.6, fake), "de");  // exactly 0.6 counts
  fake.answerOtherwise(hypothesis("fr", 0.59));
  EXPECT_EQ(dominantLanguage("un deux trois quatre", 4, 0.6, fake), std::nullopt);
  fake.answerOtherwise(hypothesis("fr", 0.9));
  EXPECT_EQ(dominantLanguage("un deux trois quatre", 4, 0.6, fake), "fr");  // any code comes back
  fake.answerOtherwise(std::nullopt);
  EXPECT_EQ(dominantLanguage("un deux trois quatre", 4, 0.6, fake), std::nullopt);
  EXPECT_EQ(fake.asked().size(), 4u);
}

TEST(DominantLanguage, WithTheSystemRecogniser) {
  EXPECT_EQ(dominantLanguage("Ich gehe heute Abend mit meiner Schwester ins Kino.", 4, 0.6), "de");
  EXPECT_EQ(dominantLanguage("Please send me the report before the meeting.", 4, 0.6), "en");
  EXPECT_EQ(dominantLanguage("Send the report", 4, 0.6), std::nullopt);
}

TEST(ClauseWords, ClausesWordsAndExcludedTerms) {
  EXPECT_EQ(clauseWords("Das ist gut. We don’t know: it's3 „ok“", {}),
            (std::vector<Words>{{"das", "ist", "gut"}, {"we", "don't", "know"}, {"it's"}, {"ok"}, {}}));
  // A code span is no words and ends the clause it stands in.
  EXPECT_EQ(clauseWords("und `the we` der", {}), (std::vector<Words>{{"und"}, {"der"}}));
  // Vocabulary words become empty words in place.
  EXPECT_EQ(clauseWords("we should have it", {"Should Have"}), (std::vector<Words>{{"we", "", "", "it"}}));
  EXPECT_EQ(clauseWords("", {}), (std::vector<Words>{{}}));
}

TEST(EnglishSlips, EnglishFunctionWordsNextToGermanOnes) {
  EXPECT_TRUE(englishSlips("Wir must das machen. The plan and the goal", {}));
  // With "must" in the vocabulary three markers remain, none next to a German one.
  EXPECT_FALSE(englishSlips("Wir must das machen. The plan and the goal", {"must"}));
  // Two English markers are not enough, even next to German ones.
  EXPECT_FALSE(englishSlips("Das ist the Plan und and wir", {}));
  // Code does not count.
  EXPECT_FALSE(englishSlips("Wir `must` das machen. The plan and the goal", {}));
  EXPECT_FALSE(englishSlips("", {}));
  EXPECT_FALSE(englishSlips("The plan and the goal are ours.", {}));  // no German marker at all
}

TEST(EnglishSlipWords, WordsOfTheEnglishStretchesWithoutCodeAndTerms) {
  const struct {
    const char* text;
    std::vector<std::string> terms;
    Words words;
  } cases[] = {
      // German markers end a stretch; a stretch without an English marker is not English.
      {"Wir must das machen. The plan and the goal", {}, {"must", "the", "plan", "and", "the", "goal"}},
      {"Wir müssen das machen, weil der Kunde wartet.", {}, {}},
      // A vocabulary word ends a stretch and is never one of its words.
      {"Wir must das machen. The plan and the goal", {"must"}, {"the", "plan", "and", "the", "goal"}},
      {"Das Projekt Should Have ist fertig", {"Should Have"}, {}},
      // Code spans end a stretch and add nothing.
      {"Ruf `the and we` auf, the plan", {}, {"the", "plan"}},
      {"Don’t do it, bitte nicht", {}, {"don't", "do", "it", "bitte"}},
      {"", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(englishSlipWords(c.text, c.terms), c.words) << c.text;
}

TEST(PassageWords, RunsOfLettersDigitsApostrophesAndHyphens) {
  EXPECT_EQ(passageWords("Don’t re-use 'this' -- e-mail, MP3s!"),
            (Words{"Don't", "re-use", "this", "e-mail", "MP3s"}));
  EXPECT_EQ(passageWords(""), Words{});
}

TEST(EnglishPassages, FindsEnglishStretchesOfAGermanText) {
  FakeLanguageRecognizer fake;
  fake.answerOtherwise(hypothesis("de", 0.9));
  fake.answer("we should do this right now", hypothesis("en", 0.95));
  EXPECT_EQ(englishPassages("Er sagte: we should do this right now, und dann ging er.", fake),
            Words{"we should do this right now"});
  EXPECT_EQ(englishPassages("", fake), Words{});

  // A dash, a bracket or a line break ends a passage; a hyphen does not.
  fake.answer("we should re-do it right", hypothesis("en", 0.95));
  EXPECT_EQ(englishPassages("Also – we should re-do it right\nnow", fake), Words{"we should re-do it right"});
}

TEST(EnglishPassages, RunsWithoutEnoughOtherWordsNeverReachTheRecogniser) {
  FakeLanguageRecognizer fake;
  fake.answerOtherwise(hypothesis("en", 1.0));
  EXPECT_EQ(englishPassages("Sie sagte the and uh we zu mir", fake), Words{});  // only markers and fillers
  EXPECT_EQ(englishPassages("Er sagte hello world und ging", fake), Words{});   // a run of two words
  EXPECT_EQ(englishPassages("Es ist cool great super", fake), Words{});        // no English marker
  EXPECT_TRUE(fake.asked().empty());
}

TEST(EnglishPassageIn, TriesLongerWindowsFirstAndLeftmostAmongEqualOnes) {
  FakeLanguageRecognizer fake;
  fake.answerOtherwise(hypothesis("de", 0.9));
  const Words words = {"we", "should", "do", "this", "right", "now", "my", "friend"};
  EXPECT_EQ(englishPassageIn(words, fake), std::nullopt);
  const std::vector<std::string> asked = fake.asked();
  ASSERT_GE(asked.size(), 3u);
  EXPECT_LE(asked.size(), 16u);
  EXPECT_EQ(asked[0], "we should do this right now my friend");
  EXPECT_EQ(asked[1], "we should do this right now my");
  EXPECT_EQ(asked[2], "should do this right now my friend");

  // The first confirmed window wins; a shorter one is not asked afterwards.
  FakeLanguageRecognizer confirming;
  confirming.answerOtherwise(hypothesis("de", 0.9));
  confirming.answer("should do this right now my friend", hypothesis("en", 0.7));
  confirming.answer("we should do this right", hypothesis("en", 0.99));
  EXPECT_EQ(englishPassageIn(words, confirming), "should do this right now my friend");
  EXPECT_EQ(confirming.asked().size(), 3u);
}

TEST(EnglishPassageIn, AWindowMustPassTheCountsBeforeItIsAsked) {
  FakeLanguageRecognizer fake;
  fake.answerOtherwise(hypothesis("en", 0.9));
  EXPECT_EQ(englishPassageIn({"the", "and"}, fake), std::nullopt);                  // fewer than three words
  EXPECT_EQ(englishPassageIn({"the", "in", "an", "uh"}, fake), std::nullopt);       // no two other words
  EXPECT_EQ(englishPassageIn({"in", "an", "cool", "great"}, fake), std::nullopt);   // no English marker
  EXPECT_TRUE(fake.asked().empty());
  // Two markers (one of them ambiguous) and two other words are enough.
  EXPECT_EQ(englishPassageIn({"Projekt", "the", "plan", "in"}, fake), "Projekt the plan in");
}

}  // namespace
}  // namespace talvenor
