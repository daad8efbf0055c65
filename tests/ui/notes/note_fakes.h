#pragma once
// Stand-ins for the dictation core and the summary model that behave as the
// note editor relies on: a note dictation starts only from idle with a ready
// speech model, a second toggle hands it to processing, and its text goes to
// the handler installed last.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/main_queue.h"
#include "ui/notes/note_editor_model.h"

namespace talvenor::testing {

// A wall clock that moves with the queue's virtual time.
class QueueWall final : public WallClock {
 public:
  QueueWall(const ManualQueue& queue, TimePoint start) : queue_(queue), start_(start) {}
  TimePoint now() const override {
    return start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(queue_.now());
  }

 private:
  const ManualQueue& queue_;
  TimePoint start_;
};

class FakeNoteDictation final : public NoteDictation {
 public:
  enum class Phase { idle, recording, processing };
  bool isRecording() const override { return phase == Phase::recording; }
  bool isProcessing() const override { return phase == Phase::processing; }
  bool speechModelReady() const override { return modelReady; }
  bool dictatingIntoNote() const override { return intoNote; }
  void setNoteTextHandler(std::function<bool(const std::string&)> h) override { handler = std::move(h); }
  void toggleNoteDictation() override {
    ++toggles;
    if (phase == Phase::recording) {
      if (intoNote) set(Phase::processing, true);
      return;
    }
    if (phase == Phase::idle && modelReady) set(Phase::recording, true);
  }
  int observe(std::function<void()> changed) override {
    observers[next] = std::move(changed);
    return next++;
  }
  void unobserve(int id) override { observers.erase(id); }

  // The dictation ends with this text (into the note's handler when one is set).
  void finish(const std::string& text) {
    taken.reset();
    if (intoNote && handler) taken = handler(text);
    set(Phase::idle, false);
  }
  // An ordinary dictation into another application.
  void recordElsewhere() { set(Phase::recording, false); }
  void set(Phase p, bool note) {
    phase = p;
    intoNote = note;
    auto copy = observers;
    for (auto& [id, f] : copy) f();
  }

  Phase phase = Phase::idle;
  bool intoNote = false;
  bool modelReady = true;
  int toggles = 0;
  std::function<bool(const std::string&)> handler;
  std::optional<bool> taken;  // what the handler answered at the last finish
  std::map<int, std::function<void()>> observers;
  int next = 1;
};

class FakeSummarizer final : public NoteSummarizer {
 public:
  std::optional<std::string> unavailableReason() const override { return unavailable; }
  std::string modelName() const override { return "Qwen 3 (4B)"; }
  void summarize(const std::string& text, std::function<void(Outcome)> done) override {
    requests.push_back(text);
    pending = std::move(done);
  }
  // Answers the request that waits.
  void answer(Outcome outcome) {
    auto done = std::move(pending);
    pending = nullptr;
    if (done) done(std::move(outcome));
  }

  std::optional<std::string> unavailable;
  std::vector<std::string> requests;
  std::function<void(Outcome)> pending;
};

}  // namespace talvenor::testing
