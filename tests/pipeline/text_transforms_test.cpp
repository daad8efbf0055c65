#include "pipeline/text_transforms.h"

#include "text/regex.h"
#include "text/text.h"

#include <random>
#include <thread>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvenor {
namespace {

using namespace TextTransforms;

Snippet snippet(std::string trigger, std::string expansion) {
  return {Uuid::random(), std::move(trigger), std::move(expansion)};
}

DictionaryEntry entry(std::string term, std::vector<std::string> aliases) {
  return {Uuid::random(), std::move(term), std::move(aliases)};
}

TEST(WordPattern, EscapesThePhraseAndBoundsItByLettersAndDigits) {
  EXPECT_EQ(wordPattern("c++ code"), "(?<![\\p{L}\\p{N}])c\\+\\+\\s+code(?![\\p{L}\\p{N}])");
  EXPECT_EQ(wordPattern("a.b"), "(?<![\\p{L}\\p{N}])a\\.b(?![\\p{L}\\p{N}])");
}

TEST(WordPattern, CaselessFormMatchesExactlyLikeTheCaseInsensitivePattern) {
  const std::vector<std::string> phrases = {"ab", "viele grüße", "c++", "Größe", "x"};
  const std::vector<std::string> texts = {
      "ab abends grab 2ab ab2 Ab- AB.", "Viele\n  GRÜSSE, vielegrüße", "C++ c++x xc++", "GRÖSSE größer",
      "x\u0345 \u0345x x x\u0301 _x_ ²x", "ΐx"};
  for (const auto& phrase : phrases) {
    const text::Regex reference(wordPattern(phrase), text::RegexOption::caseInsensitive);
    const text::Regex fast(caselessWordPattern(phrase), text::RegexOption::caseInsensitive);
    ASSERT_TRUE(fast.valid()) << fast.error();
    for (const auto& t : texts) {
      std::vector<std::pair<std::size_t, std::size_t>> a, b;
      for (const auto& m : reference.allMatches(t)) a.emplace_back(m.start(), m.end());
      for (const auto& m : fast.allMatches(t)) b.emplace_back(m.start(), m.end());
      EXPECT_EQ(a, b) << phrase << " in " << t;
    }
  }
}

struct SnippetCase {
  std::string name;
  std::vector<Snippet> snippets;
  std::string text;
  std::string expected;
  bool used;
};

TEST(Snippets, ReplaceSpokenTriggersByTheirExpansion) {
  const Snippet mfg = snippet("mfg", "Mit freundlichen Grüßen");
  const std::vector<SnippetCase> cases = {
      {"caseless, one full stop consumed", {mfg}, "Bis bald. MfG.", "Bis bald. Mit freundlichen Grüßen", true},
      {"only one mark consumed", {mfg}, "mfg!?", "Mit freundlichen Grüßen?", true},
      {"comma consumed", {mfg}, "mfg, Anna", "Mit freundlichen Grüßen Anna", true},
      {"longer trigger first",
       {snippet("grüße", "G"), snippet("viele grüße", "VG")},
       "viele grüße und grüße",
       "VG und G",
       true},
      {"not inside a longer word", {snippet("ab", "X")}, "abends grab ab2", "abends grab ab2", false},
      {"before a hyphen or blank", {snippet("ab", "X")}, "ab-heute ab morgen", "X-heute X morgen", true},
      {"across a line break", {snippet("viele grüße", "VG")}, "viele\ngrüße", "VG", true},
      {"across several spaces", {snippet("viele grüße", "VG")}, "Viele   Grüße", "VG", true},
      {"trigger stored with blanks", {snippet(" \tmfg \t", "MfG")}, "also mfg", "also MfG", true},
      {"blank trigger does nothing", {snippet(" \t ", "X")}, "a b", "a b", false},
      {"expansion equal to the match", {snippet("ok", "ok")}, "ist ok", "ist ok", false},
      {"expansion kept literal", {snippet("sig", "Preis: $1 \\d \\\\")}, "sig", "Preis: $1 \\d \\\\", true},
      {"metacharacters in the trigger", {snippet("c++", "C-Plus-Plus")}, "ich mag C++ sehr", "ich mag C-Plus-Plus sehr",
       true},
      {"full case folding", {snippet("größe", "Maß")}, "GRÖSSE prüfen", "Maß prüfen", true},
      {"an expansion can hold a later trigger",
       {snippet("aa", "x bb"), snippet("bb", "y")},
       "aa",
       "x y",
       true},
      {"multi-line expansion", {snippet("adr", "Haus 1\n12345 Ort")}, "an adr.", "an Haus 1\n12345 Ort", true},
  };
  for (const auto& c : cases) {
    const SnippetOutcome out = applySnippets(c.text, c.snippets);
    EXPECT_EQ(out.text, c.expected) << c.name;
    EXPECT_EQ(out.used, c.used) << c.name;
  }
}

TEST(Snippets, EmptyListLeavesTheTextAlone) {
  const SnippetOutcome out = applySnippets("mfg", {});
  EXPECT_EQ(out.text, "mfg");
  EXPECT_FALSE(out.used);
}

TEST(Snippets, ChangedListIsNotServedFromAnEarlierCall) {
  EXPECT_EQ(applySnippets("mfg", {snippet("mfg", "A")}).text, "A");
  EXPECT_EQ(applySnippets("mfg", {snippet("mfg", "B")}).text, "B");
  EXPECT_EQ(applySnippets("mfg", {snippet("vg", "B")}).text, "mfg");
}

struct DictionaryCase {
  std::string name;
  std::vector<DictionaryEntry> entries;
  std::string text;
  std::string expected;
  std::int64_t hits;
};

TEST(Dictionary, ReplacesAliasesAndRestoresTheTermsSpelling) {
  const DictionaryEntry kube = entry("Kubernetes", {"Cooper Netties"});
  const std::vector<DictionaryCase> cases = {
      {"alias across blanks", {kube}, "cooper   netties", "Kubernetes", 1},
      {"term already right", {kube}, "Kubernetes", "Kubernetes", 0},
      {"term in other case", {kube}, "kubernetes", "Kubernetes", 1},
      {"every occurrence counts", {kube}, "Cooper Netties und cooper netties.", "Kubernetes und Kubernetes.", 2},
      {"not inside a word", {entry("Ab", {"ab"})}, "abends", "abends", 0},
      {"later entry rewrites an earlier term",
       {entry("Foo", {"fu"}), entry("FooBar", {"foo"})},
       "fu",
       "FooBar",
       2},
      {"term kept literal", {entry("Preis $1 \\n", {"preis eins"})}, "der preis eins", "der Preis $1 \\n", 1},
      {"empty forms skipped", {entry("", {""}), entry("X", {"", "y"})}, "y", "X", 1},
      {"umlauts and full folding", {entry("Größe", {"grösse"})}, "GRÖSSE und grösse", "Größe und Größe", 2},
  };
  for (const auto& c : cases) {
    const DictionaryOutcome out = applyDictionary(c.text, c.entries);
    EXPECT_EQ(out.text, c.expected) << c.name;
    EXPECT_EQ(out.hits, c.hits) << c.name;
  }
}

// The passes skip phrases whose words the text lacks; on texts full of
// case-folding traps they must still give what the bare patterns give.
TEST(Dictionary, SkippingPhrasesChangesNoResult) {
  const std::vector<std::string> pieces = {"ß",  "SS",  "ss", "Straße", "e\u0301", "É", "é",  "ǰ",  "J\u030C", "İ",
                                           "i\u0307", "i", " ", "\n", "-", "2", "α\u0345", "\u212A", "k", "x"};
  std::mt19937 rng(5);
  auto phrase = [&](std::size_t maxPieces) {
    std::string out;
    const std::size_t n = 1 + rng() % maxPieces;
    for (std::size_t i = 0; i < n; ++i) out += pieces[rng() % pieces.size()];
    return out;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<DictionaryEntry> entries;
    for (int e = 0; e < 4; ++e) entries.push_back(entry(phrase(2), {phrase(2), phrase(3)}));
    const std::string input = phrase(12);

    std::string expected = input;
    std::int64_t hits = 0;
    for (const auto& en : entries) {
      std::vector<std::string> forms = en.aliases;
      forms.push_back(en.term);
      for (const auto& form : forms) {
        if (form.empty()) continue;
        // The caseless form matches like wordPattern (tested above) and compiles faster.
        expected = text::Regex(caselessWordPattern(form), text::RegexOption::caseInsensitive)
                       .replace(expected, [&](const text::Match& m) {
                         if (!text::canonicallyEqual(m.str(), en.term)) ++hits;
                         return std::optional<std::string>(en.term);
                       });
      }
    }
    const DictionaryOutcome out = applyDictionary(input, entries);
    EXPECT_EQ(out.text, expected) << "round " << round << ": " << input;
    EXPECT_EQ(out.hits, hits) << "round " << round << ": " << input;
  }
}

TEST(Dictionary, ThreadsWithTheirOwnListsGetTheirOwnResults) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(6);
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      // Six lists but fewer cache slots: prepared lists are replaced while in use.
      const std::vector<DictionaryEntry> entries = {entry("Term" + std::to_string(t), {"alias eins", "alias zwei"})};
      for (int round = 0; round < 50; ++round) {
        results[t] = applyDictionary("alias  eins und Alias Zwei", entries).text;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < results.size(); ++t) {
    EXPECT_EQ(results[t], "Term" + std::to_string(t) + " und Term" + std::to_string(t));
  }
}

struct FillerCase {
  std::string text;
  std::string language;
  std::string expected;
};

TEST(Fillers, RemoveFillersKeepsWordsAndMendsSentenceStarts) {
  const std::vector<FillerCase> cases = {
      {"ähm das ist gut", "", "Das ist gut"},
      {"ähm das ist gut", "en", "Das ist gut"},
      {"Gut. Ähm, wir gehen.", "de", "Gut. Wir gehen."},
      {"Gut.\n  äh und weiter", "de", "Gut.\nUnd weiter"},
      {"um I think so", "en", "I think so"},
      {"um zehn Uhr", "de", "um zehn Uhr"},
      {"um zehn Uhr", "", "um zehn Uhr"},
      {"Das ist hm gut .", "de", "Das ist gut."},
      {"Das ist, ähm, gut", "de", "Das ist gut"},
      {"Das ist gut äh", "de", "Das ist gut"},
      {"gut ähm\nweiter", "de", "gut\nweiter"},
      {"Humor ist ehmals Humbug", "de", "Humor ist ehmals Humbug"},
      {"Hmm, okay", "en", "Okay"},
      {"M, das passt", "de", "Das passt"},
      {"M, das passt", "en", "M, das passt"},
      {"M wie Martha", "de", "M wie Martha"},
      {"M und N", "de", "M und N"},
      {"Im, ich denke", "de", "Ich denke"},
      {"Im, ich denke", "en", "Im, ich denke"},
      {"und im wir gehen", "de", "und wir gehen"},
      {"Im Sommer", "de", "Im Sommer"},
      {"gut, M. Der Rest", "de", "gut. Der Rest"},
      {"gut, m, und", "de", "gut, und"},
      // A name initial inside a sentence is no filler.
      {"Ich habe mit M. Schmidt gesprochen.", "de", "Ich habe mit M. Schmidt gesprochen."},
      {"Bitte an Frau M. Schmidt senden", "de", "Bitte an Frau M. Schmidt senden"},
      {"a\n   b\n\tc", "de", "a\nb\nc"},
      {"a\u2028  b\r\tc\u0085 d", "de", "a\u2028b\rc\u0085d"},  // every line terminator starts a line
      {"\tEingerückt", "de", "Eingerückt"},
      {"Größe :  gut", "de", "Größe: gut"},
      {"Ja  ,   gut ;  so", "de", "Ja, gut; so"},
      {"ported from .NET and .gitignore .", "en", "ported from .NET and .gitignore."},
      {"Dosis 0 .5 mg .", "en", "Dosis 0.5 mg."},
      {"   ", "de", ""},
      {"", "de", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(removeFillers(c.text, c.language), c.expected) << "'" << c.text << "' lang=" << c.language;
  }
}

TEST(Fillers, TidyTextCollapsesWhiteSpaceAndCapitalisesTheStart) {
  const std::vector<FillerCase> cases = {
      {"ähm ja", "de", "Ja"},
      {"Eins.\n\nZwei.", "de", "Eins. Zwei."},
      {"eins\nzwei", "de", "Eins\nzwei"},
      {"a\u00A0\u00A0b\u2003\nc", "de", "A b c"},
      {"max@example.com schreibt", "de", "max@example.com schreibt"},
      {"über alles", "de", "Über alles"},
      {"um zehn", "de", "Um zehn"},
      {"iOS 17 läuft", "de", "iOS 17 läuft"},
      {"pH-Wert 7,4", "de", "pH-Wert 7,4"},
      {"mRNA-Impfstoff gegeben", "de", "mRNA-Impfstoff gegeben"},
      {"e-mail an alle", "en", "E-mail an alle"},
      {"   ", "de", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tidyText(c.text, c.language), c.expected) << "'" << c.text << "'";
  }
}

TEST(Fillers, CapitalizeAfterPrefixDropsTheMiddleAndSkipsMissingGroups) {
  EXPECT_EQ(capitalizeAfterPrefix("(x)-+(\\p{Ll})", "x--ä y-b"), "xÄ y-b");
  EXPECT_EQ(capitalizeAfterPrefix("(a)?(b)", "b"), "b");
  EXPECT_EQ(capitalizeAfterPrefix("(", "text"), "text");
}

TEST(ChangedWords, LowercasedWordsSplitAtEverythingButLettersAndNumbers) {
  EXPECT_EQ(lowercasedWords("Mail-Adresse 3,5 don't ÄRGER"),
            (std::vector<std::string>{"mail", "adresse", "3", "5", "don", "t", "ärger"}));
}

TEST(ChangedWords, CountsWordEditsIgnoringCaseAndPunctuation) {
  struct Case {
    std::string a, b;
    std::int64_t changed;
  };
  const std::vector<Case> cases = {
      {"", "", 0},
      {"...", "!?", 0},
      {"Das ist gut.", "das ist GUT", 0},
      {"a b c", "a x c", 1},
      {"a b c", "a c", 1},
      {"a b", "b a", 1},
      {"", "eins zwei drei vier fünf sechs sieben", 7},
      {"Café", "cafe\u0301", 0},
      {"Der Hund bellt laut", "Die Katze bellt", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(changedWordCount(c.a, c.b), c.changed) << c.a << " | " << c.b;
    EXPECT_EQ(changedWordCount(c.b, c.a), c.changed) << "symmetric: " << c.a << " | " << c.b;
  }
}

// The plain two-row table, as the count is defined.
std::int64_t referenceChangedWords(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::size_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) {
      cur[j + 1] = a[i] == b[j] ? prev[j] + 1 : std::max(prev[j + 1], cur[j]);
    }
    std::swap(prev, cur);
  }
  return static_cast<std::int64_t>(std::max(a.size(), b.size()) - prev[b.size()]);
}

TEST(ChangedWords, AgreesWithTheTableOnRandomTexts) {
  const std::vector<std::string> vocabulary = {"der", "die", "das", "Haus", "ist", "groß", "klein", "und"};
  std::mt19937 rng(3);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> a, b;
    // Lengths around the 64-word steps of the bit rows.
    const std::size_t m = rng() % 140, n = rng() % 140;
    std::string ta, tb;
    for (std::size_t i = 0; i < m; ++i) a.push_back(vocabulary[rng() % vocabulary.size()]), ta += a.back() + " ";
    for (std::size_t j = 0; j < n; ++j) b.push_back(vocabulary[rng() % vocabulary.size()]), tb += b.back() + ", ";
    auto lower = [](std::vector<std::string> v) {
      for (auto& w : v) w = text::lowercased(w);
      return v;
    };
    EXPECT_EQ(changedWordCount(ta, tb), referenceChangedWords(lower(a), lower(b))) << "round " << round;
  }
}

TEST(ChangedWords, VeryLongTextsFallBackToTheDifferenceOfCounts) {
  auto wordsOf = [](const std::string& prefix, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += prefix + std::to_string(i) + " ";
    return s;
  };
  // 2,001 x 2,000 = 4,002,000 cells: no comparison, although no word is shared.
  EXPECT_EQ(changedWordCount(wordsOf("a", 2001), wordsOf("b", 2000)), 1);
  // 2,000 x 2,000 is compared in full.
  EXPECT_EQ(changedWordCount(wordsOf("a", 2000), wordsOf("b", 2000)), 2000);
}

}  // namespace
}  // namespace talvenor
