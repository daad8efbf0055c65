#include "state/program_rule_passes.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "cleanup/prompt_builder.h"
#include "core/base/log.h"
#include "packs/pack_lexicon.h"
#include "pipeline/checks/invented_terms.h"
#include "pipeline/checks/language_check.h"
#include "pipeline/english/english_rules.h"
#include "pipeline/english/number_facts.h"
#include "pipeline/german/german_rules.h"
#include "pipeline/headings/section_headings.h"
#include "pipeline/spoken/email_addresses.h"
#include "pipeline/spoken/quotes_lists.h"

namespace talvenor {

namespace {

// Sorted, so the seam's lists read the same on every run.
std::vector<std::string> sortedWords(const LanguageCheck::WordSet& words) {
  std::vector<std::string> out(words.begin(), words.end());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::shared_ptr<const RulePasses> programRulePasses(std::shared_ptr<const LanguageRecognizer> recognizer) {
  if (!recognizer) {
    // The system recogniser lives for the whole process.
    recognizer = std::shared_ptr<const LanguageRecognizer>(&systemLanguageRecognizer(),
                                                           [](const LanguageRecognizer*) {});
  }
  auto p = std::make_shared<RulePasses>();

  // Language check.
  p->dominantLanguage = [recognizer](std::string_view text, int minimumWords, double minimumProbability) {
    return LanguageCheck::dominantLanguage(text, minimumWords, minimumProbability, *recognizer);
  };
  p->englishPassages = [recognizer](std::string_view text) {
    return LanguageCheck::englishPassages(text, *recognizer);
  };
  p->englishSlips = [](std::string_view text, const std::vector<std::string>& terms) {
    return LanguageCheck::englishSlips(text, terms);
  };
  p->englishSlipWords = [](std::string_view text, const std::vector<std::string>& terms) {
    return LanguageCheck::englishSlipWords(text, terms);
  };
  p->passageWords = [](std::string_view passage) { return LanguageCheck::passageWords(passage); };
  p->englishFunctionWords = sortedWords(LanguageCheck::englishFunctionWords());
  p->englishFillerWords = sortedWords(LanguageCheck::englishFillerWords());

  // Section headings.
  p->splitSections = [](std::string_view text, const std::vector<std::string>& headings,
                        const std::set<std::string>& notAfter, const std::string& languageCode) {
    std::vector<SectionPart> parts;
    for (auto& part : SectionHeadings::split(text, headings, notAfter, languageCode)) {
      parts.push_back(SectionPart{std::move(part.heading), std::move(part.body)});
    }
    return parts;
  };

  // Quotes, numbered lists and addresses.
  p->applySpokenQuotes = [](std::string_view text) { return TextTransforms::spokenQuotes(text); };
  p->applyEnumerationWords = [](std::string_view text) { return TextTransforms::spokenLists(text); };
  p->applySpokenAddresses = [](std::string_view text) { return TextTransforms::spokenEmailAddresses(text); };
  p->repairEmailAddresses = [](std::string_view text, std::string_view transcript) {
    return TextTransforms::repairEmailAddresses(text, transcript);
  };

  // German and English writing rules. The driver chooses which German pass
  // runs for which rules, so each hook is one pass, not the combined order.
  p->applyGermanDatesAndRanges = [](std::string_view text) { return SpokenDigits::germanDates(text); };
  p->applyMedicalRules = [](std::string_view text, const std::vector<std::string>& drugNames) {
    return SpokenDigits::germanMedical(text, drugNames);
  };
  p->applyLegalRules = [](std::string_view text) { return SpokenDigits::germanLegal(text); };
  p->applyEnglishRules = [](std::string_view text, const std::set<std::string>& rules, EnglishVariant variant) {
    return applyEnglishRules(text, rules, variant);
  };

  // Facts of a rewrite check: the text is the rewrite, the source what was said.
  p->addedDetails = [](std::string_view text, std::string_view source, const std::string& languageCode) {
    return SpokenDigits::addedDetails(text, source, languageCode);
  };
  p->droppedDetails = [](std::string_view text, std::string_view source, const std::string& languageCode) {
    return SpokenDigits::leftOutDetails(text, source, languageCode);
  };
  p->addedWords = [](std::string_view text, std::string_view source, const std::vector<std::string>& terms,
                     const PackLexicon* lexicon, const std::string& languageCode) {
    return InventedTerms::addedWords(text, source, terms, lexicon, languageCode);
  };
  p->changedAbbreviations = [](std::string_view text, std::string_view source, const std::vector<std::string>& terms,
                               const PackLexicon* lexicon, const std::string& languageCode) {
    return InventedTerms::changedAbbreviations(text, source, terms, lexicon, languageCode);
  };

  // The clean-up prompt and the reply taken back out of the model's answer.
  p->cleanupMessages = [](const CleanupRequest& request, const std::string& cleanupTemplate) {
    // Said once for each new number left out, not at every dictation.
    static std::atomic<std::size_t> lastLeftOut{0};
    const std::size_t offered = Prompts::dictionaryTermsInShare(request.dictionary);
    const std::size_t leftOut = request.dictionary.size() - offered;
    if (lastLeftOut.exchange(leftOut) != leftOut && leftOut > 0)
      appLog().notice("cleanup: %{public}ld dictionary terms left out of the prompt, %{public}ld offered",
                      static_cast<long>(leftOut), static_cast<long>(offered));
    return Prompts::cleanupMessages(request, cleanupTemplate);
  };
  p->extractCleanedText = [](std::string_view reply, std::string_view transcript) {
    return Prompts::extractCleanedText(reply, transcript);
  };

  // Word-pack and project lexicons.
  p->lexiconTermCount = [](const PackLexicon& lexicon) { return lexicon.termCount; };
  p->lexiconCorrect = [](const PackLexicon& lexicon, std::string_view text) { return lexicon.correct(text); };
  p->isMostlyTerms = [](const PackLexicon& lexicon, std::string_view text) { return lexicon.isMostlyTerms(text); };
  p->likelyTerms = [](const PackLexicon& lexicon, std::string_view text, std::size_t limit) {
    return lexicon.likelyTerms(text, limit);
  };
  p->convertSpelling = [](const PackLexicon& lexicon, std::string_view text, bool towardsBritish) {
    return lexicon.convertSpelling(text, towardsBritish);
  };
  p->restoreTermCase = [](std::string_view text, const std::vector<std::string>& terms) {
    return restoreTermCase(text, terms);
  };
  return p;
}

}  // namespace talvenor
