#pragma once
// The rule passes and checks that the dictation pipeline calls but that live
// in other modules (language check, sections, addresses, German and English
// writing rules, number facts, invented terms, word-pack lexicons and the
// clean-up prompt). The program fills each hook with the real function; a
// hook left empty acts as the identity (text unchanged, nothing found) and is
// named by `missing()`, so an unwired pass shows instead of being imitated.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pipeline/engines.h"
#include "pipeline/english_variant.h"
#include "pipeline/pipeline_options.h"

namespace talvenor {

// One part of a transcript cut at spoken headings.
struct SectionPart {
  std::optional<std::string> heading;
  std::string body;
  bool operator==(const SectionPart&) const = default;
};

// The inputs of one clean-up, in this order.
struct CleanupRequest {
  std::string transcript;
  std::string appName;
  std::string styleInstruction;
  std::vector<std::string> dictionary;
  std::optional<std::string> languageCode;
  std::optional<std::string> customStyle;
  std::optional<std::string> outputLanguageCode;
  std::optional<std::vector<std::string>> terms;
  std::optional<std::string> specialty;
  bool misheardEnglish = false;
  bool operator==(const CleanupRequest&) const = default;
};

// The prompt templates carried with the program.
struct PromptBuilder {
  std::string cleanupTemplate;
  std::string commandTemplate;
  std::string summaryTemplate;
};

struct RulePasses {
  using TextPass = std::function<std::string(std::string_view)>;
  using Facts = std::function<std::vector<std::string>(std::string_view text, std::string_view source,
                                                       const std::string& languageCode)>;
  using TermFacts = std::function<std::vector<std::string>(
      std::string_view text, std::string_view source, const std::vector<std::string>& terms,
      const PackLexicon* lexicon, const std::string& languageCode)>;

  // Language check.
  std::function<std::optional<std::string>(std::string_view text, int minimumWords, double minimumProbability)>
      dominantLanguage;
  std::function<std::vector<std::string>(std::string_view text)> englishPassages;
  std::function<std::vector<std::string>(std::string_view text, const std::vector<std::string>& terms)>
      englishSlipWords;
  std::function<bool(std::string_view text, const std::vector<std::string>& terms)> englishSlips;
  std::function<std::vector<std::string>(std::string_view passage)> passageWords;

  // Section headings.
  std::function<std::vector<SectionPart>(std::string_view text, const std::vector<std::string>& headings,
                                         const std::set<std::string>& notAfter, const std::string& languageCode)>
      splitSections;

  // Quotes, numbered lists and addresses.
  TextPass applySpokenQuotes;
  TextPass applyEnumerationWords;
  TextPass applySpokenAddresses;
  std::function<std::string(std::string_view text, std::string_view transcript)> repairEmailAddresses;

  // German and English writing rules.
  TextPass applyGermanDatesAndRanges;
  // The names are the words after which a spoken "komma" may begin a dose.
  std::function<std::string(std::string_view text, const std::vector<std::string>& drugNames)> applyMedicalRules;
  TextPass applyLegalRules;
  std::function<std::string(std::string_view text, const std::set<std::string>& rules, EnglishVariant variant)>
      applyEnglishRules;

  // Facts of a rewrite check.
  Facts addedDetails;
  Facts droppedDetails;
  TermFacts addedWords;
  TermFacts changedAbbreviations;

  // Word-pack and project lexicons (a null lexicon holds no term).
  std::function<std::int64_t(const PackLexicon& lexicon)> lexiconTermCount;
  std::function<std::pair<std::string, std::int64_t>(const PackLexicon& lexicon, std::string_view text)>
      lexiconCorrect;
  std::function<bool(const PackLexicon& lexicon, std::string_view text)> isMostlyTerms;
  std::function<std::vector<std::string>(const PackLexicon& lexicon, std::string_view text, std::size_t limit)>
      likelyTerms;
  std::function<std::string(const PackLexicon& lexicon, std::string_view text, bool towardsBritish)>
      convertSpelling;
  std::function<std::string(std::string_view text, const std::vector<std::string>& terms)> restoreTermCase;

  // The clean-up prompt.
  std::function<PromptMessages(const CleanupRequest& request, const std::string& cleanupTemplate)> cleanupMessages;
  std::function<std::optional<std::string>(std::string_view reply, std::string_view transcript)>
      extractCleanedText;

  // The English function words of the more-English check and the filler
  // words of the English-passage check; both lists belong to the language
  // check. Left empty, no word counts as either.
  std::vector<std::string> englishFunctionWords;
  std::vector<std::string> englishFillerWords;

  // The names of the hooks and word lists left empty.
  std::vector<std::string> missing() const;
};

}  // namespace talvenor
