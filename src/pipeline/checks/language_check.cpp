#include "pipeline/checks/language_check.h"

#include <algorithm>

#include "text/regex.h"
#include "text/text.h"

namespace talvenor::LanguageCheck {

namespace {

WordSet makeSet(std::initializer_list<const char*> words) {
  WordSet set;
  for (const char* w : words) set.emplace(w);
  return set;
}

// Code never counts as words and ends the clause it stands in.
std::string withoutCodeSpans(std::string_view text) {
  static const text::Regex kCodeSpan("`[^`]*`");
  return kCodeSpan.replaceAllLiteral(text, ".");
}

std::string straightApostrophes(std::string_view text) { return text::replacingAll(text, "’", "'"); }

// Cuts the text at every code point for which `separates` is true; empty
// pieces are kept, so the pieces mirror the separators.
template <typename Pred>
std::vector<std::string_view> cutAt(std::string_view text, Pred separates) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t cp = text::nextCodePoint(text, pos);
    if (separates(cp)) {
      pieces.push_back(text.substr(start, at - start));
      start = pos;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// Runs of code points that satisfy `inRun`; empty runs dropped.
template <typename Pred>
std::vector<std::string_view> runsOf(std::string_view text, Pred inRun) {
  std::vector<std::string_view> runs;
  for (std::string_view piece : cutAt(text, [&](char32_t cp) { return !inRun(cp); })) {
    if (!piece.empty()) runs.push_back(piece);
  }
  return runs;
}

// Lower-case runs of letters and apostrophes with apostrophes trimmed.
std::vector<std::string> letterApostropheWords(std::string_view text) {
  const std::string prepared = straightApostrophes(text::lowercased(text::nfc(text)));
  std::vector<std::string> words;
  for (std::string_view run : runsOf(prepared, [](char32_t cp) { return cp == U'\'' || text::isLetter(cp); })) {
    words.emplace_back(text::trimmedOf(run, "'"));
  }
  return words;
}

}  // namespace

const WordSet& englishMarkers() {
  static const WordSet set = makeSet(
      {"the", "and", "we", "must", "by", "that", "here", "any", "have", "has", "not", "are", "of", "these",
       "there", "they", "you", "your", "our", "would", "should", "could", "what", "which", "where", "but",
       "because", "about", "some", "been", "were", "its", "be", "my", "than", "them", "their", "generally",
       "don't", "can't", "it's"});
  return set;
}

const WordSet& extendedEnglishMarkers() {
  static const WordSet set = [] {
    WordSet s = englishMarkers();
    for (const char* w : {"a", "to", "for", "with", "from", "on", "at", "is", "it", "this", "or", "if", "as",
                          "i", "do", "does", "can", "into", "once", "when", "then", "only", "all", "no", "yes"}) {
      s.emplace(w);
    }
    return s;
  }();
  return set;
}

const WordSet& germanMarkers() {
  static const WordSet set = makeSet(
      {"und", "der", "die", "das", "den", "dem", "des", "ein", "eine", "einen", "einem", "einer", "nicht",
       "auch", "mehr", "wir", "ich", "du", "er", "sie", "es", "ist", "sind", "war", "dass", "sich", "mit",
       "für", "auf", "aus", "bei", "noch", "schon", "nur", "dann", "aber", "oder", "wenn", "weil", "wird",
       "werden", "haben", "hat", "kein", "keine", "mal", "doch", "einmal", "unser", "unsere", "unserem", "im",
       "vom", "zum", "zur", "über", "unter", "nach", "von", "zu", "wie", "wo", "hier", "da", "jetzt"});
  return set;
}

const WordSet& ambiguousMarkers() {
  static const WordSet set = makeSet({"in", "an", "was", "will"});
  return set;
}

const WordSet& fillerWords() {
  static const WordSet set = makeSet({"uh", "uhm", "um", "umm", "er", "erm", "ah", "hmm"});
  return set;
}

std::optional<std::string> dominantLanguage(std::string_view text, int minWords, double minConfidence,
                                            const LanguageRecognizer& recognizer) {
  // Counting first keeps short texts away from the recogniser.
  if (static_cast<long long>(text::words(text).size()) < minWords) return std::nullopt;
  const std::optional<LanguageHypothesis> top = recognizer.topHypothesis(text);
  if (!top || top->probability < minConfidence) return std::nullopt;
  return top->code;
}

std::vector<std::vector<std::string>> clauseWords(std::string_view text, const std::vector<std::string>& terms) {
  std::unordered_set<std::string> excluded;
  for (const std::string& term : terms) {
    for (std::string& word : letterApostropheWords(term)) excluded.insert(std::move(word));
  }

  const std::string prepared = withoutCodeSpans(text);
  std::vector<std::vector<std::string>> clauses;
  for (std::string_view clause : cutAt(prepared, [](char32_t cp) {
         switch (cp) {
           case U'.': case U'!': case U'?': case U':': case U';': case U'"':
           case U'\u201E': case U'\u201C': case U'\u201D':
             return true;
           default:
             return false;
         }
       })) {
    std::vector<std::string> words = letterApostropheWords(clause);
    for (std::string& word : words) {
      if (excluded.count(word) != 0) word.clear();
    }
    clauses.push_back(std::move(words));
  }
  return clauses;
}

bool englishSlips(std::string_view text, const std::vector<std::string>& terms) {
  const auto clauses = clauseWords(text, terms);
  const WordSet& english = englishMarkers();
  const WordSet& german = germanMarkers();
  std::size_t markers = 0;
  for (const auto& clause : clauses) {
    markers += static_cast<std::size_t>(
        std::count_if(clause.begin(), clause.end(), [&](const std::string& w) { return english.count(w) != 0; }));
  }
  if (markers < 3) return false;
  for (const auto& clause : clauses) {
    for (std::size_t i = 0; i + 1 < clause.size(); ++i) {
      const std::string& a = clause[i];
      const std::string& b = clause[i + 1];
      if ((english.count(a) != 0 && german.count(b) != 0) || (german.count(a) != 0 && english.count(b) != 0)) {
        return true;
      }
    }
  }
  return false;
}

std::vector<std::string> englishSlipWords(std::string_view text, const std::vector<std::string>& terms) {
  const WordSet& english = englishMarkers();
  const WordSet& german = germanMarkers();
  std::vector<std::string> out;
  for (const auto& clause : clauseWords(text, terms)) {
    // A stretch ends at a German marker or a vocabulary word; it is English
    // when it holds at least one English marker.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= clause.size(); ++i) {
      if (i < clause.size() && !clause[i].empty() && german.count(clause[i]) == 0) continue;
      const auto first = clause.begin() + static_cast<std::ptrdiff_t>(start);
      const auto last = clause.begin() + static_cast<std::ptrdiff_t>(i);
      if (std::any_of(first, last, [&](const std::string& w) { return english.count(w) != 0; })) {
        out.insert(out.end(), first, last);
      }
      start = i + 1;
    }
  }
  return out;
}

std::vector<std::string> passageWords(std::string_view text) {
  const std::string prepared = straightApostrophes(text);
  std::vector<std::string> words;
  for (std::string_view run : runsOf(prepared, [](char32_t cp) {
         return cp == U'\'' || cp == U'-' || text::isLetter(cp) || text::isNumber(cp);
       })) {
    const std::string_view word = text::trimmedOf(run, "'-");
    if (!word.empty()) words.emplace_back(word);
  }
  return words;
}

std::optional<std::string> englishPassageIn(const std::vector<std::string>& words,
                                            const LanguageRecognizer& recognizer) {
  const long n = static_cast<long>(words.size());
  if (n < 3) return std::nullopt;

  struct Window {
    long start;
    long end;
  };
  std::vector<Window> windows;
  for (long s = 0; s <= std::min(n - 3, 3L); ++s) {
    for (long e = n; e >= std::max(s + 3, n - 3); --e) windows.push_back({s, e});
  }
  std::stable_sort(windows.begin(), windows.end(),
                   [](const Window& a, const Window& b) { return a.end - a.start > b.end - b.start; });

  const WordSet& extended = extendedEnglishMarkers();
  const WordSet& ambiguous = ambiguousMarkers();
  const WordSet& fillers = fillerWords();
  for (const Window& w : windows) {
    int english = 0;
    int ambiguousCount = 0;
    int other = 0;
    for (long i = w.start; i < w.end; ++i) {
      const std::string lower = text::lowercased(words[static_cast<std::size_t>(i)]);
      if (extended.count(lower) != 0) {
        ++english;
      } else if (ambiguous.count(lower) != 0) {
        ++ambiguousCount;
      } else if (fillers.count(lower) == 0) {
        ++other;
      }
    }
    if (english == 0 || english + ambiguousCount < 2 || other < 2) continue;
    std::string passage;
    for (long i = w.start; i < w.end; ++i) {
      if (!passage.empty()) passage += ' ';
      passage += words[static_cast<std::size_t>(i)];
    }
    if (dominantLanguage(passage, 3, 0.6, recognizer) == std::optional<std::string>("en")) return passage;
  }
  return std::nullopt;
}

std::vector<std::string> englishPassages(std::string_view text, const LanguageRecognizer& recognizer) {
  const std::string prepared = withoutCodeSpans(text);
  const WordSet& german = germanMarkers();
  std::vector<std::string> passages;
  for (std::string_view segment : cutAt(prepared, [](char32_t cp) {
         switch (cp) {
           case U'.': case U'!': case U'?': case U':': case U';': case U',': case U'(': case U')':
           case U'\u2013': case U'\u2014': case U'"': case U'\u201E': case U'\u201C': case U'\u201D':
           case U'\u00AB': case U'\u00BB': case U'\n':
             return true;
           default:
             return false;
         }
       })) {
    std::vector<std::string> run;
    auto flush = [&] {
      if (run.empty()) return;
      if (auto passage = englishPassageIn(run, recognizer)) passages.push_back(std::move(*passage));
      run.clear();
    };
    for (std::string& word : passageWords(segment)) {
      if (german.count(text::lowercased(word)) != 0) {
        flush();
      } else {
        run.push_back(std::move(word));
      }
    }
    flush();
  }
  return passages;
}

}  // namespace talvenor::LanguageCheck
