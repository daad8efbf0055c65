#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/log.h"

namespace talvenor::testing {

// Collects what is logged through appLog() while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<LogRecord> records() const;
  std::vector<std::string> messages() const;
  // Messages at the given level only.
  std::vector<std::string> messages(LogLevel level) const;
  bool contains(const std::string& message) const;
  void clear();

 private:
  // Shared with the sink: a thread that took the sink just before this
  // capture went still writes into live records.
  struct Records {
    std::mutex mutex;
    std::vector<LogRecord> list;
  };
  int id_;
  std::shared_ptr<Records> records_ = std::make_shared<Records>();
};

}  // namespace talvenor::testing
