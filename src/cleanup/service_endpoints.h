#pragma once
// The addresses of the maker's five services. The host of each is a setting
// of the product (a key of the settings file, the public host when absent);
// the paths below the hosts are fixed. Read once at start-up and kept for the
// life of the process.
#include <string>

namespace talvenor {

class SettingsFile;

struct ServiceEndpoints {
  std::string website;      // the website's root, with a final "/"
  std::string modelServer;  // the model server's root, with a final "/"
  std::string feedback;     // the feedback host with "/v1/feedback"
  std::string packService;  // the pack host with "/v1/" (relative paths resolve below it)
  std::string updateService;  // the update host with "/v1/" (the release feed and packages below it)

  // Settings keys of the hosts; each holds an absolute https address (plain
  // http only for this computer itself).
  static constexpr const char* kWebsiteKey = "websiteURL";
  static constexpr const char* kModelServerKey = "modelServerURL";
  static constexpr const char* kFeedbackKey = "feedbackServiceURL";
  static constexpr const char* kPackServiceKey = "packServiceURL";
  static constexpr const char* kUpdateServiceKey = "updateServiceURL";

  static ServiceEndpoints defaults();
  // The hosts from the settings; a missing key, or a value that is not an
  // https address (or http to this computer) without query, fragment or
  // credentials, gives the default (the latter logged).
  static ServiceEndpoints fromSettings(const SettingsFile& settings);

  bool operator==(const ServiceEndpoints&) const = default;
};

// The endpoints of the process: the defaults until `installServiceEndpoints`.
ServiceEndpoints serviceEndpoints();
// Called at start-up, before the first request.
void installServiceEndpoints(const SettingsFile& settings);

// The model server's base address.
std::string modelServerBaseURL();

}  // namespace talvenor
