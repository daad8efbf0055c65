#pragma once
// Rule passes on a dictation's text: snippets, the personal dictionary,
// filler words, capitals and spacing, and the changed-word count. Pure
// functions without shared state beyond read-only caches; any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/types/vocabulary.h"

namespace talvenor::TextTransforms {

// The word-bounded pattern of a phrase: "(?<![\p{L}\p{N}])", the phrase with
// every metacharacter escaped and every single space made "\s+", then
// "(?![\p{L}\p{N}])". It finds the phrase only where no letter or digit is
// glued to it, across any run of white space between its words.
std::string wordPattern(std::string_view phrase);
// The same matches as wordPattern compiled case-insensitive, but it compiles
// in a fraction of the time: the boundary classes are kept out of ICU's
// case closure (which adds only U+0345 to [\p{L}\p{N}], so it is listed).
// Use it only with RegexOption::caseInsensitive.
std::string caselessWordPattern(std::string_view phrase);

struct SnippetOutcome {
  std::string text;
  bool used = false;  // at least one snippet changed the text
};
// Every spoken trigger (caseless, at word boundaries, with one directly
// following ".", "!", "?" or ",") replaced by its expansion, inserted
// literally. Longer triggers first; an expansion can hold a later trigger.
SnippetOutcome applySnippets(std::string_view text, const std::vector<Snippet>& snippets);

struct DictionaryOutcome {
  std::string text;
  std::int64_t hits = 0;  // replaced occurrences whose text differed from the term
};
// Every alias, and every differently written occurrence of the term, of
// each entry replaced by the term; entries in the user's order, within an
// entry the aliases before the term.
DictionaryOutcome applyDictionary(std::string_view text, const std::vector<DictionaryEntry>& entries);

// Hesitation sounds that are removed; "um" only for English.
const std::vector<std::string>& fillerWords();         // "ähm", "äh", "öhm", "ehm", "hmm", "hm", "uhm", "uh", "erm"
const std::vector<std::string>& englishFillerWords();  // "um"

// The lower-case phrases that open a letter or an e-mail ("hallo", "sehr
// geehrte", "dear", "hi" …), as the e-mail layout and the filler removal
// recognise a greeting.
const std::vector<std::string>& germanGreetingPhrases();
const std::vector<std::string>& englishGreetingPhrases();

// Filler removal and spacing: fillers dropped (with the capital of a
// sentence they started moved to the next word), the German "M" and "Im"
// fillers (not for English), blanks before punctuation, doubled blanks and
// indentation removed, the ends trimmed. A filler between two commas takes
// one comma with it, or both where the text without the filler has none
// ("Das ist, ähm, gut"): a greeting, a single opening word and a clause
// that a conjunction such as "dass" or "but" begins keep theirs ("Hallo
// Jan, ähm, kannst du" -> "Hallo Jan, kannst du"). Run on an accepted model
// rewrite.
std::string removeFillers(std::string_view text, std::string_view languageCode = {});
// removeFillers, then every run of white space made one space and the first
// character upper-cased unless the first word holds an "@". Run on the
// rules-only text of a dictation.
std::string tidyText(std::string_view text, std::string_view languageCode = {});

// Every match of a two-group pattern (caseless) replaced by group 1 and
// group 2 upper-cased; what lies between the groups is dropped.
std::string capitalizeAfterPrefix(std::string_view pattern, std::string_view text);
// "Im, ich denke" -> "Ich denke", "und im wir" -> "und wir".
std::string removeImFiller(std::string_view text);
// A lone "M" at a sentence start or after a comma; "M wie Martha" stays, and
// so does an initial: "M." before a capitalised word that is no sentence
// opener such as "Der" or "Wir" ("M. Müller kommt morgen").
std::string removeMFiller(std::string_view text);

// The lower-cased words of a text: maximal runs of letter and number
// characters ("Mail-Adresse" and "3,5" give two words each).
std::vector<std::string> lowercasedWords(std::string_view text);
// Words changed between two texts: the larger word count minus the longest
// common subsequence; beyond 4,000,000 comparison cells, the difference of
// the word counts. Symmetric; case and punctuation count nothing.
std::int64_t changedWordCount(std::string_view a, std::string_view b);

}  // namespace talvenor::TextTransforms
