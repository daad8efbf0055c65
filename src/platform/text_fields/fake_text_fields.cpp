#include "platform/text_fields/fake_text_fields.h"

namespace talvenor {

void FakeTextField::edit(std::optional<std::string> newValue) {
  value = std::move(newValue);
  // The bus reports a change of a field that still exists.
  if (changed_ && value) {
    auto changed = changed_;
    changed();
  }
}

void FakeTextField::script(MainQueue& queue, std::vector<Step> steps) {
  std::weak_ptr<char> life = life_;
  for (auto& step : steps)
    queue.postAfter(Seconds(step.at), [this, life, value = std::move(step.value)] {
      if (life.lock()) edit(value);
    });
}

std::optional<std::string> FakeTextField::text(std::size_t) {
  ++reads;
  if (secure) return std::nullopt;
  return value;
}

bool FakeTextField::observeChanges(std::function<void()> changed) {
  if (!canObserve) return false;
  changed_ = std::move(changed);
  return true;
}

}  // namespace talvenor
