#include "support/log_capture.h"

#include <algorithm>

namespace talvenor::testing {

LogCapture::LogCapture() {
  id_ = appLog().addSink([records = records_](const LogRecord& r) {
    std::lock_guard lock(records->mutex);
    records->list.push_back(r);
  });
}

LogCapture::~LogCapture() { appLog().removeSink(id_); }

std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard lock(records_->mutex);
  return records_->list;
}

std::vector<std::string> LogCapture::messages() const {
  std::lock_guard lock(records_->mutex);
  std::vector<std::string> out;
  for (const auto& r : records_->list) out.push_back(r.message);
  return out;
}

std::vector<std::string> LogCapture::messages(LogLevel level) const {
  std::lock_guard lock(records_->mutex);
  std::vector<std::string> out;
  for (const auto& r : records_->list)
    if (r.level == level) out.push_back(r.message);
  return out;
}

bool LogCapture::contains(const std::string& message) const {
  auto all = messages();
  return std::find(all.begin(), all.end(), message) != all.end();
}

void LogCapture::clear() {
  std::lock_guard lock(records_->mutex);
  records_->list.clear();
}

}  // namespace talvenor::testing
