#pragma once
// What the program runs with where a subsystem is not part of this build
// yet. Each says so rather than pretending: the clean-up engines fail to
// load with a reason.
#include <string>

#include "core/state/services.h"

namespace talvenor {

// Until the text inserter is part of the program: the text goes on the
// clipboard and the state tells the user to paste it. No keystrokes are
// sent, so a selection is never copied.
class ClipboardOnlyInserter final : public TextInserterControl {
 public:
  void insert(const InsertionText& text, bool restoreClipboard, InsertionMethod method,
              std::function<void()> handedOver, std::function<void(InsertionOutcome)> done) override;
  void copy(const InsertionText& text) override;
  void captureClipboard(std::function<void(std::shared_ptr<ClipboardSnapshot>)> done) override { done(nullptr); }
  void restoreClipboard(const ClipboardSnapshot&) override {}
  std::uint64_t clipboardChangeCount() override { return 0; }
  std::optional<std::string> clipboardText() override { return std::nullopt; }
  void sendCopyKeystroke() override {}
};

class UnavailableEngine final : public CleanupEngineControl {
 public:
  UnavailableEngine(std::string name, std::string reason) : name_(std::move(name)), reason_(std::move(reason)) {}
  std::string displayName() const override { return name_; }
  void load(LoadProgress, LoadDone done) override;
  std::shared_ptr<CleanupEngine> generator() const override { return nullptr; }

 private:
  std::string name_;
  std::string reason_;
};

}  // namespace talvenor
