#pragma once
// A recogniser for tests: answers from a table of exact texts, with a
// default answer for every other text, and records every text it was asked.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/language/language_recognizer.h"

namespace talvenor {

class FakeLanguageRecognizer final : public LanguageRecognizer {
 public:
  void answer(std::string text, std::optional<LanguageHypothesis> hypothesis) {
    std::lock_guard lock(mutex_);
    answers_[std::move(text)] = std::move(hypothesis);
  }
  void answerOtherwise(std::optional<LanguageHypothesis> hypothesis) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(hypothesis);
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

  std::optional<LanguageHypothesis> topHypothesis(std::string_view text) const override {
    std::lock_guard lock(mutex_);
    asked_.emplace_back(text);
    const auto it = answers_.find(std::string(text));
    return it != answers_.end() ? it->second : fallback_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::optional<LanguageHypothesis>> answers_;
  std::optional<LanguageHypothesis> fallback_;
  mutable std::vector<std::string> asked_;
};

}  // namespace talvenor
