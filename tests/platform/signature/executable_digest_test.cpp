#include <gtest/gtest.h>

#include "core/base/settings_file.h"
#include "state/permission_helpers.h"
#include "platform/autostart/fake_login_item.h"
#include "platform/desktop/fake_desktop_services.h"
#include "platform/permissions/fake_permission_probe.h"
#include "platform/signature/executable_digest.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

TEST(ExecutableDigest, IsTheSha256OfTheFile) {
  testing::TempDir dir;
  testing::writeFile(dir / "abc", "abc");
  testing::writeFile(dir / "empty", "");
  EXPECT_EQ(sha256OfFile(dir / "abc"), "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256OfFile(dir / "empty"), "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256OfFile(dir / "missing"), std::nullopt);
  EXPECT_EQ(sha256OfFile(dir.path()), std::nullopt);
}

TEST(ExecutableDigest, OfTheRunningProgram) {
  ExecutableDigest running;
  auto digest = running.designatedRequirement();
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(digest, sha256OfFile(std::filesystem::read_symlink("/proc/self/exe")));
}

TEST(ExecutableDigest, AReplacedProgramIsNoticedOnce) {
  testing::TempDir dir;
  auto program = dir / "talvenor";
  testing::writeFile(program, "build 1");
  ExecutableDigest identity(program);
  auto probe = std::make_shared<FakePermissionProbe>();
  FakeDesktopServices desktop;
  FakeLoginItem login;
  ManualQueue queue;
  auto launch = [&] {
    SettingsFile defaults(dir / "settings.json");
    return PermissionHelpers(probe, desktop, identity, login, defaults, queue).codeSignatureChanged();
  };
  EXPECT_FALSE(launch());
  EXPECT_FALSE(launch());
  testing::writeFile(program, "build 2");
  EXPECT_TRUE(launch());
  EXPECT_FALSE(launch());
}

}  // namespace
}  // namespace talvenor
