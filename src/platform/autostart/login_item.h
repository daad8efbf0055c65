#pragma once
// Starting the program when the user logs in.
#include <optional>
#include <string>

namespace talvenor {

// Numbered as the status the login-item log line reports.
enum class LoginItemStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

class LoginItemService {
 public:
  virtual ~LoginItemService() = default;
  // None on success, else the reason as a sentence for the user.
  virtual std::optional<std::string> registerItem() = 0;
  virtual std::optional<std::string> unregisterItem() = 0;
  virtual LoginItemStatus status() = 0;
};

}  // namespace talvenor
