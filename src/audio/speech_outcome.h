#pragma once
// The speech engine's error and the results of its asynchronous calls. The
// engine interface itself (`TranscriptionEngine`, `TimedWord`) is the text
// pipeline's, in pipeline/engines.h; neither header pulls in a speech library.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <exception>
#include <utility>
#include <vector>

#include "core/base/errors.h"
#include "core/types/settings_types.h"
#include "pipeline/engines.h"

namespace talvenor {

// Why a recognition failed. `notReady` is the engine's own case; failures of
// the component (downloading, loading, recognising) pass through as
// `component` with the component's message, and carry the original error as
// their cause, so that a failed download can still be told apart (offline,
// server, disk full).
class TranscriptionError final : public std::exception, public LocalizedError, public WrappingError {
 public:
  enum class Kind { notReady, component };
  static TranscriptionError notReady() { return TranscriptionError(Kind::notReady, {}); }
  static TranscriptionError component(std::string message, std::exception_ptr cause = nullptr) {
    TranscriptionError error(Kind::component, std::move(message));
    error.cause_ = std::move(cause);
    return error;
  }
  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  const std::exception_ptr& cause() const { return cause_; }
  std::string localizedDescription() const override;
  std::vector<std::exception_ptr> wrappedErrors() const override {
    return cause_ ? std::vector<std::exception_ptr>{cause_} : std::vector<std::exception_ptr>{};
  }
  const char* what() const noexcept override {
    return kind_ == Kind::notReady ? "The speech recognition model is not loaded yet." : message_.c_str();
  }
  bool operator==(const TranscriptionError& o) const { return kind_ == o.kind_ && message_ == o.message_; }

 private:
  TranscriptionError(Kind k, std::string m) : kind_(k), message_(std::move(m)) {}
  Kind kind_;
  std::string message_;
  std::exception_ptr cause_;
};

// A value or the error that took its place.
template <class T>
class SpeechOutcome {
 public:
  SpeechOutcome(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  SpeechOutcome(TranscriptionError error) : error_(std::move(error)) {}  // NOLINT
  bool ok() const { return value_.has_value(); }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const TranscriptionError& error() const { return *error_; }

 private:
  std::optional<T> value_;
  std::optional<TranscriptionError> error_;
};

struct SpeechCheck {
  bool hasSpeech = false;
  std::vector<float> samples;  // trimmed to the speech
};

}  // namespace talvenor
