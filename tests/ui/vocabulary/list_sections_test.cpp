// The rules of the dictionary and snippets pages over the real stores.
#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "core/base/main_queue.h"
#include "support/interface_language.h"
#include "ui/vocabulary/list_sections.h"
#include "vocabulary_fixture.h"

namespace talvenor {
namespace {

using testing::entry;
using testing::snippet;
using Strings = std::vector<std::string>;

// Both suites share the fixture that supplies the store, the fake panels, the clipboard and the
// list of alerts. They are two classes only so that the tests are grouped by page. A test fills
// the store, builds a section over it and then checks the store, the selection or the alerts.
class DictionarySectionTest : public testing::VocabularyFixture {};
class SnippetSectionTest : public testing::VocabularyFixture {};

// What an export reports; the fake panels answer at once.
template <class Section>
bool exported(Section& section, TransferFormats::FileFormat format) {
  // Stays false when the callback reports a failure and also when it is not called at all, as
  // after a cancelled panel. Capturing the local by reference works only because the answer comes
  // before exportAs returns.
  bool written = false;
  section.exportAs(format, [&](bool ok) { written = ok; });
  return written;
}

TEST_F(DictionarySectionTest, SavingANewTermAppendsAndSelectsIt) {
  store->setDictionary({entry("Innsbruck", {"Innsbrook"})});
  DictionarySection section(*store, tools());
  section.addTerm();
  ASSERT_TRUE(section.editing());
  // The entry being edited already has its id. The copy keeps it, so the id that is saved is also
  // the one the selection must hold afterwards.
  DictionaryEntry added = *section.editing();
  added.term = "Zell am See";
  section.save(added);
  EXPECT_EQ(terms(), (Strings{"Innsbruck", "Zell am See"}));
  EXPECT_EQ(section.selection(), (std::set<Uuid>{added.id}));
  // Written at once: a store read from the folder has it.
  PersonalizationStore reread(settings, dir.path() / "data");
  // Two entries in a second store over the same folder show that both reached the disk, not just
  // the memory of the first store.
  EXPECT_EQ(reread.dictionary().size(), 2u);
}

// The saved entry has a random id, so only its term can tie it to the stored one, and that
// comparison ignores case.
TEST_F(DictionarySectionTest, SavingATermThatExistsMergesIntoTheStoredEntry) {
  const DictionaryEntry stored = entry("Metoprolol", {"meto prolol"});
  store->setDictionary({entry("Ramipril"), stored, entry("Xarelto")});
  DictionarySection section(*store, tools());
  // Other case and blanks around it, one alias it has (in other case), one it lacks.
  section.save(DictionaryEntry{Uuid::random(), "metoprolol", {"Meto Prolol", "metro prolol"}});
  ASSERT_EQ(store->dictionary().size(), 3u);
  // Place, id and spelling of the stored entry all survive. Of the two incoming aliases "Meto
  // Prolol" is already there in lower case and is dropped; only "metro prolol" is added, behind
  // the old one.
  const DictionaryEntry& merged = store->dictionary()[1];
  EXPECT_EQ(merged.id, stored.id);
  EXPECT_EQ(merged.term, "Metoprolol");
  EXPECT_EQ(merged.aliases, (Strings{"meto prolol", "metro prolol"}));
  // The selection must name the stored id; the random one was never stored, and no row would match
  // it.
  EXPECT_EQ(section.selection(), (std::set<Uuid>{stored.id}));
}

TEST_F(DictionarySectionTest, EditingInPlaceKeepsThePosition) {
  const DictionaryEntry edited = entry("Hydrochlorothiazid");
  store->setDictionary({entry("Amlodipin"), edited, entry("Bisoprolol")});
  DictionarySection section(*store, tools());
  // The id is known and the new term is not taken, so the entry is replaced where it stands,
  // aliases included. "HCT 12,5" stays a single alias: save takes a finished list and does not
  // split at the comma.
  section.save(DictionaryEntry{edited.id, "HCT", {"h c t", "HCT 12,5"}});
  EXPECT_EQ(terms(), (Strings{"Amlodipin", "HCT", "Bisoprolol"}));
  EXPECT_EQ(store->dictionary()[1].id, edited.id);
  EXPECT_EQ(store->dictionary()[1].aliases, (Strings{"h c t", "HCT 12,5"}));
}

TEST_F(DictionarySectionTest, RenamingToAnotherEntrysTermMergesIntoThatEntry) {
  const DictionaryEntry renamed = entry("Paracetamol", {"para"});
  const DictionaryEntry other = entry("Acetaminophen", {"aceta"});
  store->setDictionary({renamed, entry("Ibuprofen"), other});
  DictionarySection section(*store, tools());
  // Blanks and case are ignored when the new term is compared, so this matches "Acetaminophen".
  // The renamed entry disappears, and the target keeps its id and spelling.
  section.save(DictionaryEntry{renamed.id, " acetaminophen\t", {"para"}});
  EXPECT_EQ(terms(), (Strings{"Ibuprofen", "Acetaminophen"}));
  EXPECT_EQ(store->dictionary()[1].id, other.id);
  // The target's own aliases come first, followed by those of the entry merged into it.
  EXPECT_EQ(store->dictionary()[1].aliases, (Strings{"aceta", "para"}));
  EXPECT_EQ(section.selection(), (std::set<Uuid>{other.id}));
}

TEST_F(DictionarySectionTest, SearchFindsTermsAndAliasesIgnoringCaseAndDiacritics) {
  store->setDictionary({entry("Kaffeehaus", {"Café Sacher"}), entry("Tee"), entry("Cafeteria")});
  DictionarySection section(*store, tools());
  struct Case {
    std::string search;
    Strings rows;
  };
  // Expected rows are in display order, sorted by term, and not in the order of the store. A
  // search of blanks alone counts as none, whereas the control character in the last case is not
  // dropped as a blank would be, so "Tee" is not found.
  const Case cases[] = {
      {"cafe", {"Cafeteria", "Kaffeehaus"}},   // the alias Café counts
      {"  \t", {"Cafeteria", "Kaffeehaus", "Tee"}},  // blanks only: everything
      {"SACHER", {"Kaffeehaus"}},
      {"e s", {"Kaffeehaus"}},  // inside one alias
      {"Tee\x1F", {}},
  };
  for (const auto& c : cases) {
    section.setSearch(c.search);
    EXPECT_EQ(testing::VocabularyFixture::shown(section), c.rows) << c.search;
  }
  section.setSearch("kaffee cafe");  // does not run across term and alias
  EXPECT_TRUE(section.visibleRows().empty());
  // Entries exist but the search hides them. This is a different empty state from a dictionary
  // that has none at all.
  EXPECT_EQ(section.emptyState(), ListSection::Empty::noResults);
  EXPECT_EQ(section.countLabel(), "3 terms") << "the count is of all entries, not the found ones";
}

// Digits are compared as numbers, so item2 comes before item10, and "Ä" sorts with "A" instead of
// after "Z". "Item" and "item" count as equal and stay in stored order.
TEST_F(DictionarySectionTest, SortIsNumericCaselessAndStable) {
  const DictionaryEntry upper = entry("Item");
  const DictionaryEntry lower = entry("item");
  store->setDictionary({entry("item10"), upper, entry("item2"), lower, entry("Äpfel"), entry("Zebra")});
  DictionarySection section(*store, tools());
  EXPECT_EQ(testing::VocabularyFixture::shown(section), (Strings{"Äpfel", "Item", "item", "item2", "item10", "Zebra"}));
  // Descending is more than the ascending list read backwards: that would put "item" before
  // "Item".
  section.setAscending(false);
  // Equal terms keep their stored order in either direction.
  EXPECT_EQ(testing::VocabularyFixture::shown(section), (Strings{"Zebra", "item10", "item2", "Item", "item", "Äpfel"}));
}

TEST_F(DictionarySectionTest, DeletingRemovesTheRowsAndTheirSelection) {
  const auto a = entry("Alpha"), b = entry("Beta"), c = entry("Gamma");
  store->setDictionary({a, b, c});
  DictionarySection section(*store, tools());
  section.setSelection({a.id, c.id});
  // Removed ids must leave the selection too, or it would go on naming rows that no longer exist.
  section.remove({a.id, c.id});
  EXPECT_EQ(terms(), (Strings{"Beta"}));
  EXPECT_TRUE(section.selection().empty());
  section.remove({b.id});
  // With the last entry gone the page reports that it has no items, and there is nothing left to
  // export.
  EXPECT_EQ(section.emptyState(), ListSection::Empty::noItems);
  EXPECT_FALSE(section.canExport());
}

TEST_F(DictionarySectionTest, EditFirstTakesTheFirstStoredOfTheIds) {
  const auto a = entry("Alpha"), b = entry("Beta");
  store->setDictionary({a, b});
  DictionarySection section(*store, tools());
  // The ids are given with Beta first, yet Alpha is opened, because the order of the store
  // decides.
  section.editFirst({b.id, a.id});
  ASSERT_TRUE(section.editing());
  EXPECT_EQ(section.editing()->id, a.id);
  // An id that is not in the store closes the editing already under way instead of leaving Alpha
  // open.
  section.editFirst({Uuid::random()});
  EXPECT_FALSE(section.editing());
}

TEST_F(DictionarySectionTest, ChangesFromElsewhereReachTheRows) {
  DictionarySection section(*store, tools());
  int redraws = 0;
  // The section is not told about the change by the test; it has to learn of it from the store.
  // The check asks for at least one redraw, so several for one change are allowed.
  section.onRowsChanged = [&] { ++redraws; };
  store->setDictionary({entry("Sync")});
  EXPECT_EQ(testing::VocabularyFixture::shown(section), (Strings{"Sync"}));
  EXPECT_GE(redraws, 1);
}

TEST_F(DictionarySectionTest, ExportThenImportReproducesTheDictionary) {
  // Aliases holding the separators survive the CSV as well as the JSON.
  const std::vector<DictionaryEntry> original{entry("Müller & Söhne", {"Mueller, Soehne", "M|S", "\"quoted\""}),
                                              entry("=SUM(A1)", {"sum"}), entry("Ärztekammer"),
                                              entry("5 mg", {"fünf mg", "5mg"})};
  // The store is filled again in each round, because the import of the round before has replaced
  // its content.
  for (auto format : TransferFormats::kAllFileFormats) {
    store->setDictionary(original);
    DictionarySection section(*store, tools());
    const auto file = dir / ("export." + std::string(TransferFormats::fileExtension(format)));
    panels.nextSave = file;
    ASSERT_TRUE(exported(section, format));
    EXPECT_EQ(panels.requests.back().proposedName, "Talvenor Dictionary");
    // Different content in between makes sure that what is compared afterwards came from the file.
    // The plan made with true replaces the list, so "Stale" must be gone.
    store->setDictionary({entry("Stale")});
    panels.nextOpen = file;
    section.startImport();
    ASSERT_TRUE(section.pendingImport()) << (alerts.empty() ? "" : alerts.back().message);
    section.applyImport(section.pendingImport()->plan(true));
    // An ASSERT, since the loop below uses the same index for both lists.
    ASSERT_EQ(store->dictionary().size(), original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
      // Term and aliases are compared, but not the ids, which the test does not expect to survive
      // the round trip.
      EXPECT_EQ(store->dictionary()[i].term, original[i].term) << TransferFormats::toString(format);
      EXPECT_EQ(store->dictionary()[i].aliases, original[i].aliases) << TransferFormats::toString(format);
    }
  }
  EXPECT_TRUE(alerts.empty());
}

TEST_F(DictionarySectionTest, AWrongKindOfFileIsRefusedWithItsAlert) {
  store->setDictionary({entry("Kept")});
  DictionarySection section(*store, tools());
  const auto file = dir / "snippets.json";
  // A valid file holding the other kind of data: refusing it has to depend on its content, as the
  // extension is one that the dictionary also exports to.
  testing::writeFile(file, TransferFormats::exportSnippets({snippet("sig", "Regards")}, TransferFormats::FileFormat::json));
  panels.nextOpen = file;
  section.startImport();
  EXPECT_FALSE(section.pendingImport());
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "Import failed");
  EXPECT_EQ(alerts[0].message,
            "This file contains a different kind of data (dictionary instead of snippets or the other way round).");
  // A header with no rows below it parses, but it has nothing to import and gets a message of its
  // own.
  testing::writeFile(file, "Term;Misheard as\n");
  // The fake panel gives each answer once, so the path has to be set again for every import that
  // should find a file. The third import below sets none and therefore counts as cancelled.
  panels.nextOpen = file;
  section.startImport();
  EXPECT_FALSE(section.pendingImport());
  EXPECT_EQ(alerts.back().message, "The file contains no entries.");
  EXPECT_EQ(terms(), (Strings{"Kept"}));
  section.startImport();  // cancelled: nothing, no alert
  EXPECT_EQ(alerts.size(), 2u);
}

// With the window's queue the file is read and parsed on a thread of its
// own: the preview or the refusal arrives through the queue, and a section
// closed meanwhile gets nothing.
TEST_F(DictionarySectionTest, AnImportReadsItsFileAwayFromTheWindowThread) {
  // Nothing queued here runs until the test calls runReady, which makes the moment of delivery
  // visible.
  ManualQueue queue;
  ListTools withQueue = tools();
  // Setting the queue is what moves the reading off this thread; in the other tests of this suite
  // the result is there as soon as startImport returns.
  withQueue.queue = &queue;
  const auto file = dir / "in.csv";
  testing::writeFile(file, "Term;Misheard as\nGamma;gama\n");
  {
    DictionarySection section(*store, withQueue);
    panels.nextOpen = file;
    section.startImport();
    EXPECT_TRUE(section.importing());
    // Waits for the reading only. The result is then in the queue, and the section still has no
    // preview until runReady.
    section.waitForImport();
    EXPECT_FALSE(section.pendingImport()) << "delivered only through the queue";
    queue.runReady();
    EXPECT_FALSE(section.importing());
    ASSERT_TRUE(section.pendingImport());
    EXPECT_EQ(section.pendingImport()->imported.size(), 1u);

    testing::writeFile(file, "Gr\xC3\xBC\xDF" "e;x\n");
    section.closeImport();
    panels.nextOpen = file;
    section.startImport();
    section.waitForImport();
    queue.runReady();
    EXPECT_FALSE(section.pendingImport());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message,
              "Line 1 of the file is not readable text. Save the file as UTF-8 text and import it again.");

    panels.nextOpen = file;
    // Started but neither waited for nor delivered: the section is destroyed at the end of the
    // block with this import still open.
    section.startImport();
  }
  queue.runReady();  // the section is gone: nothing runs
  // The file is still unreadable, so a late delivery would have added a second alert.
  EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(DictionarySectionTest, AFailedExportSaysSoAndLeavesNoFile) {
  store->setDictionary({entry("Alpha")});
  DictionarySection section(*store, tools());
  // A regular file takes the place of the folder, so no file can be created below it.
  testing::writeFile(dir / "plain", "a file, not a folder");
  panels.nextSave = dir / "plain" / "Talvenor Dictionary.json";
  EXPECT_FALSE(exported(section, TransferFormats::FileFormat::json));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "The export could not be saved.");
  // The panel's answer was used up by the first attempt. Without a path the export ends quietly,
  // and the number of alerts stays at 1.
  EXPECT_FALSE(exported(section, TransferFormats::FileFormat::json)) << "cancelled";
  EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(DictionarySectionTest, ImportMergesOrReplacesAgainstTheListAsItIsNow) {
  const auto kept = entry("Alpha", {"alfa"});
  store->setDictionary({kept, entry("Beta")});
  DictionarySection section(*store, tools());
  const auto file = dir / "in.csv";
  testing::writeFile(file, "Term;Misheard as\nalpha;alfa\nGamma;gama\n");
  panels.nextOpen = file;
  section.startImport();
  ASSERT_TRUE(section.pendingImport());
  // The plan must be worked out against the store at the time it is asked for and not when the
  // file was read.
  store->setDictionary({kept, entry("Beta"), entry("Delta")});  // changed while the preview is open
  const auto replace = section.pendingImport()->plan(true);
  // Beta and Delta are missing from the file and would be removed; Alpha is in it, matched without
  // regard to case. Counted against the list as it was when the preview opened, the result would
  // be 1.
  EXPECT_EQ(replace.removed, 2);
  std::string toast;
  section.onToast = [&](const std::string& m) { toast = m; };
  section.applyImport(section.pendingImport()->plan(false));
  // Merging keeps the stored entries in their places, Delta included, and adds only Gamma at the
  // end.
  EXPECT_EQ(terms(), (Strings{"Alpha", "Beta", "Delta", "Gamma"}));
  EXPECT_EQ(store->dictionary()[0].id, kept.id);
  EXPECT_EQ(toast, "Imported");
}

TEST_F(SnippetSectionTest, SavingANewSnippetWithATakenTriggerReplacesThatText) {
  const Snippet stored = snippet("My Address", "Old Street 1");
  store->setSnippets({snippet("sig", "Regards"), stored});
  SnippetSection section(*store, tools());
  // A snippet with a new id but a taken trigger overwrites the text of the stored one, where a
  // dictionary entry would merge its aliases. The stored id, place and spelling of the trigger
  // remain.
  section.save(Snippet{Uuid::random(), "my address", "New Road 2"});
  ASSERT_EQ(store->snippets().size(), 2u);
  EXPECT_EQ(store->snippets()[1].id, stored.id);
  EXPECT_EQ(store->snippets()[1].trigger, "My Address");
  EXPECT_EQ(store->snippets()[1].expansion, "New Road 2");
  EXPECT_EQ(section.selection(), (std::set<Uuid>{stored.id}));
  // With a trigger that is not taken the snippet is appended under its own id, and the selection
  // moves to it.
  const Snippet fresh{Uuid::random(), "phone", "+43 512 000"};
  section.save(fresh);
  EXPECT_EQ(triggers(), (Strings{"sig", "My Address", "phone"}));
  EXPECT_EQ(section.selection(), (std::set<Uuid>{fresh.id}));
}

TEST_F(SnippetSectionTest, RenamingToAnotherTriggerRemovesTheOther) {
  const Snippet edited = snippet("addr", "Home");
  // The stored trigger carries a blank at its end: saving still matches it.
  store->setSnippets({snippet("work ", "Office"), edited});
  SnippetSection section(*store, tools());
  // The opposite of the dictionary rule: here the edited snippet survives with its id, and the one
  // that held the trigger is removed.
  section.save(Snippet{edited.id, "Work", "Office 2"});
  ASSERT_EQ(store->snippets().size(), 1u);
  EXPECT_EQ(store->snippets()[0].id, edited.id);
  EXPECT_EQ(store->snippets()[0].expansion, "Office 2");
}

TEST_F(SnippetSectionTest, ASnippetDeletedElsewhereIsStoredAgainOnSave) {
  const Snippet open = snippet("sig", "Regards");
  store->setSnippets({open});
  SnippetSection section(*store, tools());
  store->setSnippets({});  // a sync pass removed it while the editor was open
  // Neither the id nor the trigger is in the store any more, so the save has to add the snippet,
  // under its old id, or the person's text would be lost.
  section.save(Snippet{open.id, "sig", "Kind regards"});
  ASSERT_EQ(store->snippets().size(), 1u);
  EXPECT_EQ(store->snippets()[0].id, open.id);
}

TEST_F(SnippetSectionTest, SearchCopyAndFooter) {
  store->setSnippets({snippet("sig", "Grüße aus Wien"), snippet("addr", "Hauptstraße 5"), snippet("x", "y")});
  SnippetSection section(*store, tools());
  section.setSearch("GRÜSSE AUS");
  // The search ignores case and looks into the text of a snippet; the next one shows that it looks
  // into the trigger as well.
  section.setSearch("grüße AUS wien");
  EXPECT_EQ(testing::VocabularyFixture::shown(section), (Strings{"sig"}));
  section.setSearch("ADDR");
  EXPECT_EQ(testing::VocabularyFixture::shown(section), (Strings{"addr"}));
  EXPECT_EQ(section.countLabel(), "3 snippets");
  std::string toast;
  section.onToast = [&](const std::string& m) { toast = m; };
  // Copying takes the text, not the trigger, and finds the snippet by its id.
  section.copyText(store->snippets()[1].id);
  EXPECT_EQ(clipboard.copies, (Strings{"Hauptstraße 5"}));
  EXPECT_EQ(toast, "Copied");
}

TEST_F(SnippetSectionTest, ExportWritesEverySnippetWhileTheSearchFilters) {
  // The line break and the semicolon both have a meaning in CSV, so each text comes back intact
  // only if the writer quotes it.
  store->setSnippets({snippet("sig", "Regards,\nAnna"), snippet("addr", "Main St; 5")});
  SnippetSection section(*store, tools());
  section.setSearch("sig");
  const auto file = dir / "out.csv";
  panels.nextSave = file;
  ASSERT_TRUE(exported(section, TransferFormats::FileFormat::csv));
  EXPECT_EQ(panels.requests.back().proposedName, "Talvenor Snippets");
  EXPECT_EQ(panels.requests.back().types.front().extensions.front(), "csv");
  const auto back = TransferFormats::importSnippets(testing::readFile(file));
  // Both snippets are in the file although the search leaves only "sig" on the page.
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].expansion, "Regards,\nAnna");
  EXPECT_EQ(back[1].expansion, "Main St; 5");
}

TEST_F(SnippetSectionTest, ImportingADictionaryFails) {
  SnippetSection section(*store, tools());
  const auto file = dir / "dict.json";
  testing::writeFile(file, TransferFormats::exportDictionary({entry("a")}, TransferFormats::FileFormat::json));
  panels.nextOpen = file;
  section.startImport();
  EXPECT_FALSE(section.pendingImport());
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "Import failed");
  // A refused file must leave the store as it was, here empty.
  EXPECT_TRUE(store->snippets().empty());
}

TEST_F(SnippetSectionTest, GermanCountLabel) {
  testing::InterfaceLanguage german(AppLanguage::de);
  store->setSnippets({snippet("a", "b")});
  SnippetSection section(*store, tools());
  // One entry takes the singular and two take the plural, so the label needs more than a number
  // put before a fixed word.
  EXPECT_EQ(section.countLabel(), "1 Textbaustein");
  store->setDictionary({entry("a"), entry("b")});
  DictionarySection dictionary(*store, tools());
  EXPECT_EQ(dictionary.countLabel(), "2 Begriffe");
}

}  // namespace
}  // namespace talvenor
