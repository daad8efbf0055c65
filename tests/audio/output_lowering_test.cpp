#include "audio/output_lowering.h"

#include <gtest/gtest.h>

#include "platform/audio_devices/fake_audio_hardware.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using Mute = OutputControl::Mute;

class OutputLoweringTest : public ::testing::Test {
 protected:
  OutputLoweringTest() {
    output.defaultUid = "speakers";
    output.devices["speakers"] = {0.5f, Mute::notMuted};
  }
  std::optional<OutputChange> stored() {
    SettingsFile reread(dir / "settings.json");
    const auto text = reread.readString(OutputLowering::kSettingsKey);
    if (!text.present()) return std::nullopt;
    return OutputChange::fromJson(Json::parse(text.value));
  }
  testing::TempDir dir;
  SettingsFile settings{dir / "settings.json"};
  FakeOutputControl output;
  testing::LogCapture log;
};

TEST_F(OutputLoweringTest, LowersToAFifthAndPutsItBack) {
  OutputLowering muter(output, settings);
  muter.lowerOutput();
  EXPECT_FLOAT_EQ(*output.devices["speakers"].volume, 0.1f);
  const OutputChange expected{OutputChange::Kind::volume, "speakers", 0.5f, 0.1f};
  EXPECT_EQ(muter.change(), expected);
  EXPECT_EQ(stored(), expected);  // kept for a run that ends mid-recording
  EXPECT_TRUE(log.contains("system output lowered for recording"));

  muter.lowerOutput();  // the first audio asks again: nothing more
  EXPECT_EQ(output.writes.size(), 1u);

  muter.restoreOutput();
  EXPECT_FLOAT_EQ(*output.devices["speakers"].volume, 0.5f);
  EXPECT_FALSE(muter.isLowered());
  EXPECT_FALSE(stored());
  EXPECT_TRUE(log.contains("system output restored after recording"));
}

TEST_F(OutputLoweringTest, TheStoredRecordIsTheRecordsJson) {
  OutputLowering muter(output, settings);
  muter.lowerOutput();
  const auto json = Json::parse(settings.readString(OutputLowering::kSettingsKey).value);
  EXPECT_EQ(json["kind"], "volume");
  EXPECT_EQ(json["deviceUID"], "speakers");
  EXPECT_FLOAT_EQ(json["original"].get<float>(), 0.5f);
  EXPECT_FLOAT_EQ(json["lowered"].get<float>(), 0.1f);
  EXPECT_EQ(json.size(), 4u);
}

TEST_F(OutputLoweringTest, WhatTheUserChangedDuringTheRecordingStays) {
  const struct {
    float duringRecording;
    float afterRestore;
  } cases[] = {{0.4f, 0.4f}, {0.115f, 0.5f}, {0.125f, 0.125f}, {0.0f, 0.0f}};
  for (const auto& c : cases) {
    output.devices["speakers"].volume = 0.5f;
    OutputLowering muter(output, settings);
    muter.lowerOutput();
    output.devices["speakers"].volume = c.duringRecording;
    muter.restoreOutput();
    EXPECT_FLOAT_EQ(*output.devices["speakers"].volume, c.afterRestore) << c.duringRecording;
  }
}

TEST_F(OutputLoweringTest, NothingIsChangedWhereThereIsNothingToLower) {
  const struct {
    const char* name;
    std::function<void(FakeOutputControl&)> setUp;
  } cases[] = {
      {"no default output", [](FakeOutputControl& o) { o.defaultUid.reset(); }},
      {"already muted", [](FakeOutputControl& o) { o.devices["speakers"].mute = Mute::muted; }},
      {"practically silent", [](FakeOutputControl& o) { o.devices["speakers"].volume = 0.01f; }},
      {"write fails", [](FakeOutputControl& o) { o.devices["speakers"].failWrites = true; }},
  };
  for (const auto& c : cases) {
    FakeOutputControl o;
    o.defaultUid = "speakers";
    o.devices["speakers"] = {0.5f, Mute::notMuted};
    c.setUp(o);
    OutputLowering muter(o, settings);
    log.clear();
    muter.lowerOutput();
    EXPECT_FALSE(muter.isLowered()) << c.name;
    EXPECT_TRUE(o.writes.empty()) << c.name;
    EXPECT_FALSE(stored()) << c.name;
    EXPECT_TRUE(log.messages().empty()) << c.name;
  }
}

TEST_F(OutputLoweringTest, WithoutVolumeTheDeviceIsMutedAndUnmuted) {
  output.devices["speakers"] = {std::nullopt, Mute::notMuted};
  OutputLowering muter(output, settings);
  muter.lowerOutput();
  EXPECT_EQ(output.devices["speakers"].mute, Mute::muted);
  EXPECT_EQ(muter.change(), (OutputChange{OutputChange::Kind::mute, "speakers", 0, 0}));
  EXPECT_TRUE(log.contains("system output muted for recording (no volume control)"));
  muter.restoreOutput();
  EXPECT_EQ(output.devices["speakers"].mute, Mute::notMuted);

  // The user unmuted during the recording: the restore leaves it so.
  muter.lowerOutput();
  output.devices["speakers"].mute = Mute::notMuted;
  output.writes.clear();
  muter.restoreOutput();
  EXPECT_TRUE(output.writes.empty());

  // Neither volume nor mute.
  output.devices["speakers"] = {std::nullopt, Mute::unavailable};
  muter.lowerOutput();
  EXPECT_FALSE(muter.isLowered());
  EXPECT_TRUE(log.contains("output device has no volume or mute control, leaving it as it is"));
}

TEST_F(OutputLoweringTest, AnUnfinishedRecordingIsRepairedAtTheNextStart) {
  {
    OutputLowering crashed(output, settings);
    crashed.lowerOutput();  // and the program ends without restoring
  }
  SettingsFile nextRun(dir / "settings.json");
  OutputLowering muter(output, nextRun);
  muter.restoreAfterUnfinishedRecording();
  EXPECT_FLOAT_EQ(*output.devices["speakers"].volume, 0.5f);
  EXPECT_FALSE(nextRun.contains(OutputLowering::kSettingsKey));
  EXPECT_TRUE(log.contains("system output restored after an unfinished recording"));
}

TEST_F(OutputLoweringTest, AStoredRecordOfAGoneDeviceIsRemovedAndABadOneLeftAlone) {
  settings.set(OutputLowering::kSettingsKey, R"({"kind":"volume","deviceUID":"usb-dac","original":0.8,"lowered":0.16})");
  OutputLowering muter(output, settings);
  muter.restoreAfterUnfinishedRecording();
  EXPECT_FALSE(settings.contains(OutputLowering::kSettingsKey));
  EXPECT_TRUE(log.contains("system output restored after an unfinished recording"));
  EXPECT_TRUE(output.writes.empty());

  log.clear();
  for (const char* bad : {"not json", R"({"kind":"louder","deviceUID":"x","original":1,"lowered":0})",
                          R"({"kind":"volume","deviceUID":"speakers"})"}) {
    settings.set(OutputLowering::kSettingsKey, bad);
    muter.restoreAfterUnfinishedRecording();
    EXPECT_TRUE(settings.contains(OutputLowering::kSettingsKey)) << bad;
  }
  EXPECT_TRUE(log.messages().empty());
  EXPECT_TRUE(output.writes.empty());
}

}  // namespace
}  // namespace talvenor
