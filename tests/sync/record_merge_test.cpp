#include "sync/record_merge.h"

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using std::chrono::seconds;

const TimePoint t0 = fromReferenceDate(800000000);
TimePoint at(int s) { return t0 + seconds(s); }

Uuid id(const char* text) { return *Uuid::parse(text); }
const Uuid kA = id("0A000000-0000-4000-8000-000000000000");
const Uuid kB = id("0B000000-0000-4000-8000-000000000000");
const Uuid kC = id("0C000000-0000-4000-8000-000000000000");
const Uuid kLetter = id("AA000000-0000-4000-8000-000000000000");

DictionaryEntry entry(Uuid i, std::string term, std::vector<std::string> aliases = {}) {
  return DictionaryEntry{i, std::move(term), std::move(aliases)};
}
Snippet snippet(Uuid i, std::string trigger, std::string expansion) {
  return Snippet{i, std::move(trigger), std::move(expansion)};
}

TEST(MergeRecords, TheRulesOfOneId) {
  const auto older = entry(kA, "Metoprolol");
  const auto newer = entry(kA, "Metoprololsuccinat");
  const bool newerHashGreater = contentHash(newer) > contentHash(older);
  struct Case {
    const char* what;
    DictionaryRecord own;
    DictionaryRecord other;
    std::optional<std::string> winnerTerm;  // none: a deletion wins
  } cases[] = {
      {"later date wins", DictionaryRecord::live(older, at(10)), DictionaryRecord::live(newer, at(11)),
       "Metoprololsuccinat"},
      {"earlier date loses", DictionaryRecord::live(older, at(10)), DictionaryRecord::live(newer, at(9)),
       "Metoprolol"},
      {"deletion wins a tie", DictionaryRecord::live(older, at(10)), DictionaryRecord::deletion(kA, at(10)),
       std::nullopt},
      {"later edit beats a deletion", DictionaryRecord::deletion(kA, at(10)), DictionaryRecord::live(newer, at(11)),
       "Metoprololsuccinat"},
      {"tie of two versions: greater hash", DictionaryRecord::live(older, at(10)),
       DictionaryRecord::live(newer, at(10)),
       std::string(newerHashGreater ? "Metoprololsuccinat" : "Metoprolol")},
      {"same content: own stays", DictionaryRecord::live(older, at(10)), DictionaryRecord::live(older, at(10)),
       "Metoprolol"},
  };
  for (const auto& c : cases) {
    std::vector<DictionaryRecord> own{c.own}, other{c.other};
    auto result = mergeRecords(std::vector<DictionaryEntry>{older}, {&own, &other});
    if (c.winnerTerm) {
      ASSERT_EQ(result.items.size(), 1u) << c.what;
      EXPECT_EQ(result.items[0].term, *c.winnerTerm) << c.what;
    } else {
      EXPECT_TRUE(result.items.empty()) << c.what;
      EXPECT_FALSE(result.records.at(kA).isLive()) << c.what;
    }
    // The other computer, merging the same records the other way round, agrees.
    auto mirrored = mergeRecords(std::vector<DictionaryEntry>{}, {&other, &own});
    EXPECT_EQ(mirrored.records.at(kA), result.records.at(kA)) << c.what;
  }
}

TEST(MergeRecords, OwnOrderFirstThenNewItemsByDateAndId) {
  std::vector<DictionaryEntry> mine{entry(kC, "Cimetidin"), entry(kA, "Amlodipin")};
  std::vector<DictionaryRecord> own{DictionaryRecord::live(mine[0], at(1)), DictionaryRecord::live(mine[1], at(1))};
  std::vector<DictionaryRecord> other{DictionaryRecord::live(entry(kLetter, "Zopiclon"), at(5)),
                                      DictionaryRecord::live(entry(kB, "Bisoprolol"), at(5)),
                                      DictionaryRecord::live(entry(kA, "Amlodipin 5"), at(2))};
  auto result = mergeRecords(mine, {&own, &other});
  std::vector<std::string> terms;
  for (const auto& e : result.items) terms.push_back(e.term);
  EXPECT_EQ(terms, (std::vector<std::string>{"Cimetidin", "Amlodipin 5", "Bisoprolol", "Zopiclon"}));
  EXPECT_EQ(result.records.size(), 4u);
}

TEST(OwnRecords, AreDatedByTheLedger) {
  SyncLedger::Entries ledger;
  std::vector<DictionaryEntry> items{entry(kA, "Stent"), entry(kB, "Bypass")};
  auto first = makeOwnRecords(items, ledger, at(0));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].modifiedAt, at(0));
  EXPECT_EQ(ledger.at(kA).hash, contentHash(items[0]));

  // Unchanged keeps its date; edited gets the pass time; removed becomes a deletion.
  items[1].aliases = {"bei pass"};
  items.erase(items.begin());
  auto second = makeOwnRecords(items, ledger, at(100));
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].id, kB);
  EXPECT_EQ(second[0].modifiedAt, at(100));
  EXPECT_EQ(second[1].id, kA);
  EXPECT_FALSE(second[1].isLive());
  EXPECT_EQ(second[1].modifiedAt, at(100));
  EXPECT_FALSE(ledger.at(kA).hash);

  // The deletion keeps its date while it travels and is gone at 90 days.
  auto later = makeOwnRecords(items, ledger, at(100) + std::chrono::hours(24 * 89));
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[1].modifiedAt, at(100));
  auto expired = makeOwnRecords(items, ledger, at(100) + std::chrono::hours(24 * 90));
  EXPECT_EQ(expired.size(), 1u);
  EXPECT_EQ(ledger.count(kA), 0u);
}

TEST(OwnRecords, AChangeIsDatedAfterTheStateItReplaces) {
  // The entry came from a computer whose clock runs ahead.
  SyncLedger::Entries ledger{{kA, {contentHash(entry(kA, "Stent")), at(600)}}};
  auto records = makeOwnRecords(std::vector<DictionaryEntry>{entry(kA, "Stents")}, ledger, at(0));
  EXPECT_EQ(records[0].modifiedAt, at(601));
  // A restored item beats the deletion it follows.
  SyncLedger::Entries deleted{{kB, {std::nullopt, at(50)}}};
  auto restored = makeOwnRecords(std::vector<DictionaryEntry>{entry(kB, "Bypass")}, deleted, at(40));
  EXPECT_EQ(restored[0].modifiedAt, at(51));
  EXPECT_TRUE(restored[0].isLive());
}

TEST(OwnRecords, AnItemTheLedgerDoesNotKnowNeverBeatsAnotherComputersRecord) {
  SyncLedger::Entries lost;  // the ledger file was lost
  const auto stale = entry(kA, "Stent");
  const auto edited = entry(kA, "Stent (koronar)");
  struct Case {
    const char* what;
    DictionaryRecord remote;
    bool localSurvives;
  } cases[] = {
      {"newer edit elsewhere", DictionaryRecord::live(edited, at(5)), false},
      {"deleted elsewhere", DictionaryRecord::deletion(kA, at(5)), false},
      {"the same content", DictionaryRecord::live(stale, at(5)), true},
  };
  for (const auto& c : cases) {
    lost.clear();
    std::vector<DictionaryRecord> others{c.remote};
    auto winners = winningRecords<DictionaryEntry>({&others});
    auto own = makeOwnRecords(std::vector<DictionaryEntry>{stale}, lost, at(1000), winners);
    auto merged = mergeRecords(std::vector<DictionaryEntry>{stale}, {&own, &others});
    const bool survives = merged.items.size() == 1 && merged.items[0] == stale;
    EXPECT_EQ(survives, c.localSurvives) << c.what;
    if (c.localSurvives) {
      EXPECT_EQ(merged.records.at(kA).modifiedAt, at(5)) << c.what;
    }
  }
  // Known to nobody else: new, dated now.
  lost.clear();
  auto fresh = makeOwnRecords(std::vector<DictionaryEntry>{stale}, lost, at(1000));
  EXPECT_EQ(fresh[0].modifiedAt, at(1000));
}

TEST(DuplicateEntries, FoldIntoTheSmallestIdWithAllAliases) {
  std::vector<DictionaryEntry> list{entry(kC, "Stent", {"stand", "Stent"}), entry(kA, " stent\t", {"STAND"}),
                                    entry(kB, "STENT", {"stänt"}), entry(kLetter, "Stent\n"),
                                    entry(id("0D000000-0000-4000-8000-000000000000"), "St ent")};
  std::map<Uuid, DictionaryRecord> records{{kC, DictionaryRecord::live(list[0], at(0))},
                                           {kB, DictionaryRecord::live(list[2], at(300))}};
  EXPECT_EQ(mergeDuplicateDictionaryEntries(list, records, at(999)), 2u);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, kA);  // the keeper, in the place of the first of its group
  EXPECT_EQ(list[0].aliases, (std::vector<std::string>{"STAND", "stänt", "Stent"}));
  EXPECT_EQ(list[1].term, "Stent\n");  // a line break makes another term
  EXPECT_EQ(list[2].term, "St ent");   // and so does a blank inside
  EXPECT_EQ(records.at(kA), DictionaryRecord::live(list[0], at(300)));
  EXPECT_EQ(records.at(kB), DictionaryRecord::deletion(kB, at(300)));
  EXPECT_EQ(records.at(kC), DictionaryRecord::deletion(kC, at(300)));
  EXPECT_EQ(records.count(kLetter), 0u);

  std::vector<DictionaryEntry> undated{entry(kB, "Ramipril"), entry(kA, "ramipril")};
  std::map<Uuid, DictionaryRecord> none;
  mergeDuplicateDictionaryEntries(undated, none, at(999));
  EXPECT_EQ(none.at(kA).modifiedAt, at(999));
  EXPECT_EQ(none.at(kB).modifiedAt, at(999));
}

TEST(DuplicateSnippets, TheLatestStaysWhateverItExpandsTo) {
  std::vector<Snippet> list{snippet(kB, "mfg", "Mit freundlichen Grüßen"), snippet(kA, "MFG ", "Mit besten Grüßen")};
  std::map<Uuid, SnippetRecord> records{{kA, SnippetRecord::live(list[1], at(10))},
                                        {kB, SnippetRecord::live(list[0], at(10))}};
  EXPECT_EQ(removeDuplicateSnippets(list, records, at(99)), 1u);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, kA);  // equal dates: the lower id
  EXPECT_EQ(records.at(kB), SnippetRecord::deletion(kB, at(10)));

  std::vector<Snippet> dated{snippet(kA, "adr", "Hauptstraße 1"), snippet(kB, "adr", "Marktplatz 2")};
  std::map<Uuid, SnippetRecord> r2{{kA, SnippetRecord::live(dated[0], at(10))},
                                   {kB, SnippetRecord::live(dated[1], at(20))}};
  removeDuplicateSnippets(dated, r2, at(99));
  ASSERT_EQ(dated.size(), 1u);
  EXPECT_EQ(dated[0].expansion, "Marktplatz 2");
  EXPECT_EQ(r2.at(kA), SnippetRecord::deletion(kA, at(20)));
}

TEST(Tombstones, TheUnionKeepsTheLatestDate) {
  Tombstones a{{"x", at(5)}, {"y", at(1)}}, b{{"x", at(3)}, {"z", at(2)}};
  EXPECT_EQ(unionTombstones({&a, &b}), (Tombstones{{"x", at(5)}, {"y", at(1)}, {"z", at(2)}}));
}

HistoryItem item(Uuid i, int date, int modified, std::string text = "Text") {
  HistoryItem h;
  h.id = i;
  h.date = at(date);
  h.modifiedAt = at(modified);
  h.finalText = std::move(text);
  return h;
}

TEST(HistoryMerge, LaterChangesWinAndDeletionsApply) {
  std::vector<HistoryItem> local{item(kA, 10, 10, "local"), item(kB, 20, 20)};
  std::vector<HistoryItem> remote{item(kA, 10, 10, "local"), item(kB, 20, 30, "edited"), item(kC, 5, 5)};
  auto merged = mergeHistory(local, {&remote}, {});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].id, kB);  // newest dictation first
  EXPECT_EQ(merged[0].finalText, "edited");
  EXPECT_EQ(merged[2].id, kC);

  // A deletion at the moment of the last change removes; one a second earlier does not.
  Tombstones marks{{kB.string(), at(30)}, {kA.string(), at(9)}, {"not-an-id", at(99)}};
  merged = mergeHistory(local, {&remote}, marks);
  std::vector<Uuid> ids;
  for (const auto& h : merged) ids.push_back(h.id);
  EXPECT_EQ(ids, (std::vector<Uuid>{kA, kC}));
}

TEST(HistoryMerge, TwoVersionsOfTheSameSecondEndTheSameEverywhere) {
  HistoryItem mine = item(kA, 10, 20, "Blutdruck 120/80");
  HistoryItem theirs = item(kA, 10, 20, "Blutdruck 130/80");
  theirs.modifiedAt += std::chrono::milliseconds(400);  // the file form drops the fraction
  std::vector<HistoryItem> a{mine}, b{theirs};
  auto onA = mergeHistory(a, {&b}, {});
  auto onB = mergeHistory(b, {&a}, {});
  ASSERT_EQ(onA.size(), 1u);
  ASSERT_EQ(onB.size(), 1u);
  EXPECT_EQ(onA[0].finalText, onB[0].finalText);
}

// Two computers change one note in the same second, their passes date both
// records alike. Each holds its own version with the fraction of a second its
// clock gave it and reads the other's from a file, which drops the fraction:
// both must still keep the same version.
TEST(MergeRecords, NotesChangedInTheSameSecondEndTheSameEverywhere) {
  const std::pair<const char*, const char*> versions[] = {
      {"Rückruf Dr. Weber", "Rückruf Dr. Weber morgen"}, {"Termin 14 Uhr", "Termin 15 Uhr"},
      {"Einkauf: Milch", "Einkauf: Brot"},                {"Notiz w4 w39", "Notiz w4 w42"},
      {"Befund folgt", "Befund liegt vor"},               {"Anruf Praxis", "Anruf Labor"},
      {"Warfarin 5 mg", "Warfarin 7,5 mg"},               {"Entwurf", "Entwurf zwei"},
  };
  for (const auto& [first, second] : versions) {
    SCOPED_TRACE(std::string(first) + " / " + second);
    Note mine, theirs;
    mine.id = theirs.id = kA;
    mine.createdAt = theirs.createdAt = at(0);
    mine.text = first;
    theirs.text = second;
    mine.modifiedAt = at(10) + std::chrono::milliseconds(730);
    theirs.modifiedAt = at(10) + std::chrono::milliseconds(210);
    auto asRead = [](Note n) {
      n.createdAt = wholeSeconds(n.createdAt);
      n.modifiedAt = wholeSeconds(n.modifiedAt);
      return n;
    };
    std::vector<NoteRecord> aOwn{NoteRecord::live(mine, at(20))}, aRead{NoteRecord::live(asRead(theirs), at(20))};
    std::vector<NoteRecord> bOwn{NoteRecord::live(theirs, at(20))}, bRead{NoteRecord::live(asRead(mine), at(20))};
    const auto onA = mergeRecords(std::vector<Note>{mine}, {&aOwn, &aRead});
    const auto onB = mergeRecords(std::vector<Note>{theirs}, {&bOwn, &bRead});
    ASSERT_EQ(onA.items.size(), 1u);
    ASSERT_EQ(onB.items.size(), 1u);
    EXPECT_EQ(onA.items[0].text, onB.items[0].text);
  }
}

TEST(SettingsChoice, TheNewestDifferentSettingsAreAdopted) {
  SyncedSettings mine, german, english;
  mine.language = RecognitionLanguage::automatic;
  german.language = RecognitionLanguage::de;
  english.language = RecognitionLanguage::en;
  EXPECT_FALSE(chooseRemoteSettings(mine, at(5), {}));
  // Without a date of its own, the newest one that differs.
  auto chosen = chooseRemoteSettings(mine, std::nullopt, {{german, at(1)}, {english, at(3)}});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->settings, english);
  EXPECT_EQ(chosen->date, at(3));
  EXPECT_FALSE(chooseRemoteSettings(mine, at(4), {{english, at(3)}}));
  EXPECT_TRUE(chooseRemoteSettings(mine, at(2), {{english, at(3)}}));
  EXPECT_FALSE(chooseRemoteSettings(english, std::nullopt, {{english, at(3)}}));  // equal: nothing to adopt
}

TEST(SettingsChoice, ChangesInTheSameSecondSettleOnOneEverywhere) {
  SyncedSettings german, english;
  german.language = RecognitionLanguage::de;
  english.language = RecognitionLanguage::en;
  const bool englishWins = contentHash(english) > contentHash(german);
  auto onGerman = chooseRemoteSettings(german, at(3), {{english, at(3)}});
  auto onEnglish = chooseRemoteSettings(english, at(3), {{german, at(3)}});
  EXPECT_EQ(onGerman.has_value(), englishWins);
  EXPECT_EQ(onEnglish.has_value(), !englishWins);
  // Two others at the same date: the same candidate whatever the reading order.
  SyncedSettings mine;
  auto one = chooseRemoteSettings(mine, std::nullopt, {{german, at(3)}, {english, at(3)}});
  auto two = chooseRemoteSettings(mine, std::nullopt, {{english, at(3)}, {german, at(3)}});
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->settings, two->settings);
}

TEST(HistorySwitchChoice, TheLatestDatedChangeWins) {
  struct Case {
    HistorySwitch own;
    std::vector<HistorySwitch> others;
    HistorySwitch expected;
  } cases[] = {
      {{false, at(1)}, {{true, at(2)}}, {true, at(2)}},
      {{true, at(3)}, {{false, at(2)}}, {true, at(3)}},
      {{true, at(2)}, {{false, at(2)}}, {false, at(2)}},  // disagreeing at the same moment: off
      {{false, at(2)}, {{true, at(2)}}, {false, at(2)}},
      {{false, std::nullopt}, {{true, std::nullopt}}, {true, std::nullopt}},
      {{false, std::nullopt}, {{false, std::nullopt}}, {false, std::nullopt}},
      {{false, std::nullopt}, {{true, std::nullopt}, {false, at(1)}}, {false, at(1)}},
      {{true, at(1)}, {}, {true, at(1)}},
  };
  for (const auto& c : cases) EXPECT_EQ(newestHistorySwitch(c.own, c.others), c.expected);
}

TEST(ProfileStamp, MovesWithTheContentOrAfterAnHour) {
  SyncLedger ledger;
  DeviceProfile p;
  p.deviceID = "A";
  stampProfile(p, ledger, at(0));
  EXPECT_EQ(p.updatedAt, at(0));
  stampProfile(p, ledger, at(3600));
  EXPECT_EQ(p.updatedAt, at(0));
  stampProfile(p, ledger, at(3601));
  EXPECT_EQ(p.updatedAt, at(3601));
  p.deviceName = "Praxis";
  stampProfile(p, ledger, at(3700));
  EXPECT_EQ(p.updatedAt, at(3700));
}

}  // namespace
}  // namespace talvenor
