#pragma once
// An HTTP server on 127.0.0.1 inside the test process (cpp-httplib), on a
// free port. One handler answers every request exactly as it sets the
// response: bodies go out chunked, so the library adds no range handling of
// its own and a test can send a 206, a 200 to a ranged request or a wrong
// Content-Range at will. Every request is recorded.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace talvenor::testing {

class TestHttpServer {
 public:
  struct Seen {
    std::string method;
    std::string path;    // decoded, without the query
    std::string target;  // as sent: path and query
    httplib::Headers headers;
    std::string body;
    int remotePort = 0;  // the client's side of the connection
    std::string header(const std::string& name) const;
  };
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit TestHttpServer(Handler handler = {});
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "") const;

  void setHandler(Handler handler);
  std::vector<Seen> requests() const;
  void clearRequests();

  // Holds a handler for the time, or until the server stops.
  void stall(std::chrono::milliseconds time);

  // The bytes as a file server sends them: the asked range with 206 and
  // Content-Range for a request with one "Range", else 200 and all of them.
  static void serveBytes(const httplib::Request& request, httplib::Response& response, const std::string& bytes);
  // Sends the first `sent` bytes of `declared` and drops the connection
  // before the body is complete.
  static void sendCutShort(httplib::Response& response, std::string declared, std::size_t sent);

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  Handler handler_;
  std::vector<Seen> seen_;
};

}  // namespace talvenor::testing
