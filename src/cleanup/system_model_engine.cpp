#include "cleanup/system_model_engine.h"

#include "core/base/errors.h"
#include "core/base/localization.h"

namespace talvenor {
namespace {

CleanupError unavailable() {
  return CleanupError::unavailable(localized("Apple Intelligence requires macOS 26 or later."));
}

}  // namespace

FoundationModelsCleanupEngine::FoundationModelsCleanupEngine(std::string displayName, bool permissive)
    : displayName_(std::move(displayName)), permissive_(permissive) {}

void FoundationModelsCleanupEngine::load(const std::function<void(double)>&) { throw unavailable(); }

std::string FoundationModelsCleanupEngine::generate(const std::string&, const std::string&, const std::string&, int) {
  throw unavailable();
}

}  // namespace talvenor
