#pragma once
#include "platform/signature/code_identity.h"

namespace talvenor {

class FakeCodeIdentity : public CodeIdentity {
 public:
  std::optional<std::string> requirement = std::string("sha256:0000");
  std::optional<std::string> designatedRequirement() override { return requirement; }
};

}  // namespace talvenor
