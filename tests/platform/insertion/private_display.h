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

  // The server dies at once, as a crashed one does (SIGKILL); its clients
  // find their connections broken.
  void crash();
  // A new server under the same name; false when it did not start.
  bool startAgain();

 private:
  // Starts Xvfb on `display` (":N"); returns the name it runs under, empty
  // when it did not start.
  std::string start(const std::string& display);

  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace talvenor::testing
