// The term and snippet editors, the import preview and the suggestions box:
// their rules without a window.
#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "corrections/transfer_files.h"
#include "support/interface_language.h"
#include "ui/vocabulary/import_preview.h"
#include "ui/vocabulary/snippet_editor.h"
#include "ui/vocabulary/suggestions_box.h"
#include "ui/vocabulary/term_editor.h"
#include "vocabulary_fixture.h"

namespace talvenor {
namespace {

using testing::entry;
using testing::snippet;
using Strings = std::vector<std::string>;

TEST(TermEditorModelTest, TitleAndFieldsFollowTheEntryItOpensWith) {
  TermEditorModel fresh(DictionaryEntry{Uuid::random(), "", {}}, {});
  EXPECT_EQ(fresh.title(), "Add term");
  EXPECT_EQ(fresh.term(), "");
  EXPECT_EQ(fresh.aliases(), "");
  EXPECT_FALSE(fresh.canSave());
  fresh.setTerm("Talvenor");
  EXPECT_EQ(fresh.title(), "Add term") << "typing does not change the title";

  TermEditorModel stored(entry("Innsbruck", {"Innsbrook", "Ins Bruck", "Graz, Linz"}), {});
  EXPECT_EQ(stored.title(), "Edit term");
  EXPECT_EQ(stored.aliases(), "Innsbrook, Ins Bruck, \"Graz, Linz\"");
  EXPECT_EQ(stored.edited().aliases, (Strings{"Innsbrook", "Ins Bruck", "Graz, Linz"}))
      << "an unchanged field gives back the same aliases";
}

TEST(TermEditorModelTest, SaveTrimsTheTermAndParsesTheAliases) {
  const DictionaryEntry original = entry("x");
  struct Case {
    std::string term;
    std::string aliases;
    bool canSave;
    std::string savedTerm;
    Strings savedAliases;
  };
  const Case cases[] = {
      {"  Warfarin\t", "a, b,, | c ", true, "Warfarin", {"a", "b", "c"}},
      {" \t ", "a", false, "", {"a"}},
      {"10 mg", "", true, "10 mg", {}},
      {"Ibuprofen", "ibu, Ibuprofen, ibu", true, "Ibuprofen", {"ibu", "Ibuprofen", "ibu"}},
      {"Line\nbreak ", "x\n", true, "Line\nbreak", {"x\n"}},
      {"Smith", "\"Smith, J.\" | Smyth", true, "Smith", {"Smith, J.", "Smyth"}},
  };
  for (const auto& c : cases) {
    TermEditorModel model(original, {});
    model.setTerm(c.term);
    model.setAliases(c.aliases);
    EXPECT_EQ(model.canSave(), c.canSave) << c.term;
    const DictionaryEntry saved = model.edited();
    EXPECT_EQ(saved.id, original.id);
    if (c.canSave) {
      EXPECT_EQ(saved.term, c.savedTerm);
    }
    EXPECT_EQ(saved.aliases, c.savedAliases) << c.aliases;
  }
}

TEST(TermEditorModelTest, TheDuplicateNoteNamesTheTypedTerm) {
  const DictionaryEntry own = entry("Linz");
  const DictionaryEntry other = entry("Salzburg ");
  TermEditorModel model(own, {own, entry("Graz"), other});
  model.setTerm("linz");
  EXPECT_FALSE(model.duplicate()) << "its own term";
  model.setTerm("  SALZBURG ");
  ASSERT_TRUE(model.duplicate()) << "a stored term with a blank at its end merges on save, so it is noted";
  EXPECT_EQ(model.duplicate()->id, other.id);
  EXPECT_EQ(model.duplicateNote(), "“SALZBURG” exists already. Saving adds the misrecognitions to it.");
  EXPECT_TRUE(model.canSave()) << "the note only informs";
  testing::InterfaceLanguage german(AppLanguage::de);
  EXPECT_EQ(model.duplicateNote(), "„SALZBURG“ gibt es schon. Beim Speichern kommen die Fehlerkennungen dort hinzu.");
}

// The editors hold the limit an import holds: no term, misrecognition or
// trigger longer than 500 characters (letters, not bytes) is saved.
TEST(TermEditorModelTest, NoTermOrMisrecognitionLongerThanATermIsSaved) {
  const std::string longest(500, 'a');
  std::string greek;
  for (int i = 0; i < 500; ++i) greek += "α";  // two bytes each
  const struct {
    std::string term, aliases;
    bool canSave;
  } cases[] = {
      {longest, "", true},
      {longest + "a", "", false},
      {greek, "", true},
      {"Kubernetes", "cube, " + longest, true},
      {"Kubernetes", "cube, " + longest + "a", false},
  };
  for (const auto& c : cases) {
    TermEditorModel model(DictionaryEntry{Uuid::random(), "", {}}, {});
    model.setTerm(c.term);
    model.setAliases(c.aliases);
    EXPECT_EQ(model.canSave(), c.canSave) << c.term.size() << " " << c.aliases.size();
    EXPECT_EQ(model.tooLongNote().empty(), c.canSave);
  }
  TermEditorModel model(DictionaryEntry{Uuid::random(), "", {}}, {});
  model.setTerm(longest + "a");
  EXPECT_EQ(model.tooLongNote(), "A term or misrecognition can have at most 500 characters.");
  testing::InterfaceLanguage german(AppLanguage::de);
  EXPECT_EQ(model.tooLongNote(), "Ein Begriff oder eine Fehlerkennung darf höchstens 500 Zeichen haben.");

  SnippetEditorModel snippet(Snippet{Uuid::random(), "", ""}, {});
  snippet.setExpansion(std::string(5000, 'x'));  // the text itself may be long
  snippet.setTrigger(longest);
  EXPECT_TRUE(snippet.canSave());
  snippet.setTrigger(longest + "a");
  EXPECT_FALSE(snippet.canSave());
}

TEST(SnippetEditorModelTest, DuplicateWarningComparesAsSavingDoes) {
  const Snippet own = snippet("sig", "Regards");
  struct Case {
    std::vector<Snippet> existing;
    std::string typed;
    bool duplicate;
  };
  const Case cases[] = {
      {{own, snippet("Address", "…")}, "  address\t", true},
      {{own}, "SIG", false},                       // its own entry is skipped by identity
      {{own, snippet("phone ", "…")}, "phone", true},  // stored with a blank: saving would replace it
      {{own, snippet("phone", "…")}, "phones", false},
      {{own, snippet("", "…")}, "  ", false},
  };
  for (const auto& c : cases) {
    SnippetEditorModel model(own, c.existing);
    model.setTrigger(c.typed);
    EXPECT_EQ(model.isDuplicate(), c.duplicate) << "'" << c.typed << "'";
  }
}

TEST(SnippetEditorModelTest, SaveNeedsATriggerAndAnyText) {
  SnippetEditorModel model(Snippet{Uuid::random(), "", ""}, {});
  EXPECT_EQ(model.title(), "Add snippet");
  EXPECT_FALSE(model.canSave());
  model.setTrigger("  ");
  model.setExpansion("text");
  EXPECT_FALSE(model.canSave()) << "a blank trigger";
  model.setTrigger(" My Address ");
  model.setExpansion("  \n");
  EXPECT_TRUE(model.canSave()) << "blank text counts as text";
  model.setExpansion("  Main St 5\n\n");
  const Snippet saved = model.edited();
  EXPECT_EQ(saved.trigger, "My Address");
  EXPECT_EQ(saved.expansion, "  Main St 5\n\n");
  EXPECT_EQ(SnippetEditorModel(snippet("a", "b"), {}).title(), "Edit snippet");
}

// A text pasted from some other source can be megabytes long; a snippet
// that large is inserted into every field its trigger is spoken in.
TEST(SnippetEditorModelTest, TheTextHasALengthBound) {
  const std::size_t bound = TransferFormats::kMaximumTextCharacters;
  std::string umlauts;
  for (std::size_t i = 0; i < bound; ++i) umlauts += "ü";  // two bytes each
  struct Case {
    const char* label;
    std::string text;
    bool saves;
  } cases[] = {
      {"at the bound", std::string(bound, 'a'), true},
      {"at the bound in two-byte letters", umlauts, true},
      {"one over", std::string(bound + 1, 'a'), false},
      {"30 MB", std::string(30 * 1000 * 1000, 'a'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SnippetEditorModel model(Snippet{Uuid::random(), "", ""}, {});
    model.setTrigger("brief");
    model.setExpansion(c.text);
    EXPECT_EQ(model.canSave(), c.saves);
    EXPECT_EQ(model.isTooLong(), !c.saves);
  }
}

class ImportPreviewModelTest : public testing::VocabularyFixture {
 public:
  PendingImport<DictionaryEntry> pendingOf(std::vector<DictionaryEntry> imported) {
    PendingImport<DictionaryEntry> pending;
    pending.imported = std::move(imported);
    pending.plan = [this, items = pending.imported](bool replace) {
      return TransferFormats::planDictionaryImport(store->dictionary(), items, replace);
    };
    return pending;
  }
};

TEST_F(ImportPreviewModelTest, CountsAndButtonsPerMode) {
  store->setDictionary({entry("Alpha", {"alfa"}), entry("Beta"), entry("Gamma")});
  // The same entries as stored: nothing to merge.
  auto model = ImportPreviewModel::of<DictionaryEntry>(pendingOf({entry("alpha", {"ALFA"}), entry("Beta")}),
                                                       [](const auto&) {});
  EXPECT_FALSE(model.replace());
  auto counts = model.counts();
  EXPECT_EQ(counts.added, 0);
  EXPECT_EQ(counts.updated, 0);
  EXPECT_EQ(counts.unchanged, 2);
  EXPECT_FALSE(model.showsRemoved());
  EXPECT_FALSE(model.canImport());
  EXPECT_FALSE(model.import());

  model.setReplace(true);
  EXPECT_EQ(model.counts().removed, 1);
  EXPECT_TRUE(model.showsRemoved());
  EXPECT_TRUE(model.showsWarning());
  EXPECT_TRUE(model.canImport());

  model.setReplace(false);
  EXPECT_FALSE(model.showsRemoved());
  EXPECT_FALSE(model.showsWarning());
}

TEST_F(ImportPreviewModelTest, ReplaceWithNothingToRemoveShowsZeroAndNoWarning) {
  store->setDictionary({entry("Alpha")});
  std::optional<TransferFormats::ImportPlan<DictionaryEntry>> applied;
  auto model = ImportPreviewModel::of<DictionaryEntry>(pendingOf({entry("Alpha"), entry("Delta", {"delta"})}),
                                                       [&](const auto& plan) { applied = plan; });
  model.setReplace(true);
  EXPECT_TRUE(model.showsRemoved());
  EXPECT_EQ(model.counts().removed, 0);
  EXPECT_FALSE(model.showsWarning());
  EXPECT_EQ(model.counts().added, 1);
  ASSERT_TRUE(model.import());
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->result.size(), 2u);
}

// Every question of the sheet (the counts, the warning, whether anything
// would change, the import itself) is answered from one plan per mode, made
// anew only when the list changes.
TEST_F(ImportPreviewModelTest, EachPlanIsMadeOncePerModeAndListState) {
  store->setDictionary({entry("Alpha"), entry("Beta")});
  int plansMade = 0;
  auto pending = pendingOf({entry("Alpha"), entry("Gamma")});
  auto make = pending.plan;
  pending.plan = [&plansMade, make](bool replace) {
    ++plansMade;
    return make(replace);
  };
  std::optional<TransferFormats::ImportPlan<DictionaryEntry>> applied;
  auto model = ImportPreviewModel::of<DictionaryEntry>(pending, [&](const auto& plan) { applied = plan; });
  for (int i = 0; i < 3; ++i) {
    model.counts();
    model.canImport();
    model.showsWarning();
  }
  EXPECT_EQ(plansMade, 1);
  model.setReplace(true);
  EXPECT_EQ(model.counts().removed, 1);
  EXPECT_TRUE(model.showsWarning());
  model.setReplace(false);
  model.counts();
  EXPECT_EQ(plansMade, 2) << "one per mode";

  store->setDictionary({entry("Alpha"), entry("Beta"), entry("Gamma")});
  model.listChanged();
  EXPECT_FALSE(model.canImport()) << "counted against the list as it is now";
  EXPECT_EQ(plansMade, 3);
  model.setReplace(true);
  ASSERT_TRUE(model.import());
  EXPECT_EQ(plansMade, 4);
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->removed, 1);
}

class SuggestionsBoxModelTest : public testing::VocabularyFixture {
 public:
  void learn(int n) {
    for (int i = 0; i < n; ++i)
      suggestions.add("Term" + std::to_string(i), "term " + std::to_string(i), "Editor", store->dictionary());
  }
};

TEST_F(SuggestionsBoxModelTest, TenSuggestionsShowEightAndTheNinthAfterAnAccept) {
  learn(10);
  SuggestionsBoxModel model(suggestions, *store);
  int changes = 0;
  model.onChange = [&] { ++changes; };
  EXPECT_TRUE(model.visible());
  EXPECT_EQ(model.label(), "Suggestions from your corrections (10)");
  auto rows = model.rows();
  ASSERT_EQ(rows.size(), 8u);
  const std::string ninth = suggestions.items()[8].term;
  model.accept(rows[0].id);
  EXPECT_GE(changes, 1);
  EXPECT_EQ(model.label(), "Suggestions from your corrections (9)");
  rows = model.rows();
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows.back().term, ninth);
  ASSERT_EQ(store->dictionary().size(), 1u);
  EXPECT_FALSE(store->dictionary()[0].aliases.empty());
}

TEST_F(SuggestionsBoxModelTest, CountsAcceptIntoExistingTermsAndIgnoreForGood) {
  store->setDictionary({entry("Kubernetes", {"cube netties"})});
  suggestions.add("Kubernetes", "Cuber Nettis", "Terminal", store->dictionary());
  suggestions.add("Kubernetes", "cuber nettis", "Terminal", store->dictionary());
  suggestions.add("Grafana", "graph ana", "Browser", store->dictionary());
  SuggestionsBoxModel model(suggestions, *store);
  auto rows = model.rows();
  ASSERT_EQ(rows.size(), 2u);
  std::map<std::string, std::string> counts;
  for (const auto& r : rows) counts[r.term] = r.count;
  EXPECT_EQ(counts["Kubernetes"], "×2");
  EXPECT_EQ(counts["Grafana"], "");
  for (const auto& r : rows)
    if (r.term == "Kubernetes") model.accept(r.id);
  ASSERT_EQ(store->dictionary().size(), 1u) << "only the misrecognition joins the entry";
  EXPECT_EQ(store->dictionary()[0].aliases, (Strings{"cube netties", "Cuber Nettis"}));
  model.ignore(model.rows()[0].id);
  EXPECT_FALSE(model.visible());
  suggestions.add("Grafana", "graph ana", "Browser", store->dictionary());
  EXPECT_TRUE(suggestions.items().empty()) << "an ignored correction is never suggested again";
  model.accept(Uuid::random());  // gone by now: nothing happens
}

}  // namespace
}  // namespace talvenor
