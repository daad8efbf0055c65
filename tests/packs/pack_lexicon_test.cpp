// The pack lexicon: what building puts into each table, and the matching
// operations on dictations with realistic medical and legal terms.
#include "packs/pack_lexicon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "packs/pack_fixtures.h"
#include "text/text_keys.h"

namespace talvenor {
namespace {

using testing::makePack;
using Terms = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Building

TEST(PackLexiconBuild, NoPacksGiveTheEmptyLexicon) {
  EXPECT_EQ(PackLexicon(std::vector<WordPack>{}), PackLexicon::empty());
  EXPECT_EQ(PackLexicon({makePack("legal-en", "legal", "en", {})}), PackLexicon::empty());
  EXPECT_EQ(PackLexicon::empty().termCount, 0);
  EXPECT_EQ(PackLexicon::empty().aliasWords, 1);
}

TEST(PackLexiconBuild, TheFirstPackKeepsATermAndTheFirstTermAnAlias) {
  const PackLexicon lexicon({
      makePack("medical-de", "medical", "de",
               {{"Metoprolol", {"meto prolol"}}, {"Ramipril", {"Rami Pril"}}, {"Vorhofflimmern", {"vor hof flimmern"}}}),
      makePack("medical-en", "medical", "en",
               {{"Metoprolol", {"metro pro lol"}},   // same term: not counted, alias ignored
                {"metoprolol", {}},                  // case counts: another term
                {"Ramiprilat", {"rami-pril"}},       // alias key taken by Ramipril
                {"atrial fibrillation", {"a trial-fib"}}}),
  });
  EXPECT_EQ(lexicon.termCount, 6);
  EXPECT_EQ(lexicon.aliases.count("metro pro lol"), 0u);
  EXPECT_EQ(lexicon.aliases.at("rami pril"), "Ramipril");
  EXPECT_EQ(lexicon.aliases.at("a trial fib"), "atrial fibrillation");
  EXPECT_EQ(lexicon.aliasWords, 3);  // "vor hof flimmern", and "a trial-fib" counts three words too
  EXPECT_EQ(lexicon.compact.at("metoprolol"), (Terms{"Metoprolol", "metoprolol"}));
}

TEST(PackLexiconBuild, MarkedAndOneLetterTermsAreFoundOnlyThroughTheirAliases) {
  const PackLexicon lexicon({makePack("coding-dotnet", "coding", "en",
                                      {{".NET", {"dot net"}}, {"@channel", {"at channel"}},
                                       {"#include", {"hash include"}}, {"C", {"see language"}}})});
  EXPECT_EQ(lexicon.termCount, 4);
  EXPECT_EQ(lexicon.aliases.size(), 4u);
  EXPECT_EQ(lexicon.aliases.at("dot net"), ".NET");
  EXPECT_TRUE(lexicon.compact.empty());
  EXPECT_EQ(lexicon.nearby.size(), 0u);
  EXPECT_TRUE(lexicon.longKeys.empty());
}

TEST(PackLexiconBuild, EachTermGoesIntoTheTablesItsKeyAllows) {
  const PackLexicon german({makePack("medical-de", "medical", "de",
                                     {{"EKG"}, {"MRSA"}, {"BtMG"}, {"Kardiomyopathien"}, {"Herz-Lungen-Maschine"}})});
  // Short terms in capitals: compact and capitals only, even in a German pack.
  EXPECT_EQ(german.capitals, (std::unordered_set<std::string>{"EKG", "MRSA"}));
  EXPECT_EQ(german.compact.at("mrsa"), Terms{"MRSA"});
  // One lower-case letter: a phonetic key as well.
  EXPECT_EQ(german.phonetic.at(packs::colognePhonetic("btmg")), Terms{"BtMG"});
  EXPECT_EQ(german.phonetic.size(), 3u);
  // Sixteen characters: every table.
  EXPECT_EQ(german.compact.at("kardiomyopathien"), Terms{"Kardiomyopathien"});
  EXPECT_TRUE(german.nearby.contains("kardiomyopathien"));
  EXPECT_EQ(german.longKeys.at("k16"), Terms{"kardiomyopathien"});
  EXPECT_EQ(german.phonetic.at(packs::colognePhonetic("kardiomyopathien")), Terms{"Kardiomyopathien"});
  EXPECT_EQ(german.longKeys.at("h18"), Terms{"herzlungenmaschine"});

  // The same terms in an English pack get no phonetic key.
  const PackLexicon english({makePack("medical-en", "medical", "en", {{"Kardiomyopathien"}, {"BtMG"}})});
  EXPECT_TRUE(english.phonetic.empty());
  EXPECT_EQ(english.longKeys.at("k16"), Terms{"kardiomyopathien"});
}

TEST(PackLexiconBuild, CanonicallyEqualTermsAndAliasesAreOne) {
  const PackLexicon lexicon({makePack("a", "medical", "de", {{"Cafe\u0301-au-lait-Fleck", {"cafe\u0301 au lait"}}}),
                             makePack("b", "medical", "de", {{"Café-au-lait-Fleck", {"kaffee fleck"}}})});
  EXPECT_EQ(lexicon.termCount, 1);
  EXPECT_EQ(lexicon.correct("Ein café au lait am Rücken").first, "Ein Café-au-lait-Fleck am Rücken");
}

TEST(PackLexiconBuild, BritishTablesComeFromEnglishWordPairs) {
  const PackLexicon lexicon({makePack("medical-en", "medical", "en-GB",
                                      {{"haemorrhage"},
                                       {"hemorrhage"},
                                       {"anaemia"},
                                       {"anemia"},
                                       {"paediatric surgery"},  // word by word
                                       {"pediatric"},
                                       {"foetus"}}),
                             // Neither a coding pack nor a German one adds pairs.
                             makePack("coding-x", "coding", "en", {{"fetus"}, {"oesophagus"}, {"esophagus"}}),
                             makePack("medical-de", "medical", "de", {{"Oedem"}, {"Odem"}})});
  EXPECT_EQ(lexicon.britishSpelling, (std::unordered_map<std::string, std::string>{
                                         {"hemorrhage", "haemorrhage"},
                                         {"anemia", "anaemia"},
                                         {"pediatric", "paediatric"}}));
  // Only US words of eight characters or more give stems, longest first.
  EXPECT_EQ(lexicon.britishStems, (std::vector<std::pair<std::string, std::string>>{{"hemorrh", "haemorrh"},
                                                                                    {"pediat", "paediat"}}));
}

// ---------------------------------------------------------------------------
// Corrections

PackLexicon clinicalLexicon() {
  return PackLexicon({
      makePack("medical-de", "medical", "de",
               {{"Metoprolol", {"meto prolol", "metro prolol"}},
                {"Ramipril", {"rami pril"}},
                {"arterielle Hypertonie", {"arterielle hyper tonie"}},
                {"HbA1c", {"h b a eins c"}},
                {"i.v.", {"i v"}},
                {"RR", {"blut druck"}},
                {"Druckgefühl", {"druck"}}}),
      makePack("legal-en", "legal", "en", {{"estoppel", {"a stopple"}}, {"habeas corpus", {"habeas corpse"}}}),
      makePack("coding-apple", "coding", "en", {{"iOS", {"i o s"}}, {".NET", {"dot net"}}}),
  });
}

TEST(PackLexiconCorrect, ReplacesAliasesAndLeavesFiguresAlone) {
  const PackLexicon lexicon = clinicalLexicon();
  const struct {
    const char* spoken;
    const char* written;
    std::int64_t count;
  } cases[] = {
      {"Patient erhält meto prolol 47,5 mg morgens.", "Patient erhält Metoprolol 47,5 mg morgens.", 1},
      {"Metoprolol 47,5 mg und rami pril 2,5 mg", "Metoprolol 47,5 mg und Ramipril 2,5 mg", 1},
      {"Werte: h b a eins c 6,5 %", "Werte: HbA1c 6,5 %", 1},
      {"Rami-Pril 5 mg, Metro Prolol 95 mg", "Ramipril 5 mg, Metoprolol 95 mg", 2},
      // The longest alias wins over the shorter one inside it.
      {"der blut druck liegt bei 140/90", "der RR liegt bei 140/90", 1},
      {"ein druck im Thorax", "ein Druckgefühl im Thorax", 1},
      // Spoken initials with full stops; the term's own full stop is not doubled.
      {"Gabe i. v. über 30 Minuten", "Gabe i.v. über 30 Minuten", 1},
      {"the doctrine of a stopple applies", "the doctrine of estoppel applies", 1},
      {"a writ of habeas corpse, filed 3 May", "a writ of habeas corpus, filed 3 May", 1},
      {"ported from dot net", "ported from .NET", 1},
      // A comma, a line break or a full stop after a longer word breaks a run.
      {"rami, pril", "rami, pril", 0},
      {"meto\nprolol", "meto\nprolol", 0},
      {"rami. pril", "rami. pril", 0},
      // Text that already holds the term counts nothing.
      {"weiter Ramipril 5 mg", "weiter Ramipril 5 mg", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    const auto [text, count] = lexicon.correct(c.spoken);
    EXPECT_EQ(text, c.written) << c.spoken;
    EXPECT_EQ(count, c.count) << c.spoken;
  }
}

TEST(PackLexiconCorrect, ATermInLowerCaseStartsASentenceWithACapital) {
  const PackLexicon lexicon = clinicalLexicon();
  const struct {
    const char* spoken;
    const char* written;
  } cases[] = {
      {"arterielle hyper tonie seit 2019.", "Arterielle Hypertonie seit 2019."},
      {"Keine Allergien. arterielle hyper tonie bekannt", "Keine Allergien. Arterielle Hypertonie bekannt"},
      {"Befund?  arterielle hyper tonie", "Befund?  Arterielle Hypertonie"},
      {"Diagnosen:\narterielle hyper tonie", "Diagnosen:\nArterielle Hypertonie"},
      // In mid-sentence, after a colon or after an abbreviation it stays as stored.
      {"bekannte arterielle hyper tonie", "bekannte arterielle Hypertonie"},
      {"Diagnose: arterielle hyper tonie", "Diagnose: arterielle Hypertonie"},
      {"Risiken, z. B. arterielle hyper tonie", "Risiken, z. B. arterielle Hypertonie"},
      {"Risiken, bzw. arterielle hyper tonie", "Risiken, bzw. arterielle Hypertonie"},
      // A term with capitals of its own keeps them.
      {"i o s 17 is out. i o s 18 too", "iOS 17 is out. iOS 18 too"},
      // So does one that begins with a mark.
      {"dot net 8 runs", ".NET 8 runs"},
  };
  for (const auto& c : cases) EXPECT_EQ(lexicon.correct(c.spoken).first, c.written) << c.spoken;
}

// `n` spoken words: "w0 w1 w2 …".
std::string spokenWords(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? " w" : "w") + std::to_string(i);
  return out;
}

TEST(PackLexiconCorrect, AnOverlongAliasIsLeftOutAndTheWindowStaysSmall) {
  // A scanned project once gave an identifier of 10,000 words an alias of
  // all of them; every dictation then tried windows of that many words.
  const std::string twelve = spokenWords(12);
  const PackLexicon lexicon({makePack("project", "coding", "en",
                                      {{"generatedTableOfEverything", {spokenWords(10'001)}},
                                       {"thirteenWordName", {spokenWords(13)}},
                                       {"twelveWordName", {twelve}},
                                       {"Kubernetes", {"cube nettis"}}})});
  EXPECT_EQ(lexicon.aliasWords, PackLexicon::kMaxAliasWords);
  EXPECT_EQ(lexicon.aliases.size(), 2u);
  EXPECT_EQ(lexicon.termCount, 4) << "the terms themselves stay";
  EXPECT_EQ(lexicon.correct("deploy to cube nettis now"),
            std::make_pair(std::string("deploy to Kubernetes now"), std::int64_t{1}));
  EXPECT_EQ(lexicon.correct("call " + twelve + " now").first, "call twelveWordName now");
  EXPECT_EQ(lexicon.correct("call " + spokenWords(13)).first, "call twelveWordName w12")
      << "the twelve-word alias is the longest";
}

TEST(PackLexiconCorrect, WithoutAliasesNothingChanges) {
  const PackLexicon lexicon({makePack("medical-de", "medical", "de", {{"Metoprolol"}})});
  EXPECT_EQ(lexicon.correct("meto prolol 50 mg"), std::make_pair(std::string("meto prolol 50 mg"), std::int64_t{0}));
  EXPECT_EQ(PackLexicon::empty().correct("a stopple"), std::make_pair(std::string("a stopple"), std::int64_t{0}));
}

// ---------------------------------------------------------------------------
// Mostly terms

TEST(PackLexiconMostlyTerms, NeedsTwoRealHitsMakingAThird) {
  const PackLexicon lexicon({makePack("medical-de", "medical", "de",
                                      {{"Metoprolol"}, {"Ramipril"}, {"Ohm", {"om"}}, {"Bisoprolol", {"biso"}}})});
  const struct {
    const char* text;
    bool mostly;
  } cases[] = {
      {"Metoprolol", false},
      {"Metoprolol und Ramipril heute neu angesetzt", true},          // 2 of 6
      {"Metoprolol und Ramipril heute wieder neu angesetzt", false},  // 2 of 7
      {"biso und Ramipril", true},                                    // an alias counts
      {"om om", false},                                               // two characters never count
      {"ohm ohm", true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lexicon.isMostlyTerms(c.text), c.mostly) << c.text;
}

// ---------------------------------------------------------------------------
// Likely terms

TEST(PackLexiconLikelyTerms, StrongestEvidenceFirstThenByText) {
  const PackLexicon english({makePack("medical-en", "medical", "en",
                                      {{"atrial fibrillation", {"a trial fib"}},
                                       {"amoxicillin"},
                                       {"Metformin"},
                                       {"ACE"},
                                       {"Vitamin-K"}})});
  // Alias (4) before a near miss (1): "amoxicilin" lacks an l.
  EXPECT_EQ(english.likelyTerms("start amoxicilin 500 mg, a trial fib noted", 50),
            (Terms{"atrial fibrillation", "amoxicillin"}));
  // Equal levels by text, capitals first.
  EXPECT_EQ(english.likelyTerms("metformin and amoxicillin", 50), (Terms{"Metformin", "amoxicillin"}));
  EXPECT_EQ(english.likelyTerms("metformin and amoxicillin", 1), Terms{"Metformin"});
  EXPECT_EQ(english.likelyTerms("metformin and amoxicillin", 0), Terms{});
  // A lower-case word does not call up a short term in capitals; capitals do.
  EXPECT_EQ(english.likelyTerms("an ace inhibitor", 50), Terms{});
  EXPECT_EQ(english.likelyTerms("an ACE inhibitor", 50), Terms{"ACE"});
  // One part of a hyphenated term does not suggest the whole term; the same
  // letters written with a blank are a near miss.
  EXPECT_EQ(english.likelyTerms("give vitamin now", 50), Terms{});
  const PackLexicon blank({makePack("medical-en", "medical", "en", {{"Vitamin K"}})});
  EXPECT_EQ(blank.likelyTerms("give vitamin now", 50), Terms{"Vitamin K"});
  EXPECT_EQ(PackLexicon::empty().likelyTerms("metformin", 50), Terms{});
}

TEST(PackLexiconLikelyTerms, GermanSoundAlikesAndLongNearMisses) {
  const PackLexicon german({makePack("medical-de", "medical", "de", {{"Metoprolol"}, {"Kardiomyopathien"}})});
  // Phonetic key (2) over the one-edit neighbour (1) for the same term.
  EXPECT_EQ(german.likelyTerms("Meto prolohl 50 mg", 50), Terms{"Metoprolol"});
  // Two edits away, long enough for the long-key buckets.
  EXPECT_EQ(german.likelyTerms("Verdacht auf Kardiomiopatien", 50), Terms{"Kardiomyopathien"});
  EXPECT_EQ(german.likelyTerms("Verdacht auf Kardiologie", 50), Terms{});
}

// ---------------------------------------------------------------------------
// Helpers

TEST(DeletionIndex, FindsFormsOneEditAway) {
  DeletionIndex index;
  for (const char* form : {"metformin", "ramipril", "amoxicillin", "metformina"}) index.insert(form);
  index.insert("metformin");  // a second insert changes nothing
  EXPECT_EQ(index.size(), 4u);
  EXPECT_EQ(index.formsWithDeletion("etformin"), Terms{"metformin"});
  EXPECT_EQ(index.formsWithDeletion("metformin"), Terms{"metformina"});
  const struct {
    const char* word;
    Terms found;
  } cases[] = {
      {"metformin", {"metformin", "metformina"}},  // exact, and one more
      {"metfrmin", {"metformin"}},                  // one missing
      {"metformiin", {"metformin"}},                // one extra
      {"metfornin", {"metformin"}},                 // one replaced
      {"metfromin", {}},               // two swapped
      {"ramiprik", {"ramipril"}},
      {"amoxicilin", {"amoxicillin"}},
      {"xyz", {}},
  };
  // A copy answers on its own, after the original is gone.
  const auto copy = std::make_unique<DeletionIndex>(index);
  index = DeletionIndex(*copy);
  EXPECT_EQ(copy->nearby("ramiprik"), Terms{"ramipril"});
  // Sealed or not, the index gives the same answers.
  for (const bool sealed : {false, true}) {
    if (sealed) index.seal();
    for (const auto& c : cases) {
      auto found = index.nearby(c.word);
      std::sort(found.begin(), found.end());
      EXPECT_EQ(found, c.found) << c.word << (sealed ? " sealed" : "");
    }
  }
}

TEST(DeletionIndex, ALargeIndexAnswersLikeAScan) {
  // Thousands of forms: the sealed index looks up through its hash table of
  // starts; before sealing it scans.
  DeletionIndex index;
  std::vector<std::string> forms;
  for (int i = 0; i < 2000; ++i) {
    std::string form = "form" + std::to_string(i * 7919 % 100000) + "x";
    forms.push_back(form);
    index.insert(form);
  }
  const std::vector<std::string> words = {"form7919x", "form7919", "frm7919x", "form7918x", "form15838xx", "zzzzz"};
  std::vector<std::vector<std::string>> scanned;
  for (const auto& word : words) {
    auto found = index.nearby(word);
    std::sort(found.begin(), found.end());
    scanned.push_back(found);
  }
  index.seal();
  for (std::size_t i = 0; i < words.size(); ++i) {
    auto found = index.nearby(words[i]);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, scanned[i]) << words[i];
  }
  EXPECT_EQ(scanned[0], (Terms{"form79190x", "form7919x"}));  // itself, and one inserted 0
  EXPECT_EQ(scanned[1], (Terms{"form7919x"}));
  EXPECT_EQ(scanned[5], Terms{});
  EXPECT_EQ(DeletionIndex(index).formsWithDeletion("form7919"), Terms{"form7919x"});
}

TEST(WithinTwoEdits, CountsBytes) {
  const struct {
    const char* a;
    const char* b;
    bool within;
  } cases[] = {
      {"amoxicillin", "amoxicilin", true}, {"kardiomyopathien", "kardiomiopatien", true},
      {"kitten", "sitting", false},        {"abc", "abcde", true},
      {"abc", "abcdef", false},            {"", "ab", true},
      {"a", "ä", true},                    {"aa", "ää", false},  // ä is two bytes
  };
  for (const auto& c : cases) EXPECT_EQ(withinTwoEdits(c.a, c.b), c.within) << c.a << " / " << c.b;
}

TEST(WithinTwoEdits, AgreesWithTheEditDistance) {
  // The definition, for random texts over a few letters (many near pairs).
  const auto distance = [](const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      for (std::size_t j = 1; j <= b.size(); ++j) {
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      }
    }
    return d[a.size()][b.size()];
  };
  std::mt19937 random(7);
  const auto text = [&] {
    std::string t(random() % 13, 'a');
    for (char& c : t) c = static_cast<char>('a' + random() % 3);
    return t;
  };
  for (int i = 0; i < 5000; ++i) {
    const std::string a = text();
    const std::string b = text();
    ASSERT_EQ(withinTwoEdits(a, b), distance(a, b) <= 2) << a << " / " << b;
  }
}

TEST(SingleDeletions, OneCharacterLessEachOnce) {
  EXPECT_EQ(singleDeletions("abc"), (Terms{"bc", "ac", "ab"}));
  EXPECT_EQ(singleDeletions("aab"), (Terms{"ab", "aa"}));
  EXPECT_EQ(singleDeletions("äe\u0301"), (Terms{"e\u0301", "ä"}));
  EXPECT_EQ(singleDeletions(""), Terms{});
}

TEST(HasPlainGaps, OnlyBlanksHyphensAndFullStopsAfterInitials) {
  const std::string text = "U. S. Army blood-pressure, x\ny";
  const auto words = PackLexicon::words(text);
  ASSERT_EQ(words.size(), 7u);
  EXPECT_TRUE(hasPlainGaps(words, 0, 3, text));   // "U. S. Army"
  EXPECT_TRUE(hasPlainGaps(words, 3, 5, text));   // "blood-pressure"
  EXPECT_FALSE(hasPlainGaps(words, 4, 6, text));  // "pressure, x"
  EXPECT_FALSE(hasPlainGaps(words, 5, 7, text));  // "x\ny"
  EXPECT_TRUE(hasPlainGaps(words, 5, 6, text));   // one word
}

TEST(PackLexiconWords, PlainTextsSplitLikeTheWordRules) {
  // Letters, digits, blanks and hyphens only take a quicker road; a trailing
  // "!" sends the same words the full way.
  for (const char* text : {"meto prolol 47", "Vitamin-B12 a3b", "  x--y  ", "HbA1c-Wert", "", "a"}) {
    const auto quick = PackLexicon::words(text);
    const auto full = PackLexicon::words(std::string(text) + "!");
    ASSERT_EQ(quick.size(), full.size()) << text;
    for (std::size_t i = 0; i < quick.size(); ++i) {
      EXPECT_EQ(std::make_pair(quick[i].begin, quick[i].end), std::make_pair(full[i].begin, full[i].end)) << text;
    }
  }
}

TEST(PackLexiconWords, NormalFormsOfEachWord) {
  const auto words = PackLexicon::words("Die MRT-Befunde, 3,5 cm GROẞ");
  ASSERT_EQ(words.size(), 6u);
  EXPECT_EQ(words[1].normalized, "mrt");
  EXPECT_FALSE(words[1].hasLowercase);
  EXPECT_EQ(words[2].compact, "befunde");
  EXPECT_TRUE(words[2].hasLowercase);
  EXPECT_EQ(words[3].compact, "35");
  EXPECT_EQ(words[5].compact, "gross");
}

TEST(RestoreTermCase, OnlyInMidSentence) {
  const Terms terms{"blood pressure", "arterielle Hypertonie", "Aspirin", "Blood Count"};
  const struct {
    const char* text;
    const char* restored;
  } cases[] = {
      {"high Blood pressure", "high blood pressure"},
      {"checked, Blood pressure 120/80", "checked, blood pressure 120/80"},
      {"at 12:30 Blood pressure fell; Blood pressure rose", "at 12:30 blood pressure fell; blood pressure rose"},
      {"Blood pressure was high", "Blood pressure was high"},
      {"Fine. Blood pressure high", "Fine. Blood pressure high"},
      {"high Blood pressures", "high Blood pressures"},
      {"highBlood pressure", "highBlood pressure"},
      {"bekannte Arterielle Hypertonie", "bekannte arterielle Hypertonie"},
      {"Diagnose: Arterielle Hypertonie", "Diagnose: Arterielle Hypertonie"},
      {"no aspirin, full Blood Count", "no aspirin, full Blood Count"},
  };
  for (const auto& c : cases) EXPECT_EQ(restoreTermCase(c.text, terms), c.restored) << c.text;
}

// ---------------------------------------------------------------------------
// British spelling

PackLexicon britishLexicon() {
  return PackLexicon({makePack("medical-en", "medical", "en",
                               {{"haemorrhage"},
                                {"hemorrhage"},
                                {"anaemia"},
                                {"anemia"},
                                {"oesophagus"},
                                {"esophagus"},
                                {"diarrhoea"},
                                {"diarrhea"}})});
}

TEST(ConvertSpelling, BetweenAmericanAndBritish) {
  const PackLexicon lexicon = britishLexicon();
  const struct {
    const char* us;
    const char* uk;
  } pairs[] = {
      {"Hemorrhage", "Haemorrhage"},
      {"hemorrhagic shock", "haemorrhagic shock"},  // through the stems
      {"post-hemorrhagic anemia", "post-haemorrhagic anaemia"},
      {"esophageal varices", "oesophageal varices"},
      {"Acute hemorrhage with anemia, 2 units transfused on 3/4.",
       "Acute haemorrhage with anaemia, 2 units transfused on 3/4."},
      {"diarrhea for 3 days", "diarrhoea for 3 days"},
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(lexicon.convertSpelling(p.us, true), p.uk) << p.us;
    EXPECT_EQ(lexicon.convertSpelling(p.uk, false), p.us) << p.uk;
    // Already in the target spelling: unchanged.
    EXPECT_EQ(lexicon.convertSpelling(p.uk, true), p.uk) << p.uk;
    EXPECT_EQ(lexicon.convertSpelling(p.us, false), p.us) << p.us;
  }
  // Capitals become an initial capital.
  EXPECT_EQ(lexicon.convertSpelling("HEMORRHAGE", true), "Haemorrhage");
  // A US word under eight characters has no stems: only the word itself.
  EXPECT_EQ(lexicon.convertSpelling("anemic", true), "anemic");
}

TEST(ConvertSpelling, TheRrhoeaStemsLeaveDerivedWordsAsTheyAre) {
  // diarrhea/diarrhoea differ within their last three letters, so their stems
  // are "diarr" and "diarrh": a derived word begins with both and stays.
  const PackLexicon lexicon = britishLexicon();
  ASSERT_NE(std::find(lexicon.britishStems.begin(), lexicon.britishStems.end(),
                      std::make_pair(std::string("diarr"), std::string("diarrh"))),
            lexicon.britishStems.end());
  EXPECT_EQ(lexicon.convertSpelling("diarrheal illness", true), "diarrheal illness");
  EXPECT_EQ(lexicon.convertSpelling("diarrhoeal illness", false), "diarrhoeal illness");
}

TEST(ConvertSpelling, WithoutEnglishPairsNothingChanges) {
  const PackLexicon lexicon({makePack("coding-x", "coding", "en", {{"haemorrhage"}, {"hemorrhage"}})});
  EXPECT_EQ(lexicon.convertSpelling("hemorrhage", true), "hemorrhage");
  EXPECT_EQ(lexicon.convertSpelling("haemorrhage", false), "haemorrhage");
}

}  // namespace
}  // namespace talvenor
