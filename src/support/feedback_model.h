#pragma once
// The state of the feedback window: kind, message, address, whether the
// diagnostic report goes along, the report once collected, and the outcome
// of the last send. Main thread; the report is collected and the request
// sent away from it, with the results coming back through the main queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "support/feedback_sender.h"
#include "support/support_desktop.h"

namespace talvenor {

class MainQueue;
class SettingsFile;

class FeedbackModel {
 public:
  static constexpr const char* kEmailKey = "feedbackEmail";

  struct Services {
    MainQueue* queue = nullptr;
    SettingsFile* settings = nullptr;
    const WallClock* wallClock = nullptr;
    SupportDesktop* desktop = nullptr;
    // Collects the report and hands its text to the callback on the main queue.
    std::function<void(std::function<void(std::string)>)> buildReport;
    // Sends one piece of feedback; blocks, so it runs on a thread of its own.
    std::function<FeedbackSender::Outcome(const FeedbackInput&)> send;
    // The feedback service's host, named in the privacy note.
    std::string serviceHost;
  };

  explicit FeedbackModel(Services services);
  ~FeedbackModel();
  FeedbackModel(const FeedbackModel&) = delete;
  FeedbackModel& operator=(const FeedbackModel&) = delete;

  FeedbackKind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const std::string& email() const { return email_; }
  bool attachDiagnostics() const { return attachDiagnostics_; }
  const std::optional<std::string>& report() const { return report_; }
  bool isSending() const { return isSending_; }
  bool isSent() const { return isSent_; }
  std::optional<FeedbackSender::Failure> failure() const { return failure_; }
  bool isCollectingReport() const { return collecting_; }

  // Changing the kind sets the attach switch to the kind's default until
  // the user sets the switch by hand.
  void setKind(FeedbackKind kind);
  void setText(std::string text);
  void setEmail(std::string email);
  void setAttachDiagnostics(bool attach);

  bool canSend() const;
  bool emailIsValid() const;
  // What the request carries, for the note under the form.
  std::string privacyNote() const;

  // Collects the report once; later and overlapping callers get the same text.
  void loadReport(std::function<void(const std::string&)> done);
  void send();
  void sendByMail();

  using Observer = std::function<void()>;
  int addObserver(Observer observer);
  void removeObserver(int id);

 private:
  void changed();
  void sendNow(std::optional<std::string> report);

  Services services_;
  FeedbackKind kind_ = FeedbackKind::bug;
  std::string text_;
  std::string email_;
  bool attachDiagnostics_ = true;
  std::optional<std::string> report_;
  bool isSending_ = false;
  bool isSent_ = false;
  std::optional<FeedbackSender::Failure> failure_;
  bool diagnosticsTouched_ = false;
  bool collecting_ = false;
  std::vector<std::function<void(const std::string&)>> reportWaiters_;
  std::vector<std::pair<int, Observer>> observers_;
  int nextObserver_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// An address the form accepts: blank, or "x@y.z" without white space or a second "@".
bool isPlausibleEmail(std::string_view trimmedAddress);

}  // namespace talvenor
