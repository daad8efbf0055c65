// The rule passes that every dictation goes through, over 100- and
// 1,000-word German and English dictations with a 500-entry dictionary and
// 100 snippets. The goal is well under 1 ms per 100 words.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "pipeline/insertion_text.h"
#include "pipeline/text_transforms.h"

namespace {

using namespace talvenor;

// Builds made-up dictations and times the rule passes over them, once as the whole chain and once
// for each main pass alone. The word lists, dictionary and snippets are built on first call, kept
// for the life of the program and handed out by reference. Dictations draw their aliases and
// triggers from the same tables that the passes then search, so there is something to find. Seeds
// are fixed, which keeps the text the same from run to run and the timings comparable. Each
// benchmark prepares its text before its timing loop.
struct Language {
  std::vector<std::string> words;
  std::vector<std::string> fillers;
  std::string code;
};

const Language& german() {
  static const Language l{{"der",      "die",     "das",      "und",       "ist",       "nicht",    "wir",
                           "haben",    "heute",   "morgen",   "Patient",   "Befund",    "klagt",    "über",
                           "Kopfschmerzen", "seit", "drei",    "Tagen",     "bitte",     "schicken", "Bericht",
                           "Größe",    "Gewicht", "unauffällig", "weiter",  "beobachten", "Termin",  "Woche",
                           "Ergebnis", "Labor",   "Rücksprache", "Kollegen", "gestern",  "eine",     "mit"},
                          {"ähm", "äh", "hm"},
                          "de"};
  return l;
}

const Language& english() {
  static const Language l{{"the",     "and",     "we",      "have",     "patient",  "reports",   "headache",
                           "since",   "three",   "days",    "please",   "send",     "report",    "weight",
                           "height",  "normal",  "continue", "observe", "appointment", "next",  "week",
                           "result",  "lab",     "discuss", "with",     "colleague", "yesterday", "a",
                           "meeting", "about",   "project", "deadline", "review",   "code",      "today"},
                          {"um", "uh", "hmm"},
                          "en"};
  return l;
}

// Made-up product and person names with the ways they are misheard: most of
// them never occur in a given dictation, as in real use.
const std::vector<DictionaryEntry>& dictionary() {
  static const std::vector<DictionaryEntry> entries = [] {
    std::vector<DictionaryEntry> out;
    // A fixed seed gives the same 500 entries in each run of the program.
    std::mt19937 rng(7);
    const std::vector<std::string> syllables = {"ku", "ber", "ne", "tes", "zan", "lo", "mi", "tra", "vo", "sen",
                                                "dor", "fa", "li", "qua", "ris", "tel", "mo", "gra", "phi", "nu"};
    auto word = [&](int n) {
      std::string w;
      for (int i = 0; i < n; ++i) w += syllables[rng() % syllables.size()];
      return w;
    };
    for (int i = 0; i < 500; ++i) {
      DictionaryEntry e;
      std::string term = word(3);
      // Moves an ASCII letter from lower to upper case ('k' 107 becomes 'K' 75). This holds only
      // while each syllable starts with a letter from a to z.
      term[0] = static_cast<char>(term[0] - 32);
      // The number keeps terms distinct even when the same three syllables are drawn twice.
      e.term = term + std::to_string(i);
      // Entries 0, 1, 2, 3 get 1, 2, 3, 1 aliases, which makes 999 aliases over the 500 entries.
      // There is at least one for each, and dictation() relies on that when it takes the first.
      const int aliases = 1 + i % 3;
      // An alias is two words with the number on the second; dictation() counts it as two, so a
      // change of shape here needs one there.
      for (int a = 0; a < aliases; ++a) e.aliases.push_back(word(2) + " " + word(2) + std::to_string(i));
      out.push_back(std::move(e));
    }
    return out;
  }();
  return entries;
}

const std::vector<Snippet>& snippets() {
  static const std::vector<Snippet> list = [] {
    std::vector<Snippet> out;
    for (int i = 0; i < 100; ++i) {
      Snippet s;
      // The triggers run from "kürzel 0" to "kürzel 99", the range dictation() draws from, so a
      // trigger it writes has a snippet.
      s.trigger = "kürzel " + std::to_string(i);
      s.expansion = "Mit freundlichen Grüßen\nPraxis Nummer " + std::to_string(i) + " $1";
      out.push_back(std::move(s));
    }
    // A one-word trigger that dictation() does not write: the passes have to look for it but do
    // not meet it.
    Snippet mfg;
    mfg.trigger = "mfg";
    mfg.expansion = "Mit freundlichen Grüßen";
    out.push_back(std::move(mfg));
    return out;
  }();
  return list;
}

// A dictation of `count` words: ordinary words, a filler now and then, and
// a few dictionary aliases and snippet triggers.
std::string dictation(const Language& lang, int count) {
  // Length and language both go into the seed, so each combination has its own fixed text: 100
  // German words give 100 * 31 + 'd' (100) = 3200, 100 English words 3201.
  std::mt19937 rng(static_cast<unsigned>(count) * 31 + static_cast<unsigned>(lang.code[0]));
  std::string out;
  int sentence = 0;
  // Counts words, not draws. If the last place draws an alias or a trigger, the text is one word
  // longer than asked: at count 100, two words drawn at i = 99 make 101.
  for (int i = 0; i < count; ++i) {
    if (!out.empty()) out += " ";
    // One draw picks the kind: 0 to 2 a filler (3 %), 3 to 5 an alias (3 %), 6 a trigger (1 %),
    // and 7 to 99 an ordinary word (93 %).
    const unsigned r = rng() % 100;
    if (r < 3) {
      out += lang.fillers[rng() % lang.fillers.size()];
    } else if (r < 6) {
      const auto& e = dictionary()[rng() % dictionary().size()];
      out += e.aliases.front();
      ++i;  // an alias is two words
    } else if (r < 7) {
      out += "kürzel " + std::to_string(rng() % 100);
      ++i;
    } else {
      out += lang.words[rng() % lang.words.size()];
    }
    // Counts draws, so a sentence holding aliases or triggers has more than 12 words.
    if (++sentence == 12) {
      out += ".";
      sentence = 0;
    }
  }
  return out + ".";
}

// Snippets, dictionary, tidying, the changed-word count and the insertion form.
void BM_DictationPasses(benchmark::State& state) {
  // The first argument picks the language (0 German, otherwise English), the second the number of
  // words.
  const Language& lang = state.range(0) == 0 ? german() : english();
  const std::string raw = dictation(lang, static_cast<int>(state.range(1)));
  const auto& dict = dictionary();
  const auto& snips = snippets();
  std::int64_t hits = 0;
  // Each pass works on the result of the one before, so the text of expanded snippets also goes
  // through the dictionary and the tidying.
  for (auto _ : state) {
    auto s = TextTransforms::applySnippets(raw, snips);
    auto d = TextTransforms::applyDictionary(s.text, dict);
    std::string tidy = TextTransforms::tidyText(d.text, lang.code);
    // Must come before the move below, which gives the text of `tidy` away. The comparison is with
    // the raw dictation, so it covers the changes of all three passes.
    const std::int64_t changed = TextTransforms::changedWordCount(raw, tidy);
    DictationResult result;
    result.finalText = std::move(tidy);
    const InsertionText insertion = InsertionText::make(result, OutputFormat::rich, false, std::nullopt);
    const bool space = endsSentence(insertion.plain);
    // Overwritten rather than summed, so the counter shows the hits of one dictation however many
    // iterations ran.
    hits = d.hits;
    // Keeps the compiler from dropping work whose result nothing else reads.
    benchmark::DoNotOptimize(changed);
    benchmark::DoNotOptimize(space);
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.SetLabel(lang.code + " " + std::to_string(state.range(1)) + " words");
}
// Runs all four pairs of language (0, 1) and length (100, 1000).
BENCHMARK(BM_DictationPasses)->ArgsProduct({{0, 1}, {100, 1000}})->Unit(benchmark::kMicrosecond);

void BM_Snippets(benchmark::State& state) {
  const std::string raw = dictation(german(), static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TextTransforms::applySnippets(raw, snippets()));
}
BENCHMARK(BM_Snippets)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Searches the raw dictation, without the snippet expansions that the full chain would have added.
void BM_Dictionary(benchmark::State& state) {
  const std::string raw = dictation(german(), static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TextTransforms::applyDictionary(raw, dictionary()));
}
BENCHMARK(BM_Dictionary)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The text still has its fillers and misheard aliases. The language code has to match the German
// word list.
void BM_TidyText(benchmark::State& state) {
  const std::string raw = dictation(german(), static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TextTransforms::tidyText(raw, "de"));
}
BENCHMARK(BM_TidyText)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The second text is the first after the dictionary pass, made once before the loop, so the loop
// times the comparison alone.
void BM_ChangedWordCount(benchmark::State& state) {
  const std::string a = dictation(german(), static_cast<int>(state.range(0)));
  const std::string b = TextTransforms::applyDictionary(a, dictionary()).text;
  for (auto _ : state) benchmark::DoNotOptimize(TextTransforms::changedWordCount(a, b));
}
BENCHMARK(BM_ChangedWordCount)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The first dictation after the user edited the dictionary: the list is
// prepared again (patterns already compiled stay in the shared cache).
void BM_DictionaryAfterEdit(benchmark::State& state) {
  const std::string raw = dictation(german(), 100);
  // A copy, because the shared list is const and the other benchmarks use it.
  std::vector<DictionaryEntry> dict = dictionary();
  int edit = 0;
  for (auto _ : state) {
    // The growing number makes the list differ in each iteration ("edited alias 0", then "edited
    // alias 1"), so no iteration can reuse what was prepared for the one before. Entry 0 has just
    // this one alias.
    dict[0].aliases[0] = "edited alias " + std::to_string(edit++);
    benchmark::DoNotOptimize(TextTransforms::applyDictionary(raw, dict));
  }
}
BENCHMARK(BM_DictionaryAfterEdit)->Unit(benchmark::kMicrosecond);

}  // namespace
