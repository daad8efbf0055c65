#include "audio/sentence_boundaries.h"

#include <gtest/gtest.h>

namespace talvenor::SentenceBoundaries {
namespace {

// Words of equal length, one after another from `start`, each `length` long.
std::vector<TimedWord> spoken(const std::vector<std::string>& texts, double start = 0, double length = 0.4,
                              double gap = 0.1) {
  std::vector<TimedWord> words;
  double t = start;
  for (const auto& text : texts) {
    words.push_back({text, t, t + length});
    t += length + gap;
  }
  return words;
}

TEST(SentenceBoundaries, WhichWordsEndASentence) {
  const std::pair<const char*, bool> cases[] = {
      {"Ende.", true}, {"wirklich?", true}, {"los!", true}, {"3.", false},  {"2023.", false}, {"z.", false},
      {"Dr.", false},  {"e.g.", false},     {".", false},   {"", false},    {"Ende", false},  {"٣.", false},
      {"ca.", false},  {"Mrs.", false},     {"Haus.", true}, {"3a.", true},
  };
  for (const auto& [word, ends] : cases) EXPECT_EQ(endsSentence(word), ends) << word;
}

TEST(SentenceBoundaries, CorrectionsAndListContinuations) {
  EXPECT_TRUE(startsWithCorrection("Ähm, ich meine Dienstag"));
  EXPECT_FALSE(startsWithCorrection("Ich meinte Dienstag"));
  EXPECT_TRUE(startsWithCorrection("okay, or rather the blue one"));
  EXPECT_TRUE(startsWithCorrection("Nein."));
  EXPECT_FALSE(startsWithCorrection("Neinhundert"));
  EXPECT_TRUE(needsPreviousSection("Also zweitens die Miete"));
  EXPECT_TRUE(needsPreviousSection("und dann, drittens, das Auto"));  // within the first four words
  EXPECT_FALSE(needsPreviousSection("Erstens die Miete"));
  EXPECT_TRUE(endsWithCorrection("am Montag, nein"));
  EXPECT_TRUE(endsWithCorrection("am Montag sorry ähm"));
  EXPECT_FALSE(endsWithCorrection("am Montag, ähm"));
  EXPECT_FALSE(endsWithCorrection(""));
  EXPECT_EQ(wordsAfterFillers("äh ähm"), std::vector<std::string>{});
  EXPECT_EQ(letterWords("Grüße, Straße-Ärger 3x"), (std::vector<std::string>{"grüße", "straße", "ärger", "x"}));
}

TEST(SentenceBoundaries, ListItemsAfterFillers) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"erstens", "Milch"}, true},      {{"Zweitens,", "Brot"}, true}, {{"äh", "4.", "Eier"}, true},
      {{"4a.", "Eier"}, false},          {{"ähm", "also", "okay", "drittens"}, true},
      {{"äh", "ähm", "oh", "uh", "drittens"}, false},  // only four words are looked at
      {{"Die", "Milch"}, false},         {{}, false},
  };
  for (const auto& [texts, starts] : cases) EXPECT_EQ(startsListItem(spoken(texts), 0), starts) << texts.size();
}

TEST(SentenceBoundaries, SafeCutTakesTheLatestQualifyingPause) {
  // "… Tag." ends at 7.9 s, the next word starts at 8.3 s: cut at 8.1 s.
  std::vector<TimedWord> words = {{"Das", 7.0, 7.4}, {"Tag.", 7.5, 7.9}, {"Morgen", 8.3, 8.7}, {"geht", 8.8, 9.2}};
  EXPECT_EQ(safeCut(words, 160000), 129600);
  // The sentence must have ended 2 s before the end of the audio.
  EXPECT_EQ(safeCut(words, 126400 + 31999), std::nullopt);
  EXPECT_EQ(safeCut(words, 126400 + 32000), 129600);
  // A long pause: the middle of it, never before the end of the sentence.
  words = {{"Das", 7.0, 7.4}, {"Tag.", 7.1, 7.5}, {"Morgen", 8.7, 9.0}, {"x", 9.1, 9.2}};
  EXPECT_EQ(safeCut(words, 200000), 129600);
  // Too early: 6.0 s and 9.0 s give 7.5 s.
  words = {{"Tag.", 5.6, 6.0}, {"Morgen", 9.0, 9.4}, {"x", 9.5, 9.8}};
  EXPECT_EQ(safeCut(words, 300000), std::nullopt);
  EXPECT_EQ(safeCut({{"Tag.", 9.0, 9.5}}, 300000), std::nullopt);  // fewer than two words
}

TEST(SentenceBoundaries, NoCutBeforeAListItemACorrectionOrAfterAnOpenCorrection) {
  const std::vector<std::vector<std::string>> blocked = {
      {"Wir", "kaufen", "ein.", "Äh,", "erstens", "Milch"},
      {"Wir", "kaufen", "ein.", "4.", "Milch"},
      {"Wir", "treffen", "uns", "Montag.", "Ähm,", "ich", "meine", "Dienstag"},
      {"Wir", "treffen", "uns", "am", "Montag,", "nein.", "Dienstag", "ist", "gut"},
  };
  for (const auto& texts : blocked) {
    // Late enough that the timing alone would allow a cut.
    auto words = spoken(texts, 8.0);
    EXPECT_EQ(safeCut(words, 400000), std::nullopt) << texts[3];
  }
  auto allowed = spoken({"Wir", "treffen", "uns", "am", "Montag,", "ähm.", "Dienstag", "ist", "gut"}, 8.0);
  EXPECT_TRUE(safeCut(allowed, 400000));
  allowed = spoken({"Wir", "kaufen", "ein.", "Ich", "meinte", "Dienstag"}, 7.0);
  EXPECT_TRUE(safeCut(allowed, 400000));
}

TEST(SentenceBoundaries, TextBetweenTakesWordsByTheirMidpoint) {
  const std::vector<TimedWord> words = {{"Kontext", -1.0, -0.5}, {"eins", 0.1, 0.5}, {"zwei", 7.75, 8.25}, {"drei", 8.3, 8.6}};
  EXPECT_EQ(textBetween(words, 0, 128000), "eins");  // "zwei" has its midpoint at 8.0 s
  EXPECT_EQ(textBetween(words, 0, 128001), "eins zwei");
  EXPECT_EQ(textBetween(words, 128000, 1000000), "zwei drei");
  EXPECT_EQ(textBetween({}, 0, 10), "");
}

TEST(SentenceBoundaries, JoinSectionsWithTheSeamRules) {
  const struct {
    std::vector<std::string> texts;
    bool email;
    const char* joined;
  } cases[] = {
      {{"Das passt.", "und dann?"}, false, "Das passt. Und dann?"},
      {{"Bitte kaufen:", "1. Milch"}, false, "Bitte kaufen:\n1. Milch"},
      {{"Hallo Anna.", "wie geht es?"}, true, "Hallo Anna.\n\nWie geht es?"},
      {{"Liste.", "2. Brot"}, true, "Liste.\n2. Brot"},
      {{"", "x"}, false, "x"},
      {{"erstens", "ärger folgt"}, true, "erstens ärger folgt"},
      {{"Es ist gut!", "über alles"}, false, "Es ist gut! Über alles"},
      {{}, false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(joinSections(c.texts, c.email), c.joined) << c.joined;
}

}  // namespace
}  // namespace talvenor::SentenceBoundaries
