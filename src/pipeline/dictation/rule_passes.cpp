#include "pipeline/dictation/rule_passes.h"

namespace talvenor {

std::vector<std::string> RulePasses::missing() const {
  std::vector<std::string> out;
  auto note = [&out](const auto& hook, const char* name) {
    if (!hook) out.emplace_back(name);
  };
  note(dominantLanguage, "LanguageCheck.dominantLanguage");
  note(englishPassages, "LanguageCheck.englishPassages");
  note(englishSlipWords, "LanguageCheck.englishSlipWords");
  note(englishSlips, "englishSlips");
  note(passageWords, "LanguageCheck.passageWords");
  note(splitSections, "SectionHeadings.split");
  note(applySpokenQuotes, "TextTransforms.applySpokenQuotes");
  note(applyEnumerationWords, "TextTransforms.applyEnumerationWords");
  note(applySpokenAddresses, "TextTransforms.applySpokenAddresses");
  note(repairEmailAddresses, "TextTransforms.repairEmailAddresses");
  note(applyGermanDatesAndRanges, "SpokenDigits.applyGermanDatesAndRanges");
  note(applyMedicalRules, "SpokenDigits.applyMedicalRules");
  note(applyLegalRules, "SpokenDigits.applyLegalRules");
  note(applyEnglishRules, "applyEnglishRules");
  note(addedDetails, "SpokenDigits.addedDetails");
  note(droppedDetails, "SpokenDigits.droppedDetails");
  note(addedWords, "InventedTerms.addedWords");
  note(changedAbbreviations, "InventedTerms.changedAbbreviations");
  note(lexiconTermCount, "PackLexicon.termCount");
  note(lexiconCorrect, "PackLexicon.correct");
  note(isMostlyTerms, "PackLexicon.isMostlyTerms");
  note(likelyTerms, "PackLexicon.likelyTerms");
  note(convertSpelling, "PackLexicon.convertSpelling");
  note(restoreTermCase, "restoreTermCase");
  note(cleanupMessages, "PromptBuilder.cleanupMessages");
  note(extractCleanedText, "PromptBuilder.extractCleanedText");
  if (englishFunctionWords.empty()) out.emplace_back("LanguageCheck.englishFunctionWords");
  if (englishFillerWords.empty()) out.emplace_back("LanguageCheck.englishFillerWords");
  return out;
}

}  // namespace talvenor
