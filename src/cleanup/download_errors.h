#pragma once
// Why a model could not be loaded, in four kinds the user can act on, with
// a sentence for each. The errors come from the downloader, the HTTP client,
// the file system and the engines, and may wrap one another: the
// classification looks through the chain of causes (an error's nested
// exception first, then the errors it wraps), not only at the outermost one.
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.h"

namespace talvenor {

// A model file that lies on this computer but could not be used without the
// model server, and why. Thrown with the network error nested in it: the
// failure stays an offline one (the load is tried again when the network
// returns), and the user reads what was found instead of the network alone.
class LocalCopyRefused : public std::runtime_error, public LocalizedError {
 public:
  enum class Reason {
    needsServer,    // a copy without a proof of its own (put there by hand)
    cacheMismatch,  // a hub-cache file whose content does not match its name
  };
  LocalCopyRefused(Reason reason, std::string path);
  // Several files refused for the same reason, named together.
  LocalCopyRefused(Reason reason, std::vector<std::string> paths);
  Reason reason() const { return reason_; }
  const std::string& path() const { return paths_.front(); }
  const std::vector<std::string>& paths() const { return paths_; }
  std::string localizedDescription() const override;

 private:
  Reason reason_;
  std::vector<std::string> paths_;
};

}  // namespace talvenor

namespace talvenor::DownloadErrors {

enum class Kind { offline, server, diskFull, other };
// The case name, as the log writes it.
std::string_view toString(Kind kind);

// The error and its causes, breadth first, at most 8.
std::vector<std::exception_ptr> chain(const std::exception_ptr& error);
// The first error of the chain that a rule matches decides; `other` when none.
Kind kind(const std::exception_ptr& error);
// The sentence for the user in the interface language; for `other`, the
// error's own description. A model file found on this computer but not used
// (`LocalCopyRefused` in the chain) is named instead of the network alone.
std::string message(const std::exception_ptr& error);
// An error's own description: a LocalizedError's sentence, else what().
std::string description(const std::exception_ptr& error);

}  // namespace talvenor::DownloadErrors
