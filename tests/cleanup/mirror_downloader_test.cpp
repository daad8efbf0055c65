// The model download road against an in-process model host: listing and
// manifest, ranged and resumed transfers, retries on virtual time, checks
// before a file is moved into place, the hub cache, hostile names and paths,
// and shared downloads of one folder.
#include "cleanup/mirror_downloader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "cleanup/download_errors.h"
#include "cleanup/file_verification.h"
#include "cleanup/local_model_copies.h"
#include "core/base/localization.h"
#include "support/fake_model_host.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using testing::FakeModelHost;
using testing::LogCapture;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using Entry = MirrorDownloader::Entry;
using Progress = MirrorDownloader::Progress;

constexpr std::int64_t MiB = MirrorDownloader::kMiB;
const std::string kRepo = "acme/tiny-model";

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t value = random();
    std::memcpy(out.data() + i, &value, std::min<std::size_t>(8, size - i));
  }
  return out;
}

// A GGUF header as a loader walks it (version 3, an architecture, one
// tensor at the start of the data) with random bytes as the tensor's data,
// so that a local copy passes for a model file.
std::string modelBytes(std::size_t size, unsigned seed) {
  const auto u32 = [](std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const auto u64 = [&](std::string& out, std::uint64_t v) {
    u32(out, static_cast<std::uint32_t>(v));
    u32(out, static_cast<std::uint32_t>(v >> 32));
  };
  const auto text = [&](std::string& out, const std::string& t) {
    u64(out, t.size());
    out += t;
  };
  std::string header("GGUF", 4);
  u32(header, 3);
  u64(header, 1);  // tensors
  u64(header, 1);  // keys
  text(header, "general.architecture");
  u32(header, 8);
  text(header, "test");
  text(header, "weights");
  u32(header, 1);
  u64(header, 4);
  u32(header, 0);  // F32
  u64(header, 0);
  header.resize((header.size() + 31) / 32 * 32, '\0');
  return header + randomBytes(size - header.size(), seed);
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// What a failing call threw, as an exception pointer.
template <class F>
std::exception_ptr failureOf(F&& call) {
  try {
    call();
  } catch (...) {
    return std::current_exception();
  }
  ADD_FAILURE() << "no error";
  return nullptr;
}

template <class E>
const E* as(const std::exception_ptr& error, E& storage) {
  try {
    std::rethrow_exception(error);
  } catch (const E& e) {
    storage = e;
    return &storage;
  } catch (...) {
  }
  return nullptr;
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setInterfaceLanguage(AppLanguage::en);
    downloader.host = host.url();
    downloader.root = models.path();
    downloader.client = &client;
    downloader.requestTimeout = std::chrono::milliseconds(30000);
    downloader.sleep = [this](std::chrono::duration<double> seconds, const CancellationToken& token) {
      waits.push_back(seconds.count());
      if (token.isCancelled()) throw NetworkError(NetworkError::Code::cancelled);
    };
  }

  std::filesystem::path folder() const { return models.path() / kRepo / "main"; }

  std::filesystem::path download(const std::vector<std::string>& patterns, bool fresh = false) {
    return downloader.download(kRepo, std::nullopt, patterns, fresh,
                               [this](const Progress& p) { progress.push_back(p); });
  }

  void addFile(const std::string& path, std::string bytes, FakeModelHost::Scheme scheme = FakeModelHost::Scheme::lfs) {
    host.add({kRepo, path, std::move(bytes), scheme, std::nullopt, std::nullopt});
  }

  ScopedEnv noHubCache{"HF_HUB_CACHE", "/nonexistent-hub-cache"};
  FakeModelHost host;
  TempDir models;
  HttpClient client;
  MirrorDownloader downloader;
  std::vector<double> waits;
  std::vector<Progress> progress;
  LogCapture log;
};

// ---- Listing, manifest and progress ----

TEST_F(DownloadTest, FetchesTheRequestedFilesSmallestFirstAndRecordsThem) {
  const std::string weights = randomBytes(300000, 1);
  addFile("model.gguf", weights);
  addFile("config.json", "{\"layers\":2}", FakeModelHost::Scheme::git);
  addFile("sub/tokenizer.json", "{}", FakeModelHost::Scheme::sizeOnly);
  addFile("README.md", "# not wanted");
  host.addListingItem(kRepo, R"({"type":"directory","path":"sub","oid":"abc","size":0})");

  EXPECT_EQ(download({"*.json", "*.gguf"}), folder());
  EXPECT_EQ(readFile(folder() / "model.gguf"), weights);
  EXPECT_EQ(readFile(folder() / "config.json"), "{\"layers\":2}");
  EXPECT_EQ(readFile(folder() / "sub" / "tokenizer.json"), "{}");  // "*" also matches "/"
  EXPECT_FALSE(std::filesystem::exists(folder() / "README.md"));
  EXPECT_FALSE(std::filesystem::exists(folder() / "model.gguf.partial"));

  // Smallest first, one progress report per file with the running total.
  const std::int64_t total = 300000 + 12 + 2;
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front(), (Progress{total, 2}));
  EXPECT_EQ(progress.back(), (Progress{total, total}));
  EXPECT_EQ(host.ranges("model.gguf"), std::vector<std::string>{"bytes=0-299999"});

  // The manifest holds the whole listing (folders dropped) and every check passed.
  const auto manifest = MirrorDownloader::Manifest::read(folder());
  EXPECT_EQ(manifest.entries.size(), 4u);
  EXPECT_EQ(manifest.verified,
            (std::map<std::string, std::string>{{"config.json", "git:" + testing::gitBlobHex("{\"layers\":2}")},
                                                {"model.gguf", "sha256:" + testing::sha256Hex(weights)},
                                                {"sub/tokenizer.json", "size:2"}}));

  // Complete: no request at all, one report of 1 of 1.
  host.server.clearRequests();
  progress.clear();
  EXPECT_EQ(download({"*.json", "*.gguf"}), folder());
  EXPECT_TRUE(host.server.requests().empty());
  EXPECT_EQ(progress, (std::vector<Progress>{{1, 1}}));
}

TEST_F(DownloadTest, AFreshListingFallsBackToACompleteCopyWhenTheServerIsGone) {
  addFile("model.gguf", randomBytes(1000, 2));
  download({"*.gguf"});
  progress.clear();
  host.server.clearRequests();
  download({"*.gguf"}, true);
  EXPECT_EQ(host.listingRequests(kRepo), 1);
  EXPECT_EQ(host.fileRequests("model.gguf"), 0);  // recorded and in place

  host.onListing([](const httplib::Request&, httplib::Response& response, int) {
    response.status = 404;
    return true;
  });
  progress.clear();
  EXPECT_EQ(download({"*.gguf"}, true), folder());
  EXPECT_TRUE(progress.empty());

  // Without a complete copy the listing's error is the result.
  std::filesystem::remove(folder() / "model.gguf");
  MirrorDownloadError e = MirrorDownloadError::mismatch("");
  const auto error = failureOf([&] { download({"*.gguf"}, true); });
  ASSERT_TRUE(as(error, e));
  EXPECT_EQ(e.localizedDescription(), "The model server answered with error 404 for acme/tiny-model (file list).");
}

TEST_F(DownloadTest, OnlyAChangedFileIsFetchedAgain) {
  addFile("a.bin", randomBytes(5000, 3));
  addFile("b.bin", randomBytes(6000, 4));
  download({"*.bin"});
  const std::string changed = randomBytes(6000, 5);
  addFile("b.bin", changed);
  host.server.clearRequests();
  download({"*.bin"}, true);
  EXPECT_EQ(host.fileRequests("a.bin"), 0);
  EXPECT_EQ(host.fileRequests("b.bin"), 1);
  EXPECT_EQ(readFile(folder() / "b.bin"), changed);
  EXPECT_EQ(MirrorDownloader::Manifest::read(folder()).verified.at("b.bin"), "sha256:" + testing::sha256Hex(changed));
}

TEST_F(DownloadTest, AMissingOrBrokenManifestMeansNothingIsRecorded) {
  const std::string bytes = modelBytes(2000, 6);
  addFile("model.gguf", bytes);
  for (const char* manifest : {"", "{", "{\"entries\":[]}", "{\"verified\":{}}", "[1,2]"}) {
    SCOPED_TRACE(manifest);
    std::filesystem::create_directories(folder());
    // The right file, but unrecorded: hashed against the listing, not
    // taken on the manifest's word, and so not fetched again.
    writeFile(folder() / "model.gguf", bytes);
    writeFile(folder() / MirrorDownloader::Manifest::kFileName, manifest);
    host.server.clearRequests();
    download({"*.gguf"});
    EXPECT_EQ(host.fileRequests("model.gguf"), 0);
    EXPECT_EQ(MirrorDownloader::Manifest::read(folder()).verified.at("model.gguf"), "sha256:" + testing::sha256Hex(bytes));
    // Unrecorded bytes of the right length that are not the file: fetched.
    std::string other = bytes;
    other[700] ^= 1;
    writeFile(folder() / "model.gguf", other);
    writeFile(folder() / MirrorDownloader::Manifest::kFileName, manifest);
    host.server.clearRequests();
    download({"*.gguf"});
    EXPECT_EQ(host.fileRequests("model.gguf"), 1);
    EXPECT_EQ(readFile(folder() / "model.gguf"), bytes);
  }
  // A recorded file whose size changed on disk is fetched again.
  writeFile(folder() / "model.gguf", bytes + "x");
  host.server.clearRequests();
  download({"*.gguf"});
  EXPECT_EQ(host.fileRequests("model.gguf"), 1);
  EXPECT_EQ(readFile(folder() / "model.gguf"), bytes);
}

TEST_F(DownloadTest, PatternsThatMatchNothingGiveAnEmptyListing) {
  addFile("model.gguf", "abc");
  for (const auto& patterns : {std::vector<std::string>{"*.safetensors"}, std::vector<std::string>{}}) {
    MirrorDownloadError e = MirrorDownloadError::mismatch("");
    ASSERT_TRUE(as(failureOf([&] { download(patterns); }), e));
    EXPECT_EQ(e.kind(), MirrorDownloadError::Kind::emptyListing);
    EXPECT_EQ(e.localizedDescription(), "The model server has no files for acme/tiny-model.");
  }
}

TEST_F(DownloadTest, ManifestIsCompactWithTheListingAndTheVerifiedKeys) {
  MirrorDownloader::Manifest manifest;
  Entry lfs{"file", "model.gguf", 42, "0123", "abcd"};
  Entry plain{"file", "config.json", 0, std::nullopt, std::nullopt};
  manifest.entries = {lfs, plain};
  manifest.verified = {{"model.gguf", "sha256:abcd"}};
  EXPECT_EQ(manifest.encode(),
            R"({"entries":[{"type":"file","path":"model.gguf","size":42,"oid":"0123","lfs":{"oid":"abcd"}},)"
            R"({"type":"file","path":"config.json","size":0}],"verified":{"model.gguf":"sha256:abcd"}})");
  TempDir dir;
  manifest.write(dir.path());
  EXPECT_EQ(MirrorDownloader::Manifest::read(dir.path()), manifest);

  const struct {
    Entry entry;
    std::string key;
  } keys[] = {
      {lfs, "sha256:abcd"},  // both: the SHA-256 decides
      {Entry{"file", "a", 7, "beef", std::nullopt}, "git:beef"},
      {Entry{"file", "a", 7, std::nullopt, std::nullopt}, "size:7"},
  };
  for (const auto& k : keys) EXPECT_EQ(k.entry.verificationKey(), k.key);
}

TEST(DownloadPatterns, ShellWildcardsWhereAStarAlsoMatchesASlash) {
  const struct {
    const char* path;
    std::vector<std::string> patterns;
    bool match;
  } cases[] = {
      {"config.json", {"*.json"}, true},
      {"sub/dir/config.json", {"*.json"}, true},
      {".hidden.json", {"*.json"}, true},
      {"model-00001-of-00002.safetensors", {"model-?\?\?\?\?-of-*.safetensors"}, true},
      {"model.bin", {"*.json", "*.safetensors"}, false},
      {"tokenizer.model", {"tokenizer.[mj]*"}, true},
      {"anything", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(matchesAnyPattern(c.path, c.patterns), c.match) << c.path;
}

// ---- One file: ranges, resume and restarts ----

TEST_F(DownloadTest, APartialFileIsContinuedWithRangedRequests) {
  const std::string bytes = randomBytes(30000000, 7);
  addFile("big.bin", bytes);
  std::filesystem::create_directories(folder());
  writeFile(folder() / "big.bin.partial", bytes.substr(0, 10000000));
  download({"big.bin"});
  EXPECT_EQ(readFile(folder() / "big.bin"), bytes);
  EXPECT_TRUE(log.contains("model download resumed big.bin at 10000000 bytes"));
  const auto ranges = host.ranges("big.bin");
  ASSERT_GE(ranges.size(), 2u);
  EXPECT_EQ(ranges[0], "bytes=10000000-14194303");  // 4 MiB first
  EXPECT_EQ(ranges.back().substr(ranges.back().size() - 9), "-29999999");  // never past the end
  // Progress grows with each chunk on top of what was there.
  EXPECT_EQ(progress.front(), (Progress{30000000, 14194304}));
}

TEST(DownloadChunks, TheNextRequestAsksForAboutTwoSecondsAtTheMeasuredSpeed) {
  MirrorDownloader d;
  const struct {
    std::int64_t requested;
    double seconds;
    std::int64_t next;
  } cases[] = {
      {4 * MiB, 0.5, 16 * MiB}, {4 * MiB, 0.01, 64 * MiB}, {4 * MiB, 10, 4 * MiB},
      {4 * MiB, 0.0, 64 * MiB}, {16 * MiB, 1.0, 32 * MiB}, {4 * MiB, 3.0, 4 * MiB},
  };
  for (const auto& c : cases) EXPECT_EQ(d.nextChunkSize(c.requested, c.seconds), c.next) << c.seconds;
}

TEST_F(DownloadTest, SpecialPartialFiles) {
  const std::string bytes = randomBytes(50000, 8);
  addFile("model.bin", bytes);
  addFile("empty.txt", "");
  std::filesystem::create_directories(folder());
  // As long as the file: nothing to request, checked and moved.
  writeFile(folder() / "model.bin.partial", bytes);
  download({"model.bin", "empty.txt"});
  EXPECT_EQ(host.fileRequests("model.bin"), 0);
  EXPECT_EQ(host.fileRequests("empty.txt"), 0);  // a 0-byte file needs no request
  EXPECT_EQ(readFile(folder() / "model.bin"), bytes);
  EXPECT_TRUE(std::filesystem::exists(folder() / "empty.txt"));
  EXPECT_EQ(std::filesystem::file_size(folder() / "empty.txt"), 0u);

  // Longer than the file: thrown away, fetched from the start.
  std::filesystem::remove_all(folder());
  std::filesystem::create_directories(folder());
  writeFile(folder() / "model.bin.partial", bytes + "trailing junk");
  download({"model.bin"});
  EXPECT_EQ(host.ranges("model.bin"), std::vector<std::string>{"bytes=0-49999"});
  EXPECT_EQ(readFile(folder() / "model.bin"), bytes);
  EXPECT_FALSE(log.contains("model download resumed model.bin at 50013 bytes"));
}

TEST_F(DownloadTest, AServerThatIgnoresTheRangeMakesTheFileStartOver) {
  const std::string bytes = randomBytes(100000, 9);
  addFile("model.bin", bytes);
  std::filesystem::create_directories(folder());
  writeFile(folder() / "model.bin.partial", std::string(40000, 'x'));  // not even the right bytes
  host.onFile([&](const httplib::Request&, httplib::Response& response, int) {
    response.status = 200;
    response.set_content(bytes, "application/octet-stream");
    return true;
  });
  download({"model.bin"});
  EXPECT_EQ(host.ranges("model.bin"), std::vector<std::string>{"bytes=40000-99999"});
  EXPECT_EQ(readFile(folder() / "model.bin"), bytes);
}

TEST_F(DownloadTest, AnAnswerFromAnotherOffsetRestartsTheFileAndCannotLoop) {
  const std::string bytes = randomBytes(9 * MiB, 10);
  addFile("model.bin", bytes);
  // The second request gets bytes from the start, labelled as such.
  host.onFile([&](const httplib::Request&, httplib::Response& response, int number) {
    if (number != 2) return false;
    response.status = 206;
    response.set_header("Content-Range", "bytes 0-99/" + std::to_string(bytes.size()));
    response.set_content(bytes.substr(0, 100), "application/octet-stream");
    return true;
  });
  download({"model.bin"});
  EXPECT_EQ(readFile(folder() / "model.bin"), bytes);
  EXPECT_TRUE(log.contains("model download restarted model.bin: the server answered from another offset"));
  const auto ranges = host.ranges("model.bin");
  ASSERT_GE(ranges.size(), 3u);
  EXPECT_EQ(ranges[2].substr(0, 8), "bytes=0-");  // begun again

  // A server that always does it ends the download instead of looping.
  std::filesystem::remove_all(models.path() / "acme");
  host.onFile([&](const httplib::Request&, httplib::Response& response, int) {
    response.status = 206;
    response.set_header("Content-Range", "bytes 5-104/" + std::to_string(bytes.size()));
    response.set_content(bytes.substr(5, 100), "application/octet-stream");
    return true;
  });
  NetworkError e(NetworkError::Code::unknown);
  const auto error = failureOf([&] { download({"model.bin"}); });
  ASSERT_TRUE(as(error, e));
  EXPECT_EQ(e.code(), NetworkError::Code::badServerResponse);
  EXPECT_EQ(DownloadErrors::kind(error), DownloadErrors::Kind::server);
  EXPECT_FALSE(std::filesystem::exists(folder() / "model.bin"));
}

// ---- Retries ----

TEST_F(DownloadTest, AFileAnsweredWithAnErrorStatusIsNotRetried) {
  addFile("model.bin", randomBytes(1000, 11));
  host.onFile([](const httplib::Request&, httplib::Response& response, int) {
    response.status = 503;
    response.set_content("busy", "text/plain");
    return true;
  });
  MirrorDownloadError e = MirrorDownloadError::mismatch("");
  const auto error = failureOf([&] { download({"model.bin"}); });
  ASSERT_TRUE(as(error, e));
  EXPECT_EQ(e.kind(), MirrorDownloadError::Kind::http);
  EXPECT_EQ(e.status(), 503);
  EXPECT_EQ(e.name(), "model.bin");
  EXPECT_EQ(host.fileRequests("model.bin"), 1);
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(DownloadErrors::kind(error), DownloadErrors::Kind::server);
  // The error page is not kept as the file.
  EXPECT_EQ(fileSize(folder() / "model.bin.partial"), 0);
}

TEST_F(DownloadTest, TheListingIsRetriedThreeTimesAfterOneTwoAndFourSeconds) {
  addFile("model.bin", "weights");
  std::atomic<int> failures{99};
  host.onListing([&](const httplib::Request&, httplib::Response& response, int number) {
    if (number > failures) return false;
    response.status = 503;
    return true;
  });
  MirrorDownloadError e = MirrorDownloadError::mismatch("");
  ASSERT_TRUE(as(failureOf([&] { download({"*"}); }), e));
  EXPECT_EQ(e.name(), "acme/tiny-model (file list)");
  EXPECT_EQ(host.listingRequests(kRepo), 4);
  EXPECT_EQ(waits, (std::vector<double>{1, 2, 4}));
  const std::string line =
      "failed, retrying: The model server answered with error 503 for acme/tiny-model (file list).";
  for (int attempt = 1; attempt <= 3; ++attempt) {
    EXPECT_TRUE(log.contains("model download attempt " + std::to_string(attempt) + " " + line)) << attempt;
  }

  // Two failures, then an answer: done after two waits. A 429 is retried too.
  host.server.clearRequests();
  waits.clear();
  host.onListing([&](const httplib::Request&, httplib::Response& response, int number) {
    if (number > 6) return false;
    response.status = 429;
    return true;
  });
  EXPECT_EQ(download({"*"}), folder());
  EXPECT_EQ(waits, (std::vector<double>{1, 2}));
  // A 404 is final at once.
  std::filesystem::remove_all(models.path() / "acme");
  waits.clear();
  host.onListing([&](const httplib::Request&, httplib::Response& response, int) {
    response.status = 404;
    return true;
  });
  EXPECT_NE(failureOf([&] { download({"*"}); }), nullptr);
  EXPECT_TRUE(waits.empty());
}

// A listing that never ends, a byte at a time: each attempt ends at its
// deadline, and the download fails as offline instead of hanging.
TEST_F(DownloadTest, AListingThatTricklesEndsAtItsDeadline) {
  addFile("model.bin", "weights");
  std::atomic<int> attempts{0};
  host.onListing([&](const httplib::Request&, httplib::Response& response, int) {
    ++attempts;
    response.status = 200;
    response.set_chunked_content_provider("application/json", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset > 200) return false;  // ten seconds: long after the deadline
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return sink.write(offset == 0 ? "[" : " ", 1);
    });
    return true;
  });
  downloader.requestTimeout = std::chrono::milliseconds(5000);  // never reached between two bytes
  downloader.listingDeadline = std::chrono::milliseconds(600);
  const auto error = failureOf([&] { download({"model.bin"}); });
  NetworkError network(NetworkError::Code::unknown);
  ASSERT_TRUE(as(error, network));
  EXPECT_EQ(network.code(), NetworkError::Code::timedOut);
  EXPECT_EQ(DownloadErrors::kind(error), DownloadErrors::Kind::offline);
  EXPECT_EQ(attempts.load(), 4) << "the first attempt and three retries";
}

// A listing of 50 MB (some hundred thousand made-up files) is given up at
// its bound instead of being read and parsed whole, and not asked again.
TEST_F(DownloadTest, AListingLongerThanItsBoundIsRefusedUnread) {
  addFile("model.bin", "weights");
  constexpr std::size_t kListing = std::size_t{50} << 20;
  std::atomic<int> attempts{0};
  std::atomic<std::size_t> sent{0};
  host.onListing([&](const httplib::Request&, httplib::Response& response, int) {
    ++attempts;
    response.status = 200;
    response.set_chunked_content_provider("application/json", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= kListing) {
        sink.write("]", 1);
        sink.done();
        return true;
      }
      std::string piece = offset == 0 ? "[" : ",";
      while (piece.size() < 65536) piece += R"({"type":"file","path":"shard.bin","size":1},)";
      piece += R"({"type":"file","path":"last.bin","size":1})";
      sent += piece.size();
      return sink.write(piece.data(), piece.size());
    });
    return true;
  });
  const auto error = failureOf([&] { download({"model.bin"}); });
  NetworkError network(NetworkError::Code::unknown);
  ASSERT_TRUE(as(error, network));
  EXPECT_EQ(network.code(), NetworkError::Code::badServerResponse) << network.what();
  EXPECT_EQ(attempts.load(), 1);
  EXPECT_LT(sent.load(), kListing / 2);
}

TEST_F(DownloadTest, TimeOutsAndDroppedConnectionsAreRetriedAndTheFileCompletes) {
  const std::string bytes = randomBytes(200000, 12);
  addFile("model.bin", bytes);
  downloader.requestTimeout = std::chrono::milliseconds(700);
  host.onFile([&](const httplib::Request&, httplib::Response& response, int number) {
    if (number <= 2) {
      host.server.stall(std::chrono::milliseconds(3000));  // no byte for longer than the time-out
      return true;
    }
    if (number == 3) {
      testing::TestHttpServer::sendCutShort(response, bytes, 1000);
      return true;
    }
    return false;
  });
  download({"model.bin"});
  EXPECT_EQ(readFile(folder() / "model.bin"), bytes);
  EXPECT_EQ(waits, (std::vector<double>{1, 2, 4}));
  EXPECT_TRUE(log.contains("model download attempt 1 failed, retrying: The request timed out."));
  EXPECT_TRUE(log.contains("model download attempt 2 failed, retrying: The request timed out."));
  EXPECT_TRUE(log.contains("model download attempt 3 failed, retrying: The network connection was lost."));
}

TEST_F(DownloadTest, AnEmptySuccessfulAnswerIsAFailedAttemptNotAnEndlessLoop) {
  addFile("model.bin", randomBytes(5000, 13));
  host.onFile([](const httplib::Request&, httplib::Response& response, int) {
    response.status = 206;
    response.set_header("Content-Range", "bytes 0-0/5000");
    return true;  // and no body
  });
  NetworkError e(NetworkError::Code::unknown);
  const auto error = failureOf([&] { download({"model.bin"}); });
  ASSERT_TRUE(as(error, e));
  EXPECT_EQ(e.code(), NetworkError::Code::zeroByteResource);
  EXPECT_EQ(host.fileRequests("model.bin"), 4);
  EXPECT_EQ(waits, (std::vector<double>{1, 2, 4}));
  EXPECT_EQ(DownloadErrors::message(error), "The model server could not deliver the models. Please try again later.");
}

TEST_F(DownloadTest, CancellationStopsBetweenAttempts) {
  addFile("model.bin", "x");
  host.onListing([](const httplib::Request&, httplib::Response& response, int) {
    response.status = 500;
    return true;
  });
  CancellationSource source;
  downloader.sleep = [&](std::chrono::duration<double>, const CancellationToken& token) {
    source.cancel();
    if (token.isCancelled()) throw NetworkError(NetworkError::Code::cancelled);
  };
  NetworkError e(NetworkError::Code::unknown);
  ASSERT_TRUE(as(failureOf([&] { downloader.download(kRepo, "main", {"*"}, false, {}, source.token()); }), e));
  EXPECT_EQ(e.code(), NetworkError::Code::cancelled);
  EXPECT_EQ(host.listingRequests(kRepo), 1);
}

// ---- Checks before a file is used ----

TEST_F(DownloadTest, AFileThatFailsItsCheckIsDeletedAndTheOldCopyStays) {
  const std::string bytes = randomBytes(4000, 14);
  const std::string old = randomBytes(4000, 15);
  // The listing promises other content than the server sends.
  host.add({kRepo, "model.bin", bytes, FakeModelHost::Scheme::lfs, testing::sha256Hex(randomBytes(4000, 16)),
            std::nullopt});
  std::filesystem::create_directories(folder());
  writeFile(folder() / "model.bin", old);
  MirrorDownloadError e = MirrorDownloadError::http(0, "");
  const auto error = failureOf([&] { download({"model.bin"}); });
  ASSERT_TRUE(as(error, e));
  EXPECT_EQ(e.kind(), MirrorDownloadError::Kind::mismatch);
  EXPECT_EQ(DownloadErrors::kind(error), DownloadErrors::Kind::other);
  EXPECT_EQ(DownloadErrors::message(error),
            "model.bin was damaged during the download and has been deleted. Please try again.");
  EXPECT_FALSE(std::filesystem::exists(folder() / "model.bin.partial"));  // the next call starts afresh
  EXPECT_EQ(readFile(folder() / "model.bin"), old);
  EXPECT_EQ(MirrorDownloader::Manifest::read(folder()).verified.count("model.bin"), 0u);

  // A server that keeps sending a file one byte short never completes it,
  // and cannot keep the download going round either.
  host.add({kRepo, "config.json", "{\"a\":1}", FakeModelHost::Scheme::git, std::nullopt, 8});
  host.onFile([](const httplib::Request&, httplib::Response& response, int) {
    response.status = 200;
    response.set_content("{\"a\":1}", "application/json");
    return true;
  });
  NetworkError bad(NetworkError::Code::unknown);
  ASSERT_TRUE(as(failureOf([&] { download({"config.json"}); }), bad));
  EXPECT_EQ(bad.code(), NetworkError::Code::badServerResponse);
  EXPECT_FALSE(std::filesystem::exists(folder() / "config.json"));
}

TEST(FileVerification, KeysAreComputedInTheEntrysScheme) {
  TempDir dir;
  writeFile(dir / "empty", "");
  writeFile(dir / "hello", "hello\n");
  writeFile(dir / "abc", "abc");
  const struct {
    const char* file;
    Entry entry;
    std::string key;
  } cases[] = {
      // The git object ids git itself gives these contents.
      {"empty", Entry{"file", "empty", 0, "x", std::nullopt}, "git:e69de29bb2d1d6434b8b29ae775ad8c2e48c5391"},
      {"hello", Entry{"file", "hello", 6, "x", std::nullopt}, "git:ce013625030ba8dba906f756967f9e9ca394464a"},
      // With both, only the SHA-256 counts.
      {"abc", Entry{"file", "abc", 3, "x", "y"}, "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abc", Entry{"file", "abc", 99, std::nullopt, std::nullopt}, "size:3"},
  };
  for (const auto& c : cases) EXPECT_EQ(verifyFile(dir / c.file, c.entry), c.key) << c.file;
  EXPECT_THROW(verifyFile(dir / "missing", cases[0].entry), std::filesystem::filesystem_error);

  // One byte short: deleted, reported with its path.
  writeFile(dir / "short", "hello");
  try {
    checkDownloadedFile(dir / "short", Entry{"file", "sub/short", 6, "ce013625030ba8dba906f756967f9e9ca394464a", std::nullopt});
    ADD_FAILURE() << "no error";
  } catch (const MirrorDownloadError& e) {
    EXPECT_EQ(e.kind(), MirrorDownloadError::Kind::mismatch);
    EXPECT_EQ(e.name(), "sub/short");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "short"));
  // The right length but other bytes: deleted too.
  writeFile(dir / "other", "HELLO\n");
  EXPECT_THROW(checkDownloadedFile(dir / "other", Entry{"file", "other", 6, "ce013625030ba8dba906f756967f9e9ca394464a", std::nullopt}),
               MirrorDownloadError);
  EXPECT_FALSE(std::filesystem::exists(dir / "other"));

  // A good file passes and stays.
  Entry good{"file", "abc", 3, std::nullopt, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"};
  EXPECT_NO_THROW(checkDownloadedFile(dir / "abc", good));
  EXPECT_TRUE(std::filesystem::exists(dir / "abc"));
}

TEST(FileVerification, TheHubCacheFolderFollowsTheEnvironment) {
  ScopedEnv home("HOME", "/home/someone");
  const struct {
    const char* hubCache;
    const char* hfHome;
    std::filesystem::path folder;
  } cases[] = {
      {"/data/hub", "/data/hf", "/data/hub"},
      {"", "/data/hf", ""},  // set but empty still counts
      {nullptr, "/data/hf", "/data/hf/hub"},
      {nullptr, nullptr, "/home/someone/.cache/huggingface/hub"},
  };
  for (const auto& c : cases) {
    ScopedEnv a("HF_HUB_CACHE", c.hubCache);
    ScopedEnv b("HF_HOME", c.hfHome);
    EXPECT_EQ(hubCacheFolder(), c.folder);
  }
}

TEST_F(DownloadTest, ACopyInTheHubCacheIsUsedWithoutDownloadingIt) {
  const std::string bytes = modelBytes(10000, 17);
  addFile("model.gguf", bytes);
  TempDir hub;
  ScopedEnv cache("HF_HUB_CACHE", hub.path().c_str());
  const auto repo = hub / "models--acme--tiny-model";
  // The first snapshot holds another version; the second links to the right blob.
  writeFile(repo / "snapshots" / "aaa" / "model.gguf", modelBytes(10000, 18));
  writeFile(repo / "blobs" / "blob1", bytes);
  std::filesystem::create_directories(repo / "snapshots" / "bbb");
  std::filesystem::create_symlink("../../blobs/blob1", repo / "snapshots" / "bbb" / "model.gguf");
  std::filesystem::create_directories(folder());
  writeFile(folder() / "model.gguf", "an old version");

  download({"*.gguf"});
  EXPECT_EQ(host.fileRequests("model.gguf"), 0);
  EXPECT_EQ(readFile(folder() / "model.gguf"), bytes);
  EXPECT_FALSE(std::filesystem::is_symlink(folder() / "model.gguf"));
  EXPECT_TRUE(log.contains("model file reused from Hugging Face cache: model.gguf"));
  EXPECT_EQ(MirrorDownloader::Manifest::read(folder()).verified.at("model.gguf"), "sha256:" + testing::sha256Hex(bytes));
  EXPECT_EQ(readFile(repo / "blobs" / "blob1"), bytes);  // the cache is only read

  // No matching copy: downloaded as usual.
  const std::string other = randomBytes(777, 19);
  addFile("other.gguf", other);
  download({"*.gguf"}, true);
  EXPECT_EQ(host.fileRequests("other.gguf"), 1);
}

// ---- Files on this computer ----

// Where a test puts a copy of the model file before the call.
enum class Copy {
  none,
  inPlace,             // where the download would put it
  inCopyFolder,        // straight into the models folder, by name
  cacheBlob,           // a hub-cache snapshot link to a blob named by its SHA-256
  cacheBlobWrongName,  // the same, the blob named by another digest
  cacheGitBlob,        // a small file's blob, named by its git object id
  cachePlainFile,      // a snapshot file that is no link to a blob
  truncatedInCopyFolder,
};

class LocalCopiesTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    copies = models.path();
    downloader.local.copyFolders = {copies};
  }

  void place(Copy copy) {
    const auto repo = hub / "models--acme--tiny-model";
    const auto snapshot = repo / "snapshots" / "0123abc";
    auto link = [&](const std::string& blob) {
      writeFile(repo / "blobs" / blob, bytes);
      std::filesystem::create_directories(snapshot);
      std::filesystem::create_symlink("../../blobs/" + blob, snapshot / "model.gguf");
    };
    switch (copy) {
      case Copy::none: break;
      case Copy::inPlace: writeFile(folder() / "model.gguf", bytes); break;
      case Copy::inCopyFolder: writeFile(copies / "model.gguf", bytes); break;
      case Copy::cacheBlob: link(testing::sha256Hex(bytes)); break;
      case Copy::cacheBlobWrongName: link(testing::sha256Hex("other bytes")); break;
      case Copy::cacheGitBlob: link(testing::gitBlobHex(bytes)); break;
      case Copy::cachePlainFile: writeFile(snapshot / "model.gguf", bytes); break;
      case Copy::truncatedInCopyFolder: writeFile(copies / "model.gguf", bytes.substr(1)); break;
    }
  }

  PinnedModelFile pin() const { return {kRepo, "model.gguf", static_cast<std::int64_t>(bytes.size()), testing::sha256Hex(bytes)}; }

  const std::string bytes = modelBytes(50000, 23);
  TempDir hub;
  ScopedEnv cache{"HF_HUB_CACHE", hub.path().c_str()};
  std::filesystem::path copies;
};

TEST_F(LocalCopiesTest, WithoutTheServerOnlyCopiesThatProveThemselvesAreUsed) {
  // Nothing listens on port 1: every request fails as without a network.
  downloader.host = "http://127.0.0.1:1/";
  const struct {
    const char* name;
    Copy copy;
    bool pinned;
    std::vector<std::string> patterns;
    bool used;
    const char* key;  // "sha256" or "git"
    // What the user reads when the copy is not used.
    const char* says = "";
    bool catalogued = true;  // the catalogue knows the file's size
  } cases[] = {
      {"hub-cache blob named by its SHA-256", Copy::cacheBlob, false, {"model.gguf"}, true, "sha256"},
      {"hub-cache blob through a wildcard", Copy::cacheBlob, false, {"*.gguf"}, true, "sha256"},
      {"small hub-cache blob named by its git id", Copy::cacheGitBlob, false, {"model.gguf"}, true, "git"},
      {"hub-cache blob of a size nothing here knows", Copy::cacheBlob, false, {"model.gguf"}, false, "",
       "Found model.gguf on this computer, but it cannot be checked without the model server.", false},
      {"hub-cache blob whose bytes are not its name", Copy::cacheBlobWrongName, false, {"model.gguf"}, false, "",
       "Found model.gguf in the Hugging Face cache, but the cached file does not match its name and is not used."},
      {"hub-cache file that is no blob", Copy::cachePlainFile, false, {"model.gguf"}, false, "",
       "Found model.gguf on this computer, but it cannot be checked without the model server."},
      {"the same file, pinned", Copy::cachePlainFile, true, {"model.gguf"}, true, "sha256"},
      {"pinned copy in its place", Copy::inPlace, true, {"model.gguf"}, true, "sha256"},
      {"pinned copy in the models folder", Copy::inCopyFolder, true, {"model.gguf"}, true, "sha256"},
      {"pinned copy one byte short", Copy::truncatedInCopyFolder, true, {"model.gguf"}, false, "",
       "Found model.gguf on this computer, but it cannot be checked without the model server."},
      {"copy in its place without a pin", Copy::inPlace, false, {"model.gguf"}, false, "",
       "Found model.gguf on this computer, but it cannot be checked without the model server."},
      {"copy in the models folder without a pin", Copy::inCopyFolder, false, {"model.gguf"}, false, "",
       "Found model.gguf on this computer, but it cannot be checked without the model server."},
      {"nothing at all", Copy::none, true, {"model.gguf"}, false, "", "No internet connection."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(models.path());
    std::filesystem::create_directories(models.path());
    std::filesystem::remove_all(hub.path());
    std::filesystem::create_directories(hub.path());
    std::filesystem::create_directories(folder());
    place(c.copy);
    downloader.local.pins = c.pinned ? std::vector<PinnedModelFile>{pin()} : std::vector<PinnedModelFile>{};
    downloader.local.catalogue.clear();
    if (c.catalogued) downloader.local.catalogue.push_back({kRepo, "model.gguf", static_cast<std::int64_t>(bytes.size())});

    waits.clear();
    if (!c.used) {
      const auto error = failureOf([&] { download(c.patterns); });
      // Still an offline failure: the load is tried again once the network returns.
      EXPECT_EQ(DownloadErrors::kind(error), DownloadErrors::Kind::offline);
      EXPECT_EQ(DownloadErrors::message(error).rfind(c.says, 0), 0u) << DownloadErrors::message(error);
      // A copy that cannot be used is said at once; with none, the server
      // is tried as before.
      EXPECT_EQ(waits.size(), c.copy == Copy::none ? 3u : 0u) << "waits before the answer";
      // Nothing unproven is recorded as checked.
      EXPECT_TRUE(MirrorDownloader::Manifest::read(folder()).verified.empty());
      continue;
    }
    ASSERT_NO_THROW(download(c.patterns));
    EXPECT_TRUE(waits.empty()) << "a copy that proves itself spares the retries";
    EXPECT_EQ(readFile(folder() / "model.gguf"), bytes);
    EXPECT_FALSE(std::filesystem::is_symlink(folder() / "model.gguf"));
    const std::string key = std::string(c.key) == "git" ? "git:" + testing::gitBlobHex(bytes)
                                                        : "sha256:" + testing::sha256Hex(bytes);
    EXPECT_EQ(MirrorDownloader::Manifest::read(folder()).verified.at("model.gguf"), key);
    // A copy the user put into the models folder is moved, not doubled;
    // the hub cache is only read.
    EXPECT_FALSE(std::filesystem::exists(copies / "model.gguf"));
    if (c.copy == Copy::cacheBlob) {
      EXPECT_EQ(readFile(hub / "models--acme--tiny-model" / "blobs" / testing::sha256Hex(bytes)), bytes);
    }
    // Recorded: the next start uses it at once, and a server that is back
    // is not asked.
    downloader.host = host.url();
    addFile("model.gguf", bytes);
    ASSERT_NO_THROW(download(c.patterns));
    EXPECT_EQ(host.listingRequests(kRepo), 0);
    EXPECT_EQ(host.fileRequests("model.gguf"), 0);
    host.remove(kRepo, "model.gguf");
    downloader.host = "http://127.0.0.1:1/";
  }
  EXPECT_TRUE(log.contains("model file checked without the model server: model.gguf (Hugging Face cache)"));
  EXPECT_TRUE(log.contains("model file on this computer cannot be checked without the model server: model.gguf"));
}

TEST_F(LocalCopiesTest, WithTheServerACopyIsCheckedAgainstTheListingInsteadOfDownloaded) {
  addFile("model.gguf", bytes);
  const struct {
    const char* name;
    Copy copy;
    bool damaged;
    int requests;
  } cases[] = {
      {"copy in its place", Copy::inPlace, false, 0},
      {"copy in the models folder", Copy::inCopyFolder, false, 0},
      {"damaged copy in the models folder", Copy::inCopyFolder, true, 1},
      {"no copy", Copy::none, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(models.path());
    std::filesystem::create_directories(folder());
    host.server.clearRequests();
    place(c.copy);
    if (c.damaged) {
      std::string wrong = bytes;
      wrong[100] ^= 1;
      writeFile(copies / "model.gguf", wrong);
    }
    ASSERT_NO_THROW(download({"*.gguf"}));
    EXPECT_EQ(readFile(folder() / "model.gguf"), bytes);
    EXPECT_EQ(host.fileRequests("model.gguf"), c.requests);
    if (!c.damaged) {
      EXPECT_FALSE(std::filesystem::exists(copies / "model.gguf"));
    }
  }
  EXPECT_TRUE(log.contains("model file found on this computer and checked: model.gguf"));
}

// A file that changes between a check and its copy: the proof must be made
// on what is placed, never on the name it was found under.
TEST_F(LocalCopiesTest, AFileSwappedWhileItIsTakenIsNeverPlaced) {
  const std::string swapped = modelBytes(bytes.size(), 99);  // same size, other bytes
  const struct {
    const char* name;
    Copy copy;
    bool pinned;
    bool server;
  } cases[] = {
      {"pinned copy in the models folder, offline", Copy::inCopyFolder, true, false},
      {"self-named hub-cache blob, offline", Copy::cacheBlob, false, false},
      {"copy in the models folder against the listing", Copy::inCopyFolder, false, true},
      {"hub-cache copy against the listing", Copy::cacheBlob, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(models.path());
    std::filesystem::remove_all(hub.path());
    std::filesystem::create_directories(hub.path());
    std::filesystem::create_directories(folder());
    host.server.clearRequests();
    place(c.copy);
    downloader.local.pins = c.pinned ? std::vector<PinnedModelFile>{pin()} : std::vector<PinnedModelFile>{};
    downloader.local.catalogue = {{kRepo, "model.gguf", static_cast<std::int64_t>(bytes.size())}};
    bool done = false;
    downloader.local.beforeTaking = [&](const std::filesystem::path& file) {
      std::error_code ec;
      if (done || !std::filesystem::exists(file) || std::filesystem::equivalent(file, folder() / "model.gguf", ec))
        return;
      done = true;
      writeFile(file.string() + ".swap", swapped);
      std::filesystem::rename(file.string() + ".swap", file);
    };
    if (c.server) {
      addFile("model.gguf", bytes);
      downloader.host = host.url();
      ASSERT_NO_THROW(download({"model.gguf"}));
      EXPECT_TRUE(done);
      EXPECT_EQ(host.fileRequests("model.gguf"), 1) << "the swapped copy is not taken; the file is downloaded";
      EXPECT_EQ(readFile(folder() / "model.gguf"), bytes);
      host.remove(kRepo, "model.gguf");
    } else {
      downloader.host = "http://127.0.0.1:1/";
      EXPECT_NE(failureOf([&] { download({"model.gguf"}); }), nullptr);
      EXPECT_TRUE(done);
      EXPECT_TRUE(MirrorDownloader::Manifest::read(folder()).verified.empty());
      EXPECT_FALSE(std::filesystem::exists(folder() / "model.gguf"));
    }
    // Nothing half-checked stays beside the place.
    EXPECT_FALSE(std::filesystem::exists(folder() / "model.gguf.checking"));
  }
}

TEST_F(LocalCopiesTest, FilesThatAreNoModelOrDoNotFitWhatIsKnownAreRefused) {
  downloader.host = "http://127.0.0.1:1/";
  const auto repo = hub / "models--acme--tiny-model";
  const auto selfNamed = [&](const std::string& content) {
    const std::string blob = testing::sha256Hex(content);
    writeFile(repo / "blobs" / blob, content);
    std::filesystem::create_directories(repo / "snapshots" / "0123abc");
    std::filesystem::create_symlink("../../blobs/" + blob, repo / "snapshots" / "0123abc" / "model.gguf");
  };
  const auto sizeOf = [](const std::string& content) { return static_cast<std::int64_t>(content.size()); };
  const std::string header = modelBytes(256, 4).substr(0, 24);  // a header's first fields, no more
  const struct {
    const char* name;
    std::string content;
    std::optional<std::int64_t> listedSize;     // from an earlier listing in the manifest
    std::optional<std::int64_t> catalogueSize;  // what the catalogue knows
    bool toldNotAModel;
  } cases[] = {
      {"18 bytes named by their own hash", "GGUF-not-the-model", std::nullopt, 18, true},
      {"the first 24 bytes of a header, of the known size", header, std::nullopt, 24, true},
      {"the same where the catalogue knows the model's size", header, std::nullopt, sizeOf(bytes), false},
      {"an empty file named by the empty hash", "", std::nullopt, 0, false},
      {"a model file of another size than the last listing's", bytes, sizeOf(bytes) + 1, sizeOf(bytes), false},
      {"a model file whose size nothing here knows", bytes, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(models.path());
    std::filesystem::remove_all(hub.path());
    std::filesystem::create_directories(folder());
    selfNamed(c.content);
    downloader.local.catalogue.clear();
    if (c.catalogueSize) downloader.local.catalogue.push_back({kRepo, "model.gguf", *c.catalogueSize});
    if (c.listedSize) {
      MirrorDownloader::Manifest manifest;
      manifest.entries.push_back(Entry{"file", "model.gguf", *c.listedSize, std::nullopt, std::nullopt});
      manifest.write(folder());
    }
    const auto error = failureOf([&] { download({"model.gguf"}); });
    EXPECT_TRUE(MirrorDownloader::Manifest::read(folder()).verified.empty());
    EXPECT_FALSE(std::filesystem::exists(folder() / "model.gguf"));
    ASSERT_NE(error, nullptr) << "the file was taken";
    if (c.toldNotAModel) {
      EXPECT_EQ(DownloadErrors::message(error),
                "The file model.gguf on this computer is not a model file and was not used. Remove it, or connect to "
                "the internet so that the model can be downloaded.");
    } else {
      EXPECT_EQ(DownloadErrors::kind(error), DownloadErrors::Kind::offline);
    }
  }
  // The same file of the size the catalogue knows is used.
  std::filesystem::remove_all(models.path());
  std::filesystem::remove_all(hub.path());
  std::filesystem::create_directories(folder());
  selfNamed(bytes);
  downloader.local.catalogue = {{kRepo, "model.gguf", sizeOf(bytes)}};
  ASSERT_NO_THROW(download({"model.gguf"}));
  EXPECT_EQ(readFile(folder() / "model.gguf"), bytes);
}

// A model taken from the hub cache is a copy of its own: the cache's tools
// may rewrite their file in place later, and the model must not change with
// it. A placed file rewritten in place (same size, other bytes) is checked
// again at the next start and not used; one left alone is not read again.
TEST_F(LocalCopiesTest, APlacedCopyIsItsOwnAndAChangedFileIsCheckedAgain) {
  downloader.host = "http://127.0.0.1:1/";
  downloader.local.catalogue = {{kRepo, "model.gguf", static_cast<std::int64_t>(bytes.size())}};
  place(Copy::cacheBlob);
  ASSERT_NO_THROW(download({"model.gguf"}));
  const auto blob = hub / "models--acme--tiny-model" / "blobs" / testing::sha256Hex(bytes);
  const std::string other = modelBytes(bytes.size(), 77);
  {
    std::ofstream rewrite(blob, std::ios::binary | std::ios::in | std::ios::out);  // in place: the same inode
    rewrite << other;
  }
  EXPECT_EQ(readFile(folder() / "model.gguf"), bytes) << "the placed model followed the cache's file";

  waits.clear();
  ASSERT_NO_THROW(download({"model.gguf"}));
  EXPECT_TRUE(waits.empty()) << "an unchanged file is used at once";

  // Rewritten in place with the same size: its identity changed.
  {
    std::ofstream rewrite(folder() / "model.gguf", std::ios::binary | std::ios::in | std::ios::out);
    rewrite << other;
  }
  std::filesystem::last_write_time(folder() / "model.gguf",
                                   std::filesystem::last_write_time(folder() / "model.gguf") + std::chrono::seconds(2));
  const auto error = failureOf([&] { download({"model.gguf"}); });
  ASSERT_NE(error, nullptr) << "a changed model file was used without a check";
  EXPECT_FALSE(MirrorDownloader::Manifest::read(folder()).verified.contains("model.gguf"));
  EXPECT_TRUE(log.contains("model file changed since its check, not used: model.gguf"));
}

// A hub-cache blob of the model's size whose bytes are not its name is read
// once; while it stays as it is, later starts do not read it again (a large
// one took a minute at every start). Changed, it is read again.
TEST_F(LocalCopiesTest, ARefusedCopyIsNotReadAgainWhileItStaysTheSame) {
  downloader.host = "http://127.0.0.1:1/";
  downloader.local.catalogue = {{kRepo, "model.gguf", static_cast<std::int64_t>(bytes.size())}};
  place(Copy::cacheBlobWrongName);
  int taken = 0;
  downloader.local.beforeTaking = [&](const std::filesystem::path&) { ++taken; };
  for (int start = 0; start < 3; ++start) EXPECT_NE(failureOf([&] { download({"model.gguf"}); }), nullptr);
  EXPECT_EQ(taken, 1) << "read at every start";
  const auto blob = hub / "models--acme--tiny-model" / "blobs" / testing::sha256Hex("other bytes");
  std::filesystem::last_write_time(blob, std::filesystem::last_write_time(blob) + std::chrono::seconds(2));
  EXPECT_NE(failureOf([&] { download({"model.gguf"}); }), nullptr);
  EXPECT_EQ(taken, 2) << "a changed file is looked at again";
  const auto error = failureOf([&] { download({"model.gguf"}); });
  EXPECT_EQ(DownloadErrors::message(error).rfind("Found model.gguf in the Hugging Face cache, but the cached file does "
                                                  "not match its name and is not used.",
                                                  0),
            0u);
}

TEST(FileVerification, AModelFileIsKnownByTheHeaderItsLoaderExpects) {
  TempDir dir;
  std::string ggml("lmgg", 4);  // the older ggml magic, little-endian
  ggml += std::string(60, '\1');
  const struct {
    const char* name;
    std::string content;
    bool model;
  } cases[] = {
      {"model.gguf", modelBytes(256, 1), true},
      {"model.gguf", modelBytes(256, 1).substr(0, 24), false},  // the header's first fields only
      {"model.gguf", std::string("GGUF\x03\0\0\0", 8) + std::string(248, '\0'), false},  // no tensors, no keys
      {"model.gguf", "GGUF-not-the-model", false},
      {"model.gguf", "", false},
      {"model.gguf", std::string("GGUF\x09\0\0\0", 8) + std::string(40, '\0'), false},  // no such version
      {"voice.bin", ggml, true},
      {"voice.bin", modelBytes(256, 2), true},
      {"voice.bin", randomBytes(64, 3), false},
      {"config.json", "{}", true},  // not a model: not judged here
  };
  for (const auto& c : cases) {
    writeFile(dir / c.name, c.content);
    EXPECT_EQ(looksLikeModelFile(dir / c.name, c.name), c.model) << c.name << " " << c.content.size();
  }
  EXPECT_FALSE(looksLikeModelFile(dir / "missing.gguf", "missing.gguf"));
}

TEST_F(DownloadTest, AModelsFolderThatIsAFileIsToldInASentence) {
  TempDir home;
  writeFile(home / "Models", "not a folder");
  downloader.root = home / "Models" / "mlx";
  const auto error = failureOf([&] { download({"*.gguf"}); });
  EXPECT_EQ(DownloadErrors::kind(error), DownloadErrors::Kind::other);
  const std::string expected = "The models folder " + (home / "Models" / "mlx" / kRepo / "main").string() +
                               " cannot be made: " + (home / "Models").string() +
                               " is a file, not a folder. Move that file away, or name another folder with "
                               "TALVENOR_MODELS_DIR.";
  EXPECT_EQ(DownloadErrors::message(error), expected);
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(DownloadErrors::message(error).find("cannot"), std::string::npos) << DownloadErrors::message(error);
  setInterfaceLanguage(AppLanguage::en);
}

TEST(ModelFolders, TheLanguageModelsFollowTheModelsFolderAndTheOlderVariableStillWins) {
  const struct {
    const char* models;
    const char* mlx;
    std::filesystem::path expected;
  } cases[] = {
      {"/m", nullptr, "/m/mlx"},
      {"/m", "/l", "/l"},
      {nullptr, "/l", "/l"},
  };
  for (const auto& c : cases) {
    ScopedEnv a("TALVENOR_MODELS_DIR", c.models);
    ScopedEnv b("TALVENOR_MLX_DIR", c.mlx);
    EXPECT_EQ(mlxModelsDirectory(), c.expected);
  }
  ScopedEnv a("TALVENOR_MODELS_DIR", nullptr);
  ScopedEnv b("TALVENOR_MLX_DIR", nullptr);
  EXPECT_EQ(mlxModelsDirectory(), modelsDirectory() / "mlx");
}

// ---- Names and paths from outside ----

TEST_F(DownloadTest, HostileListingPathsAreRefusedAndNothingLandsOutsideTheFolder) {
  addFile("good.bin", "good");
  for (const char* path : {"../escape.bin", "/tmp/absolute.bin", "a//b.bin", "a\\\\b.bin", "./dot.bin",
                           "sub/../../escape2.bin", "sub/..", ""}) {
    host.addListingItem(kRepo, std::string(R"({"type":"file","path":")") + path + R"(","size":4})");
  }
  download({"*"});
  EXPECT_EQ(readFile(folder() / "good.bin"), "good");
  EXPECT_TRUE(log.contains("model listing entry refused: ../escape.bin"));
  EXPECT_TRUE(log.contains("model listing entry refused: /tmp/absolute.bin"));
  EXPECT_EQ(host.fileRequests("../escape.bin"), 0);
  // Nothing beside the repository's folder, nothing in the manifest.
  std::vector<std::string> found;
  for (const auto& item : std::filesystem::recursive_directory_iterator(models.path())) {
    found.push_back(std::filesystem::relative(item.path(), models.path()).string());
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"acme", "acme/tiny-model", "acme/tiny-model/main",
                                             "acme/tiny-model/main/.talvenor-manifest.json",
                                             "acme/tiny-model/main/good.bin"}));
  EXPECT_EQ(MirrorDownloader::Manifest::read(folder()).entries.size(), 1u);
}

TEST_F(DownloadTest, ALinkInsideTheFolderCannotLeadAFileOrAFolderOut) {
  // The file right below the link, and one whose folders would have to be
  // made below it: neither the file nor any folder appears outside.
  for (const char* path : {"sub/file.bin", "sub/deeper/still/file.bin"}) {
    SCOPED_TRACE(path);
    host.add({kRepo, path, "data", FakeModelHost::Scheme::lfs, std::nullopt, std::nullopt});
    TempDir outside;
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    std::filesystem::create_directory_symlink(outside.path(), folder() / "sub");
    host.server.clearRequests();
    EXPECT_NE(failureOf([&] { download({"*"}); }), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
    EXPECT_EQ(host.fileRequests(path), 0);
    EXPECT_TRUE(log.contains(std::string("model listing entry refused: ") + path));
    host.remove(kRepo, path);
  }
  // A link that leads nowhere is no way out either.
  host.add({kRepo, "gone/file.bin", "data", FakeModelHost::Scheme::lfs, std::nullopt, std::nullopt});
  std::filesystem::remove_all(folder());
  std::filesystem::create_directories(folder());
  TempDir outside;
  std::filesystem::create_directory_symlink(outside.path() / "missing", folder() / "gone");
  EXPECT_NE(failureOf([&] { download({"*"}); }), nullptr);
  EXPECT_FALSE(std::filesystem::exists(outside.path() / "missing"));
}

// The server's listing decides what the folder holds: a file it dropped goes
// with its record, so that it can never be loaded in place of the new one.
TEST_F(DownloadTest, FilesThatLeftTheListingAreRemovedWithTheirRecord) {
  addFile("old-Q4_K_M.gguf", randomBytes(3000, 11));
  addFile("config.json", "{}", FakeModelHost::Scheme::git);
  addFile("later.gguf", randomBytes(4000, 13));
  download({"old-Q4_K_M.gguf", "config.json"});
  std::filesystem::create_directories(folder());
  writeFile(folder() / "later.gguf.partial", "half");  // listed, begun, not finished
  writeFile(folder() / "mine.txt", "the user's own");  // never listed: left alone

  host.remove(kRepo, "old-Q4_K_M.gguf");
  host.remove(kRepo, "later.gguf");
  const std::string fresh = randomBytes(3500, 12);
  addFile("new-Q4_K_M.gguf", fresh);
  download({"*Q4_K_M.gguf", "config.json"}, true);

  EXPECT_FALSE(std::filesystem::exists(folder() / "old-Q4_K_M.gguf"));
  EXPECT_FALSE(std::filesystem::exists(folder() / "later.gguf.partial"));
  EXPECT_EQ(readFile(folder() / "new-Q4_K_M.gguf"), fresh);
  EXPECT_EQ(readFile(folder() / "mine.txt"), "the user's own");
  EXPECT_TRUE(log.contains("model file no longer listed, removed: old-Q4_K_M.gguf"));
  const auto manifest = MirrorDownloader::Manifest::read(folder());
  std::vector<std::string> recorded;
  for (const auto& [path, key] : manifest.verified) recorded.push_back(path);
  EXPECT_EQ(recorded, (std::vector<std::string>{"config.json", "new-Q4_K_M.gguf"}));
  EXPECT_EQ(manifest.verifiedFiles(folder()).size(), 2u);
}

TEST_F(DownloadTest, RepositoryIdsAndRevisionsMustBeSafeNames) {
  const struct {
    const char* repository;
    const char* revision;
  } refused[] = {
      {"../owner/name", "main"}, {"owner/name/extra", "main"}, {"owner", "main"},     {"owner/..", "main"},
      {"/owner/name", "main"},   {"own er/name", "main"},      {"owner/.name", "main"}, {"owner/name", "../../x"},
      {"owner/name", ""},        {"owner/name", "a//b"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(std::string(r.repository) + " @ " + r.revision);
    ModelReferenceError e(ModelReferenceError::Kind::unreadableListing, "");
    ASSERT_TRUE(as(failureOf([&] { downloader.download(r.repository, std::string(r.revision), {"*"}, false, {}); }), e));
  }
  EXPECT_TRUE(host.server.requests().empty());
  EXPECT_TRUE(std::filesystem::is_empty(models.path()));
  for (const char* id : {"ggml-org/parakeet-GGUF", "ggml-org/whisper-vad", "Qwen/Qwen3-4B-Instruct-2507", "a/b"}) {
    EXPECT_TRUE(isSafeRepositoryId(id)) << id;
  }
  EXPECT_TRUE(isSafeRelativePath("refs/pr/1"));
}

// ---- Retired models ----

TEST(RetiredModels, RemovesEveryRevisionAndAnOwnerFolderLeftEmpty) {
  TempDir root;
  writeFile(root / "old" / "model" / "main" / "w.bin", "x");
  writeFile(root / "old" / "model" / "abc123" / "w.bin", "x");
  writeFile(root / "shared" / "gone" / "main" / "w.bin", "x");
  writeFile(root / "shared" / "kept" / "main" / "w.bin", "x");
  const auto removed =
      removeRetiredModels({"old/model", "missing/model", "shared/gone", "../escape", "shared/kept/.."}, root.path());
  EXPECT_EQ(removed, (std::vector<std::string>{"old/model", "shared/gone"}));
  EXPECT_FALSE(std::filesystem::exists(root / "old"));
  EXPECT_TRUE(std::filesystem::exists(root / "shared" / "kept" / "main" / "w.bin"));
}

// ---- Two loads of one folder ----

TEST_F(DownloadTest, TwoCallsForTheSameFolderShareOneDownload) {
  const std::string bytes = randomBytes(2 * MiB, 20);
  addFile("model.bin", bytes);
  host.throttle(64 * 1024, std::chrono::milliseconds(40));
  std::vector<Progress> second;
  std::mutex secondMutex;
  std::atomic<int> finished{0};
  std::thread a([&] {
    EXPECT_EQ(download({"model.bin"}), folder());
    ++finished;
  });
  // The second call starts while the first one transfers.
  for (int i = 0; i < 200 && host.fileRequests("model.bin") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::thread b([&] {
    EXPECT_EQ(downloader.download(kRepo, std::nullopt, {"model.bin"}, false,
                                  [&](const Progress& p) {
                                    std::lock_guard lock(secondMutex);
                                    second.push_back(p);
                                  }),
              folder());
    ++finished;
  });
  a.join();
  b.join();
  EXPECT_EQ(finished.load(), 2);
  EXPECT_EQ(host.listingRequests(kRepo), 1);
  EXPECT_EQ(host.fileRequests("model.bin"), 1);
  EXPECT_EQ(readFile(folder() / "model.bin"), bytes);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.back(), (Progress{2 * MiB, 2 * MiB}));
}

// ---- Classification ----

// An error of another component that wraps the errors it was made from.
class WrapperError : public std::runtime_error, public WrappingError {
 public:
  explicit WrapperError(std::vector<std::exception_ptr> causes)
      : std::runtime_error("wrapper"), causes_(std::move(causes)) {}
  std::vector<std::exception_ptr> wrappedErrors() const override { return causes_; }

 private:
  std::vector<std::exception_ptr> causes_;
};

std::exception_ptr ptr(const auto& error) { return std::make_exception_ptr(error); }

std::exception_ptr nested(const auto& outer, const auto& inner) {
  try {
    try {
      throw inner;
    } catch (...) {
      std::throw_with_nested(outer);
    }
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

TEST(DownloadErrorKinds, LookThroughTheChainOfCauses) {
  using K = DownloadErrors::Kind;
  const std::filesystem::filesystem_error diskFull("write", std::error_code(ENOSPC, std::generic_category()));
  const std::system_error quota(std::error_code(EDQUOT, std::system_category()));
  const struct {
    const char* label;
    std::exception_ptr error;
    K kind;
  } cases[] = {
      {"file answered 404", ptr(MirrorDownloadError::http(404, "model.bin")), K::server},
      {"HTTP status error", ptr(HttpStatusError(502)), K::server},
      {"damaged file", ptr(MirrorDownloadError::mismatch("model.bin")), K::other},
      {"empty listing", ptr(MirrorDownloadError::emptyListing("a/b")), K::other},
      {"timed out", ptr(NetworkError(NetworkError::Code::timedOut)), K::offline},
      {"unknown host", ptr(NetworkError(NetworkError::Code::cannotFindHost)), K::offline},
      {"no network", ptr(NetworkError(NetworkError::Code::notConnectedToInternet)), K::offline},
      {"connection lost", ptr(NetworkError(NetworkError::Code::networkConnectionLost)), K::offline},
      {"bad answer", ptr(NetworkError(NetworkError::Code::badServerResponse)), K::server},
      {"certificate", ptr(NetworkError(NetworkError::Code::serverCertificateUntrusted)), K::other},
      {"disk full", ptr(diskFull), K::diskFull},
      {"quota", ptr(quota), K::diskFull},
      {"wrapped offline", ptr(WrapperError({ptr(NetworkError(NetworkError::Code::notConnectedToInternet))})), K::offline},
      {"nested disk full", nested(std::runtime_error("speech load failed"), diskFull), K::diskFull},
      {"unlisted code outside, disk full inside", nested(NetworkError(NetworkError::Code::unknown), diskFull),
       K::diskFull},
      {"the outer error decides first",
       ptr(WrapperError({ptr(MirrorDownloadError::mismatch("x")), ptr(NetworkError(NetworkError::Code::timedOut))})),
       K::offline},
      {"plain error", ptr(std::runtime_error("boom")), K::other},
  };
  for (const auto& c : cases) EXPECT_EQ(DownloadErrors::kind(c.error), c.kind) << c.label;
}

TEST(DownloadErrorKinds, TheWalkStopsAfterEightErrors) {
  // Eight wrappers around a full disk: the ninth error is never looked at.
  std::exception_ptr error = ptr(std::filesystem::filesystem_error("w", std::error_code(ENOSPC, std::generic_category())));
  std::exception_ptr seven = error;
  for (int i = 0; i < 7; ++i) seven = ptr(WrapperError({seven}));
  EXPECT_EQ(DownloadErrors::chain(seven).size(), 8u);
  EXPECT_EQ(DownloadErrors::kind(seven), DownloadErrors::Kind::diskFull);
  const std::exception_ptr eight = ptr(WrapperError({seven}));
  EXPECT_EQ(DownloadErrors::chain(eight).size(), 8u);
  EXPECT_EQ(DownloadErrors::kind(eight), DownloadErrors::Kind::other);
  // Causes that share their causes end too.
  EXPECT_LE(DownloadErrors::chain(ptr(WrapperError({eight, eight, eight}))).size(), 8u);
}

TEST(DownloadErrorKinds, MessagesInBothLanguages) {
  const auto offline = ptr(NetworkError(NetworkError::Code::timedOut));
  const auto server = ptr(MirrorDownloadError::http(500, "model.bin"));
  const auto full = ptr(std::filesystem::filesystem_error("w", std::error_code(ENOSPC, std::generic_category())));
  const auto damaged = ptr(MirrorDownloadError::mismatch("config.json"));
  // A copy found on this computer but not used, around the network error.
  const auto nested = [](LocalCopyRefused::Reason reason) {
    try {
      try {
        throw NetworkError(NetworkError::Code::cannotConnectToHost);
      } catch (...) {
        std::throw_with_nested(LocalCopyRefused(reason, "model.gguf"));
      }
    } catch (...) {
      return std::current_exception();
    }
    return std::exception_ptr();
  };
  const auto uncheckable = nested(LocalCopyRefused::Reason::needsServer);
  const auto cacheMismatch = nested(LocalCopyRefused::Reason::cacheMismatch);
  EXPECT_EQ(DownloadErrors::kind(uncheckable), DownloadErrors::Kind::offline);
  setInterfaceLanguage(AppLanguage::en);
  EXPECT_EQ(DownloadErrors::message(uncheckable),
            "Found model.gguf on this computer, but it cannot be checked without the model server. Connect to the "
            "internet once: Talvenor then checks the file and uses it without downloading it.");
  EXPECT_EQ(DownloadErrors::message(cacheMismatch),
            "Found model.gguf in the Hugging Face cache, but the cached file does not match its name and is not used. "
            "Connect to the internet to download the model, or remove the damaged file from the cache.");
  EXPECT_EQ(DownloadErrors::message(offline),
            "No internet connection. Talvenor downloads the models once; after that it works offline. Already "
            "downloaded files are kept.");
  EXPECT_EQ(DownloadErrors::message(server), "The model server could not deliver the models. Please try again later.");
  EXPECT_EQ(DownloadErrors::message(full), "Not enough disk space. The models need about 3 GB.");
  EXPECT_EQ(DownloadErrors::message(damaged),
            "config.json was damaged during the download and has been deleted. Please try again.");
  EXPECT_EQ(DownloadErrors::toString(DownloadErrors::Kind::diskFull), "diskFull");
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(DownloadErrors::message(uncheckable),
            "model.gguf liegt auf diesem Computer, kann aber ohne den Modellserver nicht geprüft werden. Verbinden "
            "Sie sich einmal mit dem Internet: Talvenor prüft die Datei dann und verwendet sie ohne Download.");
  EXPECT_EQ(DownloadErrors::message(cacheMismatch),
            "model.gguf liegt im Hugging-Face-Cache, aber die zwischengespeicherte Datei passt nicht zu ihrem Namen "
            "und wird nicht verwendet. Verbinden Sie sich mit dem Internet, um das Modell zu laden, oder entfernen "
            "Sie die beschädigte Datei aus dem Cache.");
  EXPECT_EQ(DownloadErrors::message(offline),
            "Keine Internetverbindung. Talvenor lädt die Modelle einmal herunter und arbeitet danach offline. "
            "Bereits geladene Dateien bleiben erhalten.");
  EXPECT_EQ(DownloadErrors::message(server),
            "Der Modellserver konnte die Modelle nicht liefern. Bitte versuchen Sie es später noch einmal.");
  EXPECT_EQ(DownloadErrors::message(full), "Nicht genug Speicherplatz. Die Modelle brauchen etwa 3 GB.");
  EXPECT_EQ(DownloadErrors::message(damaged),
            "config.json wurde beim Herunterladen beschädigt und gelöscht. Bitte versuchen Sie es noch einmal.");
  EXPECT_EQ(MirrorDownloadError::http(503, "model.bin").localizedDescription(),
            "Der Modellserver hat mit dem Fehler 503 für model.bin geantwortet.");
  setInterfaceLanguage(AppLanguage::en);
}

}  // namespace
}  // namespace talvenor
