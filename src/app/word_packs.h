#pragma once
// The word-pack manager as the application state follows it: the secrecy
// policy, whether the built-in keys are usable, the automatic refresh at
// start, and one-shot notice of the changes the state reacts to.
#include <functional>
#include <optional>

#include "core/base/clock.h"
#include "services/services.h"
#include "packs/pack_manager.h"

namespace talvenor {

class PackControlAdapter final : public PackControl {
 public:
  PackControlAdapter(PackManager& manager, const WallClock& clock) : manager_(manager), clock_(clock) {}
  ~PackControlAdapter() override;

  std::optional<SecrecyPolicy> secrecyPolicy() const override { return manager_.secrecyPolicy(); }
  bool hasTrustedKeys() const override { return manager_.hasTrustedKeys(); }
  // At start: the refresh when due, then the switched-on packs that are missing.
  void refreshIfDue() override { manager_.refreshAtStart(clock_.now()); }
  void watchOnce(std::function<void()> changed) override;
  bool isPackageOn(const std::string& package) const override { return manager_.isPackageOn(package); }
  bool packageRulesApply(const std::string& package) const override { return manager_.packageRulesApply(package); }
  EnglishVariant englishVariant() const override { return manager_.englishVariant(); }
  std::map<std::string, PackLexiconRef> lexicons() const override { return manager_.lexicons(); }
  bool hasTerms() const override { return manager_.hasTerms(); }
  std::set<std::string> remotePaste() const override { return manager_.remotePaste(); }

  PackManager& manager() { return manager_; }

 private:
  PackManager& manager_;
  const WallClock& clock_;
  std::vector<int> watchers_;
};

}  // namespace talvenor
