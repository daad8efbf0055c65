#include "support/http_test_server.h"

#include <stdexcept>

namespace talvenor::testing {

std::string TestHttpServer::Seen::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

namespace {

// The library applies a request's Range to a body of known length (again,
// after the handler); a chunked body goes out as the handler made it.
void sendExactly(httplib::Response& response) {
  if (response.body.empty()) return;
  auto body = std::make_shared<std::string>(std::move(response.body));
  response.body.clear();
  std::string type = response.get_header_value("Content-Type");
  response.headers.erase("Content-Type");
  response.set_chunked_content_provider(type.empty() ? "application/octet-stream" : type,
                                        [body](size_t offset, httplib::DataSink& sink) {
                                          if (offset < body->size()) {
                                            const size_t n = std::min<size_t>(body->size() - offset, 65536);
                                            return sink.write(body->data() + offset, n);
                                          }
                                          sink.done();
                                          return true;
                                        });
}

}  // namespace

TestHttpServer::TestHttpServer(Handler handler) : handler_(std::move(handler)) {
  auto answer = [this](const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(
          Seen{request.method, request.path, request.target, request.headers, request.body, request.remote_port});
      handler = handler_;
    }
    response.status = 200;
    if (handler) handler(request, response);
    else response.status = 404;
    sendExactly(response);
  };
  // GET and HEAD are answered before routing, which keeps the library from
  // applying the request's Range to the answer a second time; requests with
  // a body are routed, so that the body is read first.
  server_.set_pre_routing_handler([answer](const httplib::Request& request, httplib::Response& response) {
    if (request.method != "GET" && request.method != "HEAD") return httplib::Server::HandlerResponse::Unhandled;
    answer(request, response);
    return httplib::Server::HandlerResponse::Handled;
  });
  server_.Post(".*", answer);
  server_.Put(".*", answer);
  server_.Patch(".*", answer);
  server_.Delete(".*", answer);
  server_.set_keep_alive_timeout(2);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: no port");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpServer::~TestHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  stopping_.notify_all();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string TestHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void TestHttpServer::setHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<TestHttpServer::Seen> TestHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void TestHttpServer::clearRequests() {
  std::lock_guard lock(mutex_);
  seen_.clear();
}

void TestHttpServer::stall(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  stopping_.wait_for(lock, time, [this] { return stopped_; });
}

void TestHttpServer::serveBytes(const httplib::Request& request, httplib::Response& response,
                                const std::string& bytes) {
  const std::string range = request.get_header_value("Range");
  unsigned long long first = 0, last = 0;
  if (range.empty() || std::sscanf(range.c_str(), "bytes=%llu-%llu", &first, &last) != 2) {
    response.status = 200;
    response.set_content(bytes, "application/octet-stream");
    return;
  }
  if (first >= bytes.size()) {
    response.status = 416;
    response.set_header("Content-Range", "bytes */" + std::to_string(bytes.size()));
    return;
  }
  last = std::min<unsigned long long>(last, bytes.size() - 1);
  response.status = 206;
  response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                           std::to_string(bytes.size()));
  response.set_content(bytes.substr(first, last - first + 1), "application/octet-stream");
}

void TestHttpServer::sendCutShort(httplib::Response& response, std::string declared, std::size_t sent) {
  auto body = std::make_shared<std::string>(std::move(declared));
  response.set_chunked_content_provider("application/octet-stream",
                                        [body, sent](size_t offset, httplib::DataSink& sink) {
                                          if (offset >= sent) return false;  // drops the connection
                                          return sink.write(body->data() + offset, sent - offset);
                                        });
}

}  // namespace talvenor::testing
