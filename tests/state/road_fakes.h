#pragma once
// Fakes of what the dictation road reaches beyond the state's own parts: the
// text inserter with a clipboard of its own, the style catalogue, and speech
// and clean-up engines the real pipeline runs with.
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/base/errors.h"
#include "core/base/main_queue.h"
#include "services/services.h"
#include "state/fakes.h"

namespace talvenor::testing {

// Inserts into an imagined text field, answering through the main queue as
// the real inserter does (it waits for its keystroke and restore delays).
class FakeInserter final : public TextInserterControl {
 public:
  struct Insertion {
    InsertionText text;
    bool restoreClipboard = false;
    InsertionMethod method = InsertionMethod::paste;
  };

  FakeInserter(Journal& journal, ManualQueue& queue) : journal_(journal), queue_(queue) {}

  void insert(const InsertionText& text, bool restore, InsertionMethod method, std::function<void()> handedOver,
              std::function<void(InsertionOutcome)> done) override {
    journal_.push_back("inserter.insert");
    insertions.push_back({text, restore, method});
    ++inserting;
    queue_.postAfter(Seconds(0.05), [this, handedOver, done] {
      if (outcome.delivered) {
        handedOver();
        journal_.push_back("inserter.handedOver");
      }
      // The restore wait follows the hand-over.
      queue_.postAfter(Seconds(restoreWait), [this, done] {
        journal_.push_back("inserter.done");
        --inserting;
        done(outcome);
        runExclusiveJobs();
      });
    });
  }
  bool copy(const InsertionText& text, bool secret) override {
    journal_.push_back("inserter.copy");
    if (clipboardRefuses) return false;
    copies.push_back(text);
    secretCopies.push_back(secret);
    clipboard = text.plain;
    ++changeCount;
    return true;
  }
  bool clipboardKeptAfterProgram() override { return clipboardKept; }
  // As the real inserter: after the insertions that run.
  void exclusive(std::function<void(std::function<void()> finished)> job) override {
    journal_.push_back("inserter.exclusive");
    exclusiveJobs.push_back(std::move(job));
    runExclusiveJobs();
  }
  void runExclusiveJobs() {
    if (inserting > 0 || exclusiveRunning || exclusiveJobs.empty()) return;
    auto job = std::move(exclusiveJobs.front());
    exclusiveJobs.erase(exclusiveJobs.begin());
    exclusiveRunning = true;
    job([this] {
      journal_.push_back("inserter.exclusiveDone");
      exclusiveRunning = false;
      runExclusiveJobs();
    });
  }

  struct Snapshot final : ClipboardSnapshot {
    std::optional<std::string> contents;
  };
  void captureClipboard(std::function<void(std::shared_ptr<ClipboardSnapshot>)> done) override {
    auto s = std::make_shared<Snapshot>();
    s->contents = clipboard;
    done(s);
  }
  void restoreClipboard(const ClipboardSnapshot& snapshot) override {
    journal_.push_back("inserter.restoreClipboard");
    clipboard = static_cast<const Snapshot&>(snapshot).contents;
    ++changeCount;
  }
  std::uint64_t clipboardChangeCount() override { return changeCount; }
  // As the program's: read on a worker, answered later on the main thread.
  void clipboardText(std::function<void(std::optional<std::string>)> done) override {
    queue_.post([this, done = std::move(done)] { done(clipboard); });
  }
  // The application copies its selection after `copyDelay`, or never when
  // nothing is selected.
  void sendCopyKeystroke() override {
    journal_.push_back("inserter.copyKeystroke");
    if (!selectionInApp) return;
    queue_.postAfter(Seconds(copyDelay), [this, text = *selectionInApp] {
      clipboard = text;
      ++changeCount;
    });
  }

  std::vector<Insertion> insertions;
  std::vector<InsertionText> copies;
  std::vector<bool> secretCopies;  // whether each copy carried the mark for clipboard histories
  InsertionOutcome outcome;
  double restoreWait = 0.2;
  int inserting = 0;
  bool exclusiveRunning = false;
  bool clipboardRefuses = false;
  // False: as on an X11 desktop without a clipboard manager.
  bool clipboardKept = true;
  std::vector<std::function<void(std::function<void()>)>> exclusiveJobs;
  std::optional<std::string> clipboard = std::string("the user's own clipboard");
  std::uint64_t changeCount = 7;
  std::optional<std::string> selectionInApp;
  double copyDelay = 0.1;

 private:
  Journal& journal_;
  ManualQueue& queue_;
};

// A catalogue given by tables.
class FakeStyles final : public StyleCatalogView {
 public:
  std::map<std::string, std::string> categoryOf;  // application -> category
  std::set<std::string> browsers, terminals, editors;
  std::vector<std::string> remotes;
  std::map<std::string, std::string> browserTitleCategory;  // title word -> category
  std::map<std::string, OutputFormat> formats;
  std::map<std::string, std::string> labels;
  std::set<std::string> layouts;
  std::map<std::string, std::string> packageOf;  // category -> the package that makes it visible

  std::string category(const std::optional<std::string>& appId,
                       const std::optional<std::string>& title) const override {
    if (isBrowser(appId) && title) {
      for (const auto& [word, category] : browserTitleCategory)
        if (title->find(word) != std::string::npos) return category;
    }
    if (appId)
      if (auto it = categoryOf.find(*appId); it != categoryOf.end()) return it->second;
    return "other";
  }
  bool isBrowser(const std::optional<std::string>& appId) const override { return appId && browsers.contains(*appId); }
  std::set<std::string> allBrowserBundleIds() const override { return browsers; }
  std::vector<std::string> remoteClients() const override { return remotes; }
  std::optional<CodingTool> codingTool(const std::optional<std::string>& appId) const override {
    if (!appId) return std::nullopt;
    if (terminals.contains(*appId)) return CodingTool::terminal;
    if (editors.contains(*appId)) return CodingTool::editor;
    return std::nullopt;
  }
  bool isAgentWindow(const std::optional<std::string>& title) const override {
    return title && title->find("claude") != std::string::npos;
  }
  OutputFormat outputFormat(const std::string& category) const override {
    auto it = formats.find(category);
    return it == formats.end() ? OutputFormat::plain : it->second;
  }
  std::string englishLabel(const std::string& category) const override {
    auto it = labels.find(category);
    return it == labels.end() ? category : it->second;
  }
  std::string resolvedCategory(const std::optional<std::string>& appId, const std::string& catalogCategory,
                               const std::map<std::string, std::string>& user,
                               const std::set<std::string>& installed) const override {
    if (appId)
      if (auto it = user.find(*appId); it != user.end()) {
        auto package = packageOf.find(it->second);
        if (package == packageOf.end() || installed.contains(package->second)) return it->second;
      }
    if (appId && std::find(remotes.begin(), remotes.end(), *appId) != remotes.end() &&
        installed.contains("medical") != installed.contains("legal"))
      return installed.contains("medical") ? "medical" : "legal";
    return catalogCategory;
  }
  std::string instruction(const std::string& category, StyleLevel level, bool layout) const override {
    return category + "/" + std::string(toString(level)) + (layout ? " +layout" : "");
  }
  bool hasLayout(const std::string& category) const override { return layouts.contains(category); }
};

// Hears a fixed text; notes where and how it was asked.
class ScriptedTranscriber final : public TranscriptionEngine {
 public:
  std::string displayName() const override { return "Scripted"; }
  std::string transcribe(const std::vector<float>& samples, RecognitionLanguage language, bool mute) override {
    std::shared_future<void> wait;
    {
      std::lock_guard lock(mutex);
      threads.push_back(std::this_thread::get_id());
      sampleCounts.push_back(samples.size());
      mutes.push_back(mute);
      languages.push_back(language);
      wait = gate;
    }
    // A slow recognition: it ends when the test says so.
    if (wait.valid()) wait.wait();
    std::lock_guard lock(mutex);
    if (failure) throw std::runtime_error(*failure);
    return text;
  }
  std::optional<std::vector<TimedWord>> transcribeTimed(const std::vector<float>&, RecognitionLanguage) override {
    return std::nullopt;
  }
  GatedTranscript transcribeGated(const std::vector<float>&, RecognitionLanguage, std::optional<double>) override {
    return {};
  }
  bool detectSpeech(const std::vector<float>&) noexcept override { return true; }

  std::mutex mutex;
  std::string text;
  std::optional<std::string> failure;
  std::shared_future<void> gate;  // while set, each recognition waits for it
  std::vector<std::thread::id> threads;
  std::vector<std::size_t> sampleCounts;
  std::vector<bool> mutes;
  std::vector<RecognitionLanguage> languages;
};

// Answers every request with a fixed reply and keeps what it was asked.
class ScriptedCleaner final : public CleanupEngine {
 public:
  std::string displayName() const override { return "Scripted model"; }
  void load(const std::function<void(double)>& progress) override { progress(1); }
  std::string generate(const std::string& system, const std::string& prefix, const std::string& user,
                       int) override {
    std::lock_guard lock(mutex);
    asked.push_back({system, prefix, user});
    return reply;
  }
  void warm(const std::vector<PromptMessages>& messages) noexcept override {
    std::lock_guard lock(mutex);
    warmed.insert(warmed.end(), messages.begin(), messages.end());
  }

  std::mutex mutex;
  std::string reply;
  std::vector<PromptMessages> asked;
  std::vector<PromptMessages> warmed;
};

}  // namespace talvenor::testing
