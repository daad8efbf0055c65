// The process-wide HTTP client against an in-process server: the two program
// headers on every request, redirections, the network audit, failures as
// network error codes, the shared connection cache and TLS verification.
#include "cleanup/http_client.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "core/base/localization.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using testing::LogCapture;
using testing::TestHttpServer;

const std::string kAgent = std::string("Talvenor/") + TALVENOR_TEST_VERSION;

// Header names a request carries besides those every HTTP/1.1 request needs
// (Host) and the pseudo-headers the server library adds for itself.
std::set<std::string> ownHeaderNames(const TestHttpServer::Seen& seen) {
  static const std::set<std::string> transport = {"host", "content-length", "remote_addr", "remote_port",
                                                  "local_addr", "local_port"};
  std::set<std::string> names;
  for (const auto& [name, value] : seen.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!transport.count(lower)) names.insert(lower);
  }
  return names;
}

HttpRequest request(std::string method, std::string url, std::vector<HttpHeader> headers = {},
                    std::string body = {}) {
  HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(HttpClientHeaders, EveryRequestCarriesExactlyTheTwoProgramHeaders) {
  TestHttpServer server([](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/moved") {
      response.status = 302;
      response.set_header("Location", "/final");
      return;
    }
    response.set_content("ok", "text/plain");
  });
  HttpClient client;
  const struct {
    const char* label;
    HttpRequest request;
    std::set<std::string> extra;  // headers the caller asked for
  } cases[] = {
      {"GET", request("GET", server.url("/a?x=1")), {}},
      {"HEAD", request("HEAD", server.url("/a")), {}},
      {"POST", request("POST", server.url("/feedback"), {{"Content-Type", "application/json"}}, "{\"a\":1}"),
       {"content-type"}},
      {"ranged GET", request("GET", server.url("/file"), {{"Range", "bytes=0-9"}}), {"range"}},
      {"redirected GET", request("GET", server.url("/moved")), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server.clearRequests();
    const HttpResponse response = client.send(c.request);
    EXPECT_EQ(response.status, 200);
    const auto seen = server.requests();
    ASSERT_FALSE(seen.empty());
    for (const auto& r : seen) {
      SCOPED_TRACE(r.target);
      EXPECT_EQ(r.header("User-Agent"), kAgent);
      EXPECT_EQ(r.header("Accept-Language"), "*");
      std::set<std::string> expected = {"user-agent", "accept-language"};
      expected.insert(c.extra.begin(), c.extra.end());
      EXPECT_EQ(ownHeaderNames(r), expected);
    }
  }
  // A caller's own value for one of the two wins; the other keeps the program's.
  server.clearRequests();
  client.send(request("GET", server.url("/a"), {{"Accept-Language", "de"}}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Accept-Language"), "de");
  EXPECT_EQ(server.requests()[0].header("User-Agent"), kAgent);
}

TEST(HttpClientHeaders, UserAgentIsTheProductAndShortVersion) {
  EXPECT_EQ(userAgent(), kAgent);
  EXPECT_EQ(userAgent().rfind("Talvenor/", 0), 0u);
  EXPECT_GT(userAgent().size(), std::string("Talvenor/").size());
}

TEST(HttpClientRedirects, FollowsRelativeAndAbsoluteLocationsAndDropsTheRedirectBody) {
  TestHttpServer server;
  server.setHandler([&server](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/one") {
      response.status = 301;
      response.set_header("Location", server.url("/two?k=v"));
      response.set_content("moved body", "text/plain");
    } else if (request.path == "/two") {
      response.status = 307;
      response.set_header("Location", "three");
    } else {
      response.set_content("arrived at " + request.path + " by " + request.method, "text/plain");
    }
  });
  HttpClient client;
  std::string streamed;
  const HttpResponse response =
      client.send(request("GET", server.url("/one")),
                  [&](const HttpResponse& head, std::string_view piece) {
                    EXPECT_EQ(head.status, 200);  // the sink sees only the final answer
                    streamed.append(piece);
                  });
  EXPECT_EQ(streamed, "arrived at /three by GET");
  EXPECT_TRUE(response.body.empty());
  EXPECT_EQ(response.url, server.url("/three"));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].target, "/two?k=v");
}

TEST(HttpClientRedirects, SeeOtherTurnsAPostIntoAGetAndTemporaryKeepsIt) {
  TestHttpServer server([](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/see-other") {
      response.status = 303;
      response.set_header("Location", "/done");
    } else if (request.path == "/temporary") {
      response.status = 307;
      response.set_header("Location", "/done");
    } else {
      response.set_content(request.method + ":" + request.body, "text/plain");
    }
  });
  HttpClient client;
  EXPECT_EQ(client.send(request("POST", server.url("/see-other"), {}, "payload")).body, "GET:");
  EXPECT_EQ(client.send(request("POST", server.url("/temporary"), {}, "payload")).body, "POST:payload");
}

TEST(HttpClientRedirects, OnlyHttpAndHttpsAndALimitedNumberOfHops) {
  TestHttpServer server([](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/to-file") {
      response.status = 302;
      response.set_header("Location", "file:///etc/passwd");
    } else {
      response.status = 302;
      response.set_header("Location", "/loop");
    }
  });
  HttpClient client;
  const struct {
    const char* path;
    NetworkError::Code code;
  } cases[] = {
      {"/to-file", NetworkError::Code::unsupportedURL},
      {"/loop", NetworkError::Code::tooManyRedirects},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      client.send(request("GET", server.url(c.path)));
      ADD_FAILURE() << "no error";
    } catch (const NetworkError& e) {
      EXPECT_EQ(e.code(), c.code);
    }
  }
  // One first request and ten redirections followed.
  EXPECT_EQ(server.requests().size() - 1, 11u);
}

TEST(HttpClientRedirects, NeverFromHttpsToHttpAndABodyStaysWithItsOrigin) {
  using V = RedirectVerdict;
  const struct {
    const char* from;
    const char* to;
    bool body;
    V verdict;
  } cases[] = {
      {"https://a.example/x", "http://a.example/x", false, V::downgrade},
      {"https://a.example/x", "HTTP://a.example/x", true, V::downgrade},
      {"HTTPS://a.example/x", "https://b.example/y", false, V::follow},
      {"http://a.example/x", "https://a.example/x", false, V::follow},
      {"https://a.example/x", "https://A.EXAMPLE:443/y?z", true, V::follow},
      {"http://127.0.0.1:80/x", "http://127.0.0.1/y", true, V::follow},
      {"https://a.example/x", "https://b.example/x", true, V::otherOrigin},
      {"https://a.example/x", "https://a.example:8443/x", true, V::otherOrigin},
      {"http://a.example/x", "https://a.example/x", true, V::otherOrigin},
      {"https://a.example/x", "https://a.example.evil/x", true, V::otherOrigin},
      {"https://a.example/x", "not an address", true, V::downgrade},
      {"http://a.example/x", "not an address", true, V::otherOrigin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to + (c.body ? " with a body" : ""));
    EXPECT_EQ(judgeRedirect(c.from, c.to, c.body), c.verdict);
  }
}

TEST(HttpClientRedirects, ARequestWithABodyIsNotCarriedToAnotherOrigin) {
  TestHttpServer elsewhere([](const httplib::Request& request, httplib::Response& response) {
    response.set_content("elsewhere got " + request.method + ":" + request.body, "text/plain");
  });
  TestHttpServer server;
  server.setHandler([&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/same") {
      response.status = 307;
      response.set_header("Location", "/done");
    } else if (request.path == "/done") {
      response.set_content(request.method + ":" + request.body, "text/plain");
    } else {
      response.status = request.path == "/other-307" ? 307 : 308;
      response.set_header("Location", elsewhere.url("/feedback"));
    }
  });
  HttpClient client;
  EXPECT_EQ(client.send(request("POST", server.url("/same"), {}, "payload")).body, "POST:payload");
  for (const char* path : {"/other-307", "/other-308"}) {
    SCOPED_TRACE(path);
    const HttpResponse answer = client.send(request("POST", server.url(path), {}, "payload"));
    EXPECT_FALSE(answer.isSuccess());
    EXPECT_EQ(answer.status, std::string(path) == "/other-307" ? 307 : 308);
  }
  EXPECT_TRUE(elsewhere.requests().empty());
  // Without a body the redirection is followed.
  EXPECT_EQ(client.send(request("GET", server.url("/other-307"))).body, "elsewhere got GET:");
}

TEST(HttpClientAudit, LogsMethodHostPathAndTheTwoHeadersButNoQueryOrSecret) {
  TestHttpServer server([](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/old place") {
      response.status = 302;
      response.set_header("Location", "/new?session=abc");
      return;
    }
    response.set_content("ok", "text/plain");
  });
  LogCapture log;
  HttpClient audited(HttpClient::Options{true});
  EXPECT_TRUE(audited.audits());
  const std::string port = std::to_string(server.port());
  audited.send(request("GET", "http://user:hunter2@127.0.0.1:" + port + "/api/models/x?token=s3cret#frag",
                       {{"Authorization", "Bearer tok-99"}, {"Range", "bytes=0-1"}}));
  audited.send(request("HEAD", server.url("/old%20place")));
  audited.send(request("", server.url("/plain")));

  const std::vector<std::string> expected = {
      "network-audit GET 127.0.0.1/api/models/x",
      "network-audit-agent 127.0.0.1 " + kAgent + " lang=*",
      "network-audit HEAD 127.0.0.1/old%20place",
      "network-audit-agent 127.0.0.1 " + kAgent + " lang=*",
      // The redirection's target is a request of its own.
      "network-audit HEAD 127.0.0.1/new",
      "network-audit-agent 127.0.0.1 " + kAgent + " lang=*",
      // A request without a method is a GET.
      "network-audit GET 127.0.0.1/plain",
      "network-audit-agent 127.0.0.1 " + kAgent + " lang=*",
  };
  EXPECT_EQ(log.messages(), expected);
  for (const auto& line : log.messages()) {
    for (const char* secret : {"s3cret", "frag", "hunter2", "user", "tok-99", "Bearer", "bytes=", "session"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

TEST(HttpClientAudit, WritesNothingWhenOff) {
  TestHttpServer server([](const httplib::Request&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
  LogCapture log;
  HttpClient quiet;
  EXPECT_FALSE(quiet.audits());
  quiet.send(request("GET", server.url("/x?token=1")));
  EXPECT_TRUE(log.messages().empty()) << ::testing::PrintToString(log.messages());
}

TEST(HttpClientAudit, SwitchedOnOnlyByTheValueOne) {
  const struct {
    const char* value;
    bool on;
  } cases[] = {{nullptr, false}, {"1", true}, {"0", false}, {"true", false}, {"", false}, {" 1", false}, {"11", false}};
  for (const auto& c : cases) {
    ScopedEnv env("TALVENOR_NETWORK_AUDIT", c.value);
    EXPECT_EQ(networkAuditEnabled(), c.on) << (c.value ? c.value : "(unset)");
  }
}

struct FailureCase {
  const char* label;
  std::string url;
  std::chrono::milliseconds timeout;
  NetworkError::Code code;
};

TEST(HttpClientFailures, TransferFailuresBecomeTheirCodes) {
  TestHttpServer server;
  server.setHandler([&server](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/stall") server.stall(std::chrono::seconds(5));
    if (request.path == "/cut") TestHttpServer::sendCutShort(response, std::string(100000, 'x'), 1000);
    if (request.path == "/fine") response.set_content("fine", "text/plain");
    if (request.path == "/missing") response.status = 404;
  });
  int closedPort = 0;
  {
    TestHttpServer closed;
    closedPort = closed.port();
  }
  const FailureCase cases[] = {
      {"nobody listens", "http://127.0.0.1:" + std::to_string(closedPort) + "/", std::chrono::seconds(5),
       NetworkError::Code::cannotConnectToHost},
      {"server never answers", server.url("/stall"), std::chrono::milliseconds(300), NetworkError::Code::timedOut},
      {"connection dropped mid-body", server.url("/cut"), std::chrono::seconds(5),
       NetworkError::Code::networkConnectionLost},
      {"not an address", "no address at all", std::chrono::seconds(5), NetworkError::Code::badURL},
      {"another scheme", "ftp://127.0.0.1/", std::chrono::seconds(5), NetworkError::Code::unsupportedURL},
  };
  HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HttpRequest r = request("GET", c.url);
    r.timeout = c.timeout;
    try {
      client.send(r);
      ADD_FAILURE() << "no error";
    } catch (const NetworkError& e) {
      EXPECT_EQ(e.code(), c.code) << e.what();
    }
  }
  // An error status is an answer, not a failure.
  EXPECT_EQ(client.send(request("GET", server.url("/missing"))).status, 404);
  EXPECT_EQ(client.send(request("GET", server.url("/fine"))).body, "fine");
}

// A server that keeps sending a byte now and then would hold a request open
// for as long as it likes; the deadline ends it however steady the trickle.
TEST(HttpClientFailures, ADeadlineEndsATricklingAnswer) {
  TestHttpServer server([](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= 400) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return sink.write("x", 1);
    });
  });
  HttpClient client;
  HttpRequest slow = request("GET", server.url("/feed"));
  slow.timeout = std::chrono::seconds(30);
  slow.deadline = std::chrono::milliseconds(300);
  try {
    client.send(slow);
    ADD_FAILURE() << "the trickle was read to its end";
  } catch (const NetworkError& e) {
    EXPECT_EQ(e.code(), NetworkError::Code::timedOut) << e.what();
  }
}

TEST(HttpClientFailures, CancellationEndsAWaitingRequestAtOnce) {
  TestHttpServer server;
  server.setHandler([&server](const httplib::Request&, httplib::Response&) { server.stall(std::chrono::seconds(10)); });
  HttpClient client;
  CancellationSource source;
  HttpRequest slow = request("GET", server.url("/slow"));
  slow.cancellation = source.token();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    source.cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  try {
    client.send(slow);
    ADD_FAILURE() << "no error";
  } catch (const NetworkError& e) {
    EXPECT_EQ(e.code(), NetworkError::Code::cancelled);
  }
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // An already cancelled request is not sent.
  server.clearRequests();
  EXPECT_THROW(client.send(slow), NetworkError);
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClientFailures, ErrorsReadAsSentencesInBothLanguages) {
  setInterfaceLanguage(AppLanguage::en);
  EXPECT_EQ(NetworkError(NetworkError::Code::timedOut, "curl detail").localizedDescription(), "The request timed out.");
  EXPECT_EQ(NetworkError(NetworkError::Code::notConnectedToInternet).localizedDescription(),
            "The internet connection appears to be offline.");
  EXPECT_EQ(HttpStatusError(503).localizedDescription(), "The server answered with error 503.");
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(NetworkError(NetworkError::Code::timedOut).localizedDescription(), "Die Zeit für die Anfrage ist abgelaufen.");
  EXPECT_EQ(NetworkError(NetworkError::Code::networkConnectionLost).localizedDescription(),
            "Die Netzwerkverbindung wurde unterbrochen.");
  EXPECT_EQ(HttpStatusError(503).localizedDescription(), "Der Server hat mit dem Fehler 503 geantwortet.");
  setInterfaceLanguage(AppLanguage::en);
}

TEST(HttpClientBody, SinkSeesTheHeadFirstAndItsExceptionPassesThroughUnchanged) {
  TestHttpServer server([](const httplib::Request&, httplib::Response& response) {
    response.status = 206;
    response.set_header("Content-Range", "bytes 0-99999/100000");
    response.set_content(std::string(100000, 'z'), "application/octet-stream");
  });
  HttpClient client;
  std::size_t received = 0;
  client.send(request("GET", server.url("/f")), [&](const HttpResponse& head, std::string_view piece) {
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.header("content-range"), "bytes 0-99999/100000");
    received += piece.size();
  });
  EXPECT_EQ(received, 100000u);

  const std::error_code full(ENOSPC, std::generic_category());
  try {
    client.send(request("GET", server.url("/f")), [&](const HttpResponse&, std::string_view) {
      throw std::filesystem::filesystem_error("write", full);
    });
    ADD_FAILURE() << "no error";
  } catch (const std::filesystem::filesystem_error& e) {
    EXPECT_EQ(e.code(), full);
  }
}

// An answer longer than its request allows is given up as soon as that
// shows: from its announced length, or from the bytes received, also into a
// sink. A redirection's own body does not count.
TEST(HttpClientBody, AnAnswerOverItsBoundIsGivenUpUnread) {
  constexpr std::size_t kBound = 1 << 20;
  constexpr std::size_t kLong = std::size_t{64} << 20;
  std::atomic<std::size_t> sent{0};
  auto produce = [&sent](std::size_t offset, std::size_t total, httplib::DataSink& sink) {
    const std::string piece(std::min<std::size_t>(65536, total - offset), 'x');
    sent += piece.size();
    return sink.write(piece.data(), piece.size());
  };
  TestHttpServer server([&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/announced") {
      response.set_content_provider(kLong, "text/plain", [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        return produce(offset, kLong, sink);
      });
    } else if (request.path == "/redirect") {
      response.status = 302;
      response.set_header("Location", "/exact");
      response.set_content(std::string(4 * kBound, 'r'), "text/plain");
    } else {
      const std::size_t total = request.path == "/exact" ? kBound : kLong;
      response.set_chunked_content_provider("text/plain", [&, total](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= total) {
          sink.done();
          return true;
        }
        return produce(offset, total, sink);
      });
    }
  });
  HttpClient client;
  struct Case {
    const char* path;
    bool sink;
    bool refused;
  };
  const Case cases[] = {
      {"/announced", false, true}, {"/streamed", false, true}, {"/streamed", true, true},
      {"/exact", false, false},    {"/redirect", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.sink ? " into a sink" : ""));
    sent = 0;
    HttpRequest r = request("GET", server.url(c.path));
    r.maxBodyBytes = kBound;
    std::size_t sunk = 0;
    try {
      const HttpResponse response =
          c.sink ? client.send(r, [&](const HttpResponse&, std::string_view piece) { sunk += piece.size(); })
                 : client.send(r);
      EXPECT_FALSE(c.refused) << "taken whole";
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.body.size(), kBound);
    } catch (const NetworkError& e) {
      EXPECT_TRUE(c.refused) << e.what();
      EXPECT_EQ(e.code(), NetworkError::Code::badServerResponse) << e.what();
      EXPECT_LE(sunk, kBound);
      // What the server got out before the connection closed, socket buffers included.
      EXPECT_LT(sent.load(), kLong / 2) << "read on to its end";
    }
  }
}

TEST(HttpClientConnections, OneConnectionServesRequestsFromManyThreads) {
  TestHttpServer server([](const httplib::Request&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
  HttpClient client;
  client.send(request("GET", server.url("/1")));
  client.send(request("GET", server.url("/2")));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].remotePort, seen[1].remotePort);  // the second request reused the connection

  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 5; ++j) ok += client.send(request("GET", server.url("/t"))).body == "ok";
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 30);
}

// A self-signed certificate for 127.0.0.1, written as PEM files.
void writeSelfSignedCertificate(const std::filesystem::path& cert, const std::filesystem::path& key) {
  EVP_PKEY* pkey = EVP_RSA_gen(2048);
  ASSERT_NE(pkey, nullptr);
  X509* x509 = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
  X509_gmtime_adj(X509_getm_notBefore(x509), 0);
  X509_gmtime_adj(X509_getm_notAfter(x509), 3600);
  X509_set_pubkey(x509, pkey);
  X509_NAME* name = X509_get_subject_name(x509);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(x509, name);
  X509_sign(x509, pkey, EVP_sha256());
  FILE* f = std::fopen(cert.c_str(), "wb");
  PEM_write_X509(f, x509);
  std::fclose(f);
  f = std::fopen(key.c_str(), "wb");
  PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(x509);
  EVP_PKEY_free(pkey);
}

TEST(HttpClientTls, AServerWithoutATrustedCertificateIsRefused) {
  testing::TempDir dir;
  writeSelfSignedCertificate(dir / "cert.pem", dir / "key.pem");
  httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
  ASSERT_TRUE(server.is_valid());
  std::atomic<int> answered{0};
  server.Get("/", [&](const httplib::Request&, httplib::Response& response) {
    ++answered;
    response.set_content("secret", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  HttpClient client;
  try {
    client.send(request("GET", "https://127.0.0.1:" + std::to_string(port) + "/"));
    ADD_FAILURE() << "no error";
  } catch (const NetworkError& e) {
    EXPECT_EQ(e.code(), NetworkError::Code::serverCertificateUntrusted) << e.what();
  }
  EXPECT_EQ(answered.load(), 0);
  server.stop();
  thread.join();
}

TEST(HttpAddresses, PathSegmentsArePercentEncodedBelowTheBase) {
  const struct {
    const char* base;
    const char* path;
    const char* url;
  } cases[] = {
      {"https://host/", "api/models/owner/name/tree/main", "https://host/api/models/owner/name/tree/main"},
      {"https://host", "/owner/name/resolve/main/a b.bin", "https://host/owner/name/resolve/main/a%20b.bin"},
      {"https://host/mirror//", "x/ü?#%.json", "https://host/mirror/x/%C3%BC%3F%23%25.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(appendingPath(c.base, c.path), c.url);
  EXPECT_EQ(percentEncodeQueryValue("a b/c&d=e"), "a%20b%2Fc%26d%3De");
}

}  // namespace
}  // namespace talvenor
