#include "cleanup/service_endpoints.h"

#include <mutex>
#include <optional>

#include "core/base/log.h"
#include "core/base/settings_file.h"

namespace talvenor {
namespace {

std::mutex endpointsMutex;
ServiceEndpoints processEndpoints = ServiceEndpoints::defaults();

std::string withFinalSlash(std::string url) {
  if (url.empty() || url.back() != '/') url += '/';
  return url;
}

// This computer itself: "localhost", 127.x.x.x or [::1], with any port.
bool isLoopbackHost(std::string_view rest) {
  const auto end = rest.find('/');
  std::string_view authority = rest.substr(0, end);
  if (authority.rfind("[::1]", 0) == 0) return authority.size() == 5 || authority[5] == ':';
  authority = authority.substr(0, authority.find(':'));
  return authority == "localhost" ||
         (authority.rfind("127.", 0) == 0 && authority.find_first_not_of("0123456789.") == std::string_view::npos);
}

// "https://host[:port][/path]" and nothing else: a query, a fragment or
// credentials in a service address would travel with every request, and
// plain http would carry feedback, reports and feeds readable to anyone on
// the way; it is accepted only for this computer itself.
bool isServiceAddress(const std::string& url) {
  std::string_view rest;
  if (url.rfind("https://", 0) == 0) rest = std::string_view(url).substr(8);
  else if (url.rfind("http://", 0) == 0) rest = std::string_view(url).substr(7);
  else return false;
  if (rest.empty() || rest.front() == '/') return false;
  if (rest.find_first_of("?#@ \t\r\n\\") != std::string_view::npos) return false;
  if (url.rfind("http://", 0) == 0 && !isLoopbackHost(rest)) return false;
  return true;
}

std::optional<std::string> hostSetting(const SettingsFile& settings, const char* key) {
  const auto read = settings.readString(key);
  if (read.absent()) return std::nullopt;
  if (!read.present() || !isServiceAddress(read.value)) {
    appLog().error("service address %{public}s ignored: not an https address", std::string(key));
    return std::nullopt;
  }
  return withFinalSlash(read.value);
}

}  // namespace

ServiceEndpoints ServiceEndpoints::defaults() {
  return ServiceEndpoints{
      "https://talvenor.com/",
      "https://huggingface.co/",
      "https://feedback.talvenor.com/v1/feedback",
      "https://packs.talvenor.com/v1/",
      "https://updates.talvenor.com/v1/",
  };
}

ServiceEndpoints ServiceEndpoints::fromSettings(const SettingsFile& settings) {
  ServiceEndpoints e = defaults();
  if (auto host = hostSetting(settings, kWebsiteKey)) e.website = *host;
  if (auto host = hostSetting(settings, kModelServerKey)) e.modelServer = *host;
  if (auto host = hostSetting(settings, kFeedbackKey)) e.feedback = *host + "v1/feedback";
  if (auto host = hostSetting(settings, kPackServiceKey)) e.packService = *host + "v1/";
  if (auto host = hostSetting(settings, kUpdateServiceKey)) e.updateService = *host + "v1/";
  return e;
}

ServiceEndpoints serviceEndpoints() {
  std::lock_guard lock(endpointsMutex);
  return processEndpoints;
}

void installServiceEndpoints(const SettingsFile& settings) {
  std::lock_guard lock(endpointsMutex);
  processEndpoints = ServiceEndpoints::fromSettings(settings);
}

std::string modelServerBaseURL() { return serviceEndpoints().modelServer; }

}  // namespace talvenor
