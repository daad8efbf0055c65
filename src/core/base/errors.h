#pragma once
#include <exception>
#include <string>
#include <vector>

namespace talvenor {

// Errors reach the user only as their one localized sentence.
class LocalizedError {
 public:
  virtual ~LocalizedError() = default;
  virtual std::string localizedDescription() const = 0;
};

// An error that carries the errors it was made from (its causes), so that a
// classification of failures can look through it to the original one.
class WrappingError {
 public:
  virtual ~WrappingError() = default;
  virtual std::vector<std::exception_ptr> wrappedErrors() const = 0;
};

// The error of the clean-up engines: its description is the message as given.
class CleanupError final : public LocalizedError {
 public:
  enum class Kind { unavailable };

  static CleanupError unavailable(std::string message) { return CleanupError(Kind::unavailable, std::move(message)); }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  std::string localizedDescription() const override { return message_; }

 private:
  CleanupError(Kind k, std::string m) : kind_(k), message_(std::move(m)) {}
  Kind kind_;
  std::string message_;
};

}  // namespace talvenor
