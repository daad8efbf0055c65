#include "support/feedback_model.h"

#include <thread>

#include "core/base/localization.h"
#include "core/base/log.h"
#include "core/base/main_queue.h"
#include "core/base/settings_file.h"
#include "core/base/thread_start.h"
#include "support/diagnostic_report.h"
#include "support/mail_road.h"
#include "text/text.h"

namespace talvenor {

bool isPlausibleEmail(std::string_view address) {
  if (address.empty()) return true;
  std::size_t at = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < address.size()) {
    const std::size_t start = pos;
    const char32_t cp = text::nextCodePoint(address, pos);
    if (text::isWhitespace(cp)) return false;
    if (cp == '@') {
      if (at != std::string_view::npos) return false;
      at = start;
    }
  }
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view domain = address.substr(at + 1);
  // Some characters, a ".", some characters: a dot that is neither first nor last.
  for (std::size_t i = 1; i + 1 < domain.size(); ++i)
    if (domain[i] == '.') return true;
  return false;
}

FeedbackModel::FeedbackModel(Services services) : services_(std::move(services)) {
  if (services_.settings) email_ = services_.settings->readString(kEmailKey).valueOr("");
}

FeedbackModel::~FeedbackModel() { *alive_ = false; }

int FeedbackModel::addObserver(Observer observer) {
  observers_.emplace_back(nextObserver_, std::move(observer));
  return nextObserver_++;
}

void FeedbackModel::removeObserver(int id) {
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void FeedbackModel::changed() {
  const auto observers = observers_;
  for (const auto& [id, observer] : observers) observer();
}

void FeedbackModel::setKind(FeedbackKind kind) {
  if (kind == kind_) return;
  kind_ = kind;
  if (!diagnosticsTouched_) attachDiagnostics_ = kind == FeedbackKind::bug;
  changed();
}

void FeedbackModel::setText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  changed();
}

void FeedbackModel::setEmail(std::string email) {
  if (email == email_) return;
  email_ = std::move(email);
  changed();
}

void FeedbackModel::setAttachDiagnostics(bool attach) {
  if (attach == attachDiagnostics_) return;
  attachDiagnostics_ = attach;
  if (attach != (kind_ == FeedbackKind::bug)) diagnosticsTouched_ = true;
  changed();
}

bool FeedbackModel::emailIsValid() const { return isPlausibleEmail(trimmedSpacesAndTabs(email_)); }

bool FeedbackModel::canSend() const { return !text::trimmed(text_).empty() && !isSending_ && emailIsValid(); }

std::string FeedbackModel::privacyNote() const {
  if (attachDiagnostics_)
    return localizedFormat(
        "Sent to %@: your message and its type, the app version, the interface language, the email address if "
        "entered, and the diagnostic report with the system version, computer, settings and Talvenor log entries "
        "of the last 24 hours. No dictated text, no audio, no history.",
        {services_.serviceHost});
  return localizedFormat(
      "Sent to %@: your message and its type, the app version, the interface language and the email address if "
      "entered. Nothing else.",
      {services_.serviceHost});
}

void FeedbackModel::loadReport(std::function<void(const std::string&)> done) {
  if (report_) {
    done(*report_);
    return;
  }
  reportWaiters_.push_back(std::move(done));
  if (collecting_) return;
  collecting_ = true;
  changed();
  std::weak_ptr<bool> alive = alive_;
  services_.buildReport([this, alive](std::string text) {
    if (alive.expired() || !*alive.lock()) return;
    collecting_ = false;
    if (!report_) report_ = std::move(text);
    auto waiters = std::move(reportWaiters_);
    reportWaiters_.clear();
    changed();
    for (auto& waiter : waiters) waiter(*report_);
  });
}

void FeedbackModel::send() {
  if (!canSend()) return;
  isSending_ = true;
  failure_.reset();
  changed();
  if (!attachDiagnostics_) {
    sendNow(std::nullopt);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  loadReport([this, alive](const std::string& report) {
    if (alive.expired()) return;
    sendNow(report);
  });
}

void FeedbackModel::sendNow(std::optional<std::string> report) {
  // What the fields hold now is what goes out: the message may have been
  // emptied or the address spoilt while the report was collected.
  if (text::trimmed(text_).empty() || !emailIsValid()) {
    isSending_ = false;
    changed();
    return;
  }
  FeedbackInput input{kind_, text_, email_, std::move(report)};
  const bool withReport = input.diagnostics.has_value();
  std::weak_ptr<bool> alive = alive_;
  MainQueue* queue = services_.queue;
  auto sender = services_.send;
  auto answer = [queue, alive, this, withReport, kind = input.kind](std::shared_ptr<FeedbackSender::Outcome> outcome) {
    postFromDetachedWork(*queue, [this, alive, outcome, withReport, kind] {
      if (alive.expired()) return;
      if (const auto* failure = std::get_if<FeedbackSender::Failure>(outcome.get())) {
        failure_ = *failure;
        appLog().notice("feedback not sent: %{public}s", std::string(toString(*failure)));
        isSending_ = false;
      } else {
        if (services_.settings) services_.settings->set(kEmailKey, std::string(trimmedSpacesAndTabs(email_)));
        isSent_ = true;
        appLog().notice("feedback sent (%{public}s, diagnostics: %{bool,public}d)", std::string(toString(kind)),
                        withReport);
        isSending_ = false;
      }
      changed();
    });
  };
  // Whatever goes wrong on the way counts as a send that did not happen. The
  // program's end waits for the send (briefly: its request is cut short).
  startDetached(
      "feedback",
      [sender, input = std::move(input), answer] { answer(std::make_shared<FeedbackSender::Outcome>(sender(input))); },
      [answer](const std::exception_ptr&) {
        answer(std::make_shared<FeedbackSender::Outcome>(FeedbackSender::Failure::offline));
      });
}

void FeedbackModel::sendByMail() {
  auto mail = [this](std::optional<std::string> report) {
    const std::string body = feedbackKindTitle(kind_) + "\n\n" + text_;
    const auto now = services_.wallClock ? services_.wallClock->now() : std::chrono::system_clock::now();
    mailDiagnosticFile(*services_.desktop, body, localized("feedback"), report,
                       DiagnosticReport::diagnosticFileName(now));
  };
  if (!attachDiagnostics_) {
    mail(std::nullopt);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  loadReport([alive, mail](const std::string& report) {
    if (alive.expired()) return;
    mail(report);
  });
}

}  // namespace talvenor
