#include "ui/onboarding/welcome_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <algorithm>

#include "core/base/localization.h"
#include "core/base/settings_file.h"
#include "state/permission_helpers.h"
#include "core/settings/model_recommendation.h"
#include "core/settings/personalization_store.h"
#include "state/app_state.h"
#include "ui/kit/appearance.h"
#include "ui/kit/buttons.h"
#include "ui/kit/colors.h"
#include "ui/kit/symbols.h"
#include "ui/kit/settings_icon.h"
#include "ui/kit/settings_page.h"
#include "ui/onboarding/key_check_section.h"
#include "ui/onboarding/model_section.h"
#include "ui/onboarding/motion.h"
#include "ui/onboarding/permissions_section.h"
#include "ui/onboarding/section_parts.h"
#include "ui/onboarding/welcome_background.h"

namespace talvenor {

namespace {

const QColor kLightBlue(58, 168, 255);

QFont scaledFont(const QFont& base, double pointSize, QFont::Weight weight) {
  QFont font = base;
  font.setPointSizeF(pointSize);
  font.setWeight(weight);
  return font;
}

}  // namespace

LogoMark::LogoMark(QWidget* parent) : QWidget(parent) {
  setFixedSize(104, 104);
  setAccessibleName(QString());
}

void LogoMark::setLook(double opacity, double scale) {
  opacity_ = std::clamp(opacity, 0.0, 1.0);
  scale_ = scale;
  update();
}

void LogoMark::paintEvent(QPaintEvent*) {
  if (opacity_ <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  const QPointF centre = QRectF(rect()).center();
  painter.translate(centre);
  painter.scale(scale_, scale_);
  painter.translate(-centre);
  // The program's one logo, as the desktop and the About page show it.
  paintLogo(painter, QRectF(rect()));
}

Afterimage::Afterimage(const QPixmap& picture, QPoint origin, QWidget* parent)
    : QWidget(parent), picture_(picture), origin_(origin) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void Afterimage::setLook(double opacity, QPointF offset) {
  opacity_ = std::clamp(opacity, 0.0, 1.0);
  offset_ = offset;
  update();
}

void Afterimage::paintEvent(QPaintEvent*) {
  if (opacity_ <= 0) return;
  QPainter painter(this);
  painter.setOpacity(opacity_);
  painter.drawPixmap(QPointF(origin_) + offset_, picture_);
}

// Four capsules, the current one wide and white.
class PageIndicator final : public QWidget {
 public:
  explicit PageIndicator(QWidget* parent = nullptr) : QWidget(parent) {
    setFixedSize(22 + 3 * 7 + 3 * 7, 7);
    setFocusPolicy(Qt::NoFocus);
    slide_.setDuration(springMilliseconds(Spring::indicator));
    slide_.setEasingCurve(springCurve(Spring::indicator));
    connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      position_ = value.toDouble();
      update();
    });
  }
  void setStep(int step, bool animated) {
    setAccessibleName(qs(localizedFormat("Step %@ of %@", {std::to_string(step + 1), std::to_string(kWelcomePages)})));
    if (step == step_) return;
    step_ = step;
    slide_.stop();
    if (animated && isVisible()) {
      // The wide capsule moves over from where it is now.
      slide_.setStartValue(position_);
      slide_.setEndValue(static_cast<double>(step));
      slide_.start();
    } else {
      position_ = step;
    }
    update();
  }
  void finish() {
    if (slide_.state() != QAbstractAnimation::Stopped) slide_.setCurrentTime(slide_.duration());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    double x = 0;
    for (int i = 0; i < kWelcomePages; ++i) {
      // 1 for the current page's capsule, 0 for the others, in between while it moves.
      const double current = std::clamp(1 - std::abs(i - position_), 0.0, 1.0);
      const double w = 7 + 15 * current;
      QColor c = Qt::white;
      c.setAlphaF(static_cast<float>(0.28 + 0.72 * current));
      painter.setBrush(c);
      painter.drawRoundedRect(QRectF(x, 0, w, 7), 3.5, 3.5);
      x += w + 7;
    }
  }

 private:
  int step_ = -1;
  double position_ = 0;
  QVariantAnimation slide_;
};

namespace {
constexpr int kWelcomeHeight = 640;
}  // namespace

WelcomeWindow::WelcomeWindow(UiContext& context, int startStep, std::function<void(bool)> onDone, QWidget* parent)
    : QWidget(parent), context_(context), onDone_(std::move(onDone)), navigation_(startStep) {
  setWindowTitle(qs(localized("Welcome to Talvenor")));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  // One height for every page: the tallest (the access rights with their
  // advice, the models with their help, in German) fits it, so the window
  // does not jump from page to page. Only a page still taller grows it.
  setFixedSize(680, kWelcomeHeight);
  // Always dark, whatever the program's appearance.
  QPalette dark = darkPalette();
  dark.setColor(QPalette::Window, QColor(5, 11, 31));
  dark.setColor(QPalette::Base, QColor(20, 30, 58));
  dark.setColor(QPalette::Button, QColor(36, 48, 80));
  setPalette(dark);
  setAutoFillBackground(true);

  background_ = new WelcomeBackground(this);
  background_->setAccessibleName(QString());
  motion_ = background_->animated();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(36, 34, 36, 22);
  column->setSpacing(0);
  pageArea_ = new QWidget(this);
  pageLayout_ = new QVBoxLayout(pageArea_);
  // The pages end above the wave lines, which run between them and the buttons.
  pageLayout_->setContentsMargins(0, 0, 0, 64);
  column->addWidget(pageArea_, 1);

  auto* bar = new QHBoxLayout;
  // Room between "Done" and "Start practice", which stand side by side.
  bar->setSpacing(10);
  back_ = new QPushButton(qs(localized("Back")), this);
  bar->addWidget(back_);
  bar->addStretch(1);
  indicator_ = new PageIndicator(this);
  bar->addWidget(indicator_);
  bar->addStretch(1);
  spacer_ = new QWidget(this);
  spacer_->setFixedSize(80, 1);
  bar->addWidget(spacer_);
  forward_ = new QPushButton(qs(localized("Continue")), this);
  done_ = new QPushButton(qs(localized("Done")), this);
  practice_ = new QPushButton(qs(localized("Start practice")), this);
  for (QPushButton* button : {back_, forward_, done_, practice_}) button->setMinimumHeight(32);
  makePrimaryButton(forward_);
  makePrimaryButton(practice_);
  bar->addWidget(forward_);
  bar->addWidget(done_);
  bar->addWidget(practice_);
  column->addLayout(bar);

  connect(back_, &QPushButton::clicked, this, [this] { move(-1); });
  connect(forward_, &QPushButton::clicked, this, [this] { move(+1); });
  connect(done_, &QPushButton::clicked, this, [this] { finish(false); });
  connect(practice_, &QPushButton::clicked, this, [this] { finish(true); });

  if (context_.state)
    observer_ = context_.state->addObserver([this](StateField field) {
      if (field == StateField::lastTriggerPress) background_->kick(std::chrono::system_clock::now());
      if (field == StateField::speechModel || field == StateField::hotkeyActive) updateButtons();
    });
  showPage();
}

WelcomeWindow::~WelcomeWindow() {
  // Animations end before the widgets they move go.
  for (QAbstractAnimation* animation : {static_cast<QAbstractAnimation*>(pageAnimation_), entrance_}) {
    if (!animation) continue;
    animation->disconnect(this);
    delete animation;
  }
  if (context_.state && observer_ >= 0) context_.state->removeObserver(observer_);
}

void WelcomeWindow::move(int delta) {
  navigation_.move(delta);
  showPage();
}

void WelcomeWindow::finish(bool openTour) {
  if (context_.settings) context_.settings->set(kWelcomeFinishedKey, true);
  if (context_.permissions) {
    navigation_.launchAtLogin = login_ ? login_->isChecked() : navigation_.launchAtLogin;
    navigation_.finish(*context_.permissions);
  }
  if (onDone_) onDone_(openTour);
}

void WelcomeWindow::setReducedMotion(bool reduced) {
  motion_ = !reduced;
  background_->setAnimated(motion_);
  if (reduced) finishAnimations();
}

void WelcomeWindow::finishAnimations() {
  for (QAbstractAnimation* animation : {static_cast<QAbstractAnimation*>(pageAnimation_), entrance_})
    if (animation) animation->setCurrentTime(animation->totalDuration());
  indicator_->finish();
}

void WelcomeWindow::showPage() {
  // A change during a change: the earlier one ends at once.
  finishAnimations();
  QPixmap leaving;
  QRect leavingGeometry;
  if (page_ && isVisible()) {
    // The page alone: the waves behind it keep moving under its picture.
    const qreal ratio = devicePixelRatioF();
    leaving = QPixmap(page_->size() * ratio);
    leaving.setDevicePixelRatio(ratio);
    leaving.fill(Qt::transparent);
    page_->render(&leaving, QPoint(), QRegion(), QWidget::DrawChildren);
    leavingGeometry = page_->geometry();
  }
  // The page's own state (its test, its switch) goes with it.
  if (login_) navigation_.launchAtLogin = login_->isChecked();
  login_ = nullptr;
  loginCaption_ = nullptr;
  keyPicker_ = nullptr;
  logo_ = nullptr;
  introTexts_ = nullptr;
  introButton_ = nullptr;
  entrancePending_ = false;
  if (page_) {
    pageLayout_->removeWidget(page_);
    delete page_;
    page_ = nullptr;
  }
  KeyCheckSection* keyCheck = nullptr;
  switch (navigation_.step()) {
    case 0: page_ = makeIntro(); break;
    case 1:
      page_ = makeStep("hand.raised", localized("Allow access"),
                       localized("Talvenor needs the microphone for your voice and access to the desktop to notice "
                                 "the dictation key and type at the cursor. Nothing leaves your computer."),
                       new PermissionsSection(context_, false));
      break;
    case 2: {
      auto* content = new QWidget;
      auto* layout = new QVBoxLayout(content);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(14);
      layout->addWidget(makeKeyChoice());
      keyCheck = new KeyCheckSection(context_, false);
      layout->addWidget(keyCheck);
      page_ = makeStep("keyboard", localized("Your dictation key"),
                       localized("Hold the key, speak, release. Press it now: the waves react when Talvenor hears it."),
                       content);
      break;
    }
    default: {
      auto* content = new QWidget;
      auto* layout = new QVBoxLayout(content);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(14);
      layout->addWidget(new ModelSection(context_, false, true));
      layout->addWidget(makeLoginBox());
      page_ = makeStep("checkmark.seal", localized("Almost done"),
                       localized("The local models load in the background. You can start as soon as speech "
                                 "recognition is ready."),
                       content);
      break;
    }
  }
  pageLayout_->addWidget(page_);
  page_->show();
  // On the key page Space starts the test at once.
  if (keyCheck) keyCheck->testButton()->setFocus();
  if (loginCaption_) retone(loginCaption_, CaptionTone::secondary);
  updateButtons();
  if (!leaving.isNull()) startPageChange(leaving, leavingGeometry, navigation_.forward());
  if (logo_) {
    // The introduction enters whenever it is shown anew.
    entrancePending_ = true;
    if (isVisible()) startEntrance();
  }
}

void WelcomeWindow::startPageChange(const QPixmap& leaving, const QRect& leavingGeometry, bool forward) {
  // The new page comes in from the trailing edge going forward, from the
  // leading edge going back; the old one leaves the other way; both fade.
  // With reduced motion the pages only cross-fade.
  pageLayout_->activate();
  const double distance = motion_ ? pageArea_->width() * (forward ? 1 : -1) * (isRightToLeft() ? -1 : 1) : 0.0;
  auto* effect = new MotionEffect(page_);
  page_->setGraphicsEffect(effect);
  afterimage_ = new Afterimage(leaving, leavingGeometry.topLeft(), pageArea_);
  afterimage_->setGeometry(pageArea_->rect());
  afterimage_->show();
  afterimage_->stackUnder(page_);
  pageAnimation_ = new QVariantAnimation(this);
  pageAnimation_->setStartValue(0.0);
  pageAnimation_->setEndValue(1.0);
  pageAnimation_->setDuration(motion_ ? springMilliseconds(Spring::page) : 200);
  pageAnimation_->setEasingCurve(motion_ ? springCurve(Spring::page) : QEasingCurve(QEasingCurve::InOutQuad));
  auto show = [this, effect, distance](double p) {
    effect->set(p, QPointF(distance * (1 - p), 0));
    afterimage_->setLook(1 - p, QPointF(-distance * p, 0));
  };
  show(0);
  connect(pageAnimation_, &QVariantAnimation::valueChanged, this, [show](const QVariant& v) { show(v.toDouble()); });
  connect(pageAnimation_, &QVariantAnimation::finished, this, [this] {
    page_->setGraphicsEffect(nullptr);
    delete afterimage_;
    afterimage_ = nullptr;
    pageAnimation_->deleteLater();
    pageAnimation_ = nullptr;
  });
  pageAnimation_->start();
}

void WelcomeWindow::showEntrance(double p) {
  if (!logo_) return;
  // The logo grows from 0.6 and fades in; the texts rise 14 points and fade
  // in; the button fades in. With reduced motion all of it only fades.
  logo_->setLook(p, motion_ ? 0.6 + 0.4 * p : 1.0);
  if (auto* effect = dynamic_cast<MotionEffect*>(introTexts_->graphicsEffect()))
    effect->set(p, QPointF(0, motion_ ? 14 * (1 - p) : 0.0));
  if (auto* effect = dynamic_cast<MotionEffect*>(introButton_->graphicsEffect())) effect->set(p, QPointF());
}

void WelcomeWindow::startEntrance() {
  entrancePending_ = false;
  if (!logo_) return;
  introTexts_->setGraphicsEffect(new MotionEffect);
  introButton_->setGraphicsEffect(new MotionEffect);
  showEntrance(0);
  auto* group = new QSequentialAnimationGroup(this);
  group->addPause(100);
  auto* rise = new QVariantAnimation(group);
  rise->setStartValue(0.0);
  rise->setEndValue(1.0);
  rise->setDuration(motion_ ? springMilliseconds(Spring::entrance) : 300);
  rise->setEasingCurve(motion_ ? springCurve(Spring::entrance) : QEasingCurve(QEasingCurve::InQuad));
  group->addAnimation(rise);
  connect(rise, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { showEntrance(v.toDouble()); });
  connect(group, &QAbstractAnimation::finished, this, [this, group] {
    if (logo_) {
      logo_->setLook(1, 1);
      introTexts_->setGraphicsEffect(nullptr);
      introButton_->setGraphicsEffect(nullptr);
    }
    group->deleteLater();
    entrance_ = nullptr;
  });
  entrance_ = group;
  group->start();
}

QWidget* WelcomeWindow::makeIntro() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(18);
  layout->addStretch(1);
  logo_ = new LogoMark;
  layout->addWidget(logo_, 0, Qt::AlignHCenter);
  introTexts_ = new QWidget;
  auto* texts = new QVBoxLayout(introTexts_);
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(8);
  auto* title = new QLabel(qs(localized("Welcome to Talvenor")));
  title->setFont(scaledFont(font(), 26, QFont::Bold));
  title->setAlignment(Qt::AlignCenter);
  texts->addWidget(title);
  auto* subtitle = new QLabel(qs(localized("Dictation in every app")));
  subtitle->setFont(scaledFont(font(), 16, QFont::Medium));
  QPalette blue = subtitle->palette();
  blue.setColor(QPalette::WindowText, kLightBlue);
  subtitle->setPalette(blue);
  subtitle->setAlignment(Qt::AlignCenter);
  texts->addWidget(subtitle);
  const TriggerKey key = context_.state ? context_.state->store().triggerKey() : TriggerKey::fn;
  auto* sentence = new QLabel(qs(localizedFormat(
      "Hold %@, speak, release. Talvenor types the cleaned-up text where your cursor is. Everything runs locally on "
      "this computer.",
      {label(key)})));
  sentence->setFont(scaledFont(font(), 13, QFont::Normal));
  QPalette grey = sentence->palette();
  grey.setColor(QPalette::WindowText, secondaryTextColor(palette()));
  sentence->setPalette(grey);
  sentence->setWordWrap(true);
  sentence->setAlignment(Qt::AlignCenter);
  sentence->setFixedWidth(480);
  // Wrapped text centred in a column gets no height of its own from the layout.
  sentence->setMinimumHeight(sentence->heightForWidth(480));
  texts->addWidget(sentence, 0, Qt::AlignHCenter);
  layout->addWidget(introTexts_);
  auto* start = new QPushButton(qs(localized("Get started")));
  introButton_ = start;
  start->setMinimumSize(160, 36);
  start->setObjectName("getStarted");
  makePrimaryButton(start);
  connect(start, &QPushButton::clicked, this, [this] { move(+1); });
  layout->addSpacing(6);
  layout->addWidget(start, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return page;
}

QWidget* WelcomeWindow::makeStep(const char* symbol, const std::string& title, const std::string& text,
                                 QWidget* content) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  auto* header = new QHBoxLayout;
  header->setSpacing(14);
  header->addWidget(new SettingsIcon(symbol, tintColor(Tint::blue, true), 44), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* titleLabel = new QLabel(qs(title));
  titleLabel->setFont(scaledFont(font(), 20, QFont::Bold));
  texts->addWidget(titleLabel);
  auto* textLabel = new QLabel(qs(text));
  textLabel->setWordWrap(true);
  QPalette grey = textLabel->palette();
  grey.setColor(QPalette::WindowText, secondaryTextColor(palette()));
  textLabel->setPalette(grey);
  texts->addWidget(textLabel);
  header->addLayout(texts, 1);
  layout->addLayout(header);

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // No scroll indicator on the navy: a long page still scrolls with the wheel.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  // The content keeps its natural height at the top of the page.
  auto* holder = new QWidget;
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(0, 2, 6, 2);
  holderLayout->addWidget(content);
  holderLayout->addStretch(1);
  scroll->setWidget(holder);
  // The waves show through: setWidget switched the fill on.
  holder->setAutoFillBackground(false);
  layout->addWidget(scroll, 1);
  // Without a scroll bar a page taller than its room would end in a cut line:
  // the window grows instead, as far as the screen allows; on a screen too
  // small for that the scroll bar shows that more follows.
  connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this, scroll](int, int hidden) {
    if (hidden > 0 && !growBy(hidden)) scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  });
  return page;
}

QWidget* WelcomeWindow::makeKeyChoice() {
  auto* box = new QGroupBox;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(6, 6, 6, 6);
  auto* caption = new QLabel(qs(localized("Dictation key")));
  keyPicker_ = new QComboBox;
  keyPicker_->setAccessibleName(caption->text());
  for (TriggerKey key : {TriggerKey::fn, TriggerKey::rightOption, TriggerKey::rightCommand, TriggerKey::leftControl})
    keyPicker_->addItem(qs(label(key)), static_cast<int>(key));
  if (context_.state)
    keyPicker_->setCurrentIndex(keyPicker_->findData(static_cast<int>(context_.state->store().triggerKey())));
  layout->addWidget(caption);
  layout->addWidget(keyPicker_, 1);
  connect(keyPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!context_.state || index < 0) return;
    const auto key = static_cast<TriggerKey>(keyPicker_->itemData(index).toInt());
    if (key == context_.state->store().triggerKey()) return;
    context_.state->store().setTriggerKey(key);
    context_.state->applyHotkeySettings();
    context_.state->refreshKeyConflicts();
  });
  return box;
}

QWidget* WelcomeWindow::makeLoginBox() {
  auto* box = new QGroupBox;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(2);
  login_ = new QCheckBox(qs(localized("Open Talvenor at login")));
  login_->setChecked(navigation_.launchAtLogin);
  layout->addWidget(login_);
  loginCaption_ = makeCaption(qs(localized(
      "So the dictation key works right after every restart. You can change this under Settings › General.")));
  layout->addWidget(loginCaption_);
  return box;
}

void WelcomeWindow::updateButtons() {
  const int step = navigation_.step();
  // Room around the label, whatever the language.
  for (QPushButton* button : {back_, forward_, done_, practice_})
    button->setMinimumWidth(std::max(96, button->fontMetrics().horizontalAdvance(button->text()) + 36));
  indicator_->setStep(step, motion_);
  // On page 0 Back keeps its place but can be neither seen nor clicked.
  back_->setEnabled(navigation_.backVisible());
  QSizePolicy keep = back_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  back_->setSizePolicy(keep);
  back_->setVisible(navigation_.backVisible());
  spacer_->setVisible(step == 0);
  forward_->setVisible(step == 1 || step == 2);
  done_->setVisible(step == kWelcomePages - 1);
  practice_->setVisible(step == kWelcomePages - 1);
  const bool canPractice =
      context_.state && WelcomeNavigation::canStartPractice(context_.state->speechModel(), context_.state->hotkeyActive());
  practice_->setEnabled(canPractice);
}

void WelcomeWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Return presses the page's default button.
    if (navigation_.step() == 0) return move(+1);
    if (forward_->isVisible()) return forward_->click();
    if (practice_->isVisible() && practice_->isEnabled()) return practice_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool WelcomeWindow::growBy(int extra) {
  int limit = QWIDGETSIZE_MAX;
  if (const QScreen* shown = screen()) limit = shown->availableGeometry().height() - (frameGeometry().height() - height());
  const int wanted = height() + extra;
  const int grown = std::min(wanted, std::max(limit, height()));
  if (grown > height()) setFixedSize(width(), grown);
  return grown == wanted;
}

void WelcomeWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  background_->setGeometry(rect());
  background_->lower();
}

void WelcomeWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  background_->setGeometry(rect());
  background_->lower();
  if (entrancePending_) startEntrance();
}


WelcomeWindowController::~WelcomeWindowController() = default;

void WelcomeWindowController::show(int startStep) {
  if (!window_) {
    window_ = std::make_unique<WelcomeWindow>(context_, startStep, [this](bool openTour) {
      close();
      if (onDone_) onDone_(openTour);
    });
    // Centred once; shown again later it stays where the user left it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
      window_->QWidget::move(screen->availableGeometry().center() - window_->rect().center());
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void WelcomeWindowController::close() {
  if (window_) window_->close();
}

}  // namespace talvenor
