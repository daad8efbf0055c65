#include "pipeline/text_transforms.h"

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "text/regex.h"
#include "text/text.h"

namespace talvenor::TextTransforms {

namespace {

using text::Match;
using text::Regex;
using text::RegexOption;

// One phrase of a snippet or dictionary list, ready to run: its pattern
// (compiled on first need through the shared cache) and the folded words a
// text must hold for the pattern to have any chance there.
struct PreparedPhrase {
  std::string pattern;
  std::vector<std::uint64_t> requiredTokens;
  std::size_t owner = 0;  // index of the snippet or entry
};

PreparedPhrase preparePhrase(std::string_view phrase, std::string_view suffix, std::size_t owner) {
  return {caselessWordPattern(phrase) + std::string(suffix), text::FoldedTokenSet::tokenHashes(phrase), owner};
}

constexpr std::string_view kCaselessBefore = "(?-i:(?<![\\p{L}\\p{N}\\x{345}]))";
constexpr std::string_view kCaselessAfter = "(?-i:(?![\\p{L}\\p{N}\\x{345}]))";

std::string phraseBody(std::string_view phrase) {
  std::string out;
  for (const char c : text::escapedPattern(phrase)) {
    if (c == ' ') {
      out += "\\s+";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Lists of user data change rarely and arrive whole with every dictation:
// keep the last few prepared lists, found again by comparing contents.
template <typename Item>
class PreparedListCache {
 public:
  using Prepared = std::vector<PreparedPhrase>;
  template <typename Build>
  std::shared_ptr<const Prepared> get(const std::vector<Item>& items, Build&& build) {
    {
      std::lock_guard lock(mutex_);
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->items == items) {
          entries_.splice(entries_.begin(), entries_, it);
          return entries_.front().prepared;
        }
      }
    }
    auto prepared = std::make_shared<const Prepared>(build(items));
    std::lock_guard lock(mutex_);
    entries_.push_front({items, prepared});
    if (entries_.size() > kSlots) entries_.pop_back();
    return prepared;
  }

 private:
  static constexpr std::size_t kSlots = 4;
  struct Entry {
    std::vector<Item> items;
    std::shared_ptr<const Prepared> prepared;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;
};

// The alternation of the fillers' word patterns. The shared boundaries are
// written once around the alternation, which matches exactly the same.
std::string fillerAlternation(bool english) {
  std::string f;
  auto add = [&](const std::string& w) {
    if (!f.empty()) f += "|";
    f += phraseBody(w);
  };
  if (english) {
    for (const auto& w : englishFillerWords()) add(w);
  }
  for (const auto& w : fillerWords()) add(w);
  return std::string(kCaselessBefore) + "(?:" + f + ")" + std::string(kCaselessAfter);
}

struct FillerPatterns {
  Regex sentenceStart;  // for capitalizeAfterPrefix
  Regex betweenCommas;
  Regex remaining;
  std::vector<std::uint64_t> tokens;  // folded filler words
};

std::string capitalizeAfter(const Regex& regex, std::string_view input) {
  return regex.replace(input, [](const Match& m) -> std::optional<std::string> {
    if (m.groupCount() < 2 || !m.matched(1) || !m.matched(2)) return std::nullopt;
    return std::string(m[1]) + text::uppercased(m[2]);
  });
}

const FillerPatterns& fillerPatterns(bool english) {
  static const auto make = [](bool en) {
    const std::string f = fillerAlternation(en);
    std::vector<std::uint64_t> tokens;
    for (const auto* list : {&englishFillerWords(), &fillerWords()}) {
      if (list == &englishFillerWords() && !en) continue;
      for (const auto& w : *list) {
        for (const std::uint64_t h : text::FoldedTokenSet::tokenHashes(w)) tokens.push_back(h);
      }
    }
    return FillerPatterns{
        Regex("(^|[.!?]\\s+|\\n[ \\t]*)(?:" + f + ")[,.]?\\s*(\\p{Ll})", RegexOption::caseInsensitive),
        Regex(",[ \\t]*(?:" + f + "),", RegexOption::caseInsensitive),
        Regex("[ \\t]*(?:" + f + "),?(?=[ \\t]|$|[.!?\\n])", RegexOption::caseInsensitive),
        std::move(tokens),
    };
  };
  static const FillerPatterns forOther = make(false);
  static const FillerPatterns forEnglish = make(true);
  return english ? forEnglish : forOther;
}

}  // namespace

std::string wordPattern(std::string_view phrase) {
  return "(?<![\\p{L}\\p{N}])" + phraseBody(phrase) + "(?![\\p{L}\\p{N}])";
}

std::string caselessWordPattern(std::string_view phrase) {
  return std::string(kCaselessBefore) + phraseBody(phrase) + std::string(kCaselessAfter);
}

SnippetOutcome applySnippets(std::string_view input, const std::vector<Snippet>& snippets) {
  SnippetOutcome outcome{std::string(input), false};
  if (snippets.empty()) return outcome;
  static PreparedListCache<Snippet> cache;
  const auto prepared = cache.get(snippets, [](const std::vector<Snippet>& list) {
    // Longest trigger first, by characters of the stored trigger; stable.
    std::vector<std::pair<std::size_t, std::size_t>> order;  // (length, index)
    for (std::size_t i = 0; i < list.size(); ++i) order.emplace_back(text::graphemeCount(list[i].trigger), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<PreparedPhrase> out;
    for (const auto& [length, index] : order) {
      const std::string_view trigger = text::trimmedOf(list[index].trigger, " \t");
      if (trigger.empty()) continue;
      out.push_back(preparePhrase(trigger, "[.!?,]?", index));
    }
    return out;
  });

  text::FoldedTokenSet present(outcome.text);
  for (const PreparedPhrase& phrase : *prepared) {
    if (!present.containsAll(phrase.requiredTokens)) continue;
    const auto regex = text::cachedRegex(phrase.pattern, RegexOption::caseInsensitive);
    const std::string& expansion = snippets[phrase.owner].expansion;
    // Every match replaced by the expansion, literally; where each
    // expansion lands in the new text is kept.
    std::string replaced;
    std::vector<std::size_t> inserted;
    std::size_t last = 0;
    for (const Match& m : regex->allMatches(outcome.text)) {
      replaced.append(outcome.text, last, m.start() - last);
      inserted.push_back(replaced.size());
      replaced += expansion;
      last = m.end();
    }
    replaced.append(outcome.text, last);
    if (replaced == outcome.text || text::canonicallyEqual(replaced, outcome.text)) continue;
    // A consumed "," or "." can join an expansion to the word after it
    // ("ab,cd" -> "xcd"): the words to add run from each expansion to the
    // end of the word that follows it.
    for (const std::size_t start : inserted) {
      std::size_t end = start + expansion.size();
      while (end < replaced.size()) {
        std::size_t next = end;
        if (!text::isLetterOrNumber(text::nextCodePoint(replaced, next))) break;
        end = next;
      }
      present.add(std::string_view(replaced).substr(start, end - start));
    }
    outcome.text = std::move(replaced);
    outcome.used = true;
  }
  return outcome;
}

DictionaryOutcome applyDictionary(std::string_view input, const std::vector<DictionaryEntry>& entries) {
  DictionaryOutcome outcome{std::string(input), 0};
  if (entries.empty()) return outcome;
  static PreparedListCache<DictionaryEntry> cache;
  const auto prepared = cache.get(entries, [](const std::vector<DictionaryEntry>& list) {
    std::vector<PreparedPhrase> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
      for (const auto& alias : list[i].aliases) {
        if (!alias.empty()) out.push_back(preparePhrase(alias, "", i));
      }
      if (!list[i].term.empty()) out.push_back(preparePhrase(list[i].term, "", i));
    }
    return out;
  });

  text::FoldedTokenSet present(outcome.text);
  for (const PreparedPhrase& phrase : *prepared) {
    if (!present.containsAll(phrase.requiredTokens)) continue;
    const auto regex = text::cachedRegex(phrase.pattern, RegexOption::caseInsensitive);
    const std::string& term = entries[phrase.owner].term;
    std::int64_t hits = 0;
    std::string replaced = regex->replace(outcome.text, [&](const Match& m) {
      if (!text::canonicallyEqual(m.str(), term)) ++hits;
      return std::optional<std::string>(term);
    });
    if (hits == 0 && replaced == outcome.text) continue;
    outcome.hits += hits;
    outcome.text = std::move(replaced);
    present.add(term);
  }
  return outcome;
}

const std::vector<std::string>& fillerWords() {
  static const std::vector<std::string> words = {"ähm", "äh", "öhm", "ehm", "hmm", "hm", "uhm", "uh", "erm"};
  return words;
}

const std::vector<std::string>& englishFillerWords() {
  static const std::vector<std::string> words = {"um"};
  return words;
}

const std::vector<std::string>& germanGreetingPhrases() {
  static const std::vector<std::string> phrases = {
      "sehr geehrte damen und herren", "sehr geehrter", "sehr geehrte", "sehr geehrtes", "liebe", "lieber",
      "liebes", "hallo", "guten tag", "guten morgen", "guten abend", "moin moin", "moin", "servus", "grüß gott",
      "grüezi", "hi", "hey"};
  return phrases;
}

const std::vector<std::string>& englishGreetingPhrases() {
  static const std::vector<std::string> phrases = {"dear", "hello", "hi", "hey", "good morning", "good afternoon",
                                                   "good evening"};
  return phrases;
}

std::string capitalizeAfterPrefix(std::string_view pattern, std::string_view input) {
  return capitalizeAfter(*text::cachedRegex(pattern, RegexOption::caseInsensitive), input);
}

namespace {

// Cheap tests that a fixed pattern can match at all: the patterns are tried
// at every position, which costs more than a look at the bytes. Each test
// errs on the side of running the pattern.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool mayHaveDoubledBlanks(std::string_view s) {  // "[ \t]{2,}"
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (isBlank(s[i]) && isBlank(s[i - 1])) return true;
  }
  return false;
}

bool mayHaveBlankBeforePunctuation(std::string_view s) {  // "[ \t]+([.,!?;:])"
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (isBlank(s[i - 1]) && std::string_view(".,!?;:").find(s[i]) != std::string_view::npos) return true;
  }
  return false;
}

bool mayHaveIndentation(std::string_view s) {  // "(?m)^[ \t]+"
  if (!s.empty() && isBlank(s[0])) return true;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (!isBlank(s[i])) continue;
    // Line terminators end in one of these bytes: \n \v \f \r, and the last
    // bytes of U+0085, U+2028 and U+2029 (which also end other characters).
    const auto b = static_cast<unsigned char>(s[i - 1]);
    if ((b >= 0x0A && b <= 0x0D) || b == 0x85 || b == 0xA8 || b == 0xA9) return true;
  }
  return false;
}

bool mayHaveWhiteSpaceRun(std::string_view s) {  // "\s{2,}": \s is [\t\n\f\r\p{Z}], all White_Space
  bool previous = false;
  for (std::size_t pos = 0; pos < s.size();) {
    const bool white = text::isWhitespace(text::nextCodePoint(s, pos));
    if (white && previous) return true;
    previous = white;
  }
  return false;
}

using WordSet = std::unordered_set<std::string_view>;

// The letters of the word that starts at `pos`.
std::string_view wordAt(std::string_view s, std::size_t pos) {
  std::size_t end = pos;
  while (end < s.size()) {
    std::size_t next = end;
    if (!text::isLetter(text::nextCodePoint(s, next))) break;
    end = next;
  }
  return s.substr(pos, end - pos);
}

// Capitalised words that open a sentence: after them an "M." was a filler
// that ended the sentence before, not a name's initial.
bool opensSentence(std::string_view word) {
  static const WordSet words = {
      "der", "die", "das", "dem", "den", "des", "ein", "eine", "einen", "einem", "einer", "ich", "du", "er", "sie",
      "es", "wir", "ihr", "man", "mein", "meine", "dein", "deine", "sein", "seine", "unser", "unsere", "dies",
      "diese", "dieser", "dieses", "dann", "da", "danach", "dabei", "damit", "deshalb", "also", "aber", "und",
      "oder", "doch", "denn", "so", "wie", "was", "wer", "wo", "wann", "warum", "wenn", "weil", "ob", "dass", "als",
      "auch", "noch", "nur", "schon", "jetzt", "heute", "gestern", "ja", "nein", "gut", "bitte", "danke", "im",
      "in", "am", "an", "auf", "aus", "bei", "mit", "nach", "von", "vor", "zu", "zum", "zur", "für", "über", "hier",
      "dort", "nun", "leider", "vielleicht", "genau", "okay", "ok", "the", "a", "an", "i", "we", "you", "he",
      "she", "it", "they", "this", "that", "these", "those", "there", "then", "and", "but", "or", "if", "when",
      "what", "who", "where", "why", "how", "yes", "no", "well", "please", "thanks"};
  return words.count(text::lowercased(word)) > 0;
}

// "M." written before a capitalised word that opens no sentence: a name's initial.
bool isInitial(std::string_view s, std::size_t mPosition, std::size_t wordStart) {
  if (s[mPosition] != 'M' || mPosition + 1 >= s.size() || s[mPosition + 1] != '.') return false;
  std::size_t pos = wordStart;
  if (!text::isUppercaseLetter(text::nextCodePoint(s, pos))) return false;
  return !opensSentence(wordAt(s, wordStart));
}

// Conjunctions that begin a clause after a comma the text needs anyway.
bool takesComma(std::string_view lowerWord) {
  static const WordSet words = {"aber", "sondern", "denn", "dass", "weil", "ob", "wenn", "falls", "obwohl",
                                "damit", "sodass", "nachdem", "bevor", "während", "wobei", "weshalb", "weswegen",
                                "but", "which", "so", "although", "though", "whereas", "yet"};
  return words.count(lowerWord) > 0;
}

bool isArticleOrPronoun(std::string_view lowerWord) {
  static const WordSet words = {"der", "die", "das", "ein", "eine", "ich", "du", "er", "sie", "es", "wir",
                                "ihr", "man", "the", "a", "an", "i", "we", "you", "he", "she", "it", "they",
                                "this", "that"};
  return words.count(lowerWord) > 0;
}

// Words that open a sentence on their own and keep their comma ("Ja,", "Well,").
bool isInterjection(std::string_view lowerWord) {
  static const WordSet words = {"ja", "nein", "jein", "gut", "okay", "ok", "also", "na", "naja", "tja", "ach",
                                "oh", "ah", "genau", "klar", "danke", "bitte", "stimmt", "richtig", "übrigens",
                                "hallo", "moin", "servus", "hi", "hey", "hello", "well", "yes", "no", "yeah",
                                "right", "now", "so", "thanks", "please", "sure", "alright", "anyway", "actually",
                                "sorry", "entschuldigung", "leider", "jedenfalls", "allerdings", "nun"};
  return words.count(lowerWord) > 0;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether the sentence from `rest` on speaks to someone ("Jan, kommst du?"):
// after a name, its comma is that of an address.
bool addressesSomeone(std::string_view s, std::size_t rest) {
  static const WordSet words = {"du", "dich", "dir", "dein", "deine", "deinen", "deinem", "deiner", "ihr",
                                "euch", "euer", "eure", "you", "your"};
  std::size_t end = rest;
  while (end < s.size() && s[end] != '.' && s[end] != '!' && s[end] != '?' && s[end] != '\n') ++end;
  const std::string sentence = text::lowercased(s.substr(rest, end - rest));
  for (const auto word : text::words(sentence)) {
    std::string_view w = word;
    while (!w.empty() && !isAsciiLetter(w.back())) w.remove_suffix(1);
    if (words.count(w)) return true;
  }
  return false;
}

// A conjunction that is the word of a clause; "während" before an article
// or a pronoun's case is a preposition ("während der Operation"), "so"
// before anything but a subject or "dass" an adverb ("so gut", "so far").
bool beginsClauseWithComma(std::string_view s, std::size_t rest) {
  const std::string word = text::lowercased(wordAt(s, rest));
  if (!takesComma(word)) return false;
  std::size_t next = rest + wordAt(s, rest).size();
  while (next < s.size() && (s[next] == ' ' || s[next] == '\t')) ++next;
  const std::string following = text::lowercased(wordAt(s, next));
  if (word == "während") {
    static const WordSet governed = {"der", "des", "dem", "den", "einer", "eines", "einem", "seiner", "seines",
                                     "ihrer", "ihres", "meiner", "meines", "dieser", "dieses", "unserer",
                                     "jener", "deren", "dessen"};
    return governed.count(following) == 0;
  }
  if (word == "so") {
    static const WordSet subjects = {"dass", "we", "i", "you", "he", "she", "it", "they", "the", "there",
                                     "that", "this"};
    return subjects.count(following) > 0;
  }
  return true;
}

// Title abbreviations whose full stop ends no sentence ("Frau Dr. Weber").
bool isTitleAbbreviation(std::string_view s, std::size_t dot) {
  static const WordSet titles = {"dr", "prof", "med", "dipl", "ing", "hr", "fr", "mr", "mrs", "ms", "st", "jr"};
  std::size_t start = dot;
  while (start > 0 && isAsciiLetter(s[start - 1])) --start;
  return titles.count(text::lowercased(s.substr(start, dot - start))) > 0;
}

// Whether the comma at `comma` stays when a filler after it goes: what the
// text without the filler would have. It closes a greeting ("Hallo Jan,",
// "Sehr geehrte Frau Dr. Weber,") or an opening interjection ("Ja,",
// "Well,"), or a name the sentence then speaks to ("Jan, kommst du?"), or
// the clause after the filler (from `rest` on) begins with a conjunction
// that takes a comma. Not after a one-word subject ("Heparin, ähm, wurde"),
// not inside a clause that follows a greeting ("Hallo Jan, ich habe, ähm,
// keine Zeit").
bool commaStays(std::string_view s, std::size_t comma, std::size_t rest) {
  std::size_t start = 0;
  for (std::size_t i = comma; i > 0; --i) {
    const char c = s[i - 1];
    const bool sentenceEnd = (c == ' ' || c == '\t') && i >= 2 && (s[i - 2] == '.' || s[i - 2] == '!' || s[i - 2] == '?') &&
                             !(s[i - 2] == '.' && isTitleAbbreviation(s, i - 2));
    if (c == '\n' || sentenceEnd) {
      start = i;
      break;
    }
  }
  while (rest < s.size() && (s[rest] == ' ' || s[rest] == '\t')) ++rest;
  const std::string clause = text::lowercased(text::trimmed(s.substr(start, comma - start)));
  const auto clauseWords = text::words(clause);
  if (clauseWords.size() == 1 && !isArticleOrPronoun(clauseWords[0])) {
    if (isInterjection(clauseWords[0]) || addressesSomeone(s, rest)) return true;
  }
  if (!clauseWords.empty() && clauseWords.size() <= 7 && clause.find(',') == std::string::npos) {
    for (const auto* phrases : {&germanGreetingPhrases(), &englishGreetingPhrases()}) {
      for (const auto& phrase : *phrases) {
        if (clause.compare(0, phrase.size(), phrase) != 0) continue;
        std::size_t pos = phrase.size();
        if (pos == clause.size() || !text::isLetter(text::nextCodePoint(clause, pos))) return true;
      }
    }
  }
  return beginsClauseWithComma(s, rest);
}

}  // namespace

std::string removeImFiller(std::string_view input) {
  if (input.find("im") == std::string_view::npos && input.find("Im") == std::string_view::npos) {
    return std::string(input);
  }
  static const Regex im("(?<![\\p{L}])([Ii])m,?[ \\t]+(ich|wir|du|er|sie|es|ihr|man)(?![\\p{L}])");
  return im.replace(input, [](const Match& m) -> std::optional<std::string> {
    const std::string pronoun(m[2]);
    return m[1] == "I" ? text::uppercasedFirst(pronoun) : pronoun;
  });
}

std::string removeMFiller(std::string_view input) {
  static const Regex atSentenceStart(
      "(^|[.!?][ \\t]+|\\n[ \\t]*)[Mm][.,]?[ \\t]+(?!(?:wie|und|oder|bis)[ \\t])(\\p{L})");
  static const Regex afterComma(",[ \\t]*[Mm]([.,])[ \\t]+(\\p{L})");
  std::string out = atSentenceStart.replace(input, [input](const Match& m) -> std::optional<std::string> {
    if (isInitial(input, m.end(1), m.start(2))) return std::nullopt;
    return std::string(m[1]) + text::uppercased(m[2]);
  });
  if (out.find(',') == std::string::npos) return out;
  const std::string_view commaInput = out;
  return afterComma.replace(commaInput, [commaInput](const Match& m) -> std::optional<std::string> {
    if (isInitial(commaInput, m.start(1) - 1, m.start(2))) return std::nullopt;
    std::size_t pos = 0;
    const bool upper = !m[2].empty() && text::isUppercaseLetter(text::nextCodePoint(m[2], pos));
    return (m[1] == "." && upper ? ". " : ", ") + std::string(m[2]);
  });
}

std::string removeFillers(std::string_view input, std::string_view languageCode) {
  const bool english = languageCode == "en";
  const FillerPatterns& fillers = fillerPatterns(english);
  std::string out(input);
  // The three filler steps need a filler as a whole word of the text.
  const text::FoldedTokenSet present(input);
  if (std::any_of(fillers.tokens.begin(), fillers.tokens.end(), [&](auto h) { return present.contains(h); })) {
    out = capitalizeAfter(fillers.sentenceStart, out);
    // A filler between two commas, or before one, takes the comma with it
    // only where the text without the filler would have none.
    const std::string afterStart = out;
    out = fillers.betweenCommas.replace(afterStart, [&afterStart](const Match& m) -> std::optional<std::string> {
      return commaStays(afterStart, m.start(), m.end()) ? "," : "";
    });
    const std::string afterCommas = out;
    out = fillers.remaining.replace(afterCommas, [&afterCommas](const Match& m) -> std::optional<std::string> {
      if (m.str().back() != ',' || m.start() == 0) return std::string();
      return commaStays(afterCommas, m.start(), m.end()) ? "," : "";
    });
  }
  if (!english) out = removeMFiller(removeImFiller(out));

  static const Regex doubledBlanks("[ \\t]{2,}");
  // A full stop that begins a word (".NET", ".gitignore") keeps its blank.
  static const Regex blanksBeforePunctuation("[ \\t]+([,!?;:]|\\.(?!\\p{L}))");
  static const Regex indentation("(?m)^[ \\t]+");
  if (mayHaveDoubledBlanks(out)) out = doubledBlanks.replaceAllLiteral(out, " ");
  if (mayHaveBlankBeforePunctuation(out)) out = blanksBeforePunctuation.replaceAll(out, "$1");
  if (mayHaveIndentation(out)) out = indentation.replaceAllLiteral(out, "");
  return std::string(text::trimmed(out));
}

std::string tidyText(std::string_view input, std::string_view languageCode) {
  static const Regex whiteSpaceRuns("\\s{2,}");
  std::string out = removeFillers(input, languageCode);
  if (mayHaveWhiteSpaceRun(out)) out = whiteSpaceRuns.replaceAllLiteral(out, " ");
  if (out.empty()) return out;
  // The first word runs up to the first white-space character.
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < out.size();) {
    if (text::isWhitespace(text::nextCodePoint(out, pos))) break;
    end = pos;
  }
  const std::string_view firstWord = std::string_view(out).substr(0, end);
  if (firstWord.find('@') != std::string_view::npos) return out;
  // A word with capitals of its own ("iOS", "pH-Wert", "mRNA") is written as it stands.
  for (std::size_t pos = 0; pos < firstWord.size();) {
    if (text::isUppercaseLetter(text::nextCodePoint(firstWord, pos))) return out;
  }
  return text::uppercasedFirst(out);
}

namespace {

// Length of the longest common subsequence of two id sequences, one bit per
// position of `b` (Hyyrö's bit-vector form of the usual dynamic programme:
// the same length, 64 table cells per machine word).
std::size_t longestCommonSubsequence(const std::vector<int>& a, const std::vector<int>& b, std::size_t alphabet) {
  const std::size_t n = b.size();
  if (a.empty() || n == 0) return 0;
  const std::size_t words = (n + 63) / 64;
  // Positions of each id in b.
  std::vector<std::uint64_t> match(alphabet * words, 0);
  for (std::size_t j = 0; j < n; ++j) {
    match[static_cast<std::size_t>(b[j]) * words + j / 64] |= std::uint64_t{1} << (j % 64);
  }
  std::vector<std::uint64_t> v(words, ~std::uint64_t{0});
  for (const int id : a) {
    const std::uint64_t* m = &match[static_cast<std::size_t>(id) * words];
    // v = (v + u) | (v - u) with u = v & m; v - u is v & ~m (u is a
    // subset of v), the sum carries across the words.
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t u = v[w] & m[w];
      const std::uint64_t partial = v[w] + u;
      const std::uint64_t sum = partial + carry;
      carry = (partial < v[w] || sum < partial) ? 1 : 0;
      v[w] = sum | (v[w] & ~m[w]);
    }
  }
  std::size_t zeros = 0;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t bits = ~v[w];
    if (w == words - 1 && n % 64 != 0) bits &= (std::uint64_t{1} << (n % 64)) - 1;
    zeros += static_cast<std::size_t>(__builtin_popcountll(bits));
  }
  return zeros;
}

}  // namespace

std::vector<std::string> lowercasedWords(std::string_view input) {
  const std::string lower = text::lowercased(input);
  std::vector<std::string> out;
  for (const std::string_view w : text::letterNumberRuns(lower)) out.emplace_back(w);
  return out;
}

std::int64_t changedWordCount(std::string_view a, std::string_view b) {
  const std::vector<std::string> wa = lowercasedWords(a);
  const std::vector<std::string> wb = lowercasedWords(b);
  const std::size_t m = wa.size();
  const std::size_t n = wb.size();
  if (m == 0 && n == 0) return 0;
  if (static_cast<unsigned long long>(m) * n > 4'000'000ULL) {
    return static_cast<std::int64_t>(m > n ? m - n : n - m);
  }
  // Canonically equal words get the same number, so the table compares integers.
  std::unordered_map<std::string, int> ids;
  auto idsOf = [&](const std::vector<std::string>& words) {
    std::vector<int> out;
    out.reserve(words.size());
    for (const auto& w : words) out.push_back(ids.emplace(text::nfc(w), static_cast<int>(ids.size())).first->second);
    return out;
  };
  const std::vector<int> ia = idsOf(wa);
  const std::vector<int> ib = idsOf(wb);
  const std::size_t lcs = longestCommonSubsequence(ia, ib, ids.size());
  return static_cast<std::int64_t>(std::max(m, n) - lcs);
}

}  // namespace talvenor::TextTransforms
