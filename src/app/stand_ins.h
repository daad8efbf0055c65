#pragma once
// What the program runs with where a subsystem is not part of this build
// yet. Each says so rather than pretending: the clean-up engines fail to
// load with a reason.
#include <string>

#include "services/services.h"

namespace talvenor {

class UnavailableEngine final : public CleanupEngineControl {
 public:
  UnavailableEngine(std::string name, std::string reason) : name_(std::move(name)), reason_(std::move(reason)) {}
  std::string displayName() const override { return name_; }
  void load(LoadProgress, LoadDone done) override;
  std::shared_ptr<CleanupEngine> generator() const override { return nullptr; }

 private:
  std::string name_;
  std::string reason_;
};

}  // namespace talvenor
