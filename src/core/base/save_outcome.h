#pragma once
// How a store's last writes to disk went, for the windows and the notices:
// the thread that writes reports each write, the main thread hears of a
// change through its queue. A store that could not write keeps its changes
// in memory and says why until a later write succeeds.
//
// A store of several files reports each as a part of its own (a file name),
// so that one file written does not hide another that is still failing.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/main_queue.h"

namespace talvenor {

class SaveOutcome {
 public:
  // Main thread: `changed` runs on that queue after the outcome changed. A
  // later call replaces the listener (an empty one stops the reports).
  void reportOn(MainQueue& queue, std::function<void()> changed);

  // The writing thread. `failed` answers whether this is a new failure or
  // cause (worth a log line; a retry that fails the same way is not).
  void written() { written(std::string()); }
  bool failed(const std::string& cause) { return failed(std::string(), cause); }
  // The same for one part of a store of several files.
  void written(const std::string& part);
  bool failed(const std::string& part, const std::string& cause);

  // Any thread: why a newest write failed, in the user's words (of the first
  // failing part by name); none while everything is on disk.
  std::optional<std::string> failure() const;
  std::optional<std::string> failure(const std::string& part) const;
  bool failing() const { return failure().has_value(); }
  std::vector<std::string> failingParts() const;

  // The writing thread, after a write that set `error` and `errorNumber` as
  // writeFileAtomically does: `written` or `failed` with the cause in the
  // user's words. True when the failure is new, for the one log line.
  bool recordWrite(bool ok, const std::string& error, int errorNumber, const std::string& part = {});

 private:
  void tell();

  mutable std::mutex mutex_;
  std::map<std::string, std::string> failures_;  // part → cause
  MainQueue* queue_ = nullptr;
  std::function<void()> changed_;
  std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace talvenor
