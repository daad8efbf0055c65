// Word packs at their size limit: the term tables of 50,000 entries built as
// a rebuild builds them, and the questions a dictation of 100 words asks of
// them (corrections and likely terms).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "packs/pack_lexicon.h"
#include "packs/pack_manager.h"

namespace {

using talvenor::PackLexicon;
using talvenor::WordPack;

// Made-up terms from medical-sounding syllables; every third has a spoken
// alias that splits it in two, as misheard terms are.
std::vector<WordPack> syntheticPacks(std::size_t entries) {
  static const char* syllables[] = {"me", "to", "pro", "lol", "ra", "mi", "pril", "kar", "dio", "my", "o", "pa",
                                    "thie", "hy", "per", "to", "nie", "zyt", "ose", "an", "gi", "tis", "plas",
                                    "mo", "cil", "lin", "sul", "fa", "dia", "zin", "ther", "apie", "neu", "ro"};
  std::mt19937 random(42);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(syllables) - 1);
  std::uniform_int_distribution<int> length(3, 6);
  WordPack german{"medical-de", "medical", {{"en", "Medical"}}, 1, "de", {}, std::nullopt};
  WordPack english{"medical-en", "medical", {{"en", "Medical"}}, 1, "en", {}, std::nullopt};
  for (std::size_t i = 0; i < entries; ++i) {
    std::string first;
    std::string second;
    const int parts = length(random);
    for (int p = 0; p < parts; ++p) (p < parts / 2 ? first : second) += syllables[pick(random)];
    WordPack::Entry entry;
    entry.term = first + second + std::to_string(i % 97);
    entry.term[0] = static_cast<char>(entry.term[0] - 32);
    if (i % 3 == 0) entry.aliases = std::vector<std::string>{first + " " + second + std::to_string(i % 97)};
    (i % 2 == 0 ? german : english).entries.push_back(std::move(entry));
  }
  return {german, english};
}

const std::vector<WordPack>& packs() {
  static const std::vector<WordPack> made = syntheticPacks(50'000);
  return made;
}

// 100 words: plain German, three aliases, two near misses and a number.
std::string dictation() {
  const auto& entries = packs()[0].entries;
  std::string aliasA = (*entries[0].aliases)[0];
  std::string aliasB = (*entries[3].aliases)[0];
  std::string nearMiss = entries[5].term.substr(0, entries[5].term.size() - 1);
  std::string text;
  const char* filler[] = {"der", "Patient", "berichtet", "über", "seit", "drei", "Tagen", "anhaltende", "Beschwerden",
                          "und", "bekommt", "heute", "zweimal", "täglich", "die", "Medikation", "wie", "besprochen"};
  for (int i = 0; i < 100; ++i) {
    if (i == 10) text += aliasA + " ";
    else if (i == 40) text += aliasB + " ";
    else if (i == 70) text += nearMiss + " ";
    else if (i == 85) text += "47,5 ";
    else text += std::string(filler[i % std::size(filler)]) + " ";
  }
  return text;
}

// The tables they replace are taken apart on the builder's thread after the
// new ones are assigned: that is left out of the time.
void BM_BuildLexiconOf50000Entries(benchmark::State& state) {
  for (auto _ : state) {
    auto lexicon = std::make_unique<PackLexicon>(packs());
    benchmark::DoNotOptimize(lexicon.get());
    state.PauseTiming();
    lexicon.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildLexiconOf50000Entries)->Unit(benchmark::kMillisecond);

// What a rebuild does: the "de", "en" and "*" tables of the same packs.
void BM_RebuildOf50000Entries(benchmark::State& state) {
  for (auto _ : state) {
    auto tables = talvenor::PackManager::buildLexicons(packs(), talvenor::EnglishVariant::us);
    benchmark::DoNotOptimize(tables);
    state.PauseTiming();
    tables.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RebuildOf50000Entries)->Unit(benchmark::kMillisecond);

void BM_CorrectDictationOf100Words(benchmark::State& state) {
  const PackLexicon lexicon(packs());
  const std::string text = dictation();
  for (auto _ : state) benchmark::DoNotOptimize(lexicon.correct(text));
}
BENCHMARK(BM_CorrectDictationOf100Words)->Unit(benchmark::kMicrosecond);

void BM_LikelyTermsOfDictationOf100Words(benchmark::State& state) {
  const PackLexicon lexicon(packs());
  const std::string text = dictation();
  for (auto _ : state) benchmark::DoNotOptimize(lexicon.likelyTerms(text, 50));
}
BENCHMARK(BM_LikelyTermsOfDictationOf100Words)->Unit(benchmark::kMicrosecond);

// A project vocabulary holding a generated identifier of 10,000 words (its
// spoken alias as long), as a scanned folder once gave one: a dictation of
// 1,000 words must not try a window of that many words at every word.
void BM_CorrectDictationOf1000WordsWithAnOverlongAlias(benchmark::State& state) {
  std::string generated = "table";
  std::string spoken = "table";
  for (int i = 1; i < 10'000; ++i) {
    generated += "Part";
    spoken += " part";
  }
  WordPack project{"project", "coding", {{"en", "project"}}, 1, "en", {}, std::nullopt};
  project.entries.push_back({generated, std::vector<std::string>{spoken}});
  project.entries.push_back({"UserProfile", std::vector<std::string>{"user profile"}});
  const PackLexicon lexicon({project});
  std::string text;
  for (int i = 0; i < 1000; ++i) text += i % 50 == 10 ? "user profile " : "part ";
  state.counters["aliasWords"] = static_cast<double>(lexicon.aliasWords);
  for (auto _ : state) benchmark::DoNotOptimize(lexicon.correct(text));
}
BENCHMARK(BM_CorrectDictationOf1000WordsWithAnOverlongAlias)->Unit(benchmark::kMicrosecond);

}  // namespace
