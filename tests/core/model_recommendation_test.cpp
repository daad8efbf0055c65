/*
 * Checks how the memory size leads to a recommended clean-up back end, how the settings texts read
 * in English and German, and which local model a back end maps to. A memory figure comes from an
 * override or a byte count, is turned into whole gigabytes, and that number picks the back end and
 * shapes its label and detail text. The interface language is global state that the label tests
 * switch, so they share a fixture that sets it back. The local model test works on a settings file
 * in a temporary folder instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/base/localization.h"
#include "core/base/settings_file.h"
#include "core/settings/model_recommendation.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

// The whole text has to be an optional sign and decimal digits that fit 64 bits. "0012" gives 12,
// not octal 10, and "12 " gives nothing because spaces are not skipped. One past INT64_MAX is
// rejected, not clamped.
TEST(MemorySize, OverrideMustBeAPlainDecimalInteger) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"8", 8},          {"12", 12},        {"+16", 16},        {"-4", -4},
      {"0012", 12},      {"12 ", {}},       {" 12", {}},        {"twelve", {}},
      {"", {}},          {"+", {}},         {"-", {}},          {"1.5", {}},
      {"1e3", {}},       {"0x10", {}},      {"+-1", {}},        {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},  {"9223372036854775808", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseMemoryOverride(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(parseMemoryOverride(nullptr), std::nullopt);
}

TEST(MemorySize, PhysicalMemoryIsRoundedToWholeGigabytes) {
  constexpr std::uint64_t GiB = 1ull << 30;
  // An override wins over the measured bytes: 8 with 64 GiB stays 8, and -4 passes through
  // unclamped. Without one the bytes are rounded: 16318148 kB is about 15.56 GiB and becomes 16,
  // so a machine that reports a little less than its nominal size still counts as that size.
  struct Case {
    std::optional<std::int64_t> override;
    std::uint64_t bytes;
    std::int64_t gigabytes;
    CleanupBackend recommended;
  } cases[] = {
      {std::nullopt, 17179869184ull, 16, CleanupBackend::mlx},
      {std::nullopt, 8 * GiB, 8, CleanupBackend::mlxSmall},
      {std::nullopt, 16318148ull * 1024, 16, CleanupBackend::mlx},  // MemTotal of a 16 GB machine
      {std::nullopt, 7900000ull * 1024, 8, CleanupBackend::mlxSmall},
      {std::nullopt, 11 * GiB + GiB / 2, 12, CleanupBackend::mlx},  // a half rounds up
      {std::nullopt, 11 * GiB + GiB / 2 - 1, 11, CleanupBackend::mlxSmall},
      {8, 64 * GiB, 8, CleanupBackend::mlxSmall},
      {12, 4 * GiB, 12, CleanupBackend::mlx},
      {-4, 64 * GiB, -4, CleanupBackend::mlxSmall},
  };
  for (const auto& c : cases) {
    auto gb = memoryGigabytesFrom(c.override, c.bytes);
    EXPECT_EQ(gb, c.gigabytes) << c.bytes;
    // The limit of 12 applies after rounding: 11.5 GiB becomes 12 and gets mlx, one byte less
    // becomes 11 and gets mlxSmall.
    EXPECT_EQ(recommendedBackend(gb), c.recommended) << gb;
  }
  EXPECT_EQ(memTotalBytes("MemTotal:       16318148 kB\nMemFree:  1 kB\n"), 16318148ull * 1024);
  // The line is found wherever it stands in the text, and its kB figure counts units of 1024
  // bytes: 8 kB is 8192.
  EXPECT_EQ(memTotalBytes("MemFree:  1 kB\nMemTotal: 8 kB\n"), 8192u);
  EXPECT_EQ(memTotalBytes("MemFree:  1 kB\n"), std::nullopt);
  // A figure that is no number gives nothing rather than 0, which would pass for a tiny machine.
  EXPECT_EQ(memTotalBytes("MemTotal: lots\n"), std::nullopt);
  EXPECT_GT(physicalMemoryBytes(), 0u);
  EXPECT_EQ(memoryGigabytes(), memoryGigabytes());
}

class LabelTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so German cannot leak into later tests of the same process.
  void TearDown() override { setInterfaceLanguage(AppLanguage::en); }
};

TEST_F(LabelTest, EnglishTexts) {
  // Has to come before the table, because its texts are looked up while the vector is built.
  setInterfaceLanguage(AppLanguage::en);
  // Every case of every enumeration the settings pages show.
  const std::vector<std::pair<std::string, std::string>> shown{
      {label(TriggerKey::fn), "Fn / Right Ctrl"},
      {label(TriggerKey::rightOption), "Right Alt"},
      {label(TriggerKey::rightCommand), "Right Super"},
      {label(TriggerKey::leftControl), "Left Ctrl"},
      {label(CleanupBackend::mlx), "Talvenor Veltro, local, most accurate"},
      {label(CleanupBackend::mlxSmall), "Talvenor Veltro Kompakt, local, faster"},
      {label(CleanupBackend::appleIntelligence), "Apple Intelligence (macOS 26 or later)"},
      {label(CleanupBackend::off), "Off (rules only)"},
      {label(RecognitionLanguage::automatic), "Automatic"},
      {label(RecognitionLanguage::de), "German"},
      {label(RecognitionLanguage::en), "English"},
      {title(StartSound::chime), "Talvenor chime"},
      {title(StartSound::bottle), "Bottle"},
      {title(StartSound::purr), "Purr"},
      {title(StartSound::morse), "Morse"},
      {title(StartSound::tink), "Tink"},
      {title(StartSound::none), "No start sound"},
      {detail(CleanupBackend::mlxSmall, 8),
       "Needs about half the time of Talvenor Veltro and less memory. In tests as accurate in everyday dictations, "
       "slightly weaker with medical and legal terms."},
      {detail(CleanupBackend::off, 8),
       "Simple rules only: filler words and capitalization, no corrections, lists or style."},
  };
  for (const auto& [actual, expected] : shown) EXPECT_EQ(actual, expected);

  EXPECT_EQ(recommendedLabel(CleanupBackend::mlxSmall, 8), "Talvenor Veltro Kompakt, local, faster (recommended)");
  EXPECT_EQ(recommendedLabel(CleanupBackend::mlx, 8), "Talvenor Veltro, local, most accurate");
  EXPECT_EQ(recommendedLabel(CleanupBackend::mlx, 12), "Talvenor Veltro, local, most accurate (recommended)");
  // These two back ends never get the "(recommended)" suffix, whatever the memory size.
  for (std::int64_t gb : {4, 8, 16, 64})
    for (auto b : {CleanupBackend::appleIntelligence, CleanupBackend::off})
      EXPECT_EQ(recommendedLabel(b, gb), label(b));

  EXPECT_EQ(detail(CleanupBackend::mlx, 8),
            "This computer has 8 GB of memory. The large model can make speech recognition noticeably slower, "
            "because the system has to swap memory to disk.");
  EXPECT_EQ(detail(CleanupBackend::mlx, 12), "Most accurate in tests. Short dictations take under a second.");
  // 11 is the last size that still gets the warning. Comparing 22 characters is enough to show
  // that the real number is filled in.
  EXPECT_EQ(detail(CleanupBackend::mlx, 11).substr(0, 22), "This computer has 11 G");
  EXPECT_EQ(detail(CleanupBackend::appleIntelligence, 16),
            "Slower and less accurate than Talvenor Veltro in tests: 0.6\u20132 s, 87 % accuracy.");
}

TEST_F(LabelTest, GermanTextsCoverEveryLocalizedLabel) {
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(label(TriggerKey::fn), "Fn / Strg rechts");
  EXPECT_EQ(label(RecognitionLanguage::de), "Deutsch");
  // This title is the same in both languages, so the comparison in the loops below would not work
  // for sounds.
  EXPECT_EQ(title(StartSound::bottle), "Bottle");
  EXPECT_EQ(recommendedLabel(CleanupBackend::mlxSmall, 8), "Talvenor Veltro Kompakt, lokal, schneller (empfohlen)");
  EXPECT_EQ(detail(CleanupBackend::mlx, 8).substr(0, 34), "Dieser Computer hat 8 GB Arbeitssp");
  // Every text that is looked up has a German entry.
  for (auto k : EnumCases<TriggerKey>::all) {
    // A text comes in the language that is set when it is asked for, so the language is switched
    // around each lookup.
    setInterfaceLanguage(AppLanguage::en);
    std::string english = label(k);
    setInterfaceLanguage(AppLanguage::de);
    EXPECT_NE(label(k), english) << toString(k);
  }
  for (auto b : EnumCases<CleanupBackend>::all) {
    setInterfaceLanguage(AppLanguage::en);
    // Sizes on both sides of the limit of 12 are used because mlx has a different detail text on
    // each side.
    std::string english = label(b) + detail(b, 8) + detail(b, 16);
    setInterfaceLanguage(AppLanguage::de);
    EXPECT_NE(label(b) + detail(b, 8) + detail(b, 16), english) << toString(b);
  }
}

TEST(LocalModel, FollowsTheBackEndAndTheDeveloperModel) {
  testing::TempDir dir;
  SettingsFile defaults(dir / "settings.json");
  using C = LocalModelChoice;
  EXPECT_EQ(localModel(CleanupBackend::mlx, defaults), (C{C::BuiltIn::veltro, std::nullopt}));
  EXPECT_EQ(localModel(CleanupBackend::mlxSmall, defaults), (C{C::BuiltIn::veltroKompakt, std::nullopt}));
  EXPECT_EQ(localModel(CleanupBackend::appleIntelligence, defaults), std::nullopt);
  EXPECT_EQ(localModel(CleanupBackend::off, defaults), std::nullopt);
  defaults.set("developerMLXModel", "someone/tiny-model");
  // The developer model is added to the choice for mlx, while the built-in model stays veltro. The
  // small back end below ignores the same key.
  EXPECT_EQ(localModel(CleanupBackend::mlx, defaults), (C{C::BuiltIn::veltro, "someone/tiny-model"}));
  EXPECT_EQ(localModel(CleanupBackend::mlxSmall, defaults), (C{C::BuiltIn::veltroKompakt, std::nullopt}));
  defaults.set("developerMLXModel", "");
  EXPECT_EQ(localModel(CleanupBackend::mlx, defaults), (C{C::BuiltIn::veltro, std::nullopt}));
}

}  // namespace
}  // namespace talvenor
