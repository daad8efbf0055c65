#include "app/word_packs.h"

#include <memory>

namespace talvenor {

namespace {

// The fields whose change can alter the pipeline options or the secrecy policy.
bool concernsTheState(PackField field) {
  switch (field) {
    case PackField::lexicons:
    case PackField::packagesOn:
    case PackField::englishVariantChoice:
    case PackField::secrecyOff:
    case PackField::secrecyKeepsHistory:
    case PackField::secrecyRetentionDays:
      return true;
    default:
      return false;
  }
}

}  // namespace

PackControlAdapter::~PackControlAdapter() {
  for (const int id : watchers_) manager_.removeObserver(id);
}

void PackControlAdapter::watchOnce(std::function<void()> changed) {
  auto id = std::make_shared<int>(0);
  *id = manager_.addObserver([this, id, changed = std::move(changed)](PackField field) {
    if (!concernsTheState(field) || *id == 0) return;
    const int done = *id;
    *id = 0;
    manager_.removeObserver(done);
    std::erase(watchers_, done);
    changed();
  });
  watchers_.push_back(*id);
}

}  // namespace talvenor
