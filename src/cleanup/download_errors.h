#pragma once
// Why a model could not be loaded, in four kinds the user can act on, with
// a sentence for each. The errors come from the downloader, the HTTP client,
// the file system and the engines, and may wrap one another: the
// classification looks through the chain of causes (an error's nested
// exception first, then the errors it wraps), not only at the outermost one.
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor::DownloadErrors {

enum class Kind { offline, server, diskFull, other };
// The case name, as the log writes it.
std::string_view toString(Kind kind);

// The error and its causes, breadth first, at most 8.
std::vector<std::exception_ptr> chain(const std::exception_ptr& error);
// The first error of the chain that a rule matches decides; `other` when none.
Kind kind(const std::exception_ptr& error);
// The sentence for the user in the interface language; for `other`, the
// error's own description.
std::string message(const std::exception_ptr& error);
// An error's own description: a LocalizedError's sentence, else what().
std::string description(const std::exception_ptr& error);

}  // namespace talvenor::DownloadErrors
