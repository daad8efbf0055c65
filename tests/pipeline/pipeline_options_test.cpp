#include "pipeline/pipeline_options.h"

#include <gtest/gtest.h>

#include "pipeline/dictation_result.h"

namespace talvenor {
namespace {

// Lexicons are only passed through here: distinct stand-in pointers will do.
PackLexiconRef fakeLexicon() {
  auto owner = std::make_shared<int>(0);
  return PackLexiconRef(owner, reinterpret_cast<const PackLexicon*>(owner.get()));
}

PipelineOptions optionsWithTable() {
  PipelineOptions o;
  o.packs = fakeLexicon();
  o.specialty = "old";
  o.headings = {"Old"};
  o.headingsNotAfter = {"old"};
  o.byLanguage["de"] = LanguageSetup{fakeLexicon(), "Kardiologie", {"Befund"}, {"der"}};
  o.byLanguage["*"] = LanguageSetup{fakeLexicon(), std::nullopt, {}, {}};
  return o;
}

TEST(ResolvedOptions, TakesTheLanguagesSetupElseTheFallback) {
  const PipelineOptions o = optionsWithTable();
  const PipelineOptions de = o.resolvedOptions("de");
  EXPECT_TRUE(de.languageResolved);
  EXPECT_EQ(de.rulesLanguage, "de");
  EXPECT_EQ(de.packs, o.byLanguage.at("de").packs);
  EXPECT_EQ(de.specialty, "Kardiologie");
  EXPECT_EQ(de.headings, std::vector<std::string>{"Befund"});
  EXPECT_EQ(de.headingsNotAfter, std::set<std::string>{"der"});

  const PipelineOptions fr = o.resolvedOptions("fr");
  EXPECT_EQ(fr.rulesLanguage, "fr");
  EXPECT_EQ(fr.packs, o.byLanguage.at("*").packs);
  EXPECT_FALSE(fr.specialty);  // an absent specialty clears the old one
  EXPECT_TRUE(fr.headings.empty());
}

TEST(ResolvedOptions, WithoutFallbackTheLanguageFieldsBecomeEmpty) {
  PipelineOptions o = optionsWithTable();
  o.byLanguage.erase("*");
  const PipelineOptions fr = o.resolvedOptions("fr");
  EXPECT_EQ(fr.rulesLanguage, "fr");
  EXPECT_EQ(fr.packs, nullptr);
  EXPECT_FALSE(fr.specialty);
  EXPECT_TRUE(fr.headings.empty());
  EXPECT_TRUE(fr.headingsNotAfter.empty());
}

TEST(ResolvedOptions, EmptyTableNoCodeAndSettledOptions) {
  PipelineOptions o = optionsWithTable();
  o.byLanguage.clear();
  PipelineOptions expected = o;
  expected.rulesLanguage = "en";
  expected.languageResolved = true;
  EXPECT_EQ(o.resolvedOptions("en"), expected);

  PipelineOptions noCode = optionsWithTable();
  PipelineOptions settled = noCode;
  settled.languageResolved = true;
  EXPECT_EQ(noCode.resolvedOptions(std::nullopt), settled);

  const PipelineOptions once = optionsWithTable().resolvedOptions("de");
  EXPECT_EQ(once.resolvedOptions("fr"), once);
}

TEST(SpecialtyText, NotesOfTheSortedPacksForTheLanguage) {
  const std::map<std::string, std::string> notes = {
      {"medical", "Medical terms."},      {"medical.en-US", "US medical."}, {"medical.en-GB", "UK medical."},
      {"legal", "Legal terms."},          {"legal.en-GB", "UK legal."},     {"it", "IT terms."}};
  const std::set<std::string> packs = {"medical", "legal", "it", "unknown"};
  EXPECT_EQ(specialtyText(packs, notes, "de", EnglishVariant::us), "IT terms. Also Legal terms. Also Medical terms.");
  EXPECT_EQ(specialtyText(packs, notes, "en", EnglishVariant::uk), "UK legal. Also UK medical.");
  EXPECT_EQ(specialtyText(packs, notes, "en", EnglishVariant::us), "US medical.");
  EXPECT_FALSE(specialtyText(packs, notes, "fr", EnglishVariant::us));
  EXPECT_FALSE(specialtyText({"it"}, notes, "en", EnglishVariant::uk));  // plain id is not read for English
  EXPECT_FALSE(specialtyText({}, notes, "de", EnglishVariant::us));
}

TEST(LanguageSetups, BuildsTheThreeSetupsFromPacksAndSectionTable) {
  const PackLexiconRef de = fakeLexicon();
  const std::map<std::string, PackLexiconRef> lexicons = {{"de", de}};
  const SectionTable table = {
      {"medical", {"Befund", "Anamnese"}},
      {"legal", {"befund", "Sachverhalt"}},
      {"medical.en-GB", {"Findings"}},
      {"medical.en", {"Findings", "History"}},
      {"legal.en", {"Facts"}},
      {"notAfter", {"Der", "die"}},
      {"notAfter.en", {"The"}},
      {"notAfter.en-GB", {"A"}},
  };
  const std::map<std::string, std::string> notes = {{"medical", "Med."}};
  const auto us = languageSetups(lexicons, {"medical", "legal"}, notes, table, EnglishVariant::us);
  ASSERT_EQ(us.size(), 3u);
  EXPECT_EQ(us.at("de").packs, de);
  EXPECT_EQ(us.at("de").specialty, "Med.");
  // "legal" sorts first: its spelling of the shared word wins.
  EXPECT_EQ(us.at("de").headings, (std::vector<std::string>{"befund", "Sachverhalt", "Anamnese"}));
  EXPECT_EQ(us.at("de").headingsNotAfter, (std::set<std::string>{"der", "die"}));
  EXPECT_EQ(us.at("en").packs, nullptr);
  EXPECT_FALSE(us.at("en").specialty);
  EXPECT_EQ(us.at("en").headings, (std::vector<std::string>{"Facts", "Findings", "History"}));
  EXPECT_EQ(us.at("en").headingsNotAfter, std::set<std::string>{"the"});
  EXPECT_EQ(us.at("*"), LanguageSetup{});

  const auto uk = languageSetups(lexicons, {"medical", "legal"}, notes, table, EnglishVariant::uk);
  EXPECT_EQ(uk.at("en").headings, (std::vector<std::string>{"Facts", "Findings"}));  // en-GB list only
  EXPECT_EQ(uk.at("en").headingsNotAfter, std::set<std::string>{"a"});
}

TEST(SectionHeadingsTable, KeySchemePerLanguageAndVariant) {
  EXPECT_EQ(SectionHeadings::tableKeys("notAfter", "de", true), std::vector<std::string>{"notAfter"});
  EXPECT_EQ(SectionHeadings::tableKeys("x", "en", false), (std::vector<std::string>{"x.en-US", "x.en"}));
  EXPECT_EQ(SectionHeadings::tableKeys("x", "en", true), (std::vector<std::string>{"x.en-GB", "x.en"}));
  EXPECT_TRUE(SectionHeadings::notAfterWords({}, "de", false).empty());
}

TEST(DictationResultValue, EmptyInputResult) {
  const DictationResult r = DictationResult::emptyInput(42);
  EXPECT_EQ(r.transcribeMs, 42);
  EXPECT_TRUE(r.rawText.empty() && r.finalText.empty());
  EXPECT_EQ(r.cleanupMs, 0);
  EXPECT_FALSE(r.usedLLM || r.snippetUsed || r.commandUnchanged || r.translationFailed);
  EXPECT_EQ(r.dictionaryHits, 0);
  EXPECT_FALSE(r.languageCode || r.document || r.llmFailure);
}

}  // namespace
}  // namespace talvenor
