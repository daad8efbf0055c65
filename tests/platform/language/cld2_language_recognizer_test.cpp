#include "core/base/utf8.h"
#include "platform/language/cld2_language_recognizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvenor {
namespace {

TEST(Cld2LanguageRecognizer, RecognisesGermanAndEnglishSentences) {
  const Cld2LanguageRecognizer recognizer;
  const auto german = recognizer.topHypothesis("Der Patient klagt seit drei Tagen über Schmerzen im linken Knie.");
  ASSERT_TRUE(german);
  EXPECT_EQ(german->code, "de");
  EXPECT_GE(german->probability, 0.6);
  EXPECT_LE(german->probability, 1.0);

  const auto english = recognizer.topHypothesis("Please send me the report before the meeting tomorrow.");
  ASSERT_TRUE(english);
  EXPECT_EQ(english->code, "en");
  EXPECT_GE(english->probability, 0.6);

  const auto french = recognizer.topHypothesis("Bonjour, je voudrais réserver une table pour ce soir.");
  ASSERT_TRUE(french);
  EXPECT_EQ(french->code, "fr");
}

TEST(Cld2LanguageRecognizer, NoAnswerForTextWithoutLanguage) {
  const Cld2LanguageRecognizer recognizer;
  EXPECT_FALSE(recognizer.topHypothesis(""));
  EXPECT_FALSE(recognizer.topHypothesis("1234 5678 90"));
  EXPECT_FALSE(recognizer.topHypothesis("PDF MP3 DSGVO A4"));
}

TEST(Cld2LanguageRecognizer, HalfGermanHalfEnglishIsNotSureEnough) {
  const Cld2LanguageRecognizer recognizer;
  const auto top = recognizer.topHypothesis(
      "Ich habe heute mit dem Kunden gesprochen und wir haben alles geklärt. "
      "The meeting went well and everyone agreed on the plan for next week.");
  ASSERT_TRUE(top);
  EXPECT_LT(top->probability, 0.6);
  EXPECT_GT(top->probability, 0.3);
}

// CLD2 names a wrong language with confidence for short German texts made of
// measurements; such an answer must stay below the pipeline's 0.6, while
// ordinary short sentences keep theirs.
TEST(Cld2LanguageRecognizer, AnAnswerItsOwnChunksDoNotConfirmIsUnsure) {
  const Cld2LanguageRecognizer recognizer;
  for (const char* text : {
           "Kalium 3,8 mmol pro Liter, Hämoglobin 11,4 g pro Deziliter.",
           "Die Laborwerte zeigen Kalium 3,8 mmol pro Liter und Hämoglobin 11,4 g pro Deziliter.",
           "Natrium 138 mmol pro Liter, Kalium 3,8 mmol pro Liter, CRP 12 mg pro Liter.",
       }) {
    const auto top = recognizer.topHypothesis(text);
    if (top) {
      EXPECT_LT(top->probability, 0.6) << text << " " << top->code;
    }
  }
  const struct {
    const char* text;
    const char* code;
  } sure[] = {
      {"Bitte schick mir die Unterlagen bis morgen.", "de"},
      {"Wir treffen uns um drei Uhr im Büro.", "de"},
      {"Blutdruck 130 zu 85, Puls 72, Temperatur 37,2 Grad, Sättigung 96 Prozent.", "de"},
      {"I will be home a bit later today.", "en"},
      {"Dobrý den, jak se máte? Mám se dobře, děkuji.", "cs"},
  };
  for (const auto& c : sure) {
    const auto top = recognizer.topHypothesis(c.text);
    ASSERT_TRUE(top) << c.text;
    EXPECT_EQ(top->code, c.code) << c.text;
    EXPECT_GE(top->probability, 0.6) << c.text;
  }
}

TEST(Cld2LanguageRecognizer, IllFormedUtf8IsReplacedBeforeDetection) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases{
      {"Grüße \xE2\x82\xAC \xF0\x9F\x8C\x90", "Grüße \xE2\x82\xAC \xF0\x9F\x8C\x90"},  // well-formed
      {"ab\xC3", "ab" + fffd},                                      // cut off at the end
      {"a\xE2\x82" "b", "a" + fffd + "b"},                          // one replacement for a cut sequence
      {"\x80\xBF", fffd + fffd},                                   // stray continuation bytes
      {"\xC0\xAF", fffd + fffd},                                   // overlong
      {"\xED\xA0\x80", fffd + fffd + fffd},                       // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},           // above U+10FFFF
      {"\xFF", fffd},
  };
  for (const auto& c : cases) EXPECT_EQ(wellFormedUtf8(c.in), c.out) << c.in;

  const Cld2LanguageRecognizer recognizer;
  const auto german =
      recognizer.topHypothesis("Der Patient klagt seit drei \xFFTagen \xC3" "ber Schmerzen im linken Knie.\xE2\x82");
  ASSERT_TRUE(german);
  EXPECT_EQ(german->code, "de");
  EXPECT_FALSE(recognizer.topHypothesis("\xF0\x9F\x8C"));
}

TEST(Cld2LanguageRecognizer, SystemRecogniserIsCld2) {
  const auto top = systemLanguageRecognizer().topHypothesis("Ich gehe heute Abend mit meiner Schwester ins Kino.");
  ASSERT_TRUE(top);
  EXPECT_EQ(top->code, "de");
}

}  // namespace
}  // namespace talvenor
