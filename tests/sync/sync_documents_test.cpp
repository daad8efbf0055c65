#include "sync/sync_documents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sync/sync_orderings.h"

namespace talvenor {
namespace {

const Uuid kIdA = *Uuid::parse("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
const Uuid kIdB = *Uuid::parse("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");

TimePoint at(double referenceSeconds) { return fromReferenceDate(referenceSeconds); }

DictionaryEntry entry(Uuid id, std::string term, std::vector<std::string> aliases = {}) {
  DictionaryEntry e;
  e.id = id;
  e.term = std::move(term);
  e.aliases = std::move(aliases);
  return e;
}

TEST(SyncContentHash, GoldenValuesOfAnEntryAndANote) {
  // Sorted keys, escaped slashes, dates as seconds since 2001: the same bytes
  // on every computer, so the same hash.
  EXPECT_EQ(contentHash(entry(kIdA, "Kardiologie", {"cardio logie"})), "a1be48eee8bad46ab98f558f");
  Note note;
  note.id = kIdA;
  note.text = "Blutdruck 120/80";
  note.createdAt = at(800000000);
  note.modifiedAt = at(800000100.5);
  note.deviceID = "PC-1";
  EXPECT_EQ(contentHash(note), "001feaf27986f2b727a96731");
  EXPECT_EQ(fileHash("").size(), 24u);
  EXPECT_EQ(fileHash(""), "e3b0c44298fc1c149afbf4c8");
}

TEST(SyncRecords, ADeletionHasOnlyIdAndDate) {
  DictionaryRecord deletion = DictionaryRecord::deletion(kIdA, at(800000000.8));
  EXPECT_EQ(encodeSyncFile(toJson(deletion, DateForm::iso8601)),
            R"({"id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","modifiedAt":"2026-05-09T06:13:20Z"})");
  DictionaryRecord live = DictionaryRecord::live(entry(kIdB, "Stent"), at(800000000));
  EXPECT_EQ(encodeSyncFile(toJson(live, DateForm::iso8601)),
            R"({"id":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE","modifiedAt":"2026-05-09T06:13:20Z",)"
            R"("value":{"aliases":[],"id":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE","term":"Stent"}})");
}

DeviceProfile sampleProfile() {
  DeviceProfile p;
  p.deviceID = "PC-1";
  p.deviceName = "Praxis";
  p.appVersion = "0.1.0";
  p.updatedAt = at(800000000.8);
  p.dictionary = std::vector<DictionaryRecord>{DictionaryRecord::deletion(kIdA, at(799000000)),
                                               DictionaryRecord::live(entry(kIdB, "Stent", {"stand"}), at(799500000))};
  p.snippets = std::vector<SnippetRecord>{};
  SyncedSettings settings;
  settings.language = RecognitionLanguage::de;
  p.settings = settings;
  p.settingsModifiedAt = at(799000000);
  p.historyTombstones = Tombstones{{kIdA.string(), at(799999999)}};
  p.syncsHistory = true;
  return p;
}

TEST(SyncProfile, RoundTripsWithDatesCutToTheSecond) {
  DeviceProfile p = sampleProfile();
  const std::string bytes = encodeSyncFile(p);
  EXPECT_NE(bytes.find(R"("updatedAt":"2026-05-09T06:13:20Z")"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find(R"("snippets":[])"), std::string::npos);
  EXPECT_EQ(bytes.find("syncsHistoryChangedAt"), std::string::npos);
  DeviceProfile back = decodeDeviceProfile(bytes);
  EXPECT_EQ(back.updatedAt, at(800000000));
  back.updatedAt = p.updatedAt;
  EXPECT_EQ(back, p);
}

TEST(SyncProfile, AbsentListsStayAbsentAndRequiredMembersAreRequired) {
  DeviceProfile p;
  p.deviceID = "PC-2";
  p.deviceName = "Laptop";
  p.updatedAt = at(800000000);
  DeviceProfile back = decodeDeviceProfile(encodeSyncFile(p));
  EXPECT_FALSE(back.dictionary);
  EXPECT_FALSE(back.snippets);
  EXPECT_FALSE(back.appVersion);
  EXPECT_FALSE(back.syncsHistory);
  Json full = Json::parse(encodeSyncFile(p));
  for (const char* key : {"deviceName", "updatedAt", "deviceID", "format", "version"}) {
    Json missing = full;
    missing.erase(key);
    EXPECT_THROW(decodeDeviceProfile(missing.dump()), SyncDecodingError) << key;
  }
  Json wrong = full;
  wrong["updatedAt"] = 800000000;
  EXPECT_THROW(decodeDeviceProfile(wrong.dump()), SyncDecodingError);
  Json unknown = full;
  unknown["fromTheFuture"] = {1, 2};
  unknown["format"] = "talvenor.profile.v9";
  EXPECT_NO_THROW(decodeDeviceProfile(unknown.dump()));
  EXPECT_THROW(decodeDeviceProfile("{not json"), SyncDecodingError);
}

TEST(SyncProfile, EqualContentGivesEqualBytesWhateverTheMapOrder) {
  DeviceProfile a = sampleProfile(), b = sampleProfile();
  a.historyTombstones = Tombstones{{"B", at(1)}, {"A", at(2)}};
  Tombstones reversed;
  reversed.emplace("A", at(2));
  reversed.emplace("B", at(1));
  b.historyTombstones = reversed;
  a.settings->styleLevels = StyleLevels{{"email", StyleLevel::formal}, {"chat", StyleLevel::casual}};
  b.settings->styleLevels = StyleLevels{{"chat", StyleLevel::casual}, {"email", StyleLevel::formal}};
  EXPECT_EQ(encodeSyncFile(a), encodeSyncFile(b));
  EXPECT_EQ(contentHash(a), contentHash(b));
}

TEST(SyncFileEncoding, ANumberWithoutJsonFormIsAnErrorNotAnEmptyFile) {
  HistoryChunk chunk;
  HistoryItem item;
  item.id = kIdA;
  item.audioSeconds = std::numeric_limits<double>::quiet_NaN();
  chunk.items.push_back(item);
  EXPECT_THROW(encodeSyncFile(chunk), SyncEncodingError);
  chunk.items[0].audioSeconds = 1.5;
  EXPECT_FALSE(encodeSyncFile(chunk).empty());
}

TEST(SyncDocuments, NotesAndHistoryRoundTrip) {
  Note note;
  note.id = kIdA;
  note.text = "Rückruf Dr. Weber";
  note.createdAt = at(800000000);
  note.modifiedAt = at(800000060);
  NoteFile notes;
  notes.notes = {NoteRecord::live(note, at(800000060)), NoteRecord::deletion(kIdB, at(800000070))};
  NoteFile back = decodeNoteFile(encodeSyncFile(notes), at(0));
  ASSERT_EQ(back.notes.size(), 2u);
  EXPECT_EQ(back.notes[0], notes.notes[0]);
  EXPECT_FALSE(back.notes[1].isLive());

  HistoryItem item;
  item.id = kIdB;
  item.date = at(800000000);
  item.modifiedAt = at(800000100);
  item.finalText = "Metoprolol 47,5 mg 1-0-0";
  item.deviceID = "PC-1";
  HistoryChunk chunk;
  chunk.items = {item};
  EXPECT_EQ(decodeHistoryChunk(encodeSyncFile(chunk)).items, chunk.items);
  EXPECT_THROW(decodeHistoryChunk(R"({"format":"talvenor.history","version":1})"), SyncDecodingError);
}

TEST(SyncRecords, ARecordWhoseValueNamesAnotherItemRejectsTheDocument) {
  // Such a record would replace, or fold away, the item it carries the id of.
  DeviceProfile dictionary = sampleProfile();
  dictionary.dictionary->push_back(DictionaryRecord{kIdA, at(800000000), entry(kIdB, "Stent")});
  EXPECT_THROW(decodeDeviceProfile(encodeSyncFile(dictionary)), SyncDecodingError);

  DeviceProfile snippets = sampleProfile();
  snippets.snippets = std::vector<SnippetRecord>{SnippetRecord{kIdA, at(800000000), Snippet{kIdB, "mfg", "Grüße"}}};
  EXPECT_THROW(decodeDeviceProfile(encodeSyncFile(snippets)), SyncDecodingError);

  Note note;
  note.id = kIdB;
  note.text = "Termin";
  note.createdAt = note.modifiedAt = at(800000000);
  NoteFile notes;
  notes.notes = {NoteRecord{kIdA, at(800000000), note}};
  EXPECT_THROW(decodeNoteFile(encodeSyncFile(notes), at(0)), SyncDecodingError);

  // The same records naming their own items decode.
  notes.notes = {NoteRecord::live(note, at(800000000))};
  EXPECT_EQ(decodeNoteFile(encodeSyncFile(notes), at(0)).notes.size(), 1u);
  EXPECT_NO_THROW(decodeDeviceProfile(encodeSyncFile(sampleProfile())));
}

TEST(SyncDecodingErrors, NameTheMemberNeverTheText) {
  try {
    decodeHistoryChunk(R"({"format":"talvenor.history","version":1,"items":[{"id":"x","finalText":"Geheim"}]})");
    FAIL();
  } catch (const SyncDecodingError& e) {
    EXPECT_EQ(std::string(e.what()).find("Geheim"), std::string::npos) << e.what();
  }
}

TEST(SyncVault, IsPrettyPrintedWithTheCheckInBase64) {
  Vault v;
  v.createdAt = at(800000000);
  v.keyID = "16b8d1954368";
  v.check = std::string("\x00\x01\xfe\xff", 4) + "TLV1";
  const std::string bytes = encodeVault(v);
  EXPECT_EQ(bytes,
            "{\n  \"check\" : \"AAH+\\/1RMVjE=\",\n  \"createdAt\" : \"2026-05-09T06:13:20Z\",\n  \"format\" : "
            "\"talvenor.vault\",\n  \"keyID\" : \"16b8d1954368\",\n  \"version\" : 1\n}");
  EXPECT_EQ(decodeVault(bytes), v);
  EXPECT_FALSE(decodeVault("{}"));
  EXPECT_FALSE(decodeVault("garbage"));
}

TEST(SyncBase64, RoundTripsEveryLengthAndRefusesGarbage) {
  std::string data;
  for (int n = 0; n < 10; ++n) {
    EXPECT_EQ(base64Decode(base64Encode(data)), data);
    data += static_cast<char>(n * 37);
  }
  EXPECT_EQ(base64Encode("Ma"), "TWE=");
  for (const char* bad : {"TWE", "T=E=", "TW!=", "====", "TWE=TWE="}) EXPECT_FALSE(base64Decode(bad)) << bad;
}

TEST(SyncMonthKey, UsesTheUsersTimeZoneAndFourDigitYears) {
  Calendar berlin("Europe/Berlin");
  // 31 January 23:30 in Berlin is already February in UTC.
  TimePoint lateJanuary = std::chrono::sys_days(std::chrono::year(2026) / 1 / 31) + std::chrono::hours(22) +
                          std::chrono::minutes(30);
  EXPECT_EQ(historyMonthKey(lateJanuary, berlin), "2026-01");
  EXPECT_EQ(historyMonthKey(lateJanuary, Calendar("Asia/Tokyo")), "2026-02");
  TimePoint lastSecond = std::chrono::sys_days(std::chrono::year(2026) / 3 / 31) + std::chrono::hours(21) +
                         std::chrono::minutes(59) + std::chrono::seconds(59);
  EXPECT_EQ(historyMonthKey(lastSecond, berlin), "2026-03");
  EXPECT_EQ(historyMonthKey(lastSecond + std::chrono::seconds(1), berlin), "2026-04");
}

TEST(SyncOrderings, TiesBreakByIdentifierText) {
  const Uuid zero = *Uuid::parse("00000000-0000-4000-8000-000000000000");
  const Uuid letter = *Uuid::parse("A0000000-0000-4000-8000-000000000000");
  std::vector<NoteRecord> records{NoteRecord::deletion(letter, at(10)), NoteRecord::deletion(zero, at(10)),
                                  NoteRecord::deletion(letter, at(5))};
  auto byChange = sortedByChange(records);
  EXPECT_EQ(byChange[0].modifiedAt, at(5));
  EXPECT_EQ(byChange[1].id, zero);
  EXPECT_EQ(byChange[2].id, letter);
  auto byID = sortedByID(records);
  EXPECT_EQ(byID[0].id, zero);
  EXPECT_EQ(byID[1].modifiedAt, at(10));  // stable among equal ids
  EXPECT_EQ(byID[2].modifiedAt, at(5));

  Note a, b;
  a.id = kIdA;
  b.id = kIdB;
  a.modifiedAt = b.modifiedAt = at(3);
  auto notes = sortNotesNewestFirst({a, b});
  EXPECT_EQ(notes[0].id, kIdA);
  EXPECT_EQ(firstDateByID({{"a", at(1)}, {"b", at(2)}, {"a", at(3)}}),
            (std::map<std::string, TimePoint>{{"a", at(1)}, {"b", at(2)}}));
}

TEST(SyncOrderings, TombstonesExpireAtNinetyDays) {
  const TimePoint now = at(800000000);
  const auto day = std::chrono::hours(24);
  Tombstones marks{{"young", now - 89 * day},
                   {"edge", now - 90 * day},
                   {"old", now - 91 * day},
                   {"future", now + day}};
  EXPECT_EQ(expireTombstones(marks, now),
            (Tombstones{{"young", now - 89 * day}, {"future", now + day}}));
}

}  // namespace
}  // namespace talvenor
