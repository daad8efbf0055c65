// Notes: title, preview and share text; add, update, delete, search and
// merge with their saves and hook; the file and its failures.
#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "records/fixtures.h"
#include "records/note_store.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using testing::utc;

Note noteWithText(std::string text) {
  Note n;
  n.id = Uuid::random();
  n.text = std::move(text);
  return n;
}

TEST(NoteText, TitleAndPreview) {
  const std::string sixty(60, 'a');
  const std::string longLine = std::string(55, 'b') + "   " + std::string(40, 'c');
  const std::string hundred = "  " + std::string(100, 'x') + " \n";
  struct Case {
    const char* label;
    std::string text;
    std::string title;
    std::string preview;
  } cases[] = {
      {"empty", "", "", ""},
      {"shopping list", "\n\n  Shopping  \n\n  milk \n eggs ", "Shopping", "milk eggs"},
      {"60 characters stay whole", sixty, sixty, ""},
      {"61 characters are cut to 57 and an ellipsis", sixty + "b", std::string(57, 'a') + "…",
       sixty + "b"},
      {"spaces before the cut are trimmed", longLine, std::string(55, 'b') + "…", longLine},
      {"a long single line previews as itself", hundred, std::string(57, 'x') + "…", std::string(100, 'x')},
      {"first line of only spaces", "   \nBefund\nohne Auffälligkeiten", "", "ohne Auffälligkeiten"},
      {"other line breaks", "Titel\u2028zweite\u2029dritte\rvierte\r\nfünfte\x0Bsechste\x0C" "sieben\u0085acht",
       "Titel", "zweite dritte vierte fünfte sechste sieben acht"},
      {"tabs and no-break spaces are blanks", "\t\u00A0Rezept\u2003\nIbuprofen 400 mg\t", "Rezept",
       "Ibuprofen 400 mg"},
      // Characters, not bytes: 60 accented letters written with combining marks.
      {"characters as a reader counts them", [] {
         std::string s;
         for (int i = 0; i < 60; ++i) s += "e\u0301";
         return s;
       }(), [] {
         std::string s;
         for (int i = 0; i < 60; ++i) s += "e\u0301";
         return s;
       }(), ""},
      {"emoji count one each", std::string("📝") + std::string(60, 'z'), "📝" + std::string(56, 'z') + "…",
       std::string("📝") + std::string(60, 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Note n = noteWithText(c.text);
    EXPECT_EQ(n.title(), c.title);
    EXPECT_EQ(n.preview(), c.preview);
  }
}

TEST(NoteText, ShareText) {
  setInterfaceLanguage(AppLanguage::en);
  struct Case {
    const char* label;
    std::string text;
    std::optional<std::string> summary;
    NoteSharePart part;
    std::string shared;
  } cases[] = {
      {"note trimmed", "\n  Termin Montag 9 Uhr \n", "Montag", NoteSharePart::note, "Termin Montag 9 Uhr"},
      {"summary trimmed", "x", "\n- Montag 9 Uhr\n", NoteSharePart::summary, "- Montag 9 Uhr"},
      {"summary absent", "x", std::nullopt, NoteSharePart::summary, ""},
      {"both", " Text ", " Kurz ", NoteSharePart::both, "Summary\nKurz\n\nNote\nText"},
      {"both without summary", " Text ", std::nullopt, NoteSharePart::both, "Text"},
      {"both with a blank summary", " Text ", "   \n ", NoteSharePart::both, "Text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Note n = noteWithText(c.text);
    n.summary = c.summary;
    EXPECT_EQ(n.shareText(c.part), c.shared);
  }
  setInterfaceLanguage(AppLanguage::de);
  Note n = noteWithText("Text");
  n.summary = "Kurz";
  EXPECT_EQ(n.shareText(NoteSharePart::both), "Zusammenfassung\nKurz\n\nNotiz\nText");
  setInterfaceLanguage(AppLanguage::en);
}

class NoteStoreTest : public ::testing::Test {
 protected:
  NoteStoreTest() : clock(utc(2026, 3, 15, 10)) {}

  std::unique_ptr<NoteStore> open() {
    auto store = std::make_unique<NoteStore>(dir.path(), clock, [] { return std::string("DEVICE-A"); });
    store->onChange = [this] { ++hooks; };
    opened = store.get();
    return store;
  }
  std::vector<std::string> texts(const std::vector<Note>& notes) {
    std::vector<std::string> out;
    for (const auto& n : notes) out.push_back(n.text);
    return out;
  }
  // The file once the store's writer has written everything so far.
  std::string file() {
    if (opened) opened->waitForWrites();
    return testing::readFile(dir / "notes.json");
  }

  testing::TempDir dir;
  NoteStore* opened = nullptr;
  ManualWallClock clock;
  int hooks = 0;
};

TEST_F(NoteStoreTest, AddMakesANoteAtTheFrontAndWritesIt) {
  auto store = open();
  Note first = store->add("");
  clock.advance(std::chrono::seconds(5));
  Note second = store->add("  zweite Notiz  ");
  EXPECT_EQ(first.createdAt, first.modifiedAt);
  EXPECT_EQ(first.createdAt, utc(2026, 3, 15, 10));
  EXPECT_EQ(first.title(), "");
  EXPECT_EQ(first.deviceID, "DEVICE-A");
  EXPECT_FALSE(first.summary);
  EXPECT_EQ(second.text, "  zweite Notiz  ") << "never trimmed";
  EXPECT_EQ(texts(store->notes()), (std::vector<std::string>{"  zweite Notiz  ", ""}));
  EXPECT_EQ(hooks, 2);
  auto json = OrderedJson::parse(file());
  ASSERT_EQ(json.size(), 2u);
  std::vector<std::string> keys;
  for (auto it = json[0].begin(); it != json[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "text", "createdAt", "modifiedAt", "deviceID"}));
  EXPECT_TRUE(json[0]["createdAt"].is_number());
  EXPECT_EQ(json[0]["id"], second.id.string());
  EXPECT_EQ(file().find('\n'), std::string::npos) << "compact";
}

TEST_F(NoteStoreTest, UpdateTakesTextOrSummaryChangesOnly) {
  auto store = open();
  Note a = store->add("erste");
  clock.advance(std::chrono::seconds(10));
  store->add("zweite");
  hooks = 0;

  // A summary alone keeps modifiedAt and moves the note to the front.
  Note summarised = *store->note(a.id);
  summarised.summary = "Kurzfassung";
  summarised.summaryAt = clock.now();
  clock.advance(std::chrono::seconds(10));
  store->update(summarised);
  EXPECT_EQ(texts(store->notes()), (std::vector<std::string>{"erste", "zweite"}));
  EXPECT_EQ(store->notes()[0].modifiedAt, a.modifiedAt);
  EXPECT_EQ(hooks, 1);

  // The same again, or only another summaryAt, changes nothing.
  store->update(summarised);
  Note onlyDate = summarised;
  onlyDate.summaryAt = clock.now();
  onlyDate.deviceID = "OTHER";
  store->update(onlyDate);
  store->update(noteWithText("not in the store"));
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(store->notes()[0].summaryAt, summarised.summaryAt);

  // A text change stamps modifiedAt.
  Note edited = store->notes()[1];
  edited.text = "zweite, ergänzt";
  store->update(edited);
  EXPECT_EQ(texts(store->notes()), (std::vector<std::string>{"zweite, ergänzt", "erste"}));
  EXPECT_EQ(store->notes()[0].modifiedAt, clock.now());
  EXPECT_EQ(hooks, 2);
  EXPECT_EQ(OrderedJson::parse(file())[0]["text"], "zweite, ergänzt");
}

TEST_F(NoteStoreTest, ASummaryMadeAgainIsStampedEvenWhenItsTextIsTheSame) {
  auto store = open();
  Note a = store->add("Befund: Ibuprofen 400 mg dreimal täglich");
  store->setSummary(a.id, "- Ibuprofen 400 mg, 3x täglich");
  const auto firstAt = store->note(a.id)->summaryAt;
  ASSERT_TRUE(firstAt);

  clock.advance(std::chrono::seconds(30));
  Note edited = *store->note(a.id);
  edited.text += ".";
  store->update(edited);
  store->add("andere Notiz");
  clock.advance(std::chrono::seconds(30));
  hooks = 0;
  store->setSummary(a.id, "- Ibuprofen 400 mg, 3x täglich");

  const Note now = store->notes()[0];
  EXPECT_EQ(now.id, a.id) << "moves to the front";
  EXPECT_EQ(now.summaryAt, clock.now()) << "the new date is kept although the summary text is unchanged";
  EXPECT_GT(*now.summaryAt, now.modifiedAt) << "so the summary is no longer older than the text";
  EXPECT_EQ(now.modifiedAt, utc(2026, 3, 15, 10) + std::chrono::seconds(30)) << "the text's date stays";
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(fromReferenceDate(OrderedJson::parse(file())[0]["summaryAt"].get<double>()), clock.now()) << "written";

  store->setSummary(Uuid::random(), "gone");
  EXPECT_EQ(hooks, 1) << "an unknown note changes nothing";
}

TEST_F(NoteStoreTest, DeleteSavesOnlyWhenSomethingWent) {
  auto store = open();
  Note a = store->add("a");
  store->add("b");
  hooks = 0;
  store->deleteNotes({});
  store->deleteNotes({Uuid::random()});
  EXPECT_EQ(hooks, 0);
  store->deleteNotes({a.id});
  EXPECT_EQ(texts(store->notes()), (std::vector<std::string>{"b"}));
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(OrderedJson::parse(file()).size(), 1u);
}

TEST_F(NoteStoreTest, SearchFindsEveryWordInTextOrSummary) {
  auto store = open();
  Note n1 = store->add("Rückruf bei Frau Özdemir wegen Befund");
  n1.summary = "Termin vereinbaren";
  store->update(n1);
  store->add("Café\tmit Anna");  // a tab stays inside a word
  store->add("Cafe\u0301 décomposé");
  struct Case {
    const char* query;
    std::vector<std::string> found;
  } cases[] = {
      {"  TERMIN   befund ", {"Rückruf bei Frau Özdemir wegen Befund"}},
      {"özdemir", {"Rückruf bei Frau Özdemir wegen Befund"}},
      {"café", {"Cafe\u0301 décomposé", "Café\tmit Anna"}},
      {"cafe", {}},
      {"décomposé", {"Cafe\u0301 décomposé"}},
      {"café\tmit", {"Café\tmit Anna"}},
      {"café mit", {"Café\tmit Anna"}},
      {"befund termin xyz", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(store->search(c.query)), c.found) << c.query;
  EXPECT_EQ(store->search("   ").size(), 3u);
  EXPECT_EQ(store->search("").size(), 3u);
}

// Searches keep each note's folded text between keystrokes; a note changed
// in any way (text, summary, replaced by a sync) is searched as it is now.
TEST_F(NoteStoreTest, SearchFollowsEveryChangeOfANote) {
  auto store = open();
  Note note = store->add("Befund: Kalium 5,2 mmol/l");
  EXPECT_EQ(store->search("kalium").size(), 1u);
  EXPECT_EQ(store->search("natrium").size(), 0u);
  note.text = "Befund: Natrium 139 mmol/l";
  store->update(note);
  EXPECT_EQ(store->search("kalium").size(), 0u);
  EXPECT_EQ(store->search("natrium").size(), 1u);
  store->setSummary(note.id, "Elektrolyte unauffällig");
  EXPECT_EQ(store->search("elektrolyte").size(), 1u);
  Note synced = *store->note(note.id);
  synced.text = "Befund: Kalium 3,1 mmol/l";  // the same length, from another computer
  synced.summary.reset();
  store->setNotes({synced});
  EXPECT_EQ(store->search("kalium 3,1").size(), 1u);
  EXPECT_EQ(store->search("elektrolyte").size(), 0u);
  store->deleteNotes({note.id});
  EXPECT_TRUE(store->search("kalium").empty());
}

TEST_F(NoteStoreTest, MergeKeepsTheLaterChangeAndRemovesNothing) {
  auto store = open();
  Note kept = store->add("stored");
  Note other = store->add("other");
  hooks = 0;
  Note sameText = other;
  sameText.summary = "Zusammenfassung";
  sameText.modifiedAt = other.modifiedAt + std::chrono::seconds(1);
  Note fresh = noteWithText("new from the backup");
  fresh.createdAt = fresh.modifiedAt = utc(2026, 1, 1);
  Note freshAgainOlder = fresh;
  freshAgainOlder.text = "older repeat";
  freshAgainOlder.modifiedAt = utc(2025, 1, 1);
  Note olderSameText = kept;
  olderSameText.modifiedAt = utc(2025, 1, 1);
  EXPECT_EQ(store->merge({sameText, fresh, freshAgainOlder, olderSameText}), 0u);
  EXPECT_EQ(texts(store->notes()), (std::vector<std::string>{"other", "stored", "new from the backup"}));
  EXPECT_EQ(store->notes()[0].summary, "Zusammenfassung") << "the later copy of the same text";
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(store->merge({}), 0u);
  EXPECT_EQ(hooks, 2) << "an empty merge still saves and reports";
  EXPECT_EQ(OrderedJson::parse(file()).size(), 3u);
}

TEST_F(NoteStoreTest, MergeOfTheSameTextKeepsTheSummaryMadeHere) {
  auto store = open();
  Note here = store->add("Befund: Kalium 3,1 mmol/l");
  store->setSummary(here.id, "Kalium erniedrigt");
  here = *store->note(here.id);
  // A backup made before, whose copy was touched later without a summary,
  // and one with a summary of its own.
  Note later = here;
  later.modifiedAt = here.modifiedAt + std::chrono::hours(1);
  later.summary.reset();
  later.summaryAt.reset();
  Note laterWithSummary = later;
  laterWithSummary.summary = "Kalium normal";
  laterWithSummary.summaryAt = later.modifiedAt;
  for (const Note& incoming : {later, laterWithSummary}) {
    EXPECT_EQ(store->merge({incoming}), 0u);
    ASSERT_EQ(store->notes().size(), 1u);
    EXPECT_EQ(store->notes()[0].summary, "Kalium erniedrigt");
    EXPECT_EQ(store->notes()[0].summaryAt, here.summaryAt);
  }
}

// One note changed in two places: whichever is later, neither text is lost.
TEST_F(NoteStoreTest, MergeKeepsBothCopiesWhenTheTextsDiffer) {
  struct Case {
    const char* label;
    std::string incomingText;
    int secondsLater;  // of the incoming copy against the one here
  } cases[] = {
      {"an empty text, later", "", 60},
      {"another text, later", "Meine lange Notiz, gekürzt", 60},
      {"another text, the same moment", "Meine lange Notiz – andere Fassung", 0},
      {"another text, earlier", "Meine lange Notiz, alt", -60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(dir / "notes.json");
    auto store = open();
    Note here = store->add("Meine lange Notiz über Metoprolol 47,5 mg");
    Note incoming = here;
    incoming.text = c.incomingText;
    incoming.modifiedAt = here.modifiedAt + std::chrono::seconds(c.secondsLater);
    EXPECT_EQ(store->merge({incoming}), 1u);
    ASSERT_EQ(store->notes().size(), 2u);
    auto found = std::find_if(store->notes().begin(), store->notes().end(),
                              [&](const Note& n) { return n.id == here.id; });
    ASSERT_NE(found, store->notes().end());
    EXPECT_EQ(found->text, here.text) << "the note here keeps its id and text";
    auto beside = std::find_if(store->notes().begin(), store->notes().end(),
                               [&](const Note& n) { return n.id != here.id; });
    EXPECT_EQ(beside->text, c.incomingText);
    EXPECT_EQ(beside->modifiedAt, incoming.modifiedAt);

    // The same backup once more adds no second copy.
    EXPECT_EQ(store->merge({incoming}), 0u);
    EXPECT_EQ(store->notes().size(), 2u);
    store->waitForWrites();
    auto reopened = open();
    EXPECT_EQ(reopened->notes().size(), 2u) << "saved";
  }
}

TEST_F(NoteStoreTest, LoadingSortsByChangeAndFillsDefaults) {
  testing::writeFile(dir / "notes.json",
                     R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e"},)"
                     R"({"id":"1f8fad5b-d9cb-469f-a165-70867728950e","text":"old","createdAt":100,"modifiedAt":200,"summary":null},)"
                     R"({"id":"2f8fad5b-d9cb-469f-a165-70867728950e","text":"new","createdAt":100,"modifiedAt":700000000,"summary":"s","summaryAt":700000001,"deviceID":"D","extra":true}])");
  auto store = open();
  ASSERT_EQ(store->notes().size(), 3u);
  EXPECT_EQ(store->notes()[0].text, "") << "read at the current time, the latest";
  EXPECT_EQ(store->notes()[0].createdAt, clock.now());
  EXPECT_EQ(store->notes()[0].modifiedAt, clock.now());
  EXPECT_EQ(store->notes()[1].text, "new");
  EXPECT_EQ(store->notes()[1].summary, "s");
  EXPECT_EQ(store->notes()[1].summaryAt, fromReferenceDate(700000001));
  EXPECT_EQ(store->notes()[1].deviceID, "D");
  EXPECT_EQ(store->notes()[2].text, "old");
  EXPECT_FALSE(store->notes()[2].summary);
  EXPECT_EQ(hooks, 0);
}

TEST_F(NoteStoreTest, AnUndecodableFileStartsEmptyIsLoggedAndKeptAside) {
  struct Case {
    const char* label;
    std::string file;
    std::string message;
  } cases[] = {
      {"record without id", R"([{"text":"Diagnose"}])", "notes could not be read: note 0: key \"id\" is missing"},
      {"wrong type", R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","text":5}])",
       "notes could not be read: note 0: key \"text\" is not a string"},
      {"not JSON", R"([{"id": "Diagnose)", "notes could not be read: not valid JSON at byte 18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir own;
    testing::writeFile(own / "notes.json", c.file);
    testing::LogCapture log;
    NoteStore store(own.path(), clock, {});
    EXPECT_TRUE(store.notes().empty());
    EXPECT_EQ(log.messages(LogLevel::error), (std::vector<std::string>{c.message}));
    EXPECT_EQ(testing::readFile(own / "notes.json"), c.file);
    EXPECT_TRUE(store.fileUnreadable());
    store.add("neu");
    // Readable from the save on, however far the writer has got: a sync pass
    // right after it must not hold the new note back.
    EXPECT_FALSE(store.fileUnreadable());
    store.waitForWrites();
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(own.path()))
      if (e.path().filename().string().starts_with("notes.unreadable-")) {
        ++aside;
        EXPECT_EQ(testing::readFile(e.path()), c.file);
      }
    EXPECT_EQ(aside, 1);
  }
}

TEST_F(NoteStoreTest, SearchFollowsChangesAmongSeveralNotes) {
  // Search keeps each note's compared text; a change at the same instant
  // (nothing but the text differs) must still be found.
  auto store = open();
  Note note = store->add("Blutdruck 120/80");
  Note other = store->add("Einkauf");
  EXPECT_EQ(texts(store->search("120")), (std::vector<std::string>{"Blutdruck 120/80"}));
  note.text = "Blutdruck 140/90";
  store->update(note);
  EXPECT_TRUE(store->search("120").empty());
  EXPECT_EQ(texts(store->search("140")), (std::vector<std::string>{"Blutdruck 140/90"}));
  store->setSummary(other.id, "Milch 140 ml");
  EXPECT_EQ(store->search("140").size(), 2u);
  std::vector<Note> synced = store->notes();
  synced[0].summary = "nichts";
  synced[1].text = "Blutdruck normal";
  store->setNotes(synced);
  EXPECT_TRUE(store->search("140").empty());
  store->deleteNotes({note.id});
  EXPECT_EQ(texts(store->search("")), (std::vector<std::string>{"Einkauf"}));
}

TEST_F(NoteStoreTest, TheLastChangeIsOnDiskWhenTheStoreGoes) {
  std::string big(2'000'000, 'x');
  {
    auto store = open();
    Note note = store->add("kurz");
    for (char c : std::string("abc")) {
      note.text = big + c;
      store->update(note);  // each handed to the writer; the last one counts
    }
    opened = nullptr;
  }
  auto again = open();
  ASSERT_EQ(again->notes().size(), 1u);
  EXPECT_EQ(again->notes()[0].text, big + "c");
}

TEST_F(NoteStoreTest, AMissingFileIsAnEmptyStoreWithoutAMessage) {
  testing::LogCapture log;
  auto store = open();
  EXPECT_TRUE(store->notes().empty());
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(NoteStoreTest, AFailedSaveIsLoggedAndStillReported) {
  testing::writeFile(dir / "blocker", "x");
  NoteStore store(dir / "blocker", clock, {});
  int calls = 0;
  store.onChange = [&] { ++calls; };
  testing::LogCapture log;
  store.add("bleibt im Speicher");
  store.waitForWrites();
  EXPECT_EQ(store.notes().size(), 1u);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(log.messages(LogLevel::error).size(), 1u);
  EXPECT_EQ(log.messages(LogLevel::error)[0].rfind("notes could not be saved: ", 0), 0u);
}

TEST(NoteJson, RoundTripsInBothDateForms) {
  Note n = noteWithText("Zeile 1\nZeile \"2\"");
  n.summary = "kurz";
  n.summaryAt = utc(2026, 3, 1, 12);
  n.createdAt = utc(2026, 2, 1, 8);
  n.modifiedAt = utc(2026, 3, 1, 11);
  n.deviceID = "D";
  for (DateForm form : {DateForm::referenceSeconds, DateForm::iso8601}) {
    auto back = noteFromJson(Json::parse(encodeJson(noteToJson(n, form))), form, utc(2000, 1, 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, n);
  }
  EXPECT_EQ(noteToJson(n, DateForm::iso8601)["createdAt"], "2026-02-01T08:00:00Z");
}

}  // namespace
}  // namespace talvenor
