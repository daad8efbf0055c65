#pragma once
// The one HTTP client of the process, on libcurl. Every network use of the
// program (model downloads, word packs, sync, feedback, updates) goes through
// it, so that every request
//   - carries "User-Agent" ("Talvenor/" and the short version) and
//     "Accept-Language" "*", and no other header the caller did not ask for;
//   - shares one connection cache (and DNS and TLS session caches);
//   - verifies the TLS peer and host name, and speaks only http and https,
//     also after a redirection, never turning from https to http;
//   - ends when no byte moved for its time-out, or when its cancellation
//     token is cancelled;
//   - is logged ("network-audit …") when the network audit was switched on at
//     start-up. The audit writes the method, host and path of each request
//     (every hop of a redirection) and the two program headers; never a
//     query, fragment, user name, password or any other header value.
//
// `send` blocks: call it from a worker thread. One client may be used by any
// number of threads at once.
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/cancellation.h"
#include "core/base/errors.h"

namespace talvenor {

// "Talvenor/" followed by the program's short version.
std::string userAgent();

// True exactly when TALVENOR_NETWORK_AUDIT is "1".
bool networkAuditEnabled();

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent besides the two program headers; a "User-Agent" or
  // "Accept-Language" here replaces the program's value.
  std::vector<HttpHeader> headers;
  // Sent as the request body when not empty.
  std::string body;
  // The request fails with `NetworkError::timedOut` when connecting, or
  // waiting for the next byte, takes longer than this.
  std::chrono::milliseconds timeout{60000};
  // When set, the whole request (every redirection, every byte of the
  // answer) fails with `NetworkError::timedOut` once this time has passed,
  // however steadily bytes arrive.
  std::optional<std::chrono::milliseconds> deadline;
  // A redirection from https to plain http is never followed (the request
  // fails with `unsupportedURL`); a request that carries a body follows no
  // redirection to another scheme, host or port (the redirection is
  // returned as the answer).
  int maxRedirects = 10;
  // When set, an answer whose body (announced or received) is longer fails
  // with `NetworkError::badServerResponse` as soon as that shows, before
  // more of it is read. Redirections' own bodies do not count.
  std::optional<std::size_t> maxBodyBytes;
  // Checked while the request runs; a cancelled request fails with
  // `NetworkError::cancelled`.
  std::optional<CancellationToken> cancellation;
};

struct HttpResponse {
  int status = 0;
  // The headers of the final answer, in the order received.
  std::vector<HttpHeader> headers;
  // The body, unless a body sink took it.
  std::string body;
  // The address that gave the final answer (after redirections).
  std::string url;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  bool isSuccess() const { return status >= 200 && status <= 299; }
};

// A request that got no usable HTTP answer. The codes name what a caller
// decides on: whether to retry, and whether the user is offline.
class NetworkError : public std::runtime_error, public LocalizedError {
 public:
  enum class Code {
    cancelled,
    badURL,
    unsupportedURL,
    timedOut,
    cannotFindHost,
    cannotConnectToHost,
    notConnectedToInternet,
    networkConnectionLost,
    tooManyRedirects,
    badServerResponse,
    zeroByteResource,
    secureConnectionFailed,
    serverCertificateUntrusted,
    unknown,
  };

  // `detail` (curl's own words, for the log) is not shown to the user.
  explicit NetworkError(Code code, std::string detail = {});

  Code code() const { return code_; }
  const std::string& detail() const { return detail_; }
  std::string localizedDescription() const override;

 private:
  Code code_;
  std::string detail_;
};

std::string_view toString(NetworkError::Code code);

// An HTTP answer whose status the caller counts as a failure (the "HTTP"
// error domain). Clients that treat a status as an error throw this.
class HttpStatusError : public std::runtime_error, public LocalizedError {
 public:
  explicit HttpStatusError(int status);
  int status() const { return status_; }
  std::string localizedDescription() const override;

 private:
  int status_;
};

class HttpClient {
 public:
  struct Options {
    // Log every request ("network-audit …" lines).
    bool audit = false;
  };

  HttpClient();
  explicit HttpClient(Options options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The client of the whole process. Its audit follows the set-up at start-up
  // (`installNetworkDefaults`); made on first use.
  static HttpClient& shared();

  bool audits() const;

  // Sends the request, following redirections, and returns the final answer
  // whatever its status. Throws NetworkError.
  HttpResponse send(const HttpRequest& request);

  // The same, with the final answer's body handed to `sink` piece by piece as
  // it arrives (the response's `body` stays empty). The sink sees the status
  // and headers before the first piece. An exception thrown by the sink ends
  // the request and is passed on unchanged.
  using BodySink = std::function<void(const HttpResponse& head, std::string_view piece)>;
  HttpResponse send(const HttpRequest& request, const BodySink& sink);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether a redirection from `from` to `to` is followed.
enum class RedirectVerdict { follow, downgrade, otherOrigin };
RedirectVerdict judgeRedirect(const std::string& from, const std::string& to, bool carriesBody);

// The start-up set-up of the network, called by every entry of the program
// (the application's start-up and the evaluation modes) before the first
// request: the process-wide client's audit is switched on when
// `networkAuditEnabled()`. Later changes of the environment have no effect;
// calling it again does nothing.
void installNetworkDefaults();

// Address helpers. Each path segment is percent-encoded; "/" separates
// segments and is kept.
std::string percentEncodePath(std::string_view path);
std::string percentEncodeQueryValue(std::string_view value);
// `base` with `path` appended below it: exactly one "/" between the two.
std::string appendingPath(std::string_view base, std::string_view path);

}  // namespace talvenor
