// The program's speech component: the detector and recogniser files come
// from the model host before the recogniser loads, with progress; complete
// files need no request; a failed download reaches the engine's error as its
// cause; a running download ends when the engine goes away.
#include "audio/downloading_speech_component.h"

#include <gtest/gtest.h>

#include <thread>

#include "audio/fake_speech.h"
#include "audio/parakeet_engine.h"
#include "cleanup/download_errors.h"
#include "support/fake_model_host.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using testing::FakeModelHost;
using testing::readFile;
using testing::TempDir;

class DownloadingSpeechTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.add({kRecognizerModel.repository, kRecognizerModel.file, recognizerBytes, FakeModelHost::Scheme::lfs,
              std::nullopt, std::nullopt});
    host.add({kDetectorModel.repository, kDetectorModel.file, detectorBytes, FakeModelHost::Scheme::lfs,
              std::nullopt, std::nullopt});
    // Other files of the repositories are not fetched.
    host.add({kRecognizerModel.repository, "parakeet-tdt-0.6b-v3-q8_0.bin", "other", FakeModelHost::Scheme::lfs,
              std::nullopt, std::nullopt});
  }

  DownloadingSpeechComponent component(HttpClient& client) {
    MirrorDownloader downloader;
    downloader.host = host.url();
    downloader.root = models.path();
    downloader.client = &client;
    return DownloadingSpeechComponent(std::make_shared<testing::FakeComponent>(speech), downloader, models.path());
  }

  const std::string recognizerBytes = std::string(300000, 'p') + "end";
  const std::string detectorBytes = std::string(9000, 'v');
  FakeModelHost host;
  TempDir models;
  std::shared_ptr<testing::FakeSpeech> speech = std::make_shared<testing::FakeSpeech>();
  HttpClient client;
};

TEST_F(DownloadingSpeechTest, BringsBothModelsThenLoadsTheRecogniserWithProgress) {
  auto c = component(client);
  std::vector<double> progress;
  auto recognizer = c.loadRecognizer(std::nullopt, [&](double f) { progress.push_back(f); });
  ASSERT_NE(recognizer, nullptr);
  EXPECT_EQ(readFile(models / kRecognizerModel.subfolder / kRecognizerModel.file), recognizerBytes);
  EXPECT_EQ(readFile(models / "vad" / kDetectorModel.file), detectorBytes);
  EXPECT_FALSE(std::filesystem::exists(models / kRecognizerModel.subfolder / "parakeet-tdt-0.6b-v3-q8_0.bin"));
  // The download's fraction, then the load's own.
  EXPECT_EQ(progress, (std::vector<double>{1.0, 1.0, 0.5, 1.0}));
  // The inner component loads from the folder the engine named (none: its default).
  EXPECT_EQ(speech->recognizerFolders, (std::vector<std::optional<std::filesystem::path>>{std::nullopt}));

  // Everything in place: no request at all, and the download reports done.
  host.server.clearRequests();
  progress.clear();
  c.loadRecognizer(std::nullopt, [&](double f) { progress.push_back(f); });
  EXPECT_TRUE(host.server.requests().empty());
  EXPECT_EQ(progress.front(), 1.0);
}

TEST_F(DownloadingSpeechTest, AFolderNamedByTheEngineHoldsTheRecogniserAndItsSiblingTheDetector) {
  auto c = component(client);
  TempDir override;
  c.loadRecognizer(override / kRecognizerModel.subfolder, {});
  EXPECT_EQ(readFile(override / kRecognizerModel.subfolder / kRecognizerModel.file), recognizerBytes);
  EXPECT_EQ(readFile(override / "vad" / kDetectorModel.file), detectorBytes);
  EXPECT_TRUE(std::filesystem::is_empty(models.path()));
}

TEST_F(DownloadingSpeechTest, AFailedDownloadIsTheEnginesErrorWithItsCause) {
  int closedPort = 0;
  {
    testing::TestHttpServer closed;
    closedPort = closed.port();
  }
  MirrorDownloader downloader;
  downloader.host = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
  downloader.client = &client;
  downloader.sleep = [](std::chrono::duration<double>, const CancellationToken&) {};
  auto downloading = std::make_shared<DownloadingSpeechComponent>(std::make_shared<testing::FakeComponent>(speech),
                                                                  downloader, models.path());
  testing::CollectingQueue queue;
  ParakeetEngine engine(queue, downloading);
  std::optional<std::optional<TranscriptionError>> outcome;
  engine.load({}, [&](std::optional<TranscriptionError> e) { outcome = e; });
  engine.waitUntilIdle();
  queue.runAll();
  ASSERT_TRUE(outcome && *outcome);
  const TranscriptionError& error = **outcome;
  EXPECT_EQ(error.kind(), TranscriptionError::Kind::component);
  EXPECT_EQ(error.localizedDescription(), "Could not connect to the server.");
  ASSERT_EQ(error.wrappedErrors().size(), 1u);
  try {
    std::rethrow_exception(error.wrappedErrors()[0]);
  } catch (const NetworkError& cause) {
    EXPECT_EQ(cause.code(), NetworkError::Code::cannotConnectToHost);
  }
  EXPECT_EQ(speech->loads, 0);  // nothing loaded without the files
}

// Both files put into the models folder by hand, and no server to check
// them: the user is told at once, and of both files, not of the first
// alone after the retries.
TEST_F(DownloadingSpeechTest, HandCopiesThatCannotBeCheckedAreNamedTogetherAtOnce) {
  int closedPort = 0;
  {
    testing::TestHttpServer closed;
    closedPort = closed.port();
  }
  testing::writeFile(models / kDetectorModel.file, detectorBytes);
  testing::writeFile(models / kRecognizerModel.file, recognizerBytes);
  MirrorDownloader downloader;
  downloader.host = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
  downloader.client = &client;
  int waits = 0;
  downloader.sleep = [&](std::chrono::duration<double>, const CancellationToken&) { ++waits; };
  DownloadingSpeechComponent c(std::make_shared<testing::FakeComponent>(speech), downloader, models.path());
  std::exception_ptr error;
  try {
    c.loadRecognizer(std::nullopt, {});
  } catch (...) {
    error = std::current_exception();
  }
  ASSERT_TRUE(error);
  EXPECT_EQ(DownloadErrors::kind(error), DownloadErrors::Kind::offline) << "tried again once the network is back";
  const std::string says = DownloadErrors::message(error);
  EXPECT_EQ(says.rfind("Found " + std::string(kDetectorModel.file) + " and " + kRecognizerModel.file +
                           " on this computer, but they cannot be checked without the model server.",
                       0),
            0u)
      << says;
  EXPECT_EQ(waits, 0) << "said at once, without the retries";
  EXPECT_EQ(speech->loads, 0);
  // The hand copies stay where the user put them.
  EXPECT_EQ(readFile(models / kRecognizerModel.file), recognizerBytes);
  EXPECT_EQ(readFile(models / kDetectorModel.file), detectorBytes);
}

TEST_F(DownloadingSpeechTest, AnEngineGoingAwayEndsARunningDownloadAndKeepsWhatArrived) {
  const std::string big(12 * MirrorDownloader::kMiB, 'b');
  host.add({kRecognizerModel.repository, kRecognizerModel.file, big, FakeModelHost::Scheme::sizeOnly, std::nullopt,
            std::nullopt});
  host.throttle(512 * 1024, std::chrono::milliseconds(50));
  const auto partial = models / kRecognizerModel.subfolder / (std::string(kRecognizerModel.file) + ".partial");
  const auto start = std::chrono::steady_clock::now();
  {
    testing::CollectingQueue queue;
    MirrorDownloader downloader;
    downloader.host = host.url();
    downloader.client = &client;
    ParakeetEngine engine(queue, std::make_shared<DownloadingSpeechComponent>(
                                     std::make_shared<testing::FakeComponent>(speech), downloader, models.path()));
    engine.load({}, [](std::optional<TranscriptionError>) {});
    // Wait until the first 4 MiB have reached the partial file.
    for (int i = 0; i < 600 && testing::readFile(partial).size() < 4 * MirrorDownloader::kMiB; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(std::filesystem::file_size(partial), 4u * MirrorDownloader::kMiB);
  }  // the engine goes away mid-download
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(std::filesystem::exists(partial));
  EXPECT_FALSE(std::filesystem::exists(models / kRecognizerModel.subfolder / kRecognizerModel.file));
  EXPECT_EQ(speech->loads, 0);
}

}  // namespace
}  // namespace talvenor
