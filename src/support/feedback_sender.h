#pragma once
// One piece of feedback as one POST to the feedback service, and its outcome:
// the identifier the service returns, or one of four failures.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cleanup/http_client.h"

namespace talvenor {

enum class FeedbackKind { bug, wish, other };
std::string_view toString(FeedbackKind kind);  // "bug", "wish", "other"
// "Problem", "Idea or wish", "Other" in the interface language.
std::string feedbackKindTitle(FeedbackKind kind);

struct FeedbackInput {
  FeedbackKind kind = FeedbackKind::bug;
  std::string text;   // as typed
  std::string email;  // as typed, possibly empty
  std::optional<std::string> diagnostics;  // the whole report when attached
};

struct FeedbackSender {
  enum class Failure { offline, rateLimited, rejected, server };

  // The identifier, or the failure.
  using Outcome = std::variant<std::string, Failure>;

  static constexpr std::size_t kTextCharacters = 5000;
  static constexpr std::size_t kDiagnosticsUnits = 480000;  // UTF-16 code units

  // Blocks (call it away from the main thread).
  static Outcome send(const FeedbackInput& input, HttpClient& client = HttpClient::shared());

  static HttpRequest makeRequest(const FeedbackInput& input, const std::string& endpoint);
  // The flat object of strings the service receives.
  static std::map<std::string, std::string> body(const FeedbackInput& input, std::string_view localeCode,
                                                 const std::string& appVersion, const std::string& osVersion);
  // "0.1.0 (1)".
  static std::string appVersion();
  static std::string capDiagnostics(const std::string& report);
  // The outcome of an answer with this status and body.
  static Outcome judge(int status, std::string_view body);
};

std::string_view toString(FeedbackSender::Failure failure);
std::string failureMessage(FeedbackSender::Failure failure);

// The number of UTF-16 code units of a UTF-8 text.
std::size_t utf16Length(std::string_view text);

// Spaces and tabs removed at both ends (not line breaks).
std::string_view trimmedSpacesAndTabs(std::string_view text);

}  // namespace talvenor
