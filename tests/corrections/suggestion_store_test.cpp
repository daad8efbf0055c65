// The dictionary suggestions: recording, counting, dismissing, accepting
// into the dictionary, and the file "suggestions.json".
#include "corrections/suggestion_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/base/json_io.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using Clock = std::chrono::system_clock;
using Dictionary = std::vector<DictionaryEntry>;

Clock::time_point at(double referenceSeconds) { return fromReferenceDate(referenceSeconds); }

class SuggestionStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<SuggestionStore> open() { return std::make_unique<SuggestionStore>(dir.path(), clock); }
  std::filesystem::path file() const { return dir / "suggestions.json"; }
  Json onDisk() const { return Json::parse(testing::readFile(file())); }
  std::vector<std::string> terms(const SuggestionStore& s) const {
    std::vector<std::string> out;
    for (const auto& i : s.items()) out.push_back(i.term + "<" + i.misheard);
    return out;
  }

  testing::TempDir dir;
  ManualWallClock clock{at(700'000'000)};
  testing::LogCapture log;
};

TEST_F(SuggestionStoreTest, ARecurringCorrectionIsCountedUnderItsKey) {
  auto store = open();
  store->add("seashore", "sea shore", "Mail", {});
  const Uuid id = store->items()[0].id;
  clock.advance(Seconds(60));
  store->add("seashore", "Sea Shore", "Notes", {});  // same key: misheard compares lower-cased
  ASSERT_EQ(store->items().size(), 1u);
  const CorrectionSuggestion& s = store->items()[0];
  EXPECT_EQ(s.id, id);
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.misheard, "sea shore") << "the first spelling stays";
  EXPECT_EQ(s.appName, "Mail");
  EXPECT_EQ(s.date, at(700'000'060));

  store->add("Seashore", "sea shore", "Mail", {});  // the term keeps its case: a new key
  EXPECT_EQ(terms(*store), (std::vector<std::string>{"Seashore<sea shore", "seashore<sea shore"}));
  EXPECT_EQ(onDisk()["items"].size(), 2u) << "every change is written";
}

TEST_F(SuggestionStoreTest, AKnownAliasOfTheSameTermIsNotSuggested) {
  auto store = open();
  DictionaryEntry entry;
  entry.term = "seashore";
  entry.aliases = {"SEA SHORE"};
  store->add("seashore", "sea shore", "Mail", {entry});
  EXPECT_TRUE(store->items().empty());
  EXPECT_FALSE(std::filesystem::exists(file())) << "nothing changed, nothing written";
  entry.term = "Seashore";  // a term of other case is another term here
  store->add("seashore", "sea shore", "Mail", {entry});
  EXPECT_EQ(store->items().size(), 1u);
}

TEST_F(SuggestionStoreTest, TheFiftyFirstSuggestionPushesOutTheOldest) {
  auto store = open();
  for (int i = 0; i < 51; ++i) store->add("term" + std::to_string(i), "heard " + std::to_string(i), "Mail", {});
  ASSERT_EQ(store->items().size(), 50u);
  EXPECT_EQ(store->items().front().term, "term50");
  EXPECT_EQ(store->items().back().term, "term1");
  EXPECT_EQ(onDisk()["items"].size(), 50u);
}

TEST_F(SuggestionStoreTest, ADismissedCorrectionNeverComesBack) {
  auto store = open();
  store->add("seashore", "Sea Shore", "Mail", {});
  store->add("PDF", "pdf", "Mail", {});
  std::vector<SuggestionStore::Field> told;
  store->addObserver([&](SuggestionStore::Field f) { told.push_back(f); });
  store->dismiss(store->items()[1]);
  EXPECT_EQ(terms(*store), std::vector<std::string>{"PDF<pdf"});
  EXPECT_EQ(store->dismissed(), std::set<std::string>{"seashore\x1Fsea shore"});
  EXPECT_EQ(told, (std::vector<SuggestionStore::Field>{SuggestionStore::Field::items, SuggestionStore::Field::dismissed}));

  const std::string before = testing::readFile(file());
  told.clear();
  store->add("seashore", "sea shore", "Mail", {});
  EXPECT_EQ(terms(*store), std::vector<std::string>{"PDF<pdf"});
  EXPECT_EQ(testing::readFile(file()), before) << "nothing is written";
  EXPECT_TRUE(told.empty());
  // Canonically equal spellings are the same key.
  store->dismiss(store->items()[0]);
  store->add("Cafe\u0301", "kaffee", "Mail", {});
  store->dismiss(store->items()[0]);
  store->add("Café", "Kaffee", "Mail", {});
  EXPECT_TRUE(store->items().empty());
}

TEST_F(SuggestionStoreTest, AcceptingMergesTheEntryIntoTheDictionary) {
  auto store = open();
  store->add("Metoprolol", "meta prolol", "Praxis", {});
  store->add("PDF", "pdf", "Mail", {});
  const CorrectionSuggestion drug = store->items()[1];
  const CorrectionSuggestion pdf = store->items()[0];

  DictionaryEntry existing;
  existing.term = " metoprolol\t";
  existing.aliases = {"Meto Prolol"};
  Dictionary dictionary = store->accept(drug, {existing});
  ASSERT_EQ(dictionary.size(), 1u) << "the same term, blanks and case aside";
  EXPECT_EQ(dictionary[0].id, existing.id);
  EXPECT_EQ(dictionary[0].term, " metoprolol\t");
  EXPECT_EQ(dictionary[0].aliases, (std::vector<std::string>{"Meto Prolol", "meta prolol"}));
  EXPECT_EQ(terms(*store), std::vector<std::string>{"PDF<pdf"});
  EXPECT_TRUE(store->dismissed().empty()) << "accepting is no dismissal";

  // A pure case fix becomes a term without aliases, or nothing when the
  // term is there in another case.
  Dictionary added = store->accept(pdf, {});
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].term, "PDF");
  EXPECT_TRUE(added[0].aliases.empty());
  DictionaryEntry lower;
  lower.term = "pdf";
  EXPECT_EQ(store->accept(pdf, {lower}), Dictionary{lower});

  // Accepted and gone, the same correction may be recorded again.
  store->add("PDF", "pdf", "Mail", {});
  EXPECT_EQ(store->items().size(), 1u);
}

TEST_F(SuggestionStoreTest, AcceptingAnItemNoLongerListedStillMergesAndWrites) {
  auto store = open();
  CorrectionSuggestion gone{Uuid::random(), "Kubernetes", "cube and a dies", "Terminal", at(1), 3};
  Dictionary dictionary = store->accept(gone, {});
  ASSERT_EQ(dictionary.size(), 1u);
  EXPECT_EQ(dictionary[0].term, "Kubernetes");
  EXPECT_EQ(dictionary[0].aliases, std::vector<std::string>{"cube and a dies"});
  EXPECT_NE(dictionary[0].id, gone.id);
  EXPECT_TRUE(std::filesystem::exists(file()));
}

TEST_F(SuggestionStoreTest, AcceptingMergesAsAnImportDoes) {
  auto store = open();
  store->add("Levothyroxine", "leave oh thyroxine", "Praxis", {});
  const CorrectionSuggestion drug = store->items()[0];

  // Of two stored entries with one key only the first is matched; an alias
  // it holds in another case is no change.
  DictionaryEntry first;
  first.term = "levothyroxine";
  first.aliases = {"LEAVE OH THYROXINE"};
  DictionaryEntry second;
  second.term = "Levothyroxine ";
  EXPECT_EQ(store->accept(drug, {first, second}), (Dictionary{first, second}));

  // A term that differs only by a line break is another term: appended
  // after the existing entries, with its own new id.
  DictionaryEntry other;
  other.term = "Levothyroxine\n";
  const Dictionary grown = store->accept(drug, {other});
  ASSERT_EQ(grown.size(), 2u);
  EXPECT_EQ(grown[0], other);
  EXPECT_EQ(grown[1].term, "Levothyroxine");
  EXPECT_EQ(grown[1].aliases, std::vector<std::string>{"leave oh thyroxine"});
  EXPECT_NE(grown[1].id, drug.id);
  EXPECT_NE(grown[1].id, other.id);
}

TEST_F(SuggestionStoreTest, TheFileRoundTripsWithItsKeysDatesAndSeparator) {
  auto store = open();
  clock.set(at(712'345'678.5));
  store->add("seashore", "Sea Shore", "Mail/Notes", {});
  store->add("PDF", "pdf", "Mail", {});
  store->add("PDF", "pdf", "Mail", {});
  store->add("Zeta", "zita", "Mail", {});
  store->dismiss(store->items()[0]);  // Zeta
  store->dismiss(store->items()[1]);  // seashore

  const std::string bytes = testing::readFile(file());
  const CorrectionSuggestion& pdf = store->items()[0];
  // Compact, keys in this order, the slash escaped, the separator as \u001f,
  // the dismissed keys sorted.
  EXPECT_EQ(bytes, "{\"items\":[{\"id\":\"" + pdf.id.string() +
                       "\",\"term\":\"PDF\",\"misheard\":\"pdf\",\"appName\":\"Mail\",\"date\":712345678.5,\"count\":2}],"
                       "\"dismissed\":[\"Zeta\\u001fzita\",\"seashore\\u001fsea shore\"]}");

  auto again = open();
  EXPECT_EQ(again->items(), store->items());
  EXPECT_EQ(again->dismissed(), store->dismissed());
  again->add("Zeta", "Zita", "Mail", {});
  EXPECT_EQ(again->items().size(), 1u) << "the dismissed keys came back with the file";
}

TEST_F(SuggestionStoreTest, AFileWithManyItemsLoadsWholeAndUnknownKeysAreIgnored) {
  Json items = Json::array();
  for (int i = 0; i < 60; ++i)
    items.push_back({{"id", Uuid::random().string()}, {"term", "t" + std::to_string(i)}, {"misheard", "m"},
                     {"appName", "A"}, {"date", 1.25}, {"count", 1}, {"extra", true}});
  testing::writeFile(file(), Json{{"items", items}, {"dismissed", {"b", "a", "a"}}, {"version", 2}}.dump());
  auto store = open();
  EXPECT_EQ(store->items().size(), 60u);
  EXPECT_EQ(store->items()[0].date, at(1.25));
  EXPECT_EQ(store->dismissed(), (std::set<std::string>{"a", "b"}));
  store->add("new", "nu", "A", {});
  EXPECT_EQ(store->items().size(), 60u) << "one insertion removes one";
}

TEST_F(SuggestionStoreTest, AnUnreadableFileGivesAnEmptyStoreAndIsKeptAsideBeforeItIsReplaced) {
  const std::string good = R"({"items":[],"dismissed":[]})";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not JSON", "{\"items\": [ {\"term\": \"Metoprolol\""},
      {"first item without appName",
       R"({"items":[{"id":"8D5B1A3C-1F0B-4C55-9A71-2B0C9E6D4F10","term":"a","misheard":"b","date":1,"count":1}],"dismissed":[]})"},
      {"count as text",
       R"({"items":[{"id":"8D5B1A3C-1F0B-4C55-9A71-2B0C9E6D4F10","term":"a","misheard":"b","appName":"c","date":1,"count":"1"}],"dismissed":[]})"},
      {"a bad id",
       R"({"items":[{"id":"nope","term":"a","misheard":"b","appName":"c","date":1,"count":1}],"dismissed":[]})"},
      {"a date far beyond the clock",
       R"({"items":[{"id":"8D5B1A3C-1F0B-4C55-9A71-2B0C9E6D4F10","term":"a","misheard":"b","appName":"c","date":1e300,"count":1}],"dismissed":[]})"},
      {"a date before the clock's first day",
       R"({"items":[{"id":"8D5B1A3C-1F0B-4C55-9A71-2B0C9E6D4F10","term":"a","misheard":"b","appName":"c","date":-9.5e9,"count":1}],"dismissed":[]})"},
      {"no dismissed list", R"({"items":[]})"},
      {"a dismissed number", R"({"items":[],"dismissed":[1]})"},
      {"a list", "[]"},
  };
  for (const auto& c : cases) {
    testing::TempDir folder;
    testing::writeFile(folder / "suggestions.json", c.bytes);
    log.clear();
    SuggestionStore store(folder.path(), clock);
    EXPECT_TRUE(store.items().empty()) << c.name;
    EXPECT_TRUE(store.dismissed().empty()) << c.name;
    EXPECT_TRUE(log.messages().empty()) << c.name << ": reading logs nothing";
    store.add("seashore", "sea shore", "Mail", {});
    // The unreadable file is kept aside, with a line saying where, and only
    // then replaced.
    std::vector<std::filesystem::path> aside;
    for (const auto& e : std::filesystem::directory_iterator(folder.path()))
      if (e.path().filename().string().rfind("suggestions.unreadable-", 0) == 0) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u) << c.name;
    EXPECT_EQ(testing::readFile(aside[0]), c.bytes) << c.name;
    ASSERT_EQ(log.messages(LogLevel::error).size(), 1u) << c.name;
    EXPECT_EQ(log.messages(LogLevel::error)[0],
              "kept unreadable suggestions.json aside as " + aside[0].filename().string())
        << c.name;
    EXPECT_EQ(Json::parse(testing::readFile(folder / "suggestions.json"))["items"].size(), 1u) << c.name;
  }
  // A readable empty file is simply replaced.
  log.clear();
  testing::writeFile(file(), good);
  auto store = open();
  store->add("seashore", "sea shore", "Mail", {});
  EXPECT_TRUE(log.messages(LogLevel::error).empty());
}

TEST_F(SuggestionStoreTest, ACountAtTheLargestNumberStaysThere) {
  testing::writeFile(file(), R"({"items":[{"id":"8D5B1A3C-1F0B-4C55-9A71-2B0C9E6D4F10","term":"seashore",)"
                             R"("misheard":"sea shore","appName":"Mail","date":1,"count":9223372036854775807}],"dismissed":[]})");
  auto store = open();
  ASSERT_EQ(store->items().size(), 1u);
  store->add("seashore", "sea shore", "Mail", {});
  EXPECT_EQ(store->items()[0].count, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(store->items()[0].date, at(700'000'000)) << "still recorded as seen now";
  EXPECT_EQ(onDisk()["items"][0]["count"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::max());
}

TEST_F(SuggestionStoreTest, AFailedWriteIsLoggedAndTheListStays) {
  // A file where the folder should be fails for root too.
  const auto blocked = dir / "blocked";
  testing::writeFile(blocked, "a file where the folder should be");
  SuggestionStore store(blocked, clock);
  store.add("seashore", "sea shore", "Mail", {});
  EXPECT_EQ(store.items().size(), 1u);
  const auto errors = log.messages(LogLevel::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("suggestions could not be saved: ", 0), 0u) << errors[0];
}

}  // namespace
}  // namespace talvenor
