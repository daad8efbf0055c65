#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/types/settings_types.h"
#include "core/types/vocabulary.h"

namespace talvenor {
namespace {

TEST(UuidTest, ParsesEitherCaseAndWritesUpperCase) {
  auto lower = Uuid::parse("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
  auto upper = Uuid::parse("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  ASSERT_TRUE(lower && upper);
  EXPECT_EQ(*lower, *upper);
  EXPECT_EQ(lower->string(), "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  for (const char* bad : {"", "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1fg",
                          "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}", "0f1e2d3c-4b5a-6978-8796_a5b4c3d2e1f0"})
    EXPECT_EQ(Uuid::parse(bad), std::nullopt) << bad;
}

TEST(UuidTest, RandomIdentifiersAreVersionFourAndDistinct) {
  std::set<Uuid> seen;
  for (int i = 0; i < 200; ++i) {
    Uuid id = Uuid::random();
    EXPECT_EQ(id.bytes()[6] >> 4, 4);
    EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
    EXPECT_EQ(Uuid::parse(id.string()), id);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(VocabularyJson, EntriesRoundTripWithUpperCaseIds) {
  DictionaryEntry entry{*Uuid::parse("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"), "Kubernetes", {"cube an eddies", "kuber"}};
  Json json = toJson(entry);
  EXPECT_EQ(json["id"], "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
  EXPECT_EQ(dictionaryEntryFromJson(json), entry);
  Snippet snippet{*Uuid::parse("11111111-2222-3333-4444-555555555555"), "my address", "Hauptstraße 1/2"};
  EXPECT_EQ(snippetFromJson(toJson(snippet)), snippet);
}

TEST(VocabularyJson, EveryMemberIsRequired) {
  const char* id = "11111111-2222-3333-4444-555555555555";
  struct Case {
    Json json;
    const char* why;
  } entries[] = {
      {Json{{"id", id}, {"term", "x"}}, "missing \"aliases\""},
      {Json{{"id", id}, {"aliases", Json::array()}}, "missing \"term\""},
      {Json{{"term", "x"}, {"aliases", Json::array()}}, "missing \"id\""},
      {Json{{"id", "nope"}, {"term", "x"}, {"aliases", Json::array()}}, "\"id\" is not a UUID"},
      {Json{{"id", id}, {"term", 3}, {"aliases", Json::array()}}, "\"term\" is not a string"},
      {Json{{"id", id}, {"term", "x"}, {"aliases", Json::array({1})}}, "an alias is not a string"},
      {Json::array(), "not an object"},
  };
  for (const auto& c : entries) {
    std::string why;
    EXPECT_EQ(dictionaryEntryFromJson(c.json, &why), std::nullopt) << c.json.dump();
    EXPECT_EQ(why, c.why);
  }
  EXPECT_EQ(snippetFromJson(Json{{"id", id}, {"trigger", "x"}}), std::nullopt);
  EXPECT_TRUE(snippetFromJson(Json{{"id", id}, {"trigger", "x"}, {"expansion", ""}, {"extra", 1}}));
}

TEST(VocabularyJson, OneBadElementMakesTheWholeListUndecodable) {
  Json list = toJson(std::vector<DictionaryEntry>{{Uuid::random(), "a", {}}, {Uuid::random(), "b", {"bee"}}});
  EXPECT_EQ(dictionaryFromJson(list)->size(), 2u);
  list[1].erase("aliases");
  std::string why;
  EXPECT_EQ(dictionaryFromJson(list, &why), std::nullopt);
  EXPECT_EQ(why, "element 1: missing \"aliases\"");
  EXPECT_EQ(snippetsFromJson(Json::object()), std::nullopt);
}

template <class E>
std::vector<std::string> rawValues() {
  std::vector<std::string> out;
  for (E value : EnumCases<E>::all) {
    out.emplace_back(toString(value));
    EXPECT_EQ(fromString<E>(out.back()), value) << out.back();
  }
  return out;
}

TEST(SettingsTypes, RawValuesAreTheCaseNames) {
  // What the settings and personal files hold: every case in declaration order.
  using V = std::vector<std::string>;
  EXPECT_EQ(rawValues<TriggerKey>(), (V{"fn", "rightOption", "rightCommand", "leftControl"}));
  EXPECT_EQ(rawValues<CleanupBackend>(), (V{"mlx", "mlxSmall", "appleIntelligence", "off"}));
  EXPECT_EQ(rawValues<RecognitionLanguage>(), (V{"auto", "de", "en"}));
  EXPECT_EQ(rawValues<StartSound>(), (V{"chime", "bottle", "purr", "morse", "tink", "none"}));
  EXPECT_EQ(rawValues<StyleLevel>(), (V{"formal", "casual", "veryCasual"}));
  EXPECT_EQ(rawValues<OutputFormat>(), (V{"rich", "plain", "plainUppercase"}));
  EXPECT_EQ(rawValues<ShortcutAction>(), (V{"quickHistory", "pasteLast", "reprocessLast", "quickAdd", "toggleHandsFree"}));
  EXPECT_EQ(rawValues<KeyRole>(), (V{"dictation", "handsFree", "command"}));

  EXPECT_EQ(toString(RecognitionLanguage::automatic), "auto");
  EXPECT_EQ(fromString<RecognitionLanguage>("auto"), RecognitionLanguage::automatic);
  EXPECT_EQ(fromString<TriggerKey>("rightOption"), TriggerKey::rightOption);
  EXPECT_EQ(fromString<TriggerKey>("RightOption"), std::nullopt);
  EXPECT_EQ(fromString<StyleLevel>("veryCasual"), StyleLevel::veryCasual);
  EXPECT_EQ(fromString<OutputFormat>("plainUppercase"), OutputFormat::plainUppercase);
  EXPECT_EQ(fromString<OutputFormat>("html"), std::nullopt);
  EXPECT_EQ(fromString<ShortcutAction>("toggleHandsFree"), ShortcutAction::toggleHandsFree);
  EXPECT_EQ(fromString<StartSound>("none"), StartSound::none);
  EXPECT_EQ(fromString<CleanupBackend>("appleIntelligence"), CleanupBackend::appleIntelligence);
  EXPECT_FALSE(isSyncedTriggerKey(TriggerKey::leftControl));
  EXPECT_TRUE(isSyncedTriggerKey(TriggerKey::rightCommand));
}

}  // namespace
}  // namespace talvenor
