#pragma once
// Sets or clears an environment variable for one scope, and puts back what
// was there before.
#include <cstdlib>
#include <optional>
#include <string>

namespace talvenor::testing {

class ScopedEnv {
 public:
  // `value` null: the variable is cleared.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

}  // namespace talvenor::testing
