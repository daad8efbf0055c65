#include "support/fake_model_host.h"

#include <openssl/evp.h>

#include <thread>

namespace talvenor::testing {
namespace {

std::string digestHex(const EVP_MD* algorithm, const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, algorithm, nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string sha256Hex(const std::string& bytes) { return digestHex(EVP_sha256(), bytes); }
std::string gitBlobHex(const std::string& bytes) {
  return digestHex(EVP_sha1(), "blob " + std::to_string(bytes.size()) + std::string(1, '\0') + bytes);
}

FakeModelHost::FakeModelHost() {
  server.setHandler([this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
}

void FakeModelHost::add(File file) {
  // Hashed once here: a listing must answer quickly, also for large files.
  Served served{file, sha256Hex(file.bytes), gitBlobHex(file.bytes)};
  std::lock_guard lock(mutex_);
  std::erase_if(files_, [&](const Served& f) {
    return f.file.repository == served.file.repository && f.file.path == served.file.path;
  });
  files_.push_back(std::move(served));
}

void FakeModelHost::remove(const std::string& repository, const std::string& path) {
  std::lock_guard lock(mutex_);
  std::erase_if(files_, [&](const Served& f) { return f.file.repository == repository && f.file.path == path; });
}

void FakeModelHost::addListingItem(const std::string& repository, const std::string& json) {
  std::lock_guard lock(mutex_);
  extraItems_[repository].push_back(json);
}

void FakeModelHost::onListing(Hook hook) {
  std::lock_guard lock(mutex_);
  listingHook_ = std::move(hook);
}

void FakeModelHost::onFile(Hook hook) {
  std::lock_guard lock(mutex_);
  fileHook_ = std::move(hook);
}

void FakeModelHost::throttle(std::size_t bytes, std::chrono::milliseconds interval) {
  std::lock_guard lock(mutex_);
  throttleBytes_ = bytes;
  throttleInterval_ = interval;
}

std::string FakeModelHost::listing(const std::string& repository) const {
  std::lock_guard lock(mutex_);
  std::string out = "[";
  bool first = true;
  auto add = [&](const std::string& item) {
    out += (first ? "" : ",") + item;
    first = false;
  };
  for (const auto& served : files_) {
    const File& f = served.file;
    if (f.repository != repository) continue;
    const long long size = f.listedSize.value_or(static_cast<long long>(f.bytes.size()));
    std::string item = "{\"type\":\"file\",\"path\":" + quoted(f.path) + ",\"size\":" + std::to_string(size);
    if (f.scheme != Scheme::sizeOnly) {
      const std::string oid = f.scheme == Scheme::git && f.listedDigest ? *f.listedDigest : served.gitOid;
      item += ",\"oid\":" + quoted(oid);
    }
    if (f.scheme == Scheme::lfs) {
      item += ",\"lfs\":{\"oid\":" + quoted(f.listedDigest.value_or(served.sha256)) +
              ",\"size\":" + std::to_string(size) + ",\"pointerSize\":134}";
    }
    add(item + "}");
  }
  if (auto it = extraItems_.find(repository); it != extraItems_.end()) {
    for (const auto& item : it->second) add(item);
  }
  return out + "]";
}

int FakeModelHost::listingRequests(const std::string& repository) const {
  int n = 0;
  for (const auto& r : server.requests()) n += r.path.rfind("/api/models/" + repository + "/tree/", 0) == 0;
  return n;
}

int FakeModelHost::fileRequests(const std::string& path) const { return static_cast<int>(ranges(path).size()); }

std::vector<std::string> FakeModelHost::ranges(const std::string& path) const {
  std::vector<std::string> out;
  for (const auto& r : server.requests()) {
    const auto resolve = r.path.find("/resolve/");
    if (resolve == std::string::npos) continue;
    const auto rest = r.path.find('/', resolve + 9);  // after the revision
    if (rest != std::string::npos && r.path.substr(rest + 1) == path) out.push_back(r.header("Range"));
  }
  return out;
}

void FakeModelHost::answer(const httplib::Request& request, httplib::Response& response) {
  const std::string& path = request.path;
  if (path.rfind("/api/models/", 0) == 0) {
    const auto tree = path.find("/tree/");
    if (tree == std::string::npos) {
      response.status = 404;
      return;
    }
    Hook hook;
    int number;
    {
      std::lock_guard lock(mutex_);
      hook = listingHook_;
      number = ++listings_;
    }
    if (hook && hook(request, response, number)) return;
    response.set_content(listing(path.substr(12, tree - 12)), "application/json");
    return;
  }
  const auto resolve = path.find("/resolve/");
  if (resolve == std::string::npos) {
    response.status = 404;
    return;
  }
  const std::string repository = path.substr(1, resolve - 1);
  const auto afterRevision = path.find('/', resolve + 9);
  const std::string filePath = afterRevision == std::string::npos ? "" : path.substr(afterRevision + 1);
  Hook hook;
  int number;
  std::optional<File> file;
  std::size_t throttleBytes;
  std::chrono::milliseconds throttleInterval;
  {
    std::lock_guard lock(mutex_);
    hook = fileHook_;
    number = ++fileCount_;
    for (const auto& served : files_) {
      if (served.file.repository == repository && served.file.path == filePath) file = served.file;
    }
    throttleBytes = throttleBytes_;
    throttleInterval = throttleInterval_;
  }
  if (hook && hook(request, response, number)) return;
  if (!file) {
    response.status = 404;
    return;
  }
  TestHttpServer::serveBytes(request, response, file->bytes);
  if (throttleBytes == 0 || response.body.empty()) return;
  // The same answer, sent slowly.
  auto body = std::make_shared<std::string>(std::move(response.body));
  response.body.clear();
  response.set_chunked_content_provider(
      "application/octet-stream",
      [body, throttleBytes, throttleInterval](size_t offset, httplib::DataSink& sink) {
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(throttleInterval);
        const std::size_t n = std::min(throttleBytes, body->size() - offset);
        return sink.write(body->data() + offset, n);
      });
}

}  // namespace talvenor::testing
