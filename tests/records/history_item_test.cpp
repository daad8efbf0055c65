// The JSON form of a history item: keys, types, defaults, what makes a
// record unreadable, and the round trip through the store file and exports.
#include <gtest/gtest.h>

#include "core/base/clock.h"
#include "records/fixtures.h"
#include "records/history_item.h"

namespace talvenor {
namespace {

using testing::utc;

HistoryItem fullItem() {
  HistoryItem item;
  item.id = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
  item.date = fromReferenceDate(794523412.125);
  item.rawText = "zwei tabletten \"ibuprofen\" 400 mg";
  item.finalText = "2 Tabletten „Ibuprofen“ 400 mg/Tag\nDanke.";
  item.appName = "Thunderbird";
  item.audioSeconds = 3.25;
  item.transcribeMs = 412;
  item.cleanupMs = 980;
  item.bundleID = "org.mozilla.Thunderbird";
  item.category = "email";
  item.kind = DictationKind::handsFree;
  item.usedLLM = true;
  item.backend = "mlxSmall";
  item.languageCode = "de";
  item.snippetUsed = true;
  item.dictionaryHits = 2;
  item.aiChangedWords = 3;
  item.userCorrections = 1;
  item.modifiedAt = fromReferenceDate(794523500.5);
  item.deviceID = "8C1E2F6A-0000-4000-8000-000000000001";
  return item;
}

TEST(HistoryItemJson, EveryFieldHasItsKeyAndForm) {
  OrderedJson j = historyItemToJson(fullItem(), DateForm::referenceSeconds);
  struct Case {
    const char* key;
    OrderedJson value;
  } cases[] = {
      {"id", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
      {"date", 794523412.125},
      {"rawText", "zwei tabletten \"ibuprofen\" 400 mg"},
      {"finalText", "2 Tabletten „Ibuprofen“ 400 mg/Tag\nDanke."},
      {"appName", "Thunderbird"},
      {"audioSeconds", 3.25},
      {"transcribeMs", 412},
      {"cleanupMs", 980},
      {"bundleID", "org.mozilla.Thunderbird"},
      {"category", "email"},
      {"kind", "handsFree"},
      {"usedLLM", true},
      {"backend", "mlxSmall"},
      {"languageCode", "de"},
      {"snippetUsed", true},
      {"dictionaryHits", 2},
      {"aiChangedWords", 3},
      {"userCorrections", 1},
      {"modifiedAt", 794523500.5},
      {"deviceID", "8C1E2F6A-0000-4000-8000-000000000001"},
  };
  ASSERT_EQ(j.size(), std::size(cases));
  size_t i = 0;
  for (auto it = j.begin(); it != j.end(); ++it, ++i) {
    EXPECT_EQ(it.key(), cases[i].key) << "keys in field order";
    EXPECT_EQ(it.value(), cases[i].value) << cases[i].key;
    EXPECT_EQ(it.value().type(), cases[i].value.type()) << cases[i].key;
  }
  EXPECT_TRUE(j["transcribeMs"].is_number_integer());
}

TEST(HistoryItemJson, OptionalsThatHoldNoneAreLeftOut) {
  HistoryItem item = testing::historyItem(utc(2026, 3, 5), "Hallo");
  OrderedJson j = historyItemToJson(item, DateForm::referenceSeconds);
  for (const char* key : {"bundleID", "category", "backend", "languageCode", "deviceID"})
    EXPECT_FALSE(j.contains(key)) << key;
  for (const char* key : {"usedLLM", "snippetUsed", "dictionaryHits", "aiChangedWords", "userCorrections", "kind"})
    EXPECT_TRUE(j.contains(key)) << key;
}

TEST(HistoryItemJson, RoundTripsThroughTheStoreFileAndTheIsoForm) {
  HistoryItem a = fullItem();
  HistoryItem b = testing::historyItem(utc(2026, 3, 5, 8), "Ärger mit \\ und / und \t Tab");
  b.kind = DictationKind::command;
  auto decoded = decodeHistoryFile(encodeHistoryFile({a, b}));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 2u);
  EXPECT_EQ((*decoded)[0], a);
  EXPECT_EQ((*decoded)[1], b);
  // The ISO form keeps whole seconds only.
  HistoryItem whole = b;
  auto viaIso = historyItemFromJson(historyItemToJson(whole, DateForm::iso8601), DateForm::iso8601);
  ASSERT_TRUE(viaIso);
  EXPECT_EQ(*viaIso, whole);
  EXPECT_EQ(historyItemToJson(whole, DateForm::iso8601)["date"], "2026-03-05T08:00:00Z");
}

// The store file is written by a direct writer for speed; it must be byte for
// byte the encoder's compact form.
TEST(HistoryItemJson, TheFileWriterMatchesTheEncoder) {
  HistoryItem odd = testing::historyItem(fromReferenceDate(-12.75), "a\"b\\c/d\x01\xF0\x9F\x98\x80 \xFF");
  odd.audioSeconds = 1e-7;
  odd.dictionaryHits = -3;
  for (const HistoryItem& item : {fullItem(), odd, testing::historyItem(utc(2026, 1, 1), "")}) {
    std::string direct;
    appendHistoryFileItem(direct, item);
    EXPECT_EQ(direct, encodeJson(historyItemToJson(item, DateForm::referenceSeconds)));
  }
}

TEST(HistoryItemJson, AbsentOptionalKeysTakeTheirDefaults) {
  const std::string base =
      R"("id":"0f8fad5b-d9cb-469f-a165-70867728950e","date":794523412,"rawText":"r","finalText":"f","appName":"A","audioSeconds":1,"transcribeMs":5)";
  struct Case {
    const char* label;
    std::string extra;
    bool usedLLM;
  } cases[] = {
      {"clean-up time without usedLLM", R"(,"cleanupMs":250)", true},
      {"no clean-up time", R"(,"cleanupMs":0)", false},
      {"null usedLLM", R"(,"cleanupMs":250,"usedLLM":null)", true},
      {"usedLLM given", R"(,"cleanupMs":250,"usedLLM":false)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string why;
    auto item = historyItemFromJson(Json::parse("{" + base + c.extra + "}"), DateForm::referenceSeconds, &why);
    ASSERT_TRUE(item) << why;
    EXPECT_EQ(item->usedLLM, c.usedLLM);
    EXPECT_EQ(item->id.string(), "0F8FAD5B-D9CB-469F-A165-70867728950E") << "read in either case";
    EXPECT_EQ(item->modifiedAt, item->date);
    EXPECT_EQ(item->kind, DictationKind::dictation);
    EXPECT_EQ(item->dictionaryHits, 0);
    EXPECT_EQ(item->aiChangedWords, 0);
    EXPECT_EQ(item->userCorrections, 0);
    EXPECT_FALSE(item->snippetUsed);
    EXPECT_FALSE(item->bundleID);
  }
}

TEST(HistoryItemJson, AWrongOrMissingKeyMakesTheRecordUnreadableAndIsNamedWithoutItsValue) {
  const char* base =
      R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","date":794523412,"rawText":"Geheimnis","finalText":"Geheimnis","appName":"A","audioSeconds":1,"transcribeMs":5,"cleanupMs":0})";
  struct Case {
    const char* label;
    const char* key;
    OrderedJson value;  // null removes the key
    const char* why;
  } cases[] = {
      {"no appName", "appName", nullptr, "key \"appName\" is missing"},
      {"no date", "date", nullptr, "key \"date\" is missing"},
      {"text as number", "finalText", 5, "key \"finalText\" is not a string"},
      {"fractional milliseconds", "transcribeMs", 1.5, "key \"transcribeMs\" is not a whole number"},
      {"unknown kind", "kind", "Geheimnis", "key \"kind\" has an unknown value"},
      {"optional of the wrong type", "bundleID", 7, "key \"bundleID\" is not a string"},
      {"flag as number", "snippetUsed", 1, "key \"snippetUsed\" is not a Boolean"},
      {"id not a UUID", "id", "Geheimnis", "key \"id\" is not a UUID"},
      {"date as text", "modifiedAt", "2026-03-05T14:07:09Z", "key \"modifiedAt\" is not a date number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Json j = Json::parse(base);
    if (c.value.is_null()) j.erase(c.key);
    else j[c.key] = Json::parse(c.value.dump());
    std::string why;
    EXPECT_FALSE(historyItemFromJson(j, DateForm::referenceSeconds, &why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(why.find("Geheimnis"), std::string::npos);
  }
  // Whole numbers written with a fraction part, and unknown keys, are fine.
  Json j = Json::parse(base);
  j["cleanupMs"] = 250.0;
  j["somethingNew"] = {1, 2};
  EXPECT_TRUE(historyItemFromJson(j, DateForm::referenceSeconds));
}

TEST(HistoryItemJson, OneBadRecordMakesTheWholeFileUnreadable) {
  std::string good = encodeHistoryFile({testing::historyItem(utc(2026, 1, 1), "ok")});
  std::string file = good.substr(0, good.size() - 1) + R"(,{"id":"x"}])";
  std::string why;
  EXPECT_FALSE(decodeHistoryFile(file, &why));
  EXPECT_EQ(why, "item 1: key \"id\" is not a UUID");
  EXPECT_FALSE(decodeHistoryFile("{}", &why));
  EXPECT_EQ(why, "not a list of history items");
  EXPECT_FALSE(decodeHistoryFile("[{\"id\": \"Geheim", &why));
  EXPECT_EQ(why.find("Geheim"), std::string::npos) << why;
  ASSERT_TRUE(decodeHistoryFile("[]"));
  EXPECT_TRUE(decodeHistoryFile("[]")->empty());
}

// The file is read event by event: nested values under unknown keys are
// skipped, under known keys they are of the wrong type, and repeated keys
// count as a parsed object counts them (the last one).
TEST(HistoryItemJson, TheFileReaderFollowsTheRecordRules) {
  HistoryItem item = testing::historyItem(utc(2026, 1, 1), "ok");
  std::string one = encodeHistoryFile({item});
  std::string body = one.substr(2, one.size() - 4);  // the item's keys without braces
  struct Case {
    const char* label;
    std::string file;
    std::optional<std::string> why;  // none: readable
  } cases[] = {
      {"nested unknown values", "[{" + body + R"(,"later":{"rawText":5,"list":[1,{"a":[]}]},"more":[[]]}])", std::nullopt},
      {"object under a known key", "[{" + body + R"(,"bundleID":{"a":1}}])", "item 0: key \"bundleID\" is not a string"},
      {"list under a known key", "[{" + body + R"(,"usedLLM":[true]}])", "item 0: key \"usedLLM\" is not a Boolean"},
      {"an item that is a list", "[[1]]", "item 0: not an object"},
      {"an item that is a number", "[{" + body + "},5]", "item 1: not an object"},
      {"a single object", "{" + body + "}", "not a list of history items"},
      {"a single number", "5", "not a list of history items"},
      {"empty", "", "not valid JSON at byte 1"},
      {"trailing text", "[]x", "not valid JSON at byte 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string why;
    auto items = decodeHistoryFile(c.file, &why);
    EXPECT_EQ(items ? std::nullopt : std::optional(why), c.why);
    if (items) {
      EXPECT_EQ(*items, std::vector<HistoryItem>{item});
    }
  }
  auto repeated = decodeHistoryFile("[{" + body + R"(,"finalText":"second"}])");
  ASSERT_TRUE(repeated);
  EXPECT_EQ((*repeated)[0].finalText, "second");
}

}  // namespace
}  // namespace talvenor
