#pragma once
// Checks that decide whether a model's rewrite may replace the transcript:
// words the rewrite added without a source in what was said (addedWords) and
// spoken abbreviations it lost (changedAbbreviations). Both return the
// offending tokens as written; an empty list passes. Pure functions.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pipeline/compact_keys.h"

namespace talvenor {

// Levenshtein distance over characters (grapheme clusters, canonical
// equality) that gives up early: a length gap above `cap`, or a whole row of
// the table above `cap`, returns cap + 1. Otherwise the exact distance.
int editDistance(std::string_view a, std::string_view b, int cap);

}  // namespace talvenor

namespace talvenor::InventedTerms {

// The text cut at white space and , ; : ! ? " „ “ ” « », each piece trimmed of
// everything but letters, marks and numbers at both ends, empty pieces dropped.
std::vector<std::string> tokens(std::string_view text);

// Lower-cased, diacritics folded, "ß" -> "ss", letters/marks/numbers only.
std::string normalizedForm(std::string_view text);

// What the check knows about the transcript; built once per check.
struct Dictation {
  std::unordered_set<std::string> forms;     // words and runs of two and three words
  std::vector<std::string> words;            // normalised, in order
  std::unordered_set<std::string> phonetic;  // German only: Cologne keys of forms
  std::unordered_set<std::string> terms;     // normalised vocabulary terms (2+ characters)
  const CompactKeys* lexicon = nullptr;      // not owned; may be null
  std::unordered_set<std::string> numbers;   // digit runs and digits of spoken number words
  std::string source;                        // the transcript, lower-cased
  bool german = false;

  // `forms` and `words` split into characters once, for the distance tests.
  std::vector<std::vector<std::string>> formChars;
  std::vector<std::vector<std::string>> wordChars;
};

Dictation makeDictation(std::string_view spoken, const std::vector<std::string>& terms, const CompactKeys* lexicon,
                        bool german);

// The single tests on one normalised word (exposed for tests).
bool hasSource(const std::string& word, const Dictation& dictation);
bool matchesSpokenTerm(const std::string& word, const Dictation& dictation);
bool abbreviatesSpoken(const std::string& word, const Dictation& dictation);

// The tokens of `text` that nothing in `spoken`, `terms` or the lexicon
// accounts for, in text order, repeats kept. `language` "de" switches on the
// German sound-alike tests.
std::vector<std::string> addedWords(std::string_view text, std::string_view spoken,
                                    const std::vector<std::string>& terms, const CompactKeys* lexicon,
                                    std::string_view language);

// PDF, DSGVO, iOS, MP3, A4, USB-C: a token with a digit and a letter, or a
// piece (between "-" and "/") with two capitals. Ordinals (3rd, 21ST) are not.
bool isAbbreviation(std::string_view token);

// The abbreviations of `spoken` that `text` no longer contains, as written in
// `spoken`, in order, once per occurrence. A near known term in the text or a
// self-correction word in the next six tokens excuses one.
std::vector<std::string> changedAbbreviations(std::string_view text, std::string_view spoken,
                                              const std::vector<std::string>& terms, const CompactKeys* lexicon,
                                              std::string_view language);

}  // namespace talvenor::InventedTerms

namespace talvenor::SpokenDigits {

// The self-correction words ("sorry", "actually", "nein" ...) in normalised
// form: the English set for "en", the German set (which holds a few English
// ones too) for every other language code.
const std::unordered_set<std::string>& correctionWords(std::string_view language);

}  // namespace talvenor::SpokenDigits
