#include "help/guided_tour.h"

#include <algorithm>

#include "state/practice_checks.h"

namespace talvenor {

GuidedTour::GuidedTour(TourContent tour, HelpLibrary::Language language, TimePoint now)
    : tour_(std::move(tour)), language_(language), stepStarted_(now) {}

const TourContent::Step* GuidedTour::step() const {
  return finished() ? nullptr : &tour_.steps[static_cast<std::size_t>(index_)];
}

void GuidedTour::goTo(int i, TimePoint now) {
  index_ = std::clamp(i, 0, stepCount());
  stepStarted_ = now;
  lastAttemptFailed_ = false;
  // Each step starts from a clean field, so one step's words never stand in
  // the next step's way. A command needs text to work on: the cleanup step's sentence.
  practiceText_.clear();
  if (const auto* current = step(); current && current->id == "command") {
    const auto cleanup = std::find_if(tour_.steps.begin(), tour_.steps.end(),
                                      [](const auto& s) { return s.id == "cleanup"; });
    if (cleanup != tour_.steps.end()) practiceText_ = cleanup->say;
  }
}

bool GuidedTour::handleDictation(const std::optional<DictationEvent>& event) {
  if (!event || finished()) return false;
  // Only dictations that finished after the step was entered count.
  if (event->date < stepStarted_) return false;
  const auto& id = step()->id;
  const auto practice = language_ == HelpLibrary::Language::de ? PracticeLanguage::de : PracticeLanguage::en;
  if (practicePassed(id, *event, practice)) {
    const bool changed = !completed_.contains(id) || lastAttemptFailed_;
    completed_.insert(id);
    lastAttemptFailed_ = false;
    return changed;
  }
  if (completed_.contains(id) || lastAttemptFailed_) return false;
  lastAttemptFailed_ = true;
  return true;
}

GuidedTour::Status GuidedTour::status() const {
  if (const auto* current = step(); current && completed_.contains(current->id)) return Status::done;
  return lastAttemptFailed_ ? Status::notYet : Status::waiting;
}

bool GuidedTour::skipVisible() const { return !finished() && status() != Status::done; }

bool GuidedTour::forwardEnabled() const { return !finished() && status() == Status::done; }

const std::string& GuidedTour::forwardTitle() const {
  return index_ == stepCount() - 1 ? tour_.finish : tour_.next;
}

std::string GuidedTour::stepLabel() const { return formatStepLabel(tour_.stepLabel, index_ + 1, stepCount()); }

bool GuidedTour::showsRulesWarning(bool packageRulesApply) const {
  if (finished() || !tour_.package) return false;
  if (*tour_.package != "medical" && *tour_.package != "legal") return false;
  return !packageRulesApply;
}

}  // namespace talvenor
