#pragma once
// The note editor's way to the running program: dictation through AppState,
// summaries by the clean-up model the user chose.
#include <memory>

#include "ui/notes/note_editor_model.h"

namespace talvenor {

class AppState;
class SerialWorker;
class SettingsFile;

class AppStateNoteDictation final : public NoteDictation {
 public:
  explicit AppStateNoteDictation(AppState& state) : state_(state) {}
  bool isRecording() const override;
  bool isProcessing() const override;
  bool speechModelReady() const override;
  bool dictatingIntoNote() const override;
  void setNoteTextHandler(std::function<bool(const std::string&)> handler) override;
  void toggleNoteDictation() override;
  int observe(std::function<void()> changed) override;
  void unobserve(int id) override;

 private:
  AppState& state_;
};

// Summaries by the local clean-up model; with rules only (no model) the
// editor says where a model is chosen. The request runs on a worker of its
// own; its answer comes back through the main queue.
class CleanupModelSummarizer final : public NoteSummarizer {
 public:
  CleanupModelSummarizer(AppState& state, MainQueue& queue, SettingsFile* defaults, const WallClock* clock);
  ~CleanupModelSummarizer() override;
  std::optional<std::string> unavailableReason() const override;
  std::string modelName() const override;
  void summarize(const std::string& text, std::function<void(Outcome)> done) override;

 private:
  AppState& state_;
  MainQueue& queue_;
  SettingsFile* defaults_;
  const WallClock* clock_;
  std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace talvenor
