#pragma once
// The identity of the running program's code, compared across launches to
// notice that the program was replaced (after which permissions the system
// granted to the old one may not apply).
#include <optional>
#include <string>

namespace talvenor {

class CodeIdentity {
 public:
  virtual ~CodeIdentity() = default;
  // A text that changes whenever the running code changes; none when it
  // cannot be read.
  virtual std::optional<std::string> designatedRequirement() = 0;
};

}  // namespace talvenor
