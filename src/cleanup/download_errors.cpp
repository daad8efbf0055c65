#include "cleanup/download_errors.h"

#include <cerrno>
#include <deque>
#include <system_error>

#include "cleanup/http_client.h"
#include "cleanup/mirror_downloader.h"
#include "core/base/errors.h"
#include "core/base/localization.h"

namespace talvenor {

namespace {

// "a", "a and b", "a, b and c"; `conjunction` is " and " in the reader's language.
std::string nameList(const std::vector<std::string>& names, const std::string& conjunction) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? conjunction : ", ";
    list += names[i];
  }
  return list;
}

}  // namespace

LocalCopyRefused::LocalCopyRefused(Reason reason, std::string path)
    : LocalCopyRefused(reason, std::vector<std::string>{std::move(path)}) {}

LocalCopyRefused::LocalCopyRefused(Reason reason, std::vector<std::string> paths)
    : std::runtime_error(reason == Reason::needsServer
                             ? nameList(paths, " and ") + " on this computer cannot be checked without the model server"
                             : "the cached " + nameList(paths, " and ") + " does not match its name"),
      reason_(reason),
      paths_(std::move(paths)) {
  if (paths_.empty()) paths_.emplace_back();
}

std::string LocalCopyRefused::localizedDescription() const {
  const std::string names = nameList(paths_, localized(" and "));
  const bool several = paths_.size() > 1;
  switch (reason_) {
    case Reason::needsServer:
      if (several)
        return localizedFormat("Found %@ on this computer, but they cannot be checked without the model server. "
                               "Connect to the internet once: Talvenor then checks the files and uses them without "
                               "downloading them.",
                               {names});
      return localizedFormat("Found %@ on this computer, but it cannot be checked without the model server. Connect to "
                             "the internet once: Talvenor then checks the file and uses it without downloading it.",
                             {names});
    case Reason::cacheMismatch: break;
  }
  if (several)
    return localizedFormat("Found %@ in the Hugging Face cache, but the cached files do not match their names and are "
                           "not used. Connect to the internet to download the model, or remove the damaged files from "
                           "the cache.",
                           {names});
  return localizedFormat("Found %@ in the Hugging Face cache, but the cached file does not match its name and is not "
                         "used. Connect to the internet to download the model, or remove the damaged file from the "
                         "cache.",
                         {names});
}

}  // namespace talvenor

namespace talvenor::DownloadErrors {
namespace {

// The model file on this computer that could not be used, when the chain names one.
std::optional<std::string> refusedCopy(const std::exception_ptr& error) {
  for (const auto& link : chain(error)) {
    try {
      std::rethrow_exception(link);
    } catch (const LocalCopyRefused& e) {
      return e.localizedDescription();
    } catch (...) {
    }
  }
  return std::nullopt;
}

constexpr std::size_t kChainLimit = 8;

std::optional<Kind> ruleFor(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const MirrorDownloadError& e) {
    if (e.kind() == MirrorDownloadError::Kind::http) return Kind::server;
  } catch (const HttpStatusError&) {
    return Kind::server;
  } catch (const NetworkError& e) {
    switch (e.code()) {
      case NetworkError::Code::notConnectedToInternet:
      case NetworkError::Code::networkConnectionLost:
      case NetworkError::Code::cannotFindHost:
      case NetworkError::Code::cannotConnectToHost:
      case NetworkError::Code::timedOut: return Kind::offline;
      case NetworkError::Code::badServerResponse:
      case NetworkError::Code::zeroByteResource: return Kind::server;
      default: break;
    }
  } catch (const std::system_error& e) {
    // No space left, or the user's quota used up.
    const auto& category = e.code().category();
    const bool posix = category == std::generic_category() || category == std::system_category();
    if (posix && (e.code().value() == ENOSPC || e.code().value() == EDQUOT)) return Kind::diskFull;
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace

std::string_view toString(Kind kind) {
  switch (kind) {
    case Kind::offline: return "offline";
    case Kind::server: return "server";
    case Kind::diskFull: return "diskFull";
    case Kind::other: break;
  }
  return "other";
}

std::vector<std::exception_ptr> chain(const std::exception_ptr& error) {
  std::vector<std::exception_ptr> out;
  std::deque<std::exception_ptr> queue{error};
  while (!queue.empty() && out.size() < kChainLimit) {
    std::exception_ptr current = queue.front();
    queue.pop_front();
    if (!current) continue;
    out.push_back(current);
    try {
      std::rethrow_exception(current);
    } catch (const std::nested_exception& nested) {
      if (nested.nested_ptr()) queue.push_back(nested.nested_ptr());
    } catch (...) {
    }
    try {
      std::rethrow_exception(current);
    } catch (const WrappingError& wrapping) {
      for (const auto& wrapped : wrapping.wrappedErrors()) queue.push_back(wrapped);
    } catch (...) {
    }
  }
  return out;
}

Kind kind(const std::exception_ptr& error) {
  for (const auto& link : chain(error)) {
    if (auto k = ruleFor(link)) return *k;
  }
  return Kind::other;
}

std::string description(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const LocalizedError& e) {
    return e.localizedDescription();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return localized("The operation could not be completed.");
}

std::string message(const std::exception_ptr& error) {
  const Kind found = kind(error);
  if (found == Kind::offline || found == Kind::server)
    if (auto refused = refusedCopy(error)) return *refused;
  switch (found) {
    case Kind::offline:
      return localized(
          "No internet connection. Talvenor downloads the models once; after that it works offline. Already "
          "downloaded files are kept.");
    case Kind::server: return localized("The model server could not deliver the models. Please try again later.");
    case Kind::diskFull: return localized("Not enough disk space. The models need about 3 GB.");
    case Kind::other: break;
  }
  return description(error);
}

}  // namespace talvenor::DownloadErrors
