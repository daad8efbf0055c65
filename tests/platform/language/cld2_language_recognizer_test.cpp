#include "platform/language/cld2_language_recognizer.h"

#include <gtest/gtest.h>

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

TEST(Cld2LanguageRecognizer, SystemRecogniserIsCld2) {
  const auto top = systemLanguageRecognizer().topHypothesis("Ich gehe heute Abend mit meiner Schwester ins Kino.");
  ASSERT_TRUE(top);
  EXPECT_EQ(top->code, "de");
}

}  // namespace
}  // namespace talvenor
