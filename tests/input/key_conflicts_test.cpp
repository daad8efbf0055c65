// Clashes of the fn key: the desktop's own use of it (unknown on Linux),
// the system dictation's double press, and other programs found in /proc.
#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "input/key_conflicts.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

std::vector<std::string> ids(const std::vector<KeyConflict>& conflicts) {
  std::vector<std::string> out;
  for (const auto& c : conflicts) out.push_back(c.id);
  return out;
}

nlohmann::json fnTwice(nlohmann::json enabled, nlohmann::json first) {
  nlohmann::json entry = nlohmann::json::object();
  entry["enabled"] = enabled;
  entry["value"]["type"] = "modifier";
  entry["value"]["parameters"] = nlohmann::json::array({first, 0, 0});
  return entry;
}

KeyConflictInputs inputs(std::optional<std::int64_t> usage, std::optional<nlohmann::json> entry = std::nullopt,
                         bool dictation = false) {
  KeyConflictInputs in;
  in.fnUsage = usage;
  in.dictationShortcut = std::move(entry);
  in.dictationEnabled = dictation;
  return in;
}

class KeyConflictsTest : public ::testing::Test {
 protected:
  void SetUp() override { setInterfaceLanguage(AppLanguage::en); }
  void TearDown() override { setInterfaceLanguage(AppLanguage::en); }
};

TEST_F(KeyConflictsTest, TheFnKeysOwnUseAndTheDoublePressOfTheSystemDictation) {
  struct Case {
    const char* name;
    KeyConflictInputs inputs;
    std::vector<std::string> ids;
  };
  using nlohmann::json;
  const json modifierNoParameters = json::parse(R"({"enabled": 1, "value": {"type": "modifier", "parameters": []}})");
  const json standardType = json::parse(R"({"enabled": 1, "value": {"type": "standard", "parameters": [8388608]}})");
  const std::vector<Case> cases = {
      {"unknown use gives exactly one hint", inputs(std::nullopt), {"fnUsage"}},
      {"use 0 gives none", inputs(0), {}},
      {"use 7 is unknown", inputs(7), {"fnUsage"}},
      {"use 3 and fn twice give two warnings, fn first", inputs(3, fnTwice(1, 0x800000), true),
       {"fnUsage", "dictationShortcut"}},
      {"dictation off: no double-press check", inputs(0, fnTwice(true, 0x800000), false), {}},
      {"enabled as true counts", inputs(0, fnTwice(true, 0x800000), true), {"dictationShortcut"}},
      {"enabled as 0 does not", inputs(0, fnTwice(0, 0x800000), true), {}},
      {"enabled as false does not", inputs(0, fnTwice(false, 0x800000), true), {}},
      {"the command modifier is no fn", inputs(0, fnTwice(1, 1048576), true), {}},
      {"a first parameter that is no number", inputs(0, fnTwice(1, "8388608"), true), {}},
      {"another type", inputs(0, standardType, true), {}},
      {"no parameters", inputs(0, modifierNoParameters, true), {}},
      {"an entry that is no dictionary", inputs(0, json::array(), true), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(detectKeyConflicts(c.inputs)), c.ids) << c.name;

  auto both = detectKeyConflicts(inputs(3, fnTwice(1, 0x800000), true));
  EXPECT_EQ(both[0], (KeyConflict{"fnUsage", "The 🌐 key also starts Apple's dictation",
                                  "Under Keyboard, set “Press 🌐 key to” to “Do Nothing”.",
                                  KeyConflict::Severity::warning,
                                  "fn also starts Apple's dictation · check settings"}));
  EXPECT_EQ(both[1].notice, "fn twice also starts Apple's dictation · check settings");
  EXPECT_EQ(detectKeyConflicts(inputs(1))[0].notice,
            "fn also switches the input source · check settings");
  EXPECT_EQ(detectKeyConflicts(inputs(2))[0].title, "The 🌐 key also opens Emoji & Symbols");
}

TEST_F(KeyConflictsTest, OnLinuxTheFnUseIsUnknownAndNamesTheLinuxKeys) {
  auto conflicts = detectKeyConflicts({});
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0], (KeyConflict{"fnUsage", "Assignment of the Fn key unknown",
                                       "Check in your desktop's keyboard settings that Fn and Right Ctrl start no "
                                       "other action.",
                                       KeyConflict::Severity::hint, std::nullopt}));
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(detectKeyConflicts({})[0].title, "Belegung der Fn-Taste unbekannt");
}

TEST_F(KeyConflictsTest, OtherProgramsOnePerRowInTheTablesOrder) {
  KeyConflictInputs running = inputs(0);
  running.programs = {
      {"bash", "bash"},
      {"superwhisper-helper", "superwhisper-hel"},   // a background process first
      {"Superwhisper", "Superwhisper"},
      {"com.example.notes", "Superwhisper Beta"},    // matched through its name alone
      {"handy", ""},                                 // no name: the row's name stands in
      {"karabiner_grabber", "karabiner_grabber"},    // the row's key is the full identifier
      {"wispr-flow", "Wispr Flow"},
  };
  auto conflicts = detectKeyConflicts(running);
  EXPECT_EQ(ids(conflicts), (std::vector<std::string>{"app-Wispr Flow", "app-Superwhisper", "app-Handy"}));
  EXPECT_EQ(conflicts[1].title, "superwhisper-hel is running");
  EXPECT_EQ(conflicts[1].detail, "This app may also use the fn key. If there are problems, quit it or change the key there.");
  EXPECT_EQ(conflicts[1].severity, KeyConflict::Severity::hint);
  EXPECT_EQ(conflicts[1].notice, std::nullopt);
  EXPECT_EQ(conflicts[2].title, "Handy is running");
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(detectKeyConflicts(running)[2].title, "Handy läuft");
}

TEST_F(KeyConflictsTest, RunningProgramsComeFromProcInTheOrderOfTheirIdsWithoutThisOne) {
  testing::TempDir proc;
  auto process = [&](const std::string& pid, const std::string& comm, const std::string& exe) {
    std::filesystem::create_directories(proc / pid);
    testing::writeFile(proc / pid / "comm", comm + "\n");
    if (!exe.empty()) std::filesystem::create_symlink(exe, proc / pid / "exe");
  };
  process("1", "systemd", "/usr/lib/systemd/systemd");
  process("1200", "voiceink", "/opt/VoiceInk/VoiceInk (deleted)");
  process("300", "talvenor", "/usr/bin/talvenor");
  process("45", "python3", "");
  testing::writeFile(proc / "45" / "cmdline", std::string("/opt/aqua/aqua-voice\0--quiet\0", 29));
  std::filesystem::create_directories(proc / "self");
  testing::writeFile(proc / "uptime", "1 2\n");

  auto programs = runningPrograms(proc.path(), 300);
  ASSERT_EQ(programs.size(), 3u);
  EXPECT_EQ(programs[0].identifier, "systemd");
  EXPECT_EQ(programs[1].identifier, "aqua-voice");
  EXPECT_EQ(programs[1].name, "python3");
  EXPECT_EQ(programs[2].identifier, "VoiceInk");
  EXPECT_EQ(programs[2].name, "voiceink");

  LinuxKeyConflictDetector detector(proc.path());
  EXPECT_EQ(ids(detector.detect()), (std::vector<std::string>{"fnUsage", "app-VoiceInk"}));
}

}  // namespace
}  // namespace talvenor
