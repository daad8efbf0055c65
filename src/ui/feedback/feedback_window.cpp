/*
 * Builds the feedback window: a form, a thank-you page and a preview of the diagnostic report, all
 * on top of one FeedbackModel. Input travels from the widgets into the model, the model tells its
 * observer, and refresh() writes the whole state back into the widgets, with refreshing_ breaking
 * the loop. The controller keeps at most one current window, which on closing is merely hidden,
 * draft included, until the feedback has been sent. The model has to outlive the view that
 * observes it, and the window's destructor sees to that order.
 */
#include "ui/feedback/feedback_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "text/text.h"
#include "ui/kit/buttons.h"
#include "ui/kit/colors.h"
#include "ui/kit/settings_page.h"
#include "ui/kit/symbols.h"
#include "ui/feedback/wrapping_label.h"

namespace talvenor {
namespace {

QString loc(std::string_view english) { return QString::fromStdString(localized(english)); }

// The tick of the thank-you view.
class SymbolMark : public QWidget {
 public:
  // The symbol name is kept as a pointer, not copied, so it must outlive the widget; the string
  // literals passed in this code do.
  SymbolMark(const char* symbol, QColor color, int size, QWidget* parent)
      : QWidget(parent), symbol_(symbol), color_(color) {
    setFixedSize(size, size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintSymbol(p, QRectF(rect()), symbol_, color_);
  }

 private:
  const char* symbol_;
  QColor color_;
};

}  // namespace

// ---- ReportPreview ----

ReportPreview::ReportPreview(FeedbackModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle(loc("Diagnostic report"));
  // Blocks the feedback window below while the preview is open, but not the program's other
  // windows.
  setWindowModality(Qt::WindowModal);
  setFixedSize(640, 480);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(10);
  auto* headline = new QLabel(loc("Diagnostic report"), this);
  QFont bold = headline->font();
  bold.setBold(true);
  headline->setFont(bold);
  layout->addWidget(headline);

  // The waiting page is added first and is therefore current until showReport() switches to the
  // text.
  stack_ = new QStackedWidget(this);
  auto* waiting = new QWidget(stack_);
  auto* waitingLayout = new QVBoxLayout(waiting);
  waitingLayout->addStretch();
  auto* bar = new QProgressBar(waiting);
  // An equal minimum and maximum of 0 turns the bar into a busy indicator without a percentage.
  bar->setRange(0, 0);
  bar->setMaximumWidth(200);
  bar->setTextVisible(false);
  bar->setAccessibleName(loc("Collecting log entries …"));
  waitingLayout->addWidget(bar, 0, Qt::AlignHCenter);
  auto* waitingLabel = new QLabel(loc("Collecting log entries …"), waiting);
  waitingLayout->addWidget(waitingLabel, 0, Qt::AlignHCenter);
  waitingLayout->addStretch();
  stack_->addWidget(waiting);

  text_ = new QPlainTextEdit(stack_);
  text_->setReadOnly(true);
  // Has to follow setReadOnly(), which sets these flags itself; keyboard selection is added so
  // that the report can be copied without a mouse.
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Long log lines scroll sideways instead of breaking, so one entry stays on one line.
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // 85 % of the program's font, but at least 7 points: 10 gives 8.5, while 8 would give 6.8 and is
  // raised to 7. A font sized in pixels reports -1 and ends at 7 as well.
  mono.setPointSizeF(std::max(7.0, QApplication::font().pointSizeF() * 0.85));
  text_->setFont(mono);
  text_->setAccessibleName(loc("Diagnostic report"));
  stack_->addWidget(text_);
  layout->addWidget(stack_, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* done = new QPushButton(loc("Done"), this);
  makePrimaryButton(done);
  done->setAutoDefault(true);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(done);
  layout->addLayout(buttons);

  // The report may arrive after the dialog was closed and deleted. The callback holds only a weak
  // token, so it neither prolongs the dialog's life nor touches it afterwards.
  std::weak_ptr<bool> alive = alive_;
  // Requested at the end of the constructor: text_ and stack_ already exist, even if the model
  // answers at once.
  model_.loadReport([this, alive](const std::string& text) {
    if (alive.expired()) return;
    showReport(text);
  });
}

ReportPreview::~ReportPreview() { *alive_ = false; }

void ReportPreview::showReport(const std::string& text) {
  text_->setPlainText(QString::fromStdString(text));
  stack_->setCurrentWidget(text_);
}

bool ReportPreview::showsReport() const { return stack_->currentWidget() == text_; }
QString ReportPreview::reportText() const { return text_->toPlainText(); }

// ---- FeedbackView ----

FeedbackView::FeedbackView(FeedbackModel& model, std::function<void()> close, QWidget* parent)
    : QWidget(parent), model_(model), close_(std::move(close)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedWidget(this);
  // The order counts: the form is page 0 and the thanks page 1, and both refresh() and
  // showsThankYou() rely on those numbers.
  pages_->addWidget(makeForm());
  pages_->addWidget(makeThankYou());
  layout->addWidget(pages_);
  // Registered only after both pages are built, because refresh() reaches widgets of each.
  observer_ = model_.addObserver([this] { refresh(); });
  // The first fill: several labels are created empty, and a model may already hold text or be
  // sent.
  refresh();
}

// The observer captures `this`, and the call needs a living model, so the view must be destroyed
// before the model.
FeedbackView::~FeedbackView() { model_.removeObserver(observer_); }

QWidget* FeedbackView::makeForm() {
  auto* form = new QWidget(this);
  form->setMinimumSize(460, 480);
  auto* layout = new QVBoxLayout(form);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(14);

  auto* intro = new WrappingLabel(loc("Tell us what went wrong or what you would like. Every message is read."), form);
  QPalette introPalette = intro->palette();
  introPalette.setColor(QPalette::WindowText, secondaryTextColor(introPalette));
  intro->setPalette(introPalette);
  layout->addWidget(intro);

  // The kind: one segmented row of three exclusive buttons.
  auto* kindRow = new QWidget(form);
  kindRow->setAccessibleName(loc("Type"));
  auto* kindLayout = new QHBoxLayout(kindRow);
  kindLayout->setContentsMargins(0, 0, 0, 0);
  kindLayout->setSpacing(0);
  kinds_ = new QButtonGroup(this);
  kinds_->setExclusive(true);
  for (const FeedbackKind kind : {FeedbackKind::bug, FeedbackKind::wish, FeedbackKind::other}) {
    auto* button = new QPushButton(QString::fromStdString(feedbackKindTitle(kind)), kindRow);
    makeSegmentButton(button);
    // With autoDefault on, QPushButton would take Return as a click while it has the focus. Off,
    // Return is left to keyPressEvent(), where it sends the form.
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The enum value serves as button id, so idClicked can cast it back and refresh() can find the
    // button for the model's kind.
    kinds_->addButton(button, static_cast<int>(kind));
    kindLayout->addWidget(button);
  }
  connect(kinds_, &QButtonGroup::idClicked, this, [this](int id) {
    // During refresh() the model is the source, so nothing is written back to it. The message,
    // email and checkbox handlers follow the same rule.
    if (!refreshing_) model_.setKind(static_cast<FeedbackKind>(id));
  });
  layout->addWidget(kindRow);

  auto* messageBlock = new QVBoxLayout;
  messageBlock->setSpacing(4);
  messageCaption_ = new QLabel(form);
  QFont medium = messageCaption_->font();
  medium.setWeight(QFont::Medium);
  messageCaption_->setFont(medium);
  messageBlock->addWidget(messageCaption_);
  message_ = new QPlainTextEdit(form);
  message_->setMinimumHeight(140);
  message_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab moves on to the email line instead of entering a tab character; otherwise keyboard users
  // would be caught in the message.
  message_->setTabChangesFocus(true);
  messageCaption_->setBuddy(message_);
  // Fires for setPlainText() as well as for typing, which is why the guard is needed here.
  connect(message_, &QPlainTextEdit::textChanged, this, [this] {
    if (!refreshing_) model_.setText(message_->toPlainText().toStdString());
  });
  messageBlock->addWidget(message_, 1);
  layout->addLayout(messageBlock, 1);

  auto* emailBlock = new QVBoxLayout;
  emailBlock->setSpacing(4);
  email_ = new QLineEdit(form);
  email_->setPlaceholderText(loc("Email for questions (optional)"));
  email_->setAccessibleName(loc("Email for questions (optional)"));
  // Only a hint to input methods such as on-screen keyboards: it rejects nothing. The check is the
  // model's emailIsValid().
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  connect(email_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!refreshing_) model_.setEmail(text.toStdString());
  });
  emailBlock->addWidget(email_);
  emailWarning_ = makeCaption(loc("Please check the email address."), CaptionTone::error, form);
  keepWrappedHeight(emailWarning_);
  emailBlock->addWidget(emailWarning_);
  layout->addLayout(emailBlock);

  auto* attachRow = new QHBoxLayout;
  attach_ = new QCheckBox(loc("Attach diagnostic report"), form);
  connect(attach_, &QCheckBox::toggled, this, [this](bool on) {
    if (!refreshing_) model_.setAttachDiagnostics(on);
  });
  attachRow->addWidget(attach_);
  viewReport_ = new QPushButton(loc("View …"), form);
  viewReport_->setFlat(true);
  viewReport_->setAutoDefault(false);
  viewReport_->setCursor(Qt::PointingHandCursor);
  // A link while it can be followed; disabled, grey like any disabled button.
  QPalette link = viewReport_->palette();
  // The Disabled group is left out, so the button loses its link colour when the checkbox is
  // cleared.
  for (auto group : {QPalette::Active, QPalette::Inactive})
    link.setColor(group, QPalette::ButtonText, link.color(QPalette::Link));
  viewReport_->setPalette(link);
  connect(viewReport_, &QPushButton::clicked, this, [this] { openReportPreview(); });
  attachRow->addWidget(viewReport_);
  attachRow->addStretch();
  layout->addLayout(attachRow);

  note_ = new WrappingLabel(QString(), form);
  QFont small = note_->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);  // the caption font of the kit
  note_->setFont(small);
  setCaptionTone(note_, CaptionTone::secondary);
  note_->setAccessibleName(loc("What is sent"));
  layout->addWidget(note_);

  // Holds the failure text and the mail button together, so that refresh() can show or hide them
  // as one.
  failureBlock_ = new QWidget(form);
  auto* failureLayout = new QVBoxLayout(failureBlock_);
  failureLayout->setContentsMargins(0, 0, 0, 0);
  failureLayout->setSpacing(6);
  auto* failureRow = new QHBoxLayout;
  failureRow->setSpacing(6);
  auto* warningMark = new SymbolMark("exclamationmark.triangle", tintColor(Tint::orange), 16, failureBlock_);
  failureRow->addWidget(warningMark, 0, Qt::AlignTop);
  failureText_ = new WrappingLabel(QString(), failureBlock_);
  QPalette warn = failureText_->palette();
  warn.setColor(QPalette::WindowText, tintTextColor(Tint::orange));
  failureText_->setPalette(warn);
  failureRow->addWidget(failureText_, 1);
  failureLayout->addLayout(failureRow);
  auto* mail = new QPushButton(loc("Send by email instead …"), failureBlock_);
  mail->setAutoDefault(false);
  connect(mail, &QPushButton::clicked, this, [this] { model_.sendByMail(); });
  failureLayout->addWidget(mail, 0, Qt::AlignLeft);
  layout->addWidget(failureBlock_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  // Another busy indicator; it is visible only while the model is sending.
  sending_ = new QProgressBar(form);
  sending_->setRange(0, 0);
  sending_->setFixedWidth(60);
  sending_->setTextVisible(false);
  sending_->setAccessibleName(loc("Sending …"));
  buttons->addWidget(sending_);
  auto* cancel = new QPushButton(loc("Cancel"), form);
  cancel->setAutoDefault(false);
  // Cancel takes the same way as Escape and the window's close button: the draft is kept, not
  // discarded.
  connect(cancel, &QPushButton::clicked, this, [this] { close_(); });
  buttons->addWidget(cancel);
  send_ = new QPushButton(loc("Send"), form);
  makePrimaryButton(send_);
  connect(send_, &QPushButton::clicked, this, [this] { model_.send(); });
  buttons->addWidget(send_);
  layout->addLayout(buttons);
  return form;
}

QWidget* FeedbackView::makeThankYou() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(30, 30, 30, 30);
  layout->setSpacing(14);
  layout->addStretch();
  auto* mark = new SymbolMark("checkmark.circle.fill", tintColor(Tint::green), 44, page);
  mark->setAccessibleName(loc("Sent"));
  layout->addWidget(mark, 0, Qt::AlignHCenter);
  auto* title = new QLabel(loc("Thank you!"), page);
  QFont font = title->font();
  font.setPointSizeF(font.pointSizeF() * 1.5);
  font.setWeight(QFont::DemiBold);
  title->setFont(font);
  layout->addWidget(title, 0, Qt::AlignHCenter);
  // Left empty here, as the wording depends on whether an address was given; refresh() fills it
  // in.
  thanksText_ = new WrappingLabel(QString(), page);
  thanksText_->setAlignment(Qt::AlignHCenter);
  QPalette palette = thanksText_->palette();
  palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
  thanksText_->setPalette(palette);
  layout->addWidget(thanksText_);
  auto* close = new QPushButton(loc("Close"), page);
  makePrimaryButton(close);
  connect(close, &QPushButton::clicked, this, [this] { close_(); });
  layout->addWidget(close, 0, Qt::AlignHCenter);
  layout->addStretch();
  return page;
}

QAbstractButton* FeedbackView::viewReportButton() const { return viewReport_; }

// Gets only the keys that the focused child did not use. Return in the message is a line break and
// stays there, whereas Return in the email line travels up to here and sends.
void FeedbackView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    close_();
    return;
  }
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
    QWidget::keyPressEvent(event);
    return;
  }
  // Return is consumed even when the form can't be sent yet, so it does not travel on to the
  // parent.
  event->accept();
  if (showsThankYou()) close_();
  else if (model_.canSend()) model_.send();
}

bool FeedbackView::showsThankYou() const { return pages_->currentIndex() == 1; }

ReportPreview* FeedbackView::openReportPreview() {
  // The View button is disabled in this state already; the check covers direct callers, who must
  // expect null.
  if (!model_.attachDiagnostics()) return nullptr;
  if (!preview_) {
    // Parented to the top-level window, since that is what the window-modal dialog has to block.
    preview_ = new ReportPreview(model_, window());
    // The dialog deletes itself on closing, through Done too. preview_ must read null after that,
    // or the next call would open a dead dialog; while the preview is still there, it is reused.
    preview_->setAttribute(Qt::WA_DeleteOnClose);
  }
  preview_->open();
  return preview_;
}

void FeedbackView::refresh() {
  // The setters below emit the same signals as user input. Without this flag, each would write to
  // the model and could start another refresh in the middle of this one.
  refreshing_ = true;
  pages_->setCurrentIndex(model_.isSent() ? 1 : 0);
  // Checking one button unchecks the others in the exclusive group, so the colour loop below has
  // to come after it.
  if (auto* button = kinds_->button(static_cast<int>(model_.kind()))) button->setChecked(true);
  // The chosen kind in the selection colour, plain in light and dark alike.
  for (QAbstractButton* button : kinds_->buttons()) {
    // Starts from the application's palette instead of the button's current one; otherwise a
    // button that was once selected would keep its highlight.
    QPalette palette = QApplication::palette(button);
    if (button->isChecked()) {
      palette.setColor(QPalette::Button, palette.color(QPalette::Highlight));
      palette.setColor(QPalette::ButtonText, palette.color(QPalette::HighlightedText));
    }
    button->setPalette(palette);
  }
  messageCaption_->setText(model_.kind() == FeedbackKind::bug ? loc("What happened, and what did you expect?")
                                                              : loc("Your message"));
  // The caption changes with the kind, so the accessible name is taken from it anew each time.
  message_->setAccessibleName(messageCaption_->text());
  const QString text = QString::fromStdString(model_.text());
  // Written only if different: setPlainText() puts the cursor at the start and clears the undo
  // history, which would happen on every keystroke. The email line is compared for a like reason.
  if (message_->toPlainText() != text) message_->setPlainText(text);
  const QString email = QString::fromStdString(model_.email());
  if (email_->text() != email) email_->setText(email);
  emailWarning_->setVisible(!model_.emailIsValid());
  attach_->setChecked(model_.attachDiagnostics());
  viewReport_->setEnabled(model_.attachDiagnostics());
  note_->setText(QString::fromStdString(model_.privacyNote()));
  failureBlock_->setVisible(model_.failure().has_value());
  // Without a failure the old text stays in place, unseen in the hidden block.
  if (model_.failure()) failureText_->setText(QString::fromStdString(failureMessage(*model_.failure())));
  send_->setEnabled(model_.canSend());
  sending_->setVisible(model_.isSending());
  // Spaces and tabs alone count as no address: for "  " the text promises no reply.
  thanksText_->setText(text::trimmedOf(model_.email(), " \t").empty()
                           ? loc("Your feedback has arrived.")
                           : loc("Your feedback has arrived. If we have questions, we will write to you."));
  refreshing_ = false;
}

// ---- FeedbackWindowController ----

namespace {

// The window owns its model; the view goes first, as it observes the model.
class FeedbackWindow : public QWidget {
 public:
  FeedbackWindow(std::unique_ptr<FeedbackModel> model, std::function<void()> onClose)
      : model_(std::move(model)), onClose_(std::move(onClose)) {}
  // C++ destroys the members before the QWidget base deletes its children. Left to the base, the
  // view would remove its observer from a model that is already gone, so it is deleted by hand
  // first.
  ~FeedbackWindow() override { delete view_; }
  FeedbackModel& model() { return *model_; }
  void setView(FeedbackView* view) { view_ = view; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    // Runs on each close, whether by button, Escape or the title bar, and while the window is
    // still inside its own event handler.
    onClose_();
  }

 private:
  std::unique_ptr<FeedbackModel> model_;
  std::function<void()> onClose_;
  QPointer<FeedbackView> view_;
};

}  // namespace

FeedbackWindowController& FeedbackWindowController::shared() {
  // Created on the first call and shared by all callers from then on.
  static FeedbackWindowController controller;
  return controller;
}

void FeedbackWindowController::show(const ModelFactory& makeModel) {
  // The factory is called only when no window is held. Otherwise the hidden or open window comes
  // back with its model, and the caller's factory goes unused.
  if (!window_) {
    auto* window = new FeedbackWindow(makeModel(), [this] { closed(); });
    window->setWindowTitle(loc("Send Feedback"));
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    // The view closes through the window, so its buttons pass through closeEvent() and thus
    // closed() like the title bar does.
    auto* view = new FeedbackView(window->model(), [window] { window->close(); }, window);
    window->setView(view);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window->setMinimumSize(460, 480);
    window->resize(520, 560);
    window_ = window;
    view_ = view;
  }
  window_->show();
  // For a window that is already open, show() changes nothing; these two calls bring it to the
  // front and give it the focus.
  window_->raise();
  window_->activateWindow();
}

FeedbackModel* FeedbackWindowController::model() const {
  // The cast holds because show() stores a FeedbackWindow here. Callers get null while no window
  // is held.
  auto* window = static_cast<FeedbackWindow*>(window_.data());
  return window ? &window->model() : nullptr;
}

void FeedbackWindowController::closed() {
  auto* window = static_cast<FeedbackWindow*>(window_.data());
  // An unsent draft keeps its window and model for the next show(); only sent feedback is let go.
  if (window && window->model().isSent()) {
    // Cleared at once, as the deletion comes later: a show() in between then builds a fresh form
    // instead of raising the old thanks page.
    window_ = nullptr;
    view_ = nullptr;
    // Deferred because the window's closeEvent() is still on the call stack; deleting it here
    // would pull the object from under its own handler.
    window->deleteLater();
  }
}

}  // namespace talvenor
