/*
 * Checks snippet expansion, dictionary replacement, filler removal and the changed-word count,
 * partly on tables of fixed cases and partly on random texts. The random tests rebuild the
 * expected result in the plainest way, by running every pattern in turn or filling a whole table,
 * and compare it with what the function under test returns. Those rebuilt results for snippets and
 * dictionary rest on caselessWordPattern, which an early test ties to wordPattern, so a failure
 * there should be looked into first. Two further tests cover lists prepared by earlier calls or by
 * other threads, which must not leak into a result.
 */
#include "pipeline/text_transforms.h"

#include "text/regex.h"
#include "text/text.h"

#include <algorithm>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvenor {
namespace {

using namespace TextTransforms;

// Each call draws a new random id, so two snippets with the same trigger and expansion still
// differ in their id.
Snippet snippet(std::string trigger, std::string expansion) {
  return {Uuid::random(), std::move(trigger), std::move(expansion)};
}

DictionaryEntry entry(std::string term, std::vector<std::string> aliases) {
  return {Uuid::random(), std::move(term), std::move(aliases)};
}

// The bounds are lookarounds on letters and digits, so a phrase that ends in a sign, such as
// "c++", is bounded as well as a plain word. A blank in the phrase turns into \s+, which is what
// lets a trigger match across several spaces or a line break.
TEST(WordPattern, EscapesThePhraseAndBoundsItByLettersAndDigits) {
  EXPECT_EQ(wordPattern("c++ code"), "(?<![\\p{L}\\p{N}])c\\+\\+\\s+code(?![\\p{L}\\p{N}])");
  EXPECT_EQ(wordPattern("a.b"), "(?<![\\p{L}\\p{N}])a\\.b(?![\\p{L}\\p{N}])");
}

// The texts are chosen for places where case folding and word bounds interact: "ß" against "SS", a
// combining iota that folds to a letter, and "²", which counts as a number and so blocks a match
// on the "x" after it.
TEST(WordPattern, CaselessFormMatchesExactlyLikeTheCaseInsensitivePattern) {
  const std::vector<std::string> phrases = {"ab", "viele grüße", "c++", "Größe", "x"};
  const std::vector<std::string> texts = {
      "ab abends grab 2ab ab2 Ab- AB.", "Viele\n  GRÜSSE, vielegrüße", "C++ c++x xc++", "GRÖSSE größer",
      "x\u0345 \u0345x x x\u0301 _x_ ²x", "ΐx"};
  for (const auto& phrase : phrases) {
    // Both patterns get the caseInsensitive option, so the two regexes differ in nothing but the
    // pattern text.
    const text::Regex reference(wordPattern(phrase), text::RegexOption::caseInsensitive);
    const text::Regex fast(caselessWordPattern(phrase), text::RegexOption::caseInsensitive);
    // ASSERT leaves the whole test here, because comparing the matches of a pattern that did not
    // compile would only hide the real error.
    ASSERT_TRUE(fast.valid()) << fast.error();
    for (const auto& t : texts) {
      // Start and end offsets are compared instead of the matched strings, so an equal string
      // found at another place counts as a difference.
      std::vector<std::pair<std::size_t, std::size_t>> a, b;
      for (const auto& m : reference.allMatches(t)) a.emplace_back(m.start(), m.end());
      for (const auto& m : fast.allMatches(t)) b.emplace_back(m.start(), m.end());
      EXPECT_EQ(a, b) << phrase << " in " << t;
    }
  }
}

// The flag used says whether the text changed, not whether a trigger was found: a trigger "ok"
// with the expansion "ok" is found but leaves used at false.
struct SnippetCase {
  std::string name;
  std::vector<Snippet> snippets;
  std::string text;
  std::string expected;
  bool used;
};

// Triggers run one after the other, longest first, each over the text the earlier ones left. In
// "viele grüße und grüße" the long trigger gives "VG und grüße" and the short one then "VG und G";
// the other order would give "viele G und G". Triggers of equal length keep the list's order, so
// "aa" first becomes "x bb" and then "x y".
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

// A consumed "," or "." joins an expansion to the next word; a later
// trigger made that way is found like any other.
TEST(Snippets, TriggerFormedWhenAConsumedMarkJoinsText) {
  // The third case runs "gruss" first, as it has five letters against three. It matches "gruss."
  // with the full stop, puts in "mf", and the "g" that followed now completes "mfg", which the
  // second trigger expands.
  const std::vector<SnippetCase> cases = {
      // "xcd" is longer and runs before "ab", so here nothing joins in time.
      {"shorter trigger first", {snippet("ab", "x"), snippet("xcd", "J")}, "ab,cd", "xcd", true},
      {"joined word found", {snippet("abcd", "x"), snippet("xef", "J")}, "abcd,ef", "J", true},
      {"joined across a full stop", {snippet("gruss", "mf"), snippet("mfg", "Mit freundlichen Grüßen")}, "gruss.g",
       "Mit freundlichen Grüßen", true},
      {"caseless after joining", {snippet("abcd", "X"), snippet("xef", "J")}, "ABCD!EF ende", "J ende", true},
      {"no join without a consumed mark", {snippet("abcd", "x"), snippet("xef", "J")}, "abcd ef", "x ef", true},
  };
  for (const auto& c : cases) {
    const SnippetOutcome out = applySnippets(c.text, c.snippets);
    EXPECT_EQ(out.text, c.expected) << c.name;
    EXPECT_EQ(out.used, c.used) << c.name;
  }
}

// The pass skips triggers whose words the text lacks; it must still give
// what running every trigger's pattern gives, joins by consumed marks
// included.
TEST(Snippets, SkippingTriggersChangesNoResult) {
  // Few words, so that expansions and joins often form other triggers; in
  // every fourth round case-folding traps besides.
  const std::vector<std::string> plain = {"ab", "cd", "x"};
  const std::vector<std::string> traps = {"ab", "x", "AB", "ß", "ss", "é", "e\u0301"};
  // The blank stands twice to make it twice as likely as any other entry. Only the first four
  // entries are marks a trigger consumes; the hyphen and the line break bound a word but stay in
  // the text.
  const std::vector<std::string> marks = {",", ".", "!", "?", " ", " ", "-", "\n"};
  // The fixed seed repeats the same rounds on every run of one build, so the round number in a
  // failure message leads back to the same input.
  std::mt19937 rng(11);
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  for (int round = 0; round < 2000; ++round) {
    const std::vector<std::string>& words = round % 4 == 0 ? traps : plain;
    // Gives one to maxWords words. Without marks the words are joined by a blank or by nothing, so
    // triggers like "abcd" or "x ab" arise; with marks there is always an entry of marks between
    // two words.
    auto phrase = [&](std::size_t maxWords, bool withMarks) {
      std::string out = pick(words);
      const std::size_t n = rng() % maxWords;
      for (std::size_t i = 0; i < n; ++i) {
        out += (withMarks ? pick(marks) : std::string(rng() % 2 ? "" : " ")) + pick(words);
      }
      return out;
    };
    std::vector<Snippet> snippets;
    // About one expansion in four is empty. Such a snippet deletes its trigger along with one
    // following mark, so "ab,x" becomes "x", another way for new neighbours to meet.
    for (int k = 0; k < 4; ++k) snippets.push_back(snippet(phrase(3, false), rng() % 4 ? pick(words) : ""));
    const std::string input = phrase(8, true);

    // The pass as stated: longest stored trigger first (stable), every
    // trimmed trigger's pattern over the whole current text.
    std::vector<std::size_t> order(snippets.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return text::graphemeCount(snippets[a].trigger) > text::graphemeCount(snippets[b].trigger);
    });
    std::string expected = input;
    bool used = false;
    for (const std::size_t i : order) {
      const std::string_view trigger = text::trimmedOf(snippets[i].trigger, " \t");
      if (trigger.empty()) continue;
      // The optional mark comes after the pattern's right-hand bound, so it never has to be there
      // and at most one is taken: "ab!?" loses the "!" and keeps the "?".
      const auto regex = text::cachedRegex(caselessWordPattern(trigger) + "[.!?,]?", text::RegexOption::caseInsensitive);
      std::string replaced = regex->replaceAllLiteral(expected, snippets[i].expansion);
      if (replaced == expected || text::canonicallyEqual(replaced, expected)) continue;
      expected = std::move(replaced);
      used = true;
    }
    const SnippetOutcome out = applySnippets(input, snippets);
    EXPECT_EQ(out.text, expected) << "round " << round << ": " << input;
    EXPECT_EQ(out.used, used) << "round " << round << ": " << input;
  }
}

TEST(Snippets, EmptyListLeavesTheTextAlone) {
  const SnippetOutcome out = applySnippets("mfg", {});
  EXPECT_EQ(out.text, "mfg");
  EXPECT_FALSE(out.used);
}

// The first two lists share the trigger and differ only in the expansion, so anything kept under
// the trigger alone would return "A" twice. The third list changes the trigger, and the text must
// then come back untouched.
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

// Within an entry the aliases run first and the term last, and entries run in list order over the
// current text. So "fu" becomes "Foo" for one hit, the second entry's alias "foo" turns that into
// "FooBar" for another, and the final pass for "FooBar" finds the term already right and adds
// none.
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
      // Putting the term behind its aliases matters, because each form is matched against the text
      // the previous form left behind; another order could change both the text and the hits.
      std::vector<std::string> forms = en.aliases;
      forms.push_back(en.term);
      for (const auto& form : forms) {
        if (form.empty()) continue;
        // The caseless form matches like wordPattern (tested above) and compiles faster.
        expected = text::Regex(caselessWordPattern(form), text::RegexOption::caseInsensitive)
                       .replace(expected, [&](const text::Match& m) {
                         // A match that differs from the term only in normal form is still
                         // replaced by the term's own bytes but counts no hit. A match in other
                         // case does count.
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
  // The vector has its full size before the first thread starts, and each thread writes its own
  // element alone, so no lock is needed. Growing it while threads run would move the elements
  // under them.
  std::vector<std::string> results(6);
  for (std::size_t t = 0; t < results.size(); ++t) {
    // t is captured by value because the loop goes on changing it while earlier threads are
    // already running.
    threads.emplace_back([&, t] {
      // Six lists but fewer cache slots: prepared lists are replaced while in use.
      const std::vector<DictionaryEntry> entries = {entry("Term" + std::to_string(t), {"alias eins", "alias zwei"})};
      for (int round = 0; round < 50; ++round) {
        results[t] = applyDictionary("alias  eins und Alias Zwei", entries).text;
      }
    });
  }
  // All threads must be joined before the results are read; the join is also what makes their
  // writes visible here.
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

// The language decides about words that are fillers in one language and ordinary words in the
// other. "ähm" goes under "de", "en" and no language, "um" goes only under "en", and "M," and
// "Im," go only under "de". With an empty language "um zehn Uhr" stays whole.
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

// A filler between commas leaves what the same dictation without it would
// have: the comma of a greeting, of a single opening word or before a
// conjunction that takes one stays; a comma only the pause put there goes.
TEST(Fillers, FillerBetweenCommasKeepsTheCommaTheTextNeeds) {
  // In "Hallo Jan ähm, kannst" the only comma follows the filler, and it is kept and moves up to
  // "Jan". In "Das ist ähm, gut" the comma stands in the same place but goes, since the sentence
  // needs none there.
  const std::vector<FillerCase> cases = {
      {"Hallo Jan, ähm, kannst du mir die Unterlagen schicken?", "de",
       "Hallo Jan, kannst du mir die Unterlagen schicken?"},
      {"Hallo Jan ähm, kannst du mir die Unterlagen schicken?", "de",
       "Hallo Jan, kannst du mir die Unterlagen schicken?"},
      {"Sehr geehrte Frau Dr. Weber, äh, anbei der Befund.", "de", "Sehr geehrte Frau Dr. Weber, anbei der Befund."},
      {"Liebe Anna, hm, danke für alles.", "de", "Liebe Anna, danke für alles."},
      {"Hi John, um, can you send me the files?", "en", "Hi John, can you send me the files?"},
      {"Dear Ms Smith, uh, please find attached.", "en", "Dear Ms Smith, please find attached."},
      {"Ja, ähm, das passt.", "de", "Ja, das passt."},
      {"Well, um, I think so.", "en", "Well, I think so."},
      {"Ich glaube, äh, dass es klappt.", "de", "Ich glaube, dass es klappt."},
      {"Das ist gut, ähm, aber teuer.", "de", "Das ist gut, aber teuer."},
      {"It is good, um, but expensive.", "en", "It is good, but expensive."},
      {"Gut. Jan, ähm, kommst du?", "de", "Gut. Jan, kommst du?"},
      // Commas that only the pause put there go with the filler.
      {"Das ist, ähm, gut", "de", "Das ist gut"},
      {"Wir treffen uns, äh, morgen früh.", "de", "Wir treffen uns morgen früh."},
      {"I think, um, we should go.", "en", "I think we should go."},
      {"Das, ähm, ist gut.", "de", "Das ist gut."},
      {"Das ist ähm, gut", "de", "Das ist gut"},
  };
  for (const auto& c : cases) {
    // The output is fed in once more below, because a comma kept or a word capitalised by the
    // first run must not look like something to mend to the second.
    const std::string once = removeFillers(c.text, c.language);
    EXPECT_EQ(once, c.expected) << "'" << c.text << "' lang=" << c.language;
    EXPECT_EQ(removeFillers(once, c.language), once) << "not a fixed point: " << c.text;
  }
}

// The comma before a filler stays only where the text without the filler
// has one: not after a one-word subject, not inside a clause that follows a
// greeting, not before "während" or "so" used as preposition or adverb.
TEST(Fillers, NoCommaTheTextWithoutTheFillerLacks) {
  // The words after the filler tip the scale between like-looking cases. "Aspirin, um, was" loses
  // its comma but "Tom, um, can you" keeps it; "während der Operation" takes none but "während wir
  // operierten" does; likewise "so good" against "so we stayed home".
  const std::vector<FillerCase> cases = {
      {"Heparin, ähm, wurde wegen der Nachblutung pausiert.", "de", "Heparin wurde wegen der Nachblutung pausiert."},
      {"Marcumar, äh, ist seit Montag abgesetzt.", "de", "Marcumar ist seit Montag abgesetzt."},
      {"Aspirin, um, was stopped yesterday.", "en", "Aspirin was stopped yesterday."},
      {"Hallo Jan, ich habe, ähm, heute keine Zeit.", "de", "Hallo Jan, ich habe heute keine Zeit."},
      {"Hi Tom, I think, um, we should wait.", "en", "Hi Tom, I think we should wait."},
      {"Er blutete, ähm, während der Operation.", "de", "Er blutete während der Operation."},
      {"It was, um, so good.", "en", "It was so good."},
      // The comma the text needs stays.
      {"Er schlief, ähm, während wir operierten.", "de", "Er schlief, während wir operierten."},
      {"It rained, um, so we stayed home.", "en", "It rained, so we stayed home."},
      {"Okay, äh, wir machen weiter.", "de", "Okay, wir machen weiter."},
      {"Tom, um, can you call me?", "en", "Tom, can you call me?"},
      {"Sehr geehrter Herr Prof. Braun, ähm, vielen Dank.", "de", "Sehr geehrter Herr Prof. Braun, vielen Dank."},
  };
  for (const auto& c : cases) {
    const std::string once = removeFillers(c.text, c.language);
    EXPECT_EQ(once, c.expected) << "'" << c.text << "' lang=" << c.language;
    EXPECT_EQ(removeFillers(once, c.language), once) << "not a fixed point: " << c.text;
  }
}

// "M." before a capitalised word is a name's initial unless that word opens
// a sentence; the filler rules leave initials alone.
TEST(Fillers, AnInitialIsNoFiller) {
  // Only a capital "M" with a full stop can be an initial, so "m. Müller" and "M, Müller" both
  // lose it. In "gut, M. Der Rest" the filler and the comma before it go while its full stop stays
  // to end the sentence, giving "gut. Der Rest".
  const std::vector<FillerCase> cases = {
      {"M. Müller kommt morgen.", "de", "M. Müller kommt morgen."},
      {"Gut. M. Schmidt ruft an.", "de", "Gut. M. Schmidt ruft an."},
      {"Der Befund\nM. Weber", "de", "Der Befund\nM. Weber"},
      {"Hallo Anna, M. Müller hat angerufen.", "de", "Hallo Anna, M. Müller hat angerufen."},
      {"M. Das passt.", "de", "Das passt."},
      {"M. wir gehen.", "de", "Wir gehen."},
      {"M, Müller kommt.", "de", "Müller kommt."},
      {"m. Müller kommt.", "de", "Müller kommt."},
      {"gut, M. Der Rest", "de", "gut. Der Rest"},
      {"gut, M. Wir gehen", "de", "gut. Wir gehen"},
  };
  for (const auto& c : cases) {
    const std::string once = removeFillers(c.text, c.language);
    EXPECT_EQ(once, c.expected) << "'" << c.text << "'";
    EXPECT_EQ(removeFillers(once, c.language), once) << "not a fixed point: " << c.text;
  }
}

TEST(Fillers, TidyTextCollapsesWhiteSpaceAndCapitalisesTheStart) {
  // A run of two or more white-space characters becomes one blank even if it holds line breaks,
  // while a single line break stays. The first letter is raised except in words like "iOS",
  // "pH-Wert" or "mRNA-Impfstoff", with a capital soon after a small start, and in a mail address;
  // "e-mail" has neither and becomes "E-mail".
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
  // Group 1 is kept, whatever the match holds between the groups is dropped, and group 2 is put in
  // upper case: "x--ä" becomes "xÄ", while "y-b" has no "x" and stays. If group 1 took no part in
  // the match, or the pattern does not compile, the text comes back unchanged.
  EXPECT_EQ(capitalizeAfterPrefix("(x)-+(\\p{Ll})", "x--ä y-b"), "xÄ y-b");
  EXPECT_EQ(capitalizeAfterPrefix("(a)?(b)", "b"), "b");
  EXPECT_EQ(capitalizeAfterPrefix("(", "text"), "text");
}

TEST(ChangedWords, LowercasedWordsSplitAtEverythingButLettersAndNumbers) {
  // The comma in "3,5" and the apostrophe in "don't" split too, so each of these counts as two
  // words in the changed-word count.
  EXPECT_EQ(lowercasedWords("Mail-Adresse 3,5 don't ÄRGER"),
            (std::vector<std::string>{"mail", "adresse", "3", "5", "don", "t", "ärger"}));
}

TEST(ChangedWords, CountsWordEditsIgnoringCaseAndPunctuation) {
  struct Case {
    std::string a, b;
    std::int64_t changed;
  };
  // The count is the longer text's number of words minus the longest common subsequence. "Der Hund
  // bellt laut" has four words and shares only "bellt" with the other text, so 4 - 1 = 3; for "a
  // b" and "b a" one word can stay in order, so 2 - 1 = 1.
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
  // prev[j] holds the longest common subsequence of the words of a handled so far and the first j
  // words of b. Element 0 of both rows is never written and stays 0, the value for an empty b.
  std::vector<std::size_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) {
      cur[j + 1] = a[i] == b[j] ? prev[j] + 1 : std::max(prev[j + 1], cur[j]);
    }
    // After the swap prev is the finished row. The old values left in cur do no harm, since each
    // element is overwritten before the next one reads it.
    std::swap(prev, cur);
  }
  // A common subsequence is never longer than either list, so the unsigned subtraction cannot
  // wrap. With an empty a the loop does not run and prev is still all zeros, which gives b.size().
  return static_cast<std::int64_t>(std::max(a.size(), b.size()) - prev[b.size()]);
}

TEST(ChangedWords, AgreesWithTheTableOnRandomTexts) {
  // With only eight words, two random texts share many of them at many places, so the common
  // subsequence is long and has many competing paths.
  const std::vector<std::string> vocabulary = {"der", "die", "das", "Haus", "ist", "groß", "klein", "und"};
  std::mt19937 rng(3);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> a, b;
    // Lengths around the 64-word steps of the bit rows.
    const std::size_t m = rng() % 140, n = rng() % 140;
    // The two texts get different separators, a blank in one and a comma with a blank in the
    // other, so the count must come from the words alone.
    std::string ta, tb;
    for (std::size_t i = 0; i < m; ++i) a.push_back(vocabulary[rng() % vocabulary.size()]), ta += a.back() + " ";
    for (std::size_t j = 0; j < n; ++j) b.push_back(vocabulary[rng() % vocabulary.size()]), tb += b.back() + ", ";
    // The reference compares strings exactly, so its words are put in lower case first to match a
    // count that ignores case.
    auto lower = [](std::vector<std::string> v) {
      for (auto& w : v) w = text::lowercased(w);
      return v;
    };
    EXPECT_EQ(changedWordCount(ta, tb), referenceChangedWords(lower(a), lower(b))) << "round " << round;
  }
}

TEST(ChangedWords, VeryLongTextsFallBackToTheDifferenceOfCounts) {
  // Letter and number stay together as one word, so this gives n different words, and texts built
  // with different prefixes have none in common. A full comparison would therefore count every
  // word as changed, which tells it apart from the mere difference of counts.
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
