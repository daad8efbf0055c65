// The service addresses: public hosts by default, hosts from the settings
// file when they are plain http or https addresses, fixed paths below them.
#include "cleanup/service_endpoints.h"

#include <gtest/gtest.h>

#include "core/base/settings_file.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using testing::LogCapture;
using testing::TempDir;

TEST(ServiceEndpoints, DefaultsAreThePublicHostsWithTheirFixedPaths) {
  const ServiceEndpoints e = ServiceEndpoints::defaults();
  EXPECT_EQ(e.modelServer, "https://huggingface.co/");
  EXPECT_EQ(e.feedback.substr(e.feedback.size() - 12), "/v1/feedback");
  EXPECT_EQ(e.packService.substr(e.packService.size() - 4), "/v1/");
  EXPECT_EQ(e.website.back(), '/');
}

TEST(ServiceEndpoints, HostsComeFromTheSettingsWithTheFixedPathsBelowThem) {
  TempDir dir;
  SettingsFile settings(dir / "settings.json");
  settings.set(ServiceEndpoints::kModelServerKey, "http://127.0.0.1:8080");
  settings.set(ServiceEndpoints::kPackServiceKey, "https://packs.example.org/base/");
  settings.set(ServiceEndpoints::kFeedbackKey, "https://feedback.example.org");
  settings.set(ServiceEndpoints::kWebsiteKey, "https://example.org/de");
  settings.set(ServiceEndpoints::kUpdateServiceKey, "http://[::1]:9");
  const ServiceEndpoints e = ServiceEndpoints::fromSettings(settings);
  EXPECT_EQ(e.modelServer, "http://127.0.0.1:8080/");
  EXPECT_EQ(e.packService, "https://packs.example.org/base/v1/");
  EXPECT_EQ(e.feedback, "https://feedback.example.org/v1/feedback");
  EXPECT_EQ(e.website, "https://example.org/de/");
  EXPECT_EQ(e.updateService, "http://[::1]:9/v1/") << "plain http to this computer itself";

  installServiceEndpoints(settings);
  EXPECT_EQ(serviceEndpoints(), e);
  EXPECT_EQ(modelServerBaseURL(), "http://127.0.0.1:8080/");
  SettingsFile empty(dir / "other.json");
  installServiceEndpoints(empty);
  EXPECT_EQ(serviceEndpoints(), ServiceEndpoints::defaults());
}

TEST(ServiceEndpoints, AnAddressThatIsNotAPlainServiceAddressKeepsTheDefault) {
  const struct {
    const char* label;
    Json value;
  } cases[] = {
      {"another scheme", "ftp://models.example.org/"},
      {"a query", "https://models.example.org/?token=abc"},
      {"a fragment", "https://models.example.org/#x"},
      {"credentials", "https://user:secret@models.example.org/"},
      {"no host", "https:///path"},
      {"not text", 42},
      {"relative", "models.example.org"},
      {"plain http to another computer", "http://models.example.org/"},
      {"plain http to a name that starts like this computer", "http://127.0.0.1.example.org/"},
      {"plain http to a name that ends like this computer", "http://evil.localhost.example.org/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    SettingsFile settings(dir / "settings.json");
    settings.set(ServiceEndpoints::kModelServerKey, c.value);
    LogCapture log;
    EXPECT_EQ(ServiceEndpoints::fromSettings(settings).modelServer, ServiceEndpoints::defaults().modelServer);
    EXPECT_EQ(log.messages(LogLevel::error),
              std::vector<std::string>{"service address modelServerURL ignored: not an https address"});
    for (const auto& line : log.messages()) EXPECT_EQ(line.find("secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace talvenor
