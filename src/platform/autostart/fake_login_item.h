#pragma once
#include "platform/autostart/login_item.h"

namespace talvenor {

class FakeLoginItem : public LoginItemService {
 public:
  std::optional<std::string> failure;  // returned by both operations when set
  LoginItemStatus current = LoginItemStatus::notRegistered;

  std::optional<std::string> registerItem() override {
    if (failure) return failure;
    current = LoginItemStatus::enabled;
    return std::nullopt;
  }
  std::optional<std::string> unregisterItem() override {
    if (failure) return failure;
    current = LoginItemStatus::notRegistered;
    return std::nullopt;
  }
  LoginItemStatus status() override { return current; }
};

}  // namespace talvenor
