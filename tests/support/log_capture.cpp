#include "support/log_capture.h"

#include <algorithm>

namespace talvenor::testing {

LogCapture::LogCapture() {
  id_ = appLog().addSink([this](const LogRecord& r) {
    std::lock_guard lock(mutex_);
    records_.push_back(r);
  });
}

LogCapture::~LogCapture() { appLog().removeSink(id_); }

std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> LogCapture::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : records_) out.push_back(r.message);
  return out;
}

std::vector<std::string> LogCapture::messages(LogLevel level) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : records_)
    if (r.level == level) out.push_back(r.message);
  return out;
}

bool LogCapture::contains(const std::string& message) const {
  auto all = messages();
  return std::find(all.begin(), all.end(), message) != all.end();
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace talvenor::testing
