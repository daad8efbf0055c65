#pragma once
// The term tables of a set of word packs, as the text pipeline reads them:
// spoken aliases, compact and phonetic keys, near misses one or two edits
// away, short all-capital terms and the British spellings. Everything that
// does not depend on the transcript is worked out when the lexicon is built,
// so that a dictation only makes hash lookups. A lexicon is built once and
// never changed; one may be read from any number of threads.
//
// Every key is in Unicode normal form C, so canonically equivalent texts
// find each other; the terms are kept in that form too. Character counts are
// counts of user-perceived characters (grapheme clusters).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "packs/word_pack.h"
#include "pipeline/compact_keys.h"

namespace talvenor {

// Finds the compact keys one edit away from a word without scanning them all:
// every indexed form is filed under each of its single deletions. The files
// are one flat array of (32-bit hash of the deletion, form) sorted by hash,
// the hashes of all deletions of a form worked out in one pass over it, so
// that building costs no allocation and no copy per deletion; a hash that
// two deletions share is told apart by checking the form.
class DeletionIndex {
 public:
  DeletionIndex() = default;
  // A copy files its own forms.
  DeletionIndex(const DeletionIndex& other);
  DeletionIndex& operator=(const DeletionIndex& other);
  DeletionIndex(DeletionIndex&&) noexcept = default;
  DeletionIndex& operator=(DeletionIndex&&) noexcept = default;

  // Adds a form (a compact key); a form already indexed changes nothing.
  void insert(const std::string& form);
  // Room for about this many deletions (the characters of the forms to come).
  void reserve(std::size_t deletions) { entries_.reserve(deletions); }
  // Sorts what was inserted; the lexicon seals its index once it is built.
  // An index that is not sealed answers all the same, only slower.
  void seal();

  bool contains(std::string_view form) const { return ids_.count(form) > 0; }
  std::size_t size() const { return forms_.size(); }
  // The forms that give the text when one character is removed, in the
  // order they were inserted.
  std::vector<std::string> formsWithDeletion(std::string_view deletion) const;
  // The indexed forms at most one insertion, deletion or replacement away
  // from the word (a compact key); each once, in no fixed order.
  std::vector<std::string> nearby(std::string_view word) const;
  // The same without copies: `take` sees each form once.
  void forEachNearby(std::string_view word, const std::function<void(const std::string& form)>& take) const;

  friend bool operator==(const DeletionIndex& a, const DeletionIndex& b) { return a.forms_ == b.forms_; }

 private:
  void sortEntries();
  // The forms filed under the hash of a deletion (not yet checked).
  template <class F>
  void forEachFiled(std::string_view deletion, F&& visit) const;

  std::deque<std::string> forms_;  // in insertion order; never moved, so the views below stay
  std::unordered_map<std::string_view, std::uint32_t> ids_;
  std::vector<std::uint64_t> entries_;  // hash << 32 | form
  // Where the entries of each top 16 bits of the hash begin, once sealed
  // (large indexes only): a lookup then searches a handful of entries.
  std::vector<std::uint32_t> starts_;
  bool sorted_ = true;
};

struct PackLexicon : CompactKeys {
  struct Word {
    std::size_t begin = 0;  // byte range in the text it was found in
    std::size_t end = 0;
    std::string normalized;  // lower case
    std::string compact;     // compact key
    bool hasLowercase = false;
  };

  // Aliases of more words are left out: `correct` looks at windows of up to
  // `aliasWords` words at every word of a dictation, so one overlong alias
  // (a scanned identifier of thousands of words) would stall every dictation.
  static constexpr std::int64_t kMaxAliasWords = 12;

  std::int64_t termCount = 0;
  std::int64_t aliasWords = 1;  // most words in an alias key, at most kMaxAliasWords
  std::unordered_map<std::string, std::string> aliases;                  // alias key -> term
  std::unordered_map<std::string, std::vector<std::string>> compact;     // compact key -> terms
  std::unordered_map<std::string, std::vector<std::string>> phonetic;    // German packs only
  DeletionIndex nearby;                                                  // compact keys of 5+ characters
  std::unordered_map<std::string, std::vector<std::string>> longKeys;    // "k12" -> compact keys of 10+
  std::unordered_set<std::string> capitals;                              // short all-capital terms
  std::unordered_map<std::string, std::string> britishSpelling;          // US word -> British word
  std::vector<std::pair<std::string, std::string>> britishStems;         // (us, uk), longest us first
  std::unordered_map<std::string, std::string> americanSpelling;         // britishSpelling turned round

  // The lexicon of no packs.
  PackLexicon() = default;
  // The packs are taken in the order given: where two claim a term or an
  // alias, the earlier one keeps it.
  explicit PackLexicon(const std::vector<WordPack>& packs);

  static const PackLexicon& empty();

  // The words of a text by the Unicode word boundaries, in text order.
  static std::vector<Word> words(std::string_view text);

  // Every run of words whose alias key is an alias, replaced by its term
  // (leftmost first, the longest run wins), and the number of replacements.
  std::pair<std::string, std::int64_t> correct(std::string_view text) const;
  // At least two words of three or more characters are terms or aliases, and
  // they are at least a third of the words.
  bool isMostlyTerms(std::string_view text) const;
  // The terms the text is likely to hold, best evidence first, at most `limit`.
  std::vector<std::string> likelyTerms(std::string_view text, std::size_t limit) const;
  // Every word the British tables know, in British (or American) spelling.
  std::string convertSpelling(std::string_view text, bool toBritish) const;

  // Whether a word (given as its compact key) is a pack term.
  bool hasCompactKey(std::string_view key) const override { return compact.find(std::string(key)) != compact.end(); }

  friend bool operator==(const PackLexicon&, const PackLexicon&) = default;
};

// Whether the words first to end - 1 are separated only by blanks or hyphens
// (or by a full stop after a one-letter word: spoken initials).
bool hasPlainGaps(const std::vector<PackLexicon::Word>& words, std::size_t first, std::size_t end,
                  std::string_view text);

// Every text made by removing exactly one character, in the order of the
// removed position, each once.
std::vector<std::string> singleDeletions(std::string_view text);

// Edit distance of the UTF-8 bytes at most 2.
bool withinTwoEdits(std::string_view a, std::string_view b);

// Puts back the lower-case form of multi-word terms that stand capitalised in
// mid-sentence ("high Blood pressure" -> "high blood pressure").
std::string restoreTermCase(std::string_view text, const std::vector<std::string>& terms);

// The new spelling of one word by the word map, else by the first stem pair
// whose from-stem begins it (and whose to-stem does not); nothing when the
// word stays. An initial capital is kept, the rest is lower case.
std::optional<std::string> respellWord(std::string_view match,
                                       const std::unordered_map<std::string, std::string>& wordMap,
                                       const std::vector<std::pair<std::string, std::string>>& stemPairs);

}  // namespace talvenor
