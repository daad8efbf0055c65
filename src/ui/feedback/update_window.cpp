#include "ui/feedback/update_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "ui/kit/buttons.h"
#include "ui/feedback/wrapping_label.h"

namespace talvenor {
namespace {

QString loc(std::string_view english) { return QString::fromStdString(localized(english)); }
QString locf(std::string_view english, const std::vector<std::string>& args) {
  return QString::fromStdString(localizedFormat(english, args));
}

// Closing the window by its title bar is "Later".
class UpdateWindow : public QWidget {
 public:
  explicit UpdateWindow(UpdateController& controller) : controller_(controller) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (controller_.stage() == UpdateController::Stage::downloading) {
      event->ignore();  // the download finishes first
      return;
    }
    event->accept();
    controller_.windowClosed();
  }

 private:
  UpdateController& controller_;
};

}  // namespace

UpdateView::UpdateView(UpdateController& controller, QWidget* parent) : QWidget(parent), controller_(controller) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);
  title_ = new WrappingLabel(QString(), this);
  QFont font = title_->font();
  font.setPointSizeF(font.pointSizeF() * 1.25);
  font.setWeight(QFont::DemiBold);
  title_->setFont(font);
  layout->addWidget(title_);
  detail_ = new WrappingLabel(QString(), this);
  layout->addWidget(detail_);
  notes_ = new QTextBrowser(this);
  notes_->setAccessibleName(loc("Release notes"));
  notes_->setOpenLinks(false);
  layout->addWidget(notes_, 1);
  progress_ = new QProgressBar(this);
  progress_->setAccessibleName(loc("Download"));
  layout->addWidget(progress_);
  layout->addStretch();

  auto* buttons = new QHBoxLayout;
  skip_ = new QPushButton(loc("Skip this version"), this);
  skip_->setAutoDefault(false);
  connect(skip_, &QPushButton::clicked, this, [this] { controller_.skipThisVersion(); });
  buttons->addWidget(skip_);
  buttons->addStretch();
  later_ = new QPushButton(loc("Later"), this);
  later_->setAutoDefault(false);
  connect(later_, &QPushButton::clicked, this, [this] { controller_.later(); });
  buttons->addWidget(later_);
  install_ = new QPushButton(loc("Install"), this);
  makePrimaryButton(install_);
  connect(install_, &QPushButton::clicked, this, [this] { controller_.install(); });
  buttons->addWidget(install_);
  close_ = new QPushButton(loc("Close"), this);
  connect(close_, &QPushButton::clicked, this, [this] { controller_.later(); });
  buttons->addWidget(close_);
  layout->addLayout(buttons);

  observer_ = controller_.addObserver([this] { refresh(); });
  refresh();
}

UpdateView::~UpdateView() { controller_.removeObserver(observer_); }

QString UpdateView::headline() const { return title_->text(); }

void UpdateView::refresh() {
  using Stage = UpdateController::Stage;
  const Stage stage = controller_.stage();
  const auto& release = controller_.release();
  const std::string current = controller_.currentVersion();
  const bool offered = release && (stage == Stage::available || stage == Stage::downloading);
  notes_->setVisible(offered);
  progress_->setVisible(stage == Stage::checking || stage == Stage::downloading);
  skip_->setVisible(stage == Stage::available);
  later_->setVisible(stage == Stage::available || stage == Stage::downloading);
  later_->setEnabled(stage == Stage::available);
  install_->setVisible(stage == Stage::available || stage == Stage::downloading);
  install_->setEnabled(stage == Stage::available);
  close_->setVisible(!install_->isVisible());
  close_->setDefault(close_->isVisible());
  switch (stage) {
    case Stage::closed:
    case Stage::checking:
      title_->setText(loc("Checking for updates …"));
      detail_->setText(QString());
      progress_->setRange(0, 0);
      break;
    case Stage::upToDate:
      title_->setText(loc("Talvenor is up to date."));
      detail_->setText(locf("You have version %@, the newest there is.", {current}));
      break;
    case Stage::available:
    case Stage::downloading:
      title_->setText(locf("Talvenor %@ is available", {release ? release->version : std::string()}));
      detail_->setText(stage == Stage::downloading
                           ? loc("Downloading and checking the update …")
                           : locf("You have version %@. The update is checked against its signature before it is "
                                 "installed.",
                                 {current}));
      if (release)
        notes_->setPlainText(QString::fromStdString(
            release->notesIn(interfaceLanguage() == AppLanguage::en ? "en" : "de")));
      progress_->setRange(0, 100);
      progress_->setValue(static_cast<int>(controller_.downloadProgress() * 100));
      break;
    case Stage::handedOver:
      title_->setText(loc("The update is ready to install"));
      detail_->setText(loc("The checked package was handed to your package installer. Restart Talvenor once it is "
                          "installed."));
      break;
    case Stage::failed:
      title_->setText(loc("No update was installed"));
      detail_->setText(QString::fromStdString(controller_.failureText()));
      break;
  }
}

UpdateWindowController::UpdateWindowController(UpdateController& controller) : controller_(controller) {
  observer_ = controller_.addObserver([this] { follow(); });
  follow();
}

UpdateWindowController::~UpdateWindowController() {
  controller_.removeObserver(observer_);
  delete window_;
}

void UpdateWindowController::follow() {
  if (!controller_.windowShown()) {
    if (window_) window_->hide();
    return;
  }
  if (!window_) {
    window_ = new UpdateWindow(controller_);
    window_->setWindowTitle(loc("Software Update"));
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new UpdateView(controller_, window_));
    window_->resize(520, 380);
    window_->setMinimumSize(440, 300);
  }
  if (!window_->isVisible()) {
    window_->show();
    window_->raise();
    window_->activateWindow();
  }
}

}  // namespace talvenor
