#include "pipeline/dictation/rewrite_checks.h"

#include <gtest/gtest.h>

#include "pipeline/checks/language_check.h"
#include "text/text.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

using namespace RewriteChecks;

std::string identity(std::string_view t) { return std::string(t); }

class RewriteCheckTest : public ::testing::Test {
 protected:
  RewriteCheckTest() {
    const auto& functionWords = LanguageCheck::englishFunctionWords();
    const auto& fillerWords = LanguageCheck::englishFillerWords();
    passes.englishFunctionWords.assign(functionWords.begin(), functionWords.end());
    passes.englishFillerWords.assign(fillerWords.begin(), fillerWords.end());
  }
  RulePasses passes;
  PipelineOptions options;
  testing::LogCapture log;
};

TEST_F(RewriteCheckTest, LanguageChange) {
  std::optional<std::string> detected;
  passes.dominantLanguage = [&](std::string_view, int minWords, double minProbability) {
    EXPECT_EQ(minWords, 4);
    EXPECT_DOUBLE_EQ(minProbability, 0.6);
    return detected;
  };
  EXPECT_FALSE(rejectsLanguageChange(passes, std::nullopt, "Hello there my friend"));
  EXPECT_FALSE(rejectsLanguageChange(passes, "de", "Hi"));  // nothing detected
  detected = "de";
  EXPECT_FALSE(rejectsLanguageChange(passes, "de", "Das ist ein Satz"));
  EXPECT_TRUE(log.messages().empty());
  detected = "en";
  EXPECT_TRUE(rejectsLanguageChange(passes, "de", "This is a sentence"));
  EXPECT_EQ(log.messages(LogLevel::notice),
            std::vector<std::string>{"cleanup rejected: language changed from de to en"});
}

TEST_F(RewriteCheckTest, IdentifierChange) {
  const char* transcript = "bitte `userName` in config.json umbenennen";
  EXPECT_FALSE(rejectsIdentifierChange(transcript, "please rename userName in config.json"));
  EXPECT_TRUE(rejectsIdentifierChange(transcript, "please rename username in config.json"));
  EXPECT_TRUE(log.contains("translation rejected: 1 identifiers changed"));

  // Asked only when translating with keepIdentifiers on.
  Inputs in;
  in.transcript = transcript;
  in.cleaned = "please rename username in config.json";
  in.options = &options;
  in.translating = true;
  EXPECT_EQ(run(passes, in, identity), std::nullopt);
  options.keepIdentifiers = true;
  EXPECT_EQ(run(passes, in, identity), std::optional<std::string>("rejected"));
  in.translating = false;
  in.cleaned = "bitte `userName` in config.json umbenennen";
  EXPECT_EQ(run(passes, in, identity), std::nullopt);
}

TEST_F(RewriteCheckTest, DetailChangeOnlyUnderMedicalOrLegalRules) {
  std::string seen;
  passes.addedDetails = [&](std::string_view text, std::string_view, const std::string& lang) {
    seen = std::string(text) + "|" + lang;
    return std::vector<std::string>{"5 mg"};
  };
  passes.droppedDetails = [](auto, auto, const auto&) { return std::vector<std::string>{}; };
  const auto ruled = [](std::string_view t) { return "ruled:" + std::string(t); };
  EXPECT_FALSE(rejectsDetailChange(passes, "a", "b", options, ruled));
  EXPECT_TRUE(seen.empty());
  options.rules = {"legal"};
  options.rulesLanguage = "de";
  EXPECT_TRUE(rejectsDetailChange(passes, "a", "b", options, ruled));
  EXPECT_EQ(seen, "ruled:b|de");  // the rewrite is compared after the writing rules
  EXPECT_TRUE(log.contains("cleanup rejected: 1 details added, 0 left out"));
  passes.addedDetails = [](auto, auto, const auto&) { return std::vector<std::string>{}; };
  EXPECT_FALSE(rejectsDetailChange(passes, "a", "b", options, ruled));
}

TEST_F(RewriteCheckTest, MoreEnglishAfterRepairingSlips) {
  // The English stretches of a text: here every word.
  passes.englishSlipWords = [](std::string_view t, const std::vector<std::string>&) { return checkWords(t); };
  const char* transcript = "wir müssen the Datei prüfen";
  EXPECT_FALSE(rejectsMoreEnglish(passes, transcript, "Wir müssen the Datei prüfen.", {}));  // equal count
  EXPECT_FALSE(rejectsMoreEnglish(passes, transcript, "Wir müssen die Datei prüfen.", {}));
  EXPECT_TRUE(rejectsMoreEnglish(passes, transcript, "We must check the Datei.", {}));
  EXPECT_TRUE(log.contains("cleanup rejected: more English after repairing slips"));
}

TEST_F(RewriteCheckTest, AddedWords) {
  std::string seenText;
  passes.addedWords = [&](std::string_view text, auto, const auto& terms, const PackLexicon*, const std::string&) {
    seenText = std::string(text);
    EXPECT_EQ(terms, std::vector<std::string>{"Aspirin"});
    return std::vector<std::string>{"Ibuprofen"};
  };
  passes.changedAbbreviations = [](auto, auto, const auto&, auto, const auto&) {
    return std::vector<std::string>{"EKG"};
  };
  const std::vector<std::string> terms = {"Aspirin"};
  EXPECT_TRUE(rejectsAddedWords(passes, "patient nimmt aspirin", "Patient nimmt Ibuprofen.", terms, options).empty());
  options.rules = {"medical"};
  options.customStyle = "kurz und knapp";
  EXPECT_TRUE(rejectsAddedWords(passes, "patient nimmt aspirin", "Patient nimmt Ibuprofen.", terms, options).empty());
  options.customStyle = "";
  const auto words =
      rejectsAddedWords(passes, "patient nimmt aspirin", "Hallo Max,\nPatient nimmt Ibuprofen.", terms, options);
  EXPECT_EQ(words, (std::vector<std::string>{"Ibuprofen", "EKG"}));
  EXPECT_EQ(seenText, "Patient nimmt Ibuprofen.");  // the unspoken greeting went first
  EXPECT_TRUE(log.contains("cleanup rejected: 1 words added, 1 abbreviations changed"));

  Inputs in;
  in.transcript = "patient nimmt aspirin";
  in.cleaned = "Patient nimmt Ibuprofen.";
  in.options = &options;
  in.terms = terms;
  EXPECT_EQ(run(passes, in, identity), std::optional<std::string>("rejected, not dictated: Ibuprofen, EKG"));
  // With English slips the more-English check runs instead.
  in.englishSlips = true;
  EXPECT_EQ(run(passes, in, identity), std::nullopt);
}

TEST_F(RewriteCheckTest, EnglishPassages) {
  passes.passageWords = [](std::string_view p) {
    std::vector<std::string> out;
    for (const auto w : text::words(p)) out.emplace_back(w);
    return out;
  };
  const std::vector<std::string> passages = {"um the meeting is at noon", "uh erm"};
  EXPECT_FALSE(rejectsEnglishPassageChange(passes, passages, "Also: The meeting is at noon!"));
  EXPECT_TRUE(rejectsEnglishPassageChange(passes, passages, "Also: the meeting is at twelve."));
  EXPECT_TRUE(log.contains("cleanup rejected: 1 English passages changed"));
}

TEST_F(RewriteCheckTest, DroppedKeepWords) {
  struct Case {
    const char* transcript;
    const char* cleaned;
    bool slips;
    bool rejects;
  };
  const Case cases[] = {
      {"bitte nicht löschen", "Nicht löschen.", false, true},
      {"bitte nicht löschen", "Bitte nicht löschen.", false, false},
      {"nicht nicht löschen", "Nicht löschen.", false, false},
      {"nein nicht heute sondern morgen", "Morgen.", false, false},
      {"also nicht heute sondern morgen", "Morgen.", false, true},
      {"nein nicht heute sondern morgen", "Morgen, sondern später.", false, true},
      {"we don't go", "We do not go.", false, false},
      {"we cannot go", "We can't go.", false, false},
      {"please warte kurz", "Bitte warte kurz.", true, false},
      {"please warte kurz", "Bitte warte kurz.", false, true},
      {"das geht keinesfalls keinen tag", "Das geht an keinem Tag.", false, false},
      {"niemals wieder", "Nie wieder.", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rejectsDroppedKeepWords(c.transcript, c.cleaned, c.slips), c.rejects) << c.transcript << " -> "
                                                                                    << c.cleaned;
  }
  log.clear();
  EXPECT_TRUE(rejectsDroppedKeepWords("bitte nicht löschen", "Löschen.", false));
  EXPECT_EQ(log.messages(LogLevel::notice), std::vector<std::string>{"cleanup rejected: 2 kept words left out"});
}

TEST(RewriteCheckWords, CountsAndNegations) {
  EXPECT_EQ(checkWords("Don’t 'quote' it-now"), (std::vector<std::string>{"don't", "quote", "it", "now"}));
  const auto counts = keepWordCounts("kein keine niemals please n't", false, true);
  EXPECT_EQ(counts, (std::map<std::string, int>{{"nicht", 3}, {"nie", 1}, {"bitte", 1}}));
  EXPECT_EQ(correctedNegations("sorry keine ahnung sondern wissen, nicht so"), std::vector<std::string>{"kein"});
}

TEST_F(RewriteCheckTest, SequenceStopsAtTheFirstRejection) {
  passes.dominantLanguage = [](auto, int, double) { return std::optional<std::string>("en"); };
  Inputs in;
  in.transcript = "bitte nicht löschen heute";
  in.cleaned = "Delete today.";
  in.options = &options;
  in.expectedLanguage = "de";
  EXPECT_EQ(run(passes, in, identity), std::optional<std::string>("rejected"));
  EXPECT_EQ(log.messages(LogLevel::notice),
            std::vector<std::string>{"cleanup rejected: language changed from de to en"});
  // A translation skips the keep-word check.
  in.expectedLanguage = "en";
  in.translating = true;
  EXPECT_EQ(run(passes, in, identity), std::nullopt);
}

}  // namespace
}  // namespace talvenor
