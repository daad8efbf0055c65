#pragma once
// Sets the interface language for a test's scope and restores the earlier one.
#include "core/base/localization.h"

namespace talvenor::testing {

class InterfaceLanguage {
 public:
  explicit InterfaceLanguage(AppLanguage language) : saved_(interfaceLanguage()) { setInterfaceLanguage(language); }
  ~InterfaceLanguage() { setInterfaceLanguage(saved_); }
  InterfaceLanguage(const InterfaceLanguage&) = delete;
  InterfaceLanguage& operator=(const InterfaceLanguage&) = delete;

 private:
  AppLanguage saved_;
};

}  // namespace talvenor::testing
