/*
 * Turns typed feedback into a JSON POST and sorts what comes back into an identifier or a failure.
 * The path runs from send through makeRequest, which has body gather the fields and capDiagnostics
 * shorten an attached report, then to the client and on to judge. Lengths follow three measures
 * that must not be mixed: bytes for offsets into the UTF-8 text, UTF-16 units for the report's
 * limit and graphemes for the message's limit.
 */
#include "support/feedback_sender.h"

#include "core/base/thread_start.h"

#include <nlohmann/json.hpp>

#include "cleanup/service_endpoints.h"
#include "core/base/json_io.h"
#include "core/base/localization.h"
#include "support/diagnostic_report.h"
#include "text/text.h"

#ifndef TALVENOR_VERSION
#define TALVENOR_VERSION "0"
#endif
#ifndef TALVENOR_BUILD
#define TALVENOR_BUILD "0"
#endif

namespace talvenor {
namespace {

constexpr std::string_view kShortenedMarker = "\n\u2026 (shortened) \u2026\n";

// The byte offset after the first `units` UTF-16 units, or none when that
// count ends inside a surrogate pair.
std::optional<std::size_t> offsetAfterUnits(std::string_view text, std::size_t units) {
  std::size_t pos = 0, counted = 0;
  while (counted < units && pos < text.size()) {
    const char32_t cp = text::nextCodePoint(text, pos);
    counted += cp >= 0x10000 ? 2 : 1;
  }
  // A code point from 0x10000 up counts as two units and can step over the target. For an "a"
  // followed by an emoji, 2 units is refused because the count goes from 1 to 3, while 3 units
  // gives byte offset 5. A text with fewer units than asked for yields its whole size.
  if (counted > units) return std::nullopt;
  return pos;
}

}  // namespace

// These words go out as the "kind" field in body, so they stay untranslated; feedbackKindTitle
// holds the wording for people.
std::string_view toString(FeedbackKind kind) {
  switch (kind) {
    case FeedbackKind::bug: return "bug";
    case FeedbackKind::wish: return "wish";
    case FeedbackKind::other: return "other";
  }
  return "other";
}

std::string feedbackKindTitle(FeedbackKind kind) {
  switch (kind) {
    case FeedbackKind::bug: return localized("Problem");
    case FeedbackKind::wish: return localized("Idea or wish");
    case FeedbackKind::other: return localized("Other");
  }
  return localized("Other");
}

std::string_view toString(FeedbackSender::Failure failure) {
  switch (failure) {
    case FeedbackSender::Failure::offline: return "offline";
    case FeedbackSender::Failure::rateLimited: return "rateLimited";
    case FeedbackSender::Failure::rejected: return "rejected";
    case FeedbackSender::Failure::server: return "server";
  }
  return "server";
}

std::string failureMessage(FeedbackSender::Failure failure) {
  switch (failure) {
    case FeedbackSender::Failure::offline:
      return localized("The server could not be reached. Check the internet connection or send the feedback by email.");
    case FeedbackSender::Failure::rateLimited:
      return localized("Too many messages in a short time. Please try again later or send it by email.");
    case FeedbackSender::Failure::rejected:
    case FeedbackSender::Failure::server:
      return localized("The server did not accept the feedback. Please send it by email.");
  }
  return {};
}

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0, pos = 0;
  while (pos < text.size()) units += text::nextCodePoint(text, pos) >= 0x10000 ? 2 : 1;
  return units;
}

std::string_view trimmedSpacesAndTabs(std::string_view text) { return text::trimmedOf(text, " \t"); }

std::string FeedbackSender::appVersion() {
  const std::string version = TALVENOR_VERSION;
  const std::string build = TALVENOR_BUILD;
  return (version.empty() ? "0" : version) + " (" + (build.empty() ? "0" : build) + ")";
}

std::string FeedbackSender::capDiagnostics(const std::string& report) {
  const std::size_t units = utf16Length(report);
  if (units <= kDiagnosticsUnits) return report;
  // The marker takes 17 units, which leaves 479983 of the 480000, and half rounds down to 239991.
  // Head, marker and tail then come to 479999 units. The tail of a report of 500000 units starts
  // 260009 units in.
  const std::size_t budget = kDiagnosticsUnits - utf16Length(kShortenedMarker);
  const std::size_t half = budget / 2;
  std::string head, tail;
  if (auto end = offsetAfterUnits(report, half)) {
    head = report.substr(0, *end);
  } else {
    // The cut would split a surrogate pair, so this end is taken as whole graphemes instead, up to
    // a quarter of the budget in number (119995), and their byte sizes are added up to find the
    // offset.
    const auto characters = text::graphemes(report);
    std::size_t length = 0;
    for (std::size_t i = 0; i < budget / 4 && i < characters.size(); ++i) length += characters[i].size();
    head = report.substr(0, length);
  }
  if (auto start = offsetAfterUnits(report, units - half)) {
    tail = report.substr(*start);
  } else {
    const auto characters = text::graphemes(report);
    std::size_t length = 0;
    for (std::size_t i = 0; i < budget / 4 && i < characters.size(); ++i)
      length += characters[characters.size() - 1 - i].size();
    tail = report.substr(report.size() - length);
  }
  return head + std::string(kShortenedMarker) + tail;
}

std::map<std::string, std::string> FeedbackSender::body(const FeedbackInput& input, std::string_view localeCode,
                                                        const std::string& appVersion,
                                                        const std::string& osVersion) {
  std::map<std::string, std::string> fields;
  fields["kind"] = std::string(toString(input.kind));
  // Trimming comes first so that surrounding blanks do not use up the limit, and the cut counts
  // graphemes so that it cannot land inside a composed character.
  const auto characters = text::graphemes(text::trimmed(input.text));
  std::string text;
  for (std::size_t i = 0; i < characters.size() && i < kTextCharacters; ++i) text += characters[i];
  fields["text"] = std::move(text);
  fields["app_version"] = appVersion;
  fields["locale"] = std::string(localeCode);
  const std::string_view email = trimmedSpacesAndTabs(input.email);
  if (!email.empty()) fields["email"] = std::string(email);
  // The system version travels only with a report; feedback without one leaves out both fields. A
  // report that is present but empty still adds both.
  if (input.diagnostics) {
    fields["diagnostics"] = capDiagnostics(*input.diagnostics);
    fields["os_version"] = osVersion;
  }
  return fields;
}

HttpRequest FeedbackSender::makeRequest(const FeedbackInput& input, const std::string& endpoint) {
  HttpRequest request;
  request.method = "POST";
  request.url = endpoint;
  request.timeout = std::chrono::seconds(30);
  // The program's end does not wait for the server.
  request.cancellation = programEnding();
  request.headers.push_back({"Content-Type", "application/json"});
  const std::string locale = interfaceLanguage() == AppLanguage::en ? "en" : "de";
  const auto fields = body(input, locale, appVersion(), DiagnosticReport::systemVersion());
  request.body = encodeJson(Json(fields));
  return request;
}

FeedbackSender::Outcome FeedbackSender::judge(int status, std::string_view body) {
  if (status >= 200 && status <= 299) {
    // With exceptions off, a malformed body becomes a value that is not an object. A 2xx answer is
    // a success even without a string "id", so a 204 with no body gives an empty identifier and
    // not a failure.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_object()) {
      const auto id = json.find("id");
      if (id != json.end() && id->is_string()) return id->get<std::string>();
    }
    return std::string();
  }
  if (status == 429) return Failure::rateLimited;
  if (status >= 400 && status <= 499) return Failure::rejected;
  // Whatever is neither 2xx nor 4xx lands here, a redirect status such as 302 as well as 500.
  return Failure::server;
}

FeedbackSender::Outcome FeedbackSender::send(const FeedbackInput& input, HttpClient& client) {
  HttpRequest request;
  try {
    request = makeRequest(input, serviceEndpoints().feedback);
  } catch (const std::exception&) {
    return Failure::offline;  // the body could not be encoded
  }
  try {
    const HttpResponse response = client.send(request);
    return judge(response.status, response.body);
  } catch (const NetworkError&) {
    return Failure::offline;
  }
}

}  // namespace talvenor
