#pragma once
// The feedback window: the form (kind, message, address, the report switch
// with its preview, the note on what is sent, the failure block with the
// mail road), the thank-you view once the feedback arrived, and the report
// preview sheet. The views draw the FeedbackModel and forward input to it.
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "support/feedback_model.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QProgressBar;
class QToolButton;

namespace talvenor {

// The report as it would be attached: "Collecting log entries …" until the
// model has it, then the text, monospaced and selectable.
class ReportPreview : public QDialog {
 public:
  ReportPreview(FeedbackModel& model, QWidget* parent);
  ~ReportPreview() override;
  bool showsReport() const;
  QString reportText() const;

 private:
  void showReport(const std::string& text);

  FeedbackModel& model_;
  QStackedWidget* stack_;
  QPlainTextEdit* text_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class FeedbackView : public QWidget {
 public:
  FeedbackView(FeedbackModel& model, std::function<void()> close, QWidget* parent = nullptr);
  ~FeedbackView() override;

  // For tests and the snapshots.
  QPushButton* sendButton() const { return send_; }
  QAbstractButton* viewReportButton() const;
  ReportPreview* openReportPreview();
  bool showsThankYou() const;

 protected:
  // Return is the default key: Send on the form (only while it is enabled),
  // Close on the thank-you view; the message editor keeps Return for itself.
  // Escape closes the window, keeping what was typed.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* makeForm();
  QWidget* makeThankYou();
  void refresh();

  FeedbackModel& model_;
  std::function<void()> close_;
  int observer_ = 0;
  bool refreshing_ = false;
  QStackedWidget* pages_;
  QButtonGroup* kinds_;
  QLabel* messageCaption_;
  QPlainTextEdit* message_;
  QLineEdit* email_;
  QLabel* emailWarning_;
  QCheckBox* attach_;
  QPushButton* viewReport_;
  QLabel* note_;
  QWidget* failureBlock_;
  QLabel* failureText_;
  QPushButton* send_;
  QProgressBar* sending_;
  QLabel* thanksText_;
  QPointer<ReportPreview> preview_;
};

// The one feedback window of the process. Closed without sending, it keeps
// its model (and so the message) for the next time; closed after the
// feedback arrived, it is made anew.
class FeedbackWindowController {
 public:
  using ModelFactory = std::function<std::unique_ptr<FeedbackModel>()>;
  static FeedbackWindowController& shared();

  void show(const ModelFactory& makeModel);
  QWidget* window() const { return window_; }
  FeedbackModel* model() const;
  FeedbackView* view() const { return view_; }

 private:
  void closed();

  QPointer<QWidget> window_;
  QPointer<FeedbackView> view_;
};

}  // namespace talvenor
