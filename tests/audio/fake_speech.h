#pragma once
// A speech component whose recogniser and detector the test scripts, and a
// thread-safe main queue to collect the engine's answers.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/speech_component.h"
#include "core/base/main_queue.h"

namespace talvenor::testing {

// Collects posted tasks from any thread; the test runs them on its own.
class CollectingQueue final : public MainQueue {
 public:
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  TaskHandle postAfter(Seconds, std::function<void()> task) override {
    post(std::move(task));
    return TaskHandle::make();
  }
  void runAll() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

struct FakeSpeech {
  std::mutex mutex;
  // What the recogniser was handed, call by call.
  std::vector<std::vector<float>> recognized;
  std::vector<LanguageHint> hints;
  Recognition reply{"  hello world \n", std::vector<TokenTiming>{{"\xE2\x96\x81hel", 0.1, 0.2}, {"lo", 0.2, 0.3}}};
  std::optional<std::string> recognizeFailure;
  // The detector: absent segments = the segmentation failed.
  std::optional<std::vector<SpeechSegment>> segments = std::vector<SpeechSegment>{};
  bool detectorAvailable = true;
  bool recognizerFails = false;
  std::vector<std::optional<std::filesystem::path>> recognizerFolders, detectorFolders;
  // Holds loadRecognizer until released.
  bool holdLoad = false;
  bool loadStarted = false;
  std::condition_variable changed;
  int loads = 0;

  void releaseLoad() {
    std::lock_guard lock(mutex);
    holdLoad = false;
    changed.notify_all();
  }
  void waitForLoadStart() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return loadStarted; });
  }
};

class FakeRecognizer final : public SpeechRecognizer {
 public:
  explicit FakeRecognizer(std::shared_ptr<FakeSpeech> s) : s_(std::move(s)) {}
  Recognition recognize(const std::vector<float>& samples, LanguageHint hint) override {
    std::lock_guard lock(s_->mutex);
    s_->recognized.push_back(samples);
    s_->hints.push_back(hint);
    if (s_->recognizeFailure) throw SpeechComponentError(*s_->recognizeFailure);
    return s_->reply;
  }

 private:
  std::shared_ptr<FakeSpeech> s_;
};

class FakeDetector final : public VoiceActivityDetector {
 public:
  explicit FakeDetector(std::shared_ptr<FakeSpeech> s) : s_(std::move(s)) {}
  std::optional<std::vector<SpeechSegment>> segments(const std::vector<float>&) override {
    std::lock_guard lock(s_->mutex);
    return s_->segments;
  }

 private:
  std::shared_ptr<FakeSpeech> s_;
};

class FakeComponent final : public SpeechComponent {
 public:
  explicit FakeComponent(std::shared_ptr<FakeSpeech> s) : s_(std::move(s)) {}
  std::unique_ptr<SpeechRecognizer> loadRecognizer(const std::optional<std::filesystem::path>& folder,
                                                   const LoadProgress& progress) override {
    std::unique_lock lock(s_->mutex);
    s_->recognizerFolders.push_back(folder);
    s_->loads += 1;
    s_->loadStarted = true;
    s_->changed.notify_all();
    s_->changed.wait(lock, [&] { return !s_->holdLoad; });
    if (s_->recognizerFails) throw SpeechComponentError("model file missing");
    lock.unlock();
    if (progress) progress(0.5);
    if (progress) progress(1.0);
    return std::make_unique<FakeRecognizer>(s_);
  }
  std::unique_ptr<VoiceActivityDetector> loadDetector(const std::optional<std::filesystem::path>& folder,
                                                      const VoiceActivitySettings& settings) override {
    std::lock_guard lock(s_->mutex);
    s_->detectorFolders.push_back(folder);
    lastSettings = settings;
    if (!s_->detectorAvailable) throw SpeechComponentError("no detector");
    return std::make_unique<FakeDetector>(s_);
  }
  VoiceActivitySettings lastSettings;

 private:
  std::shared_ptr<FakeSpeech> s_;
};

}  // namespace talvenor::testing
