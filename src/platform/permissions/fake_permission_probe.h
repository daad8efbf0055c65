#pragma once
// A scripted permission state for tests; records what was asked.
#include <string>
#include <vector>

#include "platform/permissions/permission_probe.h"

namespace talvenor {

class FakePermissionProbe : public PermissionProbe {
 public:
  MicrophoneAuthorization microphone = MicrophoneAuthorization::authorized;
  bool accessibility = true;
  bool inputMonitoring = true;
  std::optional<bool> typing = true;
  bool grantOnRequest = true;  // what a microphone request answers
  PermissionReset resetOutcome{PermissionReset::Kind::ran, 0, {}};

  // Every call in order: "request-microphone", "switch-on-accessibility", "reset <service> <bundle id>".
  std::vector<std::string> calls;

  MicrophoneAuthorization microphoneAuthorization() override { return microphone; }
  bool requestMicrophoneAccess() override {
    calls.push_back("request-microphone");
    if (grantOnRequest) microphone = MicrophoneAuthorization::authorized;
    return grantOnRequest;
  }
  bool isTrustedForAccessibility() override { return accessibility; }
  void switchOnAccessibility() override { calls.push_back("switch-on-accessibility"); }
  bool inputMonitoringGranted() override { return inputMonitoring; }
  std::optional<bool> syntheticTypingAvailable() override { return typing; }
  PermissionReset resetPermission(std::string_view service, std::string_view bundleIdentifier) override {
    calls.push_back("reset " + std::string(service) + " " + std::string(bundleIdentifier));
    return resetOutcome;
  }
};

}  // namespace talvenor
