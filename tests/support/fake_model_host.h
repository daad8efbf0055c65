#pragma once
// A model host in the test process with the layout of the public one: the
// recursive listing "api/models/<repo>/tree/<revision>?recursive=true" (with
// SHA-256 for large-file-storage files and git blob hashes for the others)
// and the files below "<repo>/resolve/<revision>/" with byte ranges. Hooks
// let a test answer a request its own way (errors, stalls, cut connections).
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/http_test_server.h"

namespace talvenor::testing {

std::string sha256Hex(const std::string& bytes);
// The git object id of a blob with these bytes.
std::string gitBlobHex(const std::string& bytes);

class FakeModelHost {
 public:
  enum class Scheme { lfs, git, sizeOnly };
  struct File {
    std::string repository;
    std::string path;
    std::string bytes;
    Scheme scheme = Scheme::lfs;
    // What the listing claims instead of the truth (a damaged download).
    std::optional<std::string> listedDigest;
    std::optional<long long> listedSize;
  };
  // A hook answers a request and returns true, or returns false to leave it
  // to the host. `number` counts the requests of that kind from 1.
  using Hook = std::function<bool(const httplib::Request&, httplib::Response&, int number)>;

  FakeModelHost();

  void add(File file);
  void remove(const std::string& repository, const std::string& path);
  // Extra raw listing items of a repository (folders, hostile paths).
  void addListingItem(const std::string& repository, const std::string& json);

  void onListing(Hook hook);
  void onFile(Hook hook);

  std::string url() const { return server.url("/"); }
  int listingRequests(const std::string& repository) const;
  int fileRequests(const std::string& path) const;
  // The "Range" headers of the requests for a file, in order.
  std::vector<std::string> ranges(const std::string& path) const;
  // The listing as the host sends it.
  std::string listing(const std::string& repository) const;

  // Throttles file bodies: `bytes` every `interval` (0: at once).
  void throttle(std::size_t bytes, std::chrono::milliseconds interval);

 private:
  struct Served {
    File file;
    std::string sha256;
    std::string gitOid;
  };
  void answer(const httplib::Request& request, httplib::Response& response);

  mutable std::mutex mutex_;
  std::vector<Served> files_;
  std::map<std::string, std::vector<std::string>> extraItems_;
  Hook listingHook_;
  Hook fileHook_;
  int listings_ = 0;
  int fileCount_ = 0;
  std::size_t throttleBytes_ = 0;
  std::chrono::milliseconds throttleInterval_{0};

 public:
  // Last, so that it stops answering before the files above go away.
  TestHttpServer server;
};

}  // namespace talvenor::testing
