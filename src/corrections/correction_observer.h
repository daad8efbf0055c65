#pragma once
// The correction watch: after a dictation was typed into another
// application, it follows that text field through the accessibility
// interface for up to five minutes, keeps the latest state of the stretch
// where the dictated text sits, and when the watch ends hands the word
// changes the user made there to its owner.
//
// Privacy: only the focused field that received the text is read, a
// password field never; no log line carries any of its text.
//
// Main thread only. At most one watch runs; a new one ends the previous one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/main_queue.h"
#include "services/services.h"
#include "platform/text_fields/text_field_access.h"

namespace talvenor {

class FieldCorrectionObserver final : public CorrectionObserver {
 public:
  static constexpr double kFirstReadDelay = 0.6;
  static constexpr double kRetryAfterEnablingDelay = 0.5;
  static constexpr double kSamplingInterval = 5;
  static constexpr double kRereadDelay = 0.4;
  static constexpr double kWatchLength = 300;
  static constexpr std::size_t kContextCharacters = 40;
  static constexpr std::size_t kLongestFieldText = 200'000;
  static constexpr std::int64_t kUnreadableReadingsToEnd = 2;
  static constexpr std::size_t kLeastInsertedWords = 2;
  static constexpr double kReplacedShare = 0.8;

  FieldCorrectionObserver(TextFieldAccess& fields, MainQueue& queue, const MonotonicClock& clock);
  ~FieldCorrectionObserver() override;
  FieldCorrectionObserver(const FieldCorrectionObserver&) = delete;
  FieldCorrectionObserver& operator=(const FieldCorrectionObserver&) = delete;

  void setOnFinding(OnFinding onFinding) override { onFinding_ = std::move(onFinding); }
  void watch(const std::string& insertedText, const std::optional<Uuid>& historyID, const std::string& appName,
             bool mayEnableAccessibility) override;
  void finish(const std::string& reason) override;

  bool isWatching() const { return watch_.has_value(); }
  // The watched stretch as the last reading found it; none while not watching.
  std::optional<std::string> lastReading() const {
    return watch_ ? std::optional<std::string>(watch_->lastRegion) : std::nullopt;
  }

  // ---- Reading the field text ----
  // Searches compare characters (grapheme clusters), case-sensitively, with
  // canonically equivalent forms equal. Ranges are byte offsets.
  struct TextRange {
    std::size_t begin = 0, end = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
  };
  // A text's match form: each run of white space one blank, the invisible
  // characters (U+FFFC, zero-width spaces and joiners, word joiner, BOM)
  // dropped, no blank at either end; each character (composed) with where
  // it stands in the text.
  struct MatchCharacter {
    std::string character;
    TextRange position;
    friend bool operator==(const MatchCharacter&, const MatchCharacter&) = default;
  };
  static std::vector<MatchCharacter> matchCharacters(std::string_view text);
  // The last occurrence of the inserted text, else of its match form (an
  // application may have made a line break a blank or added zero-width
  // characters).
  static std::optional<TextRange> locateInserted(std::string_view inserted, std::string_view field);
  // What lies between the last occurrence of `before` and the next of
  // `after`; none when either is not found.
  static std::optional<std::string> locateRegion(std::string_view field, std::string_view before,
                                                 std::string_view after);
  // The stretch is blank, or more than 80 % of the inserted words changed.
  static bool looksReplacedOrSent(std::string_view inserted, std::string_view region);

 private:
  struct Start {
    std::string inserted;
    std::optional<Uuid> historyID;
    std::string appName;
    bool mayEnableAccessibility = false;
    std::string appId;  // for log lines only
  };
  struct Watch {
    std::shared_ptr<AccessibleTextField> element;
    std::string inserted;
    std::string before;
    std::string after;
    std::string lastRegion;
    std::optional<Uuid> historyID;
    std::string appName;
    std::int64_t unreadable = 0;
  };

  template <class F>
  TaskHandle after(double seconds, F body);
  void startUp(const Start& start);
  void examine(const Start& start, const std::shared_ptr<AccessibleTextField>& element);
  void sample();
  void check();
  void valueChanged();
  void installObserver(const std::shared_ptr<AccessibleTextField>& element);
  bool enableAccessibility();
  void logNotWatching(const std::string& reason, const std::optional<std::string>& role, const std::string& appId);
  static std::optional<std::string> fieldValue(AccessibleTextField& element);
  static bool isSecureField(AccessibleTextField& element) { return element.isSecure(); }

  TextFieldAccess& fields_;
  MainQueue& queue_;
  const MonotonicClock& clock_;
  OnFinding onFinding_;
  TaskHandle task_;
  TaskHandle sampleTask_;
  std::shared_ptr<AccessibleTextField> observed_;
  std::optional<Watch> watch_;
  MonoTime deadline_{0};
  // Each application is asked to expose its fields once per run.
  std::set<std::int32_t> enableTried_;
  std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace talvenor
