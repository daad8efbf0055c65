#pragma once
// The guided practice tour's state: which step is shown, which steps passed,
// and whether the last counted dictation missed. The view draws it; the
// dictation core's practice check judges each finished dictation.
#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "state/dictation_records.h"
#include "help/help_library.h"

namespace talvenor {

class GuidedTour {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  enum class Status { waiting, notYet, done };

  GuidedTour(TourContent tour, HelpLibrary::Language language, TimePoint now);

  const TourContent& tour() const { return tour_; }
  HelpLibrary::Language language() const { return language_; }
  int index() const { return index_; }
  int stepCount() const { return static_cast<int>(tour_.steps.size()); }
  bool finished() const { return index_ >= stepCount(); }
  const std::set<std::string>& completed() const { return completed_; }
  bool lastAttemptFailed() const { return lastAttemptFailed_; }
  TimePoint stepStarted() const { return stepStarted_; }
  const std::string& practiceText() const { return practiceText_; }
  void setPracticeText(std::string text) { practiceText_ = std::move(text); }

  // The current step; none on the summary.
  const TourContent::Step* step() const;
  bool isCompleted(const std::string& id) const { return completed_.contains(id); }

  // Makes step i current (clamped; the step count is the summary).
  void goTo(int i, TimePoint now);
  void back(TimePoint now) { goTo(finished() ? stepCount() - 1 : index_ - 1, now); }
  void forward(TimePoint now) { goTo(index_ + 1, now); }
  // Judges a finished dictation; answers whether anything changed.
  bool handleDictation(const std::optional<DictationEvent>& event);

  Status status() const;
  bool backEnabled() const { return index_ > 0; }
  bool skipVisible() const;
  bool forwardEnabled() const;
  // "finish" on the last step, else "next".
  const std::string& forwardTitle() const;
  // The step label filled with the step number and the count.
  std::string stepLabel() const;
  // Whether the writing-rules warning shows, given whether the tour's
  // package applies its writing rules now (switched on and rules on).
  bool showsRulesWarning(bool packageRulesApply) const;

 private:
  TourContent tour_;
  HelpLibrary::Language language_;
  int index_ = 0;
  std::set<std::string> completed_;
  TimePoint stepStarted_;
  bool lastAttemptFailed_ = false;
  std::string practiceText_;
};

}  // namespace talvenor
