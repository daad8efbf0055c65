#pragma once
// The clean-up engine on the operating system's own language model. Linux
// has no such model, so the engine keeps its interface and reports itself
// unavailable: `load` and `generate` both fail with CleanupError.unavailable
// and the sentence "Apple Intelligence requires macOS 26 or later." in the
// interface language. It keeps nothing between calls; any thread.
#include <functional>
#include <string>

#include "pipeline/engines.h"

namespace talvenor {

class FoundationModelsCleanupEngine final : public CleanupEngine {
 public:
  explicit FoundationModelsCleanupEngine(std::string displayName = "Apple Intelligence", bool permissive = false);

  std::string displayName() const override { return displayName_; }
  // Asks for the model with permissive content transformations (the note
  // summaries) instead of the default one.
  bool permissive() const { return permissive_; }

  // Throws CleanupError; `progress` is never called.
  void load(const std::function<void(double)>& progress) override;
  // Throws CleanupError.
  std::string generate(const std::string& system, const std::string& userPrefix, const std::string& user,
                       int maxTokens) override;

 private:
  std::string displayName_;
  bool permissive_;
};

}  // namespace talvenor
