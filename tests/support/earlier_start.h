#pragma once
// The settings member an earlier start of the same program leaves behind:
// with it the program starts as it does every day, without the welcome
// window, which would take the focus on the test session's shared display.
#include <cstdio>
#include <cstring>
#include <string>

namespace talvenor::testing {

// `"lastDesignatedRequirement": "sha256:…"` for the program at `exe`; empty
// when its digest could not be taken.
inline std::string earlierStartMember(const std::string& exe) {
  std::string digest;
  if (FILE* pipe = ::popen(("sha256sum '" + exe + "'").c_str(), "r")) {
    char buffer[128] = {};
    if (std::fgets(buffer, sizeof buffer, pipe)) digest.assign(buffer, std::strcspn(buffer, " \n"));
    ::pclose(pipe);
  }
  if (digest.size() != 64) return {};
  return "\"lastDesignatedRequirement\": \"sha256:" + digest + "\"";
}

}  // namespace talvenor::testing
