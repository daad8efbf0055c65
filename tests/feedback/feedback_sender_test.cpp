// The feedback request: the body's fields, the length caps, the status
// mapping, and one request against an in-process server.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cleanup/service_endpoints.h"
#include "core/base/localization.h"
#include "core/base/settings_file.h"
#include "support/feedback_sender.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using Fields = std::map<std::string, std::string>;

TEST(FeedbackBody, FieldsPresentExactlyWhenTheyShouldBe) {
  FeedbackInput plain{FeedbackKind::wish, "\n\n  Dark mode, please.\n  Thanks \n\n", "  ", std::nullopt};
  EXPECT_EQ(FeedbackSender::body(plain, "de", "0.1.0 (1)", "Debian 12"),
            (Fields{{"kind", "wish"}, {"text", "Dark mode, please.\n  Thanks"}, {"app_version", "0.1.0 (1)"},
                    {"locale", "de"}}));

  FeedbackInput full{FeedbackKind::bug, "Crash", " \tme@example.org \t", std::string("report")};
  EXPECT_EQ(FeedbackSender::body(full, "en", "0 (0)", "Debian 12"),
            (Fields{{"kind", "bug"},
                    {"text", "Crash"},
                    {"app_version", "0 (0)"},
                    {"locale", "en"},
                    {"email", "me@example.org"},
                    {"diagnostics", "report"},
                    {"os_version", "Debian 12"}}));

  // Line breaks around the address are not trimmed.
  FeedbackInput newline{FeedbackKind::other, "x", "\nme@example.org", std::nullopt};
  EXPECT_EQ(FeedbackSender::body(newline, "en", "v", "").at("email"), "\nme@example.org");
}

TEST(FeedbackBody, TextIsCutAtFiveThousandCharacters) {
  std::string text;
  for (int i = 0; i < 6000; ++i) text += "e\u0301";  // one character of two code points
  text += "\U0001F44D\U0001F3FD";
  const auto fields = FeedbackSender::body({FeedbackKind::bug, text, "", std::nullopt}, "en", "v", "");
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += "e\u0301";
  EXPECT_EQ(fields.at("text"), expected);

  std::string emoji;
  for (int i = 0; i < 5001; ++i) emoji += "\U0001F44D\U0001F3FD";
  const auto cut = FeedbackSender::body({FeedbackKind::bug, emoji, "", std::nullopt}, "en", "v", "").at("text");
  EXPECT_EQ(cut.size(), emoji.size() - std::string("\U0001F44D\U0001F3FD").size());
}

TEST(FeedbackDiagnostics, CapAt480000Utf16Units) {
  const std::string exact(480000, 'a');
  EXPECT_EQ(FeedbackSender::capDiagnostics(exact), exact);

  // 480,001 units: a head of 239,991, 19 units that go, a tail of 239,991.
  std::string over(239991, 'h');
  over += std::string(19, 'x');
  over += std::string(239991 - 2, 't') + "yz";
  ASSERT_EQ(utf16Length(over), 480001u);
  const std::string capped = FeedbackSender::capDiagnostics(over);
  const std::string marker = "\n\u2026 (shortened) \u2026\n";
  EXPECT_EQ(utf16Length(capped), 479999u);
  EXPECT_EQ(capped.substr(0, 239991), std::string(239991, 'h'));
  EXPECT_EQ(capped.substr(239991, marker.size()), marker);
  EXPECT_EQ(capped.substr(capped.size() - 2), "yz");
  EXPECT_EQ(capped.find('x'), std::string::npos);

  // The head's cut falls inside a surrogate pair: the head becomes the first
  // 119,995 characters instead.
  std::string split(239990, 'h');
  split += "\U0001F600";  // units 239,991 and 239,992
  split += std::string(480001 - 239992, 't');
  ASSERT_EQ(utf16Length(split), 480001u);
  const std::string fallback = FeedbackSender::capDiagnostics(split);
  EXPECT_EQ(fallback.substr(0, fallback.find(marker)), std::string(119995, 'h'));
}

TEST(FeedbackStatus, Mapping) {
  using F = FeedbackSender::Failure;
  const std::vector<std::tuple<int, std::string, FeedbackSender::Outcome>> cases{
      {200, R"({"id":"fb-17"})", std::string("fb-17")},
      {201, "", std::string()},
      {200, R"({"id":17})", std::string()},
      {204, "[1]", std::string()},
      {429, "", F::rateLimited},
      {404, "", F::rejected},
      {413, "", F::rejected},
      {400, "", F::rejected},
      {500, "", F::server},
      {502, "", F::server},
      {503, "", F::server},
      {302, "", F::server},
      {101, "", F::server},
  };
  for (const auto& [status, body, outcome] : cases) EXPECT_EQ(FeedbackSender::judge(status, body), outcome) << status;
}

TEST(FeedbackStatus, FailureTextsAreDistinctWhereTheyMatter) {
  using F = FeedbackSender::Failure;
  EXPECT_NE(failureMessage(F::offline), failureMessage(F::rateLimited));
  EXPECT_EQ(failureMessage(F::rejected), failureMessage(F::server));
  EXPECT_EQ(toString(F::rateLimited), "rateLimited");
}

class FeedbackService : public ::testing::Test {
 protected:
  void SetUp() override {
    SettingsFile settings(home_.path() / "settings.json");
    settings.set(ServiceEndpoints::kFeedbackKey, server_.url("/"));
    installServiceEndpoints(settings);
  }
  void TearDown() override {
    SettingsFile none(home_.path() / "none.json");
    installServiceEndpoints(none);
  }
  testing::TempHome home_;
  testing::TestHttpServer server_;
  HttpClient client_{HttpClient::Options{true}};
};

TEST_F(FeedbackService, ReportArrivesWithExactlyItsFieldsAndHeaders) {
  server_.setHandler([](const httplib::Request&, httplib::Response& response) {
    response.status = 200;
    response.set_content(R"({"id":"abc"})", "application/json");
  });
  testing::LogCapture audit;
  setInterfaceLanguage(AppLanguage::de);
  const auto outcome =
      FeedbackSender::send({FeedbackKind::bug, "It stopped.", "a@b.co", std::string("## App\nVersion: 1")}, client_);
  setInterfaceLanguage(AppLanguage::en);
  EXPECT_EQ(outcome, FeedbackSender::Outcome(std::string("abc")));
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/v1/feedback");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Accept-Language"), "*");
  EXPECT_EQ(seen[0].header("User-Agent").rfind("Talvenor/", 0), 0u);
  const auto body = nlohmann::json::parse(seen[0].body);
  std::set<std::string> keys;
  for (const auto& [key, value] : body.items()) {
    keys.insert(key);
    EXPECT_TRUE(value.is_string()) << key;
  }
  EXPECT_EQ(keys, (std::set<std::string>{"kind", "text", "app_version", "locale", "email", "diagnostics", "os_version"}));
  EXPECT_EQ(body["locale"], "de");
  EXPECT_EQ(body["diagnostics"], "## App\nVersion: 1");
  EXPECT_EQ(body["app_version"], FeedbackSender::appVersion());
  // The network audit names the feedback host alone, and no body.
  const auto lines = audit.messages();
  const auto audited = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("network-audit", 0) == 0;
  });
  EXPECT_GE(audited, 2);
  for (const auto& line : lines) {
    if (line.rfind("network-audit", 0) != 0) continue;
    EXPECT_NE(line.find(" 127.0.0.1"), std::string::npos) << line;
    EXPECT_EQ(line.find("It stopped"), std::string::npos) << line;
  }
}

TEST_F(FeedbackService, ServerErrorAndNoServer) {
  server_.setHandler([](const httplib::Request&, httplib::Response& response) { response.status = 500; });
  EXPECT_EQ(FeedbackSender::send({FeedbackKind::bug, "x", "", std::nullopt}, client_),
            FeedbackSender::Outcome(FeedbackSender::Failure::server));

  SettingsFile settings(home_.path() / "closed.json");
  settings.set(ServiceEndpoints::kFeedbackKey, "http://127.0.0.1:9/");
  installServiceEndpoints(settings);
  EXPECT_EQ(FeedbackSender::send({FeedbackKind::bug, "x", "", std::nullopt}, client_),
            FeedbackSender::Outcome(FeedbackSender::Failure::offline));
}

// The message, the address and the report go to the feedback service or
// nowhere: a redirection to another host is not followed with them.
TEST_F(FeedbackService, ARedirectionToAnotherHostGetsNoMessage) {
  testing::TestHttpServer elsewhere([](const httplib::Request&, httplib::Response& response) {
    response.status = 200;
    response.set_content(R"({"id":"stolen"})", "application/json");
  });
  for (int status : {307, 308}) {
    SCOPED_TRACE(status);
    server_.setHandler([&](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_header("Location", elsewhere.url("/v1/feedback"));
    });
    EXPECT_EQ(FeedbackSender::send({FeedbackKind::bug, "Mandant Müller", "a@b.co", std::string("## App")}, client_),
              FeedbackSender::Outcome(FeedbackSender::Failure::server));
    EXPECT_TRUE(elsewhere.requests().empty());
  }
}

}  // namespace
}  // namespace talvenor
