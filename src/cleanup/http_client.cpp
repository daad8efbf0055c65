#include "cleanup/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "core/base/localization.h"
#include "core/base/log.h"

#ifndef TALVENOR_VERSION
#define TALVENOR_VERSION ""
#endif

namespace talvenor {
namespace {

using Clock = std::chrono::steady_clock;

// What the start-up set-up chose for the process-wide client.
std::mutex setupMutex;
bool defaultsInstalled = false;
std::atomic<bool> processAudit{false};

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string trimmedField(std::string_view text) {
  const char* space = " \t\r\n";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(space);
  return std::string(text.substr(first, last - first + 1));
}

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct CurlUrl {
  CURLU* handle = curl_url();
  ~CurlUrl() { curl_url_cleanup(handle); }
  std::optional<std::string> part(CURLUPart which) const {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  }
};

// One hop of a request: the state the callbacks share.
struct Transfer {
  HttpResponse* response = nullptr;
  const HttpClient::BodySink* sink = nullptr;
  bool inHeaderBlock = false;
  std::exception_ptr sinkError;
  std::optional<CancellationToken> cancellation;
  std::chrono::milliseconds timeout{60000};
  std::optional<Clock::time_point> deadline;
  Clock::time_point lastActivity = Clock::now();
  curl_off_t lastDown = 0;
  curl_off_t lastUp = 0;
  bool timedOut = false;
  bool cancelled = false;
  std::optional<std::size_t> maxBody;
  std::size_t received = 0;
  bool tooLarge = false;

  // A redirection's own body is not the answer the caller asked for.
  bool isRedirection() const { return isRedirectStatus(response->status) && response->header("Location"); }
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  t->lastActivity = Clock::now();
  if (line.substr(0, 5) == "HTTP/") {
    // A new header block (after 100 Continue, or of a new hop) starts afresh.
    t->response->headers.clear();
    t->response->status = 0;
    const auto space = line.find(' ');
    if (space != std::string_view::npos) t->response->status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    t->inHeaderBlock = true;
    return n;
  }
  const std::string trimmed = trimmedField(line);
  if (trimmed.empty()) {
    t->inHeaderBlock = false;
    return n;
  }
  const auto colon = trimmed.find(':');
  if (colon != std::string::npos && t->inHeaderBlock) {
    t->response->headers.push_back({trimmedField(std::string_view(trimmed).substr(0, colon)),
                                    trimmedField(std::string_view(trimmed).substr(colon + 1))});
  }
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->lastActivity = Clock::now();
  if (t->isRedirection()) return n;
  if (t->maxBody) {
    if (t->received == 0) {
      // An announced length over the bound is refused before a byte is kept.
      const auto announced = t->response->header("Content-Length");
      if (announced && std::strtoull(announced->c_str(), nullptr, 10) > *t->maxBody) t->tooLarge = true;
    }
    if (n > *t->maxBody - std::min(t->received, *t->maxBody)) t->tooLarge = true;
    if (t->tooLarge) return 0;
    t->received += n;
  }
  if (t->sink && *t->sink) {
    try {
      (*t->sink)(*t->response, std::string_view(data, n));
    } catch (...) {
      t->sinkError = std::current_exception();
      return 0;  // any count but n ends the transfer with a write error
    }
    return n;
  }
  t->response->body.append(data, n);
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancellation && t->cancellation->isCancelled()) {
    t->cancelled = true;
    return 1;
  }
  const auto now = Clock::now();
  if (dlnow != t->lastDown || ulnow != t->lastUp) {
    t->lastDown = dlnow;
    t->lastUp = ulnow;
    t->lastActivity = now;
  }
  if (now - t->lastActivity > t->timeout || (t->deadline && now > *t->deadline)) {
    t->timedOut = true;
    return 1;
  }
  return 0;
}

NetworkError::Code codeFor(CURLcode rc, long osErrno) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL: return NetworkError::Code::unsupportedURL;
    case CURLE_URL_MALFORMAT: return NetworkError::Code::badURL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: return NetworkError::Code::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
      if (osErrno == ENETUNREACH || osErrno == ENETDOWN) return NetworkError::Code::notConnectedToInternet;
      return NetworkError::Code::cannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return NetworkError::Code::timedOut;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return NetworkError::Code::networkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return NetworkError::Code::badServerResponse;
    case CURLE_SSL_CONNECT_ERROR: return NetworkError::Code::secureConnectionFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return NetworkError::Code::serverCertificateUntrusted;
    case CURLE_TOO_MANY_REDIRECTS: return NetworkError::Code::tooManyRedirects;
    default: return NetworkError::Code::unknown;
  }
}

}  // namespace

// ---------------------------------------------------------------------------

std::string userAgent() {
  std::string version = TALVENOR_VERSION;
  if (version.empty()) version = "0";
  return "Talvenor/" + version;
}

bool networkAuditEnabled() {
  const char* value = std::getenv("TALVENOR_NETWORK_AUDIT");
  return value != nullptr && std::string_view(value) == "1";
}

void installNetworkDefaults() {
  std::lock_guard lock(setupMutex);
  if (defaultsInstalled) return;
  defaultsInstalled = true;
  initialiseCurlOnce();
  processAudit = networkAuditEnabled();
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (equalsIgnoringCase(h.name, name)) return h.value;
  }
  return std::nullopt;
}

NetworkError::NetworkError(Code code, std::string detail)
    : std::runtime_error(std::string(toString(code)) + (detail.empty() ? "" : ": " + detail)),
      code_(code),
      detail_(std::move(detail)) {}

std::string_view toString(NetworkError::Code code) {
  switch (code) {
    case NetworkError::Code::cancelled: return "cancelled";
    case NetworkError::Code::badURL: return "badURL";
    case NetworkError::Code::unsupportedURL: return "unsupportedURL";
    case NetworkError::Code::timedOut: return "timedOut";
    case NetworkError::Code::cannotFindHost: return "cannotFindHost";
    case NetworkError::Code::cannotConnectToHost: return "cannotConnectToHost";
    case NetworkError::Code::notConnectedToInternet: return "notConnectedToInternet";
    case NetworkError::Code::networkConnectionLost: return "networkConnectionLost";
    case NetworkError::Code::tooManyRedirects: return "tooManyRedirects";
    case NetworkError::Code::badServerResponse: return "badServerResponse";
    case NetworkError::Code::zeroByteResource: return "zeroByteResource";
    case NetworkError::Code::secureConnectionFailed: return "secureConnectionFailed";
    case NetworkError::Code::serverCertificateUntrusted: return "serverCertificateUntrusted";
    case NetworkError::Code::unknown: break;
  }
  return "unknown";
}

std::string NetworkError::localizedDescription() const {
  switch (code_) {
    case Code::cancelled: return localized("The request was cancelled.");
    case Code::badURL: return localized("The address is not valid.");
    case Code::unsupportedURL: return localized("The address uses a protocol that is not supported.");
    case Code::timedOut: return localized("The request timed out.");
    case Code::cannotFindHost: return localized("A server with the specified host name could not be found.");
    case Code::cannotConnectToHost: return localized("Could not connect to the server.");
    case Code::notConnectedToInternet: return localized("The internet connection appears to be offline.");
    case Code::networkConnectionLost: return localized("The network connection was lost.");
    case Code::tooManyRedirects: return localized("The server redirected the request too many times.");
    case Code::badServerResponse: return localized("The server sent an answer that could not be used.");
    case Code::zeroByteResource: return localized("The server sent an empty answer.");
    case Code::secureConnectionFailed: return localized("A secure connection to the server could not be made.");
    case Code::serverCertificateUntrusted: return localized("The server's certificate is not valid.");
    case Code::unknown: break;
  }
  return localized("The request failed.");
}

HttpStatusError::HttpStatusError(int status)
    : std::runtime_error("HTTP status " + std::to_string(status)), status_(status) {}

std::string HttpStatusError::localizedDescription() const {
  return localizedFormat("The server answered with error %ld.", {std::to_string(status_)});
}

// ---------------------------------------------------------------------------

struct HttpClient::Impl {
  std::function<bool()> audit;
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];

  explicit Impl(std::function<bool()> auditing) : audit(std::move(auditing)) {
    initialiseCurlOnce();
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Impl() { curl_share_cleanup(share); }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Impl*>(user)->locks[data].unlock(); }

  void logAudit(const std::string& method, const std::string& url, const std::string& agent,
                const std::optional<std::string>& language) const {
    CurlUrl parsed;
    std::string host = "?";
    std::string path;
    if (curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
      if (auto h = parsed.part(CURLUPART_HOST); h && !h->empty()) host = *h;
      path = parsed.part(CURLUPART_PATH).value_or("");
    }
    appLog().notice("network-audit %{public}s %{public}s%{public}s", method.empty() ? std::string("GET") : method,
                    host, path);
    appLog().notice("network-audit-agent %{public}s %{public}s lang=%{public}s", host,
                    agent.empty() ? std::string("(URLSession default)") : agent, language.value_or("-"));
  }

  // One hop: the request to `url`, no redirection followed.
  HttpResponse perform(const HttpRequest& request, const std::string& url, const std::string& method,
                       const std::string& body, const BodySink* sink, std::optional<std::string>* redirect,
                       std::optional<Clock::time_point> deadline) {
    std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) throw NetworkError(NetworkError::Code::unknown, "no curl handle");
    CURL* h = handle.get();

    std::optional<std::string> agent, language;
    for (const auto& header : request.headers) {
      if (equalsIgnoringCase(header.name, "User-Agent")) agent = header.value;
      if (equalsIgnoringCase(header.name, "Accept-Language")) language = header.value;
    }
    if (!agent) agent = userAgent();
    if (!language) language = "*";
    if (audit()) logAudit(method, url, *agent, language);

    struct curl_slist* list = nullptr;
    auto add = [&list](const std::string& line) { list = curl_slist_append(list, line.c_str()); };
    add("User-Agent: " + *agent);
    add("Accept-Language: " + *language);
    // curl's own defaults would add headers nobody asked for.
    add("Accept:");
    add("Expect:");
    for (const auto& header : request.headers) {
      if (equalsIgnoringCase(header.name, "User-Agent") || equalsIgnoringCase(header.name, "Accept-Language")) {
        continue;
      }
      add(header.name + ": " + header.value);
    }
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(list, curl_slist_free_all);

    HttpResponse response;
    Transfer transfer;
    transfer.response = &response;
    transfer.sink = sink;
    transfer.cancellation = request.cancellation;
    transfer.timeout = request.timeout;
    transfer.deadline = deadline;
    transfer.maxBody = request.maxBodyBytes;
    transfer.lastActivity = Clock::now();

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_SHARE, share);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(left, 1)));
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    if (method == "GET" || method.empty()) {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      if (method == "POST") curl_easy_setopt(h, CURLOPT_POST, 1L);
      else curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (!body.empty() || method == "POST") {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    }

    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode rc = curl_easy_perform(h);
    if (transfer.sinkError) std::rethrow_exception(transfer.sinkError);
    if (rc != CURLE_OK) {
      if (transfer.cancelled) throw NetworkError(NetworkError::Code::cancelled);
      if (transfer.timedOut) throw NetworkError(NetworkError::Code::timedOut, "no data for the time-out");
      if (transfer.tooLarge)
        throw NetworkError(NetworkError::Code::badServerResponse,
                           "answer longer than " + std::to_string(*transfer.maxBody) + " bytes");
      long osErrno = 0;
      curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
      throw NetworkError(codeFor(rc, osErrno), errorText[0] ? errorText : curl_easy_strerror(rc));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    if (response.status == 0) throw NetworkError(NetworkError::Code::badServerResponse, "no HTTP status");
    char* effective = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) response.url = effective;
    char* location = nullptr;
    if (isRedirectStatus(response.status) &&
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
      *redirect = std::string(location);
    }
    return response;
  }
};

HttpClient::HttpClient() : HttpClient(Options{}) {}

HttpClient::HttpClient(Options options)
    : impl_(std::make_unique<Impl>([audit = options.audit] { return audit; })) {}

HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared() {
  // Never destroyed: requests may still run on other threads at exit.
  static HttpClient* client = [] {
    auto* c = new HttpClient();
    c->impl_->audit = [] { return processAudit.load(); };
    return c;
  }();
  return *client;
}

bool HttpClient::audits() const { return impl_->audit(); }

HttpResponse HttpClient::send(const HttpRequest& request) { return send(request, BodySink{}); }

HttpResponse HttpClient::send(const HttpRequest& request, const BodySink& sink) {
  if (request.url.empty()) throw NetworkError(NetworkError::Code::badURL, "empty address");
  std::string url = request.url;
  std::string method = request.method.empty() ? "GET" : request.method;
  std::string body = request.body;
  std::optional<Clock::time_point> deadline;
  if (request.deadline) deadline = Clock::now() + *request.deadline;
  for (int hop = 0;; ++hop) {
    if (request.cancellation && request.cancellation->isCancelled()) throw NetworkError(NetworkError::Code::cancelled);
    if (deadline && Clock::now() > *deadline) throw NetworkError(NetworkError::Code::timedOut, "past the deadline");
    std::optional<std::string> redirect;
    HttpResponse response = impl_->perform(request, url, method, body, &sink, &redirect, deadline);
    if (!redirect) return response;
    if (hop >= request.maxRedirects) throw NetworkError(NetworkError::Code::tooManyRedirects);
    // Browsers turn a redirected POST into a GET; 307 and 308 keep the method.
    if (response.status == 303 || ((response.status == 301 || response.status == 302) && method == "POST")) {
      if (method != "HEAD") method = "GET";
      body.clear();
    }
    const bool carriesBody = !body.empty() || (method != "GET" && method != "HEAD");
    switch (judgeRedirect(url, *redirect, carriesBody)) {
      case RedirectVerdict::follow: break;
      case RedirectVerdict::downgrade:
        throw NetworkError(NetworkError::Code::unsupportedURL, "redirection from https to http refused");
      case RedirectVerdict::otherOrigin:
        // The body was meant for the service asked, not for whoever it names.
        return response;
    }
    url = *redirect;
  }
}

namespace {

// Scheme, host and port (the scheme's own when none is written), lower-cased.
std::optional<std::string> originOf(const std::string& url) {
  CurlUrl parsed;
  if (!parsed.handle || curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = parsed.part(CURLUPART_SCHEME);
  auto host = parsed.part(CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  char* port = nullptr;
  std::string portText;
  if (curl_url_get(parsed.handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port) {
    portText = port;
    curl_free(port);
  }
  std::string origin = *scheme + "://" + *host + ":" + portText;
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return origin;
}

bool hasScheme(std::string_view url, std::string_view scheme) {
  return url.size() > scheme.size() && url[scheme.size()] == ':' && equalsIgnoringCase(url.substr(0, scheme.size()), scheme);
}

}  // namespace

RedirectVerdict judgeRedirect(const std::string& from, const std::string& to, bool carriesBody) {
  if (hasScheme(from, "https") && !hasScheme(to, "https")) return RedirectVerdict::downgrade;
  if (!carriesBody) return RedirectVerdict::follow;
  const auto a = originOf(from), b = originOf(to);
  return a && b && *a == *b ? RedirectVerdict::follow : RedirectVerdict::otherOrigin;
}

// ---------------------------------------------------------------------------

namespace {

std::string percentEncode(std::string_view text, bool keepSlash) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~' || (keepSlash && c == '/');
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string percentEncodePath(std::string_view path) { return percentEncode(path, true); }
std::string percentEncodeQueryValue(std::string_view value) { return percentEncode(value, false); }

std::string appendingPath(std::string_view base, std::string_view path) {
  std::string out(base);
  while (!out.empty() && out.back() == '/') out.pop_back();
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return out + "/" + percentEncodePath(path);
}

}  // namespace talvenor
