#pragma once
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
  int id_;
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

}  // namespace talvenor::testing
