// The import plan for dictionary entries and snippets, merging and
// replacing: matching by trimmed caseless key, duplicates in the incoming
// list, what counts as added, updated, unchanged and removed.
#include <gtest/gtest.h>

#include "corrections/import_plan.h"

#include <algorithm>
#include <set>

namespace talvenor {
namespace {

using TransferFormats::ImportPlan;
using TransferFormats::planDictionaryImport;
using TransferFormats::planSnippetImport;
using Aliases = std::vector<std::string>;

DictionaryEntry entry(std::string term, Aliases aliases = {}) {
  return DictionaryEntry{Uuid::random(), std::move(term), std::move(aliases)};
}

Snippet snippet(std::string trigger, std::string expansion) {
  return Snippet{Uuid::random(), std::move(trigger), std::move(expansion)};
}

std::vector<std::string> terms(const std::vector<DictionaryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.term);
  return out;
}

TEST(MergeAliases, KeepsStoredSpellingAndDropsCaselessRepeats) {
  struct Case {
    const char* label;
    Aliases base, add, merged;
  } cases[] = {
      {"new ones appended in order", {"cube"}, {"a dies", "koo ber"}, {"cube", "a dies", "koo ber"}},
      {"case differences are repeats; the stored spelling stays", {"a DIES"}, {"A dies", "koo ber"},
       {"a DIES", "koo ber"}},
      {"repeats inside the added list go too", {}, {"x", "X", "y", "x"}, {"x", "y"}},
      {"no trimming: blanks make another alias", {"cube"}, {" cube"}, {"cube", " cube"}},
      {"a repeat already in the base stays", {"a", "A"}, {"a"}, {"a", "A"}},
      {"German case folding: Straße and STRASSE are one", {"Straße"}, {"STRASSE"}, {"Straße"}},
      {"canonically equal spellings are one", {"Caf\u00e9"}, {"cafe\u0301"}, {"Caf\u00e9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(TransferFormats::mergeAliases(c.base, c.add), c.merged);
  }
}

TEST(MatchKey, TrimsBlanksNotLineBreaks) {
  EXPECT_EQ(TransferFormats::matchKey(" \t\u00A0Kubernetes\u2003"), TransferFormats::matchKey("kubernetes"));
  EXPECT_NE(TransferFormats::matchKey("brb\n"), TransferFormats::matchKey("brb"));
  EXPECT_EQ(TransferFormats::matchKey("\u00C5ngstr\u00F6m"), TransferFormats::matchKey("a\u030Angstro\u0308m"));
}

TEST(DictionaryImportPlan, DuplicatesInTheIncomingListMergeIntoTheFirst) {
  auto first = entry("Kubernetes", {"cube", "a DIES"});
  auto second = entry("kubernetes", {"Cube", "a dies", "koo ber"});
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "merge");
    auto plan = planDictionaryImport({}, {first, second}, replace);
    ASSERT_EQ(plan.added.size(), 1u);
    EXPECT_EQ(plan.added[0].id, first.id);
    EXPECT_EQ(plan.added[0].term, "Kubernetes");
    EXPECT_EQ(plan.added[0].aliases, (Aliases{"cube", "a DIES", "koo ber"}));
    EXPECT_EQ(plan.result, plan.added);
    EXPECT_TRUE(plan.updated.empty());
    EXPECT_EQ(plan.unchanged, 0);
    EXPECT_EQ(plan.removed, 0);
  }
  // A single entry that repeats an alias keeps both: only two entries merge.
  auto single = entry("Helm", {"helm", "helm"});
  EXPECT_EQ(planDictionaryImport({}, {single}, false).result[0].aliases, (Aliases{"helm", "helm"}));
}

TEST(DictionaryImportPlan, MergeAndReplaceOfAMatchedEntry) {
  const auto stored = entry("kubernetes", {"cooper net is"});
  const auto other = entry("Docker", {"docker"});
  struct Case {
    const char* label;
    DictionaryEntry incoming;
    bool replace;
    DictionaryEntry expectedFirst;  // the matched entry as stored afterwards
    bool listedAsUpdated;
  } cases[] = {
      {"merge: same alias in other case, term with blanks → unchanged, stored term kept",
       entry(" Kubernetes ", {"COOPER NET IS"}), false, stored, false},
      {"merge: a new alias → updated, stored id and term kept", entry("KUBERNETES", {"Cooper net is", "koo ber"}),
       false, DictionaryEntry{stored.id, "kubernetes", {"cooper net is", "koo ber"}}, true},
      {"replace: terms not identical → updated with the incoming term and its blanks",
       entry(" Kubernetes ", {"COOPER NET IS"}), true,
       DictionaryEntry{stored.id, " Kubernetes ", {"COOPER NET IS"}}, true},
      {"replace: identical term, aliases equal lowercased → unchanged, incoming aliases stored",
       entry("kubernetes", {"COOPER NET IS"}), true, DictionaryEntry{stored.id, "kubernetes", {"COOPER NET IS"}},
       false},
      {"replace: fewer aliases → updated, not merged with the stored ones", entry("kubernetes", {}), true,
       DictionaryEntry{stored.id, "kubernetes", {}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto plan = planDictionaryImport({stored, other}, {c.incoming}, c.replace);
    EXPECT_TRUE(plan.added.empty());
    ASSERT_FALSE(plan.result.empty());
    EXPECT_EQ(plan.result[0], c.expectedFirst);
    EXPECT_EQ(plan.updated.size(), c.listedAsUpdated ? 1u : 0u);
    if (c.listedAsUpdated) {
      EXPECT_EQ(plan.updated[0], c.expectedFirst) << "listed as it will be stored";
    }
    EXPECT_EQ(plan.unchanged, c.listedAsUpdated ? 0 : 1);
    // Merging keeps the unmatched entry; replacing drops and counts it.
    EXPECT_EQ(plan.result.size(), c.replace ? 1u : 2u);
    EXPECT_EQ(plan.removed, c.replace ? 1 : 0);
    EXPECT_EQ(plan.hasChanges(), c.listedAsUpdated || c.replace);
  }
}

TEST(DictionaryImportPlan, NewEntriesFollowTheExistingListInIncomingOrder) {
  const auto a = entry("Alpha"), b = entry("Beta");
  const auto y = entry("Yankee", {"yank ee"}), z = entry("Zulu");
  auto plan = planDictionaryImport({a, b}, {z, entry("beta"), y}, false);
  EXPECT_EQ(terms(plan.result), (std::vector<std::string>{"Alpha", "Beta", "Zulu", "Yankee"}));
  EXPECT_EQ(plan.result[2], z) << "added with its own id";
  EXPECT_EQ(plan.added, (std::vector<DictionaryEntry>{z, y}));
  EXPECT_EQ(plan.unchanged, 1);
  EXPECT_TRUE(plan.hasChanges());
}

TEST(DictionaryImportPlan, ReplaceKeepsOnlyTheIncomingEntriesWithStoredIds) {
  const auto a = entry("A"), b = entry("B", {"bee"});
  auto plan = planDictionaryImport({a, b}, {entry("B", {"bee"})}, true);
  ASSERT_EQ(plan.result.size(), 1u);
  EXPECT_EQ(plan.result[0].id, b.id);
  EXPECT_EQ(plan.removed, 1);
  EXPECT_EQ(plan.unchanged, 1);
  EXPECT_TRUE(plan.hasChanges());
}

TEST(DictionaryImportPlan, ExistingDuplicatesOnlyTheFirstIsMatched) {
  const auto first = entry("Term", {"one"}), second = entry("term", {"two"});
  auto merged = planDictionaryImport({first, second}, {entry("TERM", {"three"})}, false);
  EXPECT_EQ(merged.result[0].aliases, (Aliases{"one", "three"}));
  EXPECT_EQ(merged.result[1], second);
  auto replaced = planDictionaryImport({first, second}, {entry("TERM", {"three"})}, true);
  ASSERT_EQ(replaced.result.size(), 1u);
  EXPECT_EQ(replaced.result[0].id, first.id);
  EXPECT_EQ(replaced.removed, 0) << "the second one disappears without being counted";
}

TEST(DictionaryImportPlan, EmptyIncomingList) {
  const std::vector<DictionaryEntry> existing{entry("A"), entry("B")};
  auto merged = planDictionaryImport(existing, {}, false);
  EXPECT_EQ(merged.result, existing);
  EXPECT_FALSE(merged.hasChanges());
  auto replaced = planDictionaryImport(existing, {}, true);
  EXPECT_TRUE(replaced.result.empty());
  EXPECT_EQ(replaced.removed, 2);
  EXPECT_TRUE(replaced.hasChanges());
  EXPECT_FALSE(planDictionaryImport({}, {}, true).hasChanges());
}

TEST(DictionaryImportPlan, KeysDifferingByALineBreakDoNotMatch) {
  const auto stored = entry("Term");
  auto plan = planDictionaryImport({stored}, {entry("Term\n")}, false);
  EXPECT_EQ(plan.added.size(), 1u);
  EXPECT_EQ(plan.result.size(), 2u);
}

TEST(DictionaryImportPlan, ThePlanHoldsCopies) {
  std::vector<DictionaryEntry> existing{entry("A", {"a"})};
  std::vector<DictionaryEntry> incoming{entry("a", {"ay"})};
  auto plan = planDictionaryImport(existing, incoming, false);
  existing[0].aliases.clear();
  incoming[0].term = "changed";
  EXPECT_EQ(plan.result[0].aliases, (Aliases{"a", "ay"}));
  EXPECT_EQ(plan.updated[0].aliases, (Aliases{"a", "ay"}));
}

// A restored entry that matches nothing by its key but carries the id of a
// stored item (or of another incoming one) must not be stored under that id:
// sync would treat the two as one record and drop one of them.
template <class Item>
void expectDistinctIds(const std::vector<Item>& items) {
  std::set<Uuid> ids;
  for (const auto& item : items) EXPECT_TRUE(ids.insert(item.id).second) << "id held twice: " << item.id.string();
}

TEST(DictionaryImportPlan, AClashingIdOfAnUnmatchedEntryIsReplaced) {
  const auto kubernetes = entry("Kubernetes", {"cube"});
  const auto helm = entry("Helm");
  auto clashing = entry("Terraform", {"terra form"});
  clashing.id = kubernetes.id;
  auto twin = entry("Ansible");
  twin.id = clashing.id;
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "merge");
    auto plan = planDictionaryImport({kubernetes, helm}, {clashing, entry("kubernetes", {"koo ber"}), twin}, replace);
    expectDistinctIds(plan.result);
    const auto kept = std::find_if(plan.result.begin(), plan.result.end(),
                                   [](const DictionaryEntry& e) { return e.term == "Kubernetes" || e.term == "kubernetes"; });
    ASSERT_NE(kept, plan.result.end());
    EXPECT_EQ(kept->id, kubernetes.id) << "the matched entry keeps the stored id";
    ASSERT_EQ(plan.added.size(), 2u);
    EXPECT_EQ(plan.added[0].term, "Terraform");
    EXPECT_EQ(plan.added[0].aliases, (Aliases{"terra form"}));
    EXPECT_NE(plan.added[0].id, kubernetes.id);
    EXPECT_NE(plan.added[1].id, plan.added[0].id);
    for (const auto& added : plan.added)
      EXPECT_NE(std::find(plan.result.begin(), plan.result.end(), added), plan.result.end())
          << "added lists the entries as they are stored";
  }
  // An id nobody else holds stays as it came.
  const auto fresh = entry("Pulumi");
  EXPECT_EQ(planDictionaryImport({kubernetes}, {fresh}, false).result[1], fresh);
}

TEST(SnippetImportPlan, AClashingIdOfAnUnmatchedSnippetIsReplaced) {
  const auto sig = snippet("sig", "Mit freundlichen Grüßen");
  const auto brb = snippet("brb", "bin gleich zurück");
  auto clashing = snippet("mfg", "Mit freundlichem Gruß");
  clashing.id = sig.id;
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "merge");
    auto plan = planSnippetImport({sig, brb}, {clashing, snippet("SIG", "Gruß")}, replace);
    expectDistinctIds(plan.result);
    ASSERT_EQ(plan.added.size(), 1u);
    EXPECT_EQ(plan.added[0].trigger, "mfg");
    EXPECT_EQ(plan.added[0].expansion, "Mit freundlichem Gruß");
    EXPECT_NE(plan.added[0].id, sig.id);
    const auto matched = std::find_if(plan.result.begin(), plan.result.end(),
                                      [&](const Snippet& s) { return s.id == sig.id; });
    ASSERT_NE(matched, plan.result.end());
    EXPECT_EQ(matched->expansion, "Gruß");
  }
}

TEST(SnippetImportPlan, LastDuplicateWinsAtTheFirstPlace) {
  const auto first = snippet("brb", "be right back");
  const auto other = snippet("omw", "on my way");
  const auto second = snippet("BRB ", "bin gleich zurück");
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "merge");
    auto plan = planSnippetImport({}, {first, other, second}, replace);
    EXPECT_EQ(plan.result, (std::vector<Snippet>{second, other}));
    EXPECT_EQ(plan.added, plan.result);
  }
}

TEST(SnippetImportPlan, MatchedSnippetsInBothModes) {
  const auto stored = snippet("sig", "Best regards\nAnna");
  const auto unrelated = snippet("addr", "Hauptstraße 1");
  struct Case {
    const char* label;
    Snippet incoming;
    bool replace;
    Snippet expectedFirst;
    bool updated;
  } cases[] = {
      {"merge: trigger differs in case, same expansion → unchanged, stored trigger kept",
       snippet(" SIG", "Best regards\nAnna"), false, stored, false},
      {"replace: same → unchanged, but the incoming trigger is taken", snippet(" SIG", "Best regards\nAnna"), true,
       Snippet{stored.id, " SIG", "Best regards\nAnna"}, false},
      {"merge: new expansion replaces, id and trigger stay", snippet("Sig", "Kind regards\nAnna"), false,
       Snippet{stored.id, "sig", "Kind regards\nAnna"}, true},
      {"replace: new expansion with the stored id", snippet("Sig", "Kind regards\nAnna"), true,
       Snippet{stored.id, "Sig", "Kind regards\nAnna"}, true},
      {"an expansion differing only by a trailing blank is a change", snippet("sig", "Best regards\nAnna "), false,
       Snippet{stored.id, "sig", "Best regards\nAnna "}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto plan = planSnippetImport({stored, unrelated}, {c.incoming}, c.replace);
    ASSERT_FALSE(plan.result.empty());
    EXPECT_EQ(plan.result[0], c.expectedFirst);
    EXPECT_TRUE(plan.added.empty());
    EXPECT_EQ(plan.unchanged, c.updated ? 0 : 1);
    ASSERT_EQ(plan.updated.size(), c.updated ? 1u : 0u);
    if (c.updated) {
      EXPECT_EQ(plan.updated[0], c.incoming) << "the incoming snippet itself, with its own id";
    }
    EXPECT_EQ(plan.removed, c.replace ? 1 : 0);
    EXPECT_EQ(plan.result.size(), c.replace ? 1u : 2u);
  }
}

TEST(SnippetImportPlan, EmptyIncomingAndExistingDuplicates) {
  const auto a = snippet("x", "one"), b = snippet("X", "two"), c = snippet("y", "three");
  auto merged = planSnippetImport({a, b, c}, {}, false);
  EXPECT_EQ(merged.result, (std::vector<Snippet>{a, b, c}));
  EXPECT_FALSE(merged.hasChanges());
  auto replaced = planSnippetImport({a, b, c}, {}, true);
  EXPECT_TRUE(replaced.result.empty());
  EXPECT_EQ(replaced.removed, 3);

  auto onlyFirst = planSnippetImport({a, b}, {snippet("x", "four")}, false);
  EXPECT_EQ(onlyFirst.result, (std::vector<Snippet>{Snippet{a.id, "x", "four"}, b}));
  auto replaceDuplicates = planSnippetImport({a, b, c}, {snippet("x", "four")}, true);
  EXPECT_EQ(replaceDuplicates.result, (std::vector<Snippet>{Snippet{a.id, "x", "four"}}));
  EXPECT_EQ(replaceDuplicates.removed, 1) << "only y; the second x is not counted";
}

TEST(SnippetImportPlan, NewSnippetsAreAppendedAndLineBreaksMatter) {
  const auto stored = snippet("brb", "be right back");
  auto plan = planSnippetImport({stored}, {snippet("brb\n", "x"), snippet("gtg", "got to go")}, false);
  EXPECT_EQ(plan.added.size(), 2u);
  EXPECT_EQ(plan.result.size(), 3u);
  EXPECT_EQ(plan.result[0], stored);
}

}  // namespace
}  // namespace talvenor
