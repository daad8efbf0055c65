#pragma once
// Language utilities of the pipeline and the rewrite checks: the dominant
// language of a text, English slips in a German transcript and the English
// passages a rewrite must keep. Pure functions; the word sets are built once.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/language/language_recognizer.h"

namespace talvenor::LanguageCheck {

using WordSet = std::unordered_set<std::string>;

// Lower-case word sets (straight apostrophes; German words keep umlauts).
const WordSet& englishMarkers();          // 41 English function words
const WordSet& extendedEnglishMarkers();  // the 41 plus 25 short ones (66)
const WordSet& germanMarkers();           // 65
const WordSet& ambiguousMarkers();        // in, an, was, will
const WordSet& fillerWords();             // uh, uhm, um, umm, er, erm, ah, hmm
// The names the rewrite checks use for two of them.
inline const WordSet& englishFunctionWords() { return englishMarkers(); }
inline const WordSet& englishFillerWords() { return fillerWords(); }

// The recogniser's language code for the text, or nothing when the text has
// fewer than `minWords` white-space separated pieces (the recogniser is then
// not asked) or the top hypothesis is below `minConfidence` (0.6 counts for 0.6).
// Callers of the pipeline pass 4 and 0.6.
std::optional<std::string> dominantLanguage(std::string_view text, int minWords, double minConfidence,
                                            const LanguageRecognizer& recognizer = systemLanguageRecognizer());

// The clauses of the text (cut at . ! ? : ; and double quotation marks; code
// spans end a clause), each a list of lower-case words of letters and
// apostrophes. Words of `terms` become empty words in place.
std::vector<std::vector<std::string>> clauseWords(std::string_view text, const std::vector<std::string>& terms);

// The words of a passage: runs of letters, digits, apostrophes and hyphens,
// "’" read as "'", apostrophes and hyphens trimmed at both ends, case kept.
std::vector<std::string> passageWords(std::string_view text);

// The longest window of the words (at most three left out at either end)
// that looks English by its marker words and that the recogniser confirms.
std::optional<std::string> englishPassageIn(const std::vector<std::string>& words,
                                            const LanguageRecognizer& recognizer = systemLanguageRecognizer());

// Whether a German text holds English function words right next to German
// ones (at least three English markers in all).
bool englishSlips(std::string_view text, const std::vector<std::string>& terms);

// The lower-case words of the English stretches of the text: runs of clause
// words between German markers that hold an English marker. Code spans and
// the words of `terms` are left out (they end a stretch).
std::vector<std::string> englishSlipWords(std::string_view text, const std::vector<std::string>& terms);

// The English passages of a German text, in order, words joined by single spaces.
std::vector<std::string> englishPassages(std::string_view text,
                                         const LanguageRecognizer& recognizer = systemLanguageRecognizer());

}  // namespace talvenor::LanguageCheck
