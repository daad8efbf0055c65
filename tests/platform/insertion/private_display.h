#pragma once
// An X server of the test's own (Xvfb on a free display), so that its
// keyboard layout, focus and clipboard belong to this test alone: other
// tests of the session may send keys or change the layout at the same time.
#include <sys/types.h>

#include <string>

namespace talvenor::testing {

class PrivateDisplay {
 public:
  PrivateDisplay();
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // ":N", empty when Xvfb could not be started.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace talvenor::testing
