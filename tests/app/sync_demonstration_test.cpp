// The line the preview's sync demonstration prints.
#include "app/sync_demonstration.h"

#include <gtest/gtest.h>

#include "core/base/clock.h"

namespace talvenor {
namespace {

TEST(SyncDemonstrationTest, AnEmptyEngineAndEmptyStores) {
  SyncDemonstrationFacts facts;
  facts.status = SyncStatus::unavailable();
  EXPECT_EQ(syncDemonstrationLine(facts),
            "SYNC secrecy=false status=unavailable devices=0 dictionary=[] snippets=0 notes=[]");
}

TEST(SyncDemonstrationTest, SortedTermsAndNoteHeadsWithTheirEscapes) {
  SyncDemonstrationFacts facts;
  facts.secrecy = true;
  facts.status = SyncStatus::synced(fromReferenceDate(0));
  facts.devices = 2;
  facts.dictionary = {"Zürich", "Amoxicillin", "ämter", "Say \"hi\"", "back\\slash"};
  facts.snippets = 4;
  facts.noteTexts = {
      "\n\n Call the lab \nabout the results",
      std::string(61, 'a'),
      std::string(60, 'b'),
      "",
      "line one\nline two",
  };
  EXPECT_EQ(syncDemonstrationLine(facts),
            "SYNC secrecy=true status=synced(2001-01-01 00:00:00 +0000) devices=2 "
            "dictionary=[\"Amoxicillin\", \"Say \\\"hi\\\"\", \"Zürich\", \"back\\\\slash\", \"ämter\"] snippets=4 "
            "notes=[\"\", \"Call the lab\", \"" +
                std::string(57, 'a') + "…\", \"" + std::string(60, 'b') + "\", \"line one\"]");
}

TEST(SyncDemonstrationTest, StatusNamesAndAFailureMessageInQuotes) {
  const std::vector<std::pair<SyncStatus, std::string>> cases = {
      {SyncStatus::off(), "off"},
      {SyncStatus::needsKey(), "needsKey"},
      {SyncStatus::syncing(), "syncing"},
      {SyncStatus::failed("The folder \"Sync\" is\nread-only"), "failed(\"The folder \\\"Sync\\\" is\\nread-only\")"},
  };
  for (const auto& [status, text] : cases) {
    SyncDemonstrationFacts facts;
    facts.status = status;
    const std::string line = syncDemonstrationLine(facts);
    EXPECT_NE(line.find(" status=" + text + " devices="), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace talvenor
