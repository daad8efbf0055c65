#include "ui/guide/guided_tour_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "state/app_state.h"
#include "packs/pack_manager.h"
#include "ui/kit/buttons.h"
#include "ui/guide/guide_blocks.h"
#include "ui/guide/guide_text.h"
#include "ui/kit/colors.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }


QColor secondary(const QPalette& palette) { return secondaryTextColor(palette); }

QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

void setTextColor(QWidget* w, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, color);
  w->setPalette(p);
}

// One capsule per step: green when done, the accent colour for the current one.
class StepCapsules final : public QWidget {
 public:
  StepCapsules(const GuidedTour& tour, QWidget* parent) : QWidget(parent), tour_(tour) { setFixedHeight(5); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const int n = tour_.stepCount();
    if (n == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double gap = 6;
    const double w = (width() - gap * (n - 1)) / n;
    for (int i = 0; i < n; ++i) {
      QColor color = secondary(palette());
      color.setAlphaF(0.25f);
      if (tour_.isCompleted(tour_.tour().steps[static_cast<std::size_t>(i)].id)) color = tintColor(Tint::green);
      else if (i == tour_.index()) color = palette().color(QPalette::Highlight);
      QPainterPath path;
      path.addRoundedRect(QRectF(i * (w + gap), 0, w, height()), height() / 2.0, height() / 2.0);
      painter.fillPath(path, color);
    }
  }

 private:
  const GuidedTour& tour_;
};

class TintedBox final : public QFrame {
 public:
  TintedBox(QColor fill, double radius, QWidget* parent) : QFrame(parent), fill_(fill), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(path, fill_);
  }

 private:
  QColor fill_;
  double radius_;
};

}  // namespace

GuidedTourView::GuidedTourView(std::string tourId, TourContent tour, HelpLibrary::Language language, AppState* state,
                               PackManager* packs, QString keyName, std::function<void()> onOpenGuide, Now now,
                               QWidget* parent)
    : QScrollArea(parent),
      tourId_(std::move(tourId)),
      tour_(std::move(tour), language, now ? now() : std::chrono::system_clock::now()),
      state_(state),
      packs_(packs),
      keyName_(std::move(keyName)),
      onOpenGuide_(std::move(onOpenGuide)),
      now_(now ? std::move(now) : Now([] { return std::chrono::system_clock::now(); })) {
  setObjectName(QStringLiteral("GuidedTour"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  // Only changes count: the dictation the state holds now is from before the tour.
  if (state_)
    stateObserver_ = state_->addObserver([this](StateField field) {
      if (field == StateField::lastDictation) handleDictation(state_->lastDictation());
    });
  if (packs_)
    packObserver_ = packs_->addObserver([this](PackField field) {
      if (field != PackField::packagesOn && field != PackField::rulesOff) return;
      if (tour_.showsRulesWarning(packageRulesApply()) != (warning_ != nullptr)) rebuild();
    });
  rebuild();
}

GuidedTourView::~GuidedTourView() {
  if (state_ && stateObserver_) state_->removeObserver(stateObserver_);
  if (packs_ && packObserver_) packs_->removeObserver(packObserver_);
}

bool GuidedTourView::packageRulesApply() const {
  if (!packs_ || !tour_.tour().package) return false;
  return packs_->packageRulesApply(*tour_.tour().package);
}

void GuidedTourView::goTo(int index) {
  // The field keeps the tour's practice text current as it is edited.
  tour_.goTo(index, now_());
  rebuild();
}

void GuidedTourView::handleDictation(const std::optional<DictationEvent>& event) {
  if (tour_.handleDictation(event)) refreshStatus();
}

void GuidedTourView::refreshStatus() {
  if (!statusRow_ || tour_.finished()) return;
  const auto* step = tour_.step();
  std::string_view symbol = "ellipsis.circle";
  QColor color = secondary(palette());
  std::string text = tour_.tour().waiting;
  switch (tour_.status()) {
    case GuidedTour::Status::done:
      symbol = "checkmark.circle.fill";
      color = tintTextColor(Tint::green);
      text = step->success;
      break;
    case GuidedTour::Status::notYet:
      symbol = "arrow.counterclockwise.circle";
      color = tintTextColor(Tint::orange);
      text = tour_.tour().notYet;
      break;
    case GuidedTour::Status::waiting: break;
  }
  const int side = fontMetrics().height();
  statusIcon_->setPixmap(symbolIcon(symbol, color).pixmap(side, side));
  statusText_->setText(qs(text));
  setTextColor(statusText_, color);
  skip_->setVisible(tour_.skipVisible());
  forward_->setEnabled(tour_.forwardEnabled());
  if (progress_) progress_->update();
}

void GuidedTourView::keyPressEvent(QKeyEvent* event) {
  const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (returnKey && modifiers == Qt::NoModifier) {
    QPushButton* defaultButton = forward_ ? forward_ : openGuide_;
    if (defaultButton && defaultButton->isVisible() && defaultButton->isEnabled()) defaultButton->click();
    event->accept();
    return;
  }
  QScrollArea::keyPressEvent(event);
}

void GuidedTourView::rebuild() {
  const int scroll = verticalScrollBar() ? verticalScrollBar()->value() : 0;
  field_ = nullptr;
  statusRow_ = nullptr;
  warning_ = nullptr;
  rulesButton_ = nullptr;
  progress_ = nullptr;
  back_ = skip_ = forward_ = openGuide_ = nullptr;

  page_ = new QWidget;
  QVBoxLayout* layout = guideColumn(page_, 18);
  QWidget* column = layout->parentWidget();
  const auto& content = tour_.tour();
  const QColor grey = secondary(palette());

  layout->addWidget(symbolLabel("graduationcap", qs(content.title), guideFont(GuideFont::largeTitle, font(), true),
                                palette().color(QPalette::WindowText), column));

  if (const auto* step = tour_.step()) {
    auto* intro = makeStyledLabel(HelpDocument::inlineMarkdown(content.intro), column);
    setTextColor(intro, grey);
    layout->addWidget(intro);

    if (tour_.showsRulesWarning(packageRulesApply())) {
      auto* box = new TintedBox(withOpacity(tintColor(Tint::orange), 0.1), 10, column);
      warning_ = box;
      auto* row = new QHBoxLayout(box);
      row->setContentsMargins(12, 12, 12, 12);
      row->setSpacing(10);
      auto* icon = new QLabel(box);
      icon->setPixmap(symbolIcon("exclamationmark.triangle", tintColor(Tint::orange)).pixmap(18, 18));
      row->addWidget(icon, 0, Qt::AlignTop);
      auto* text = new QLabel(qs(localized("The writing rules of this package are off. This practice needs them.")), box);
      text->setWordWrap(true);
      row->addWidget(text, 1);
      rulesButton_ = new QPushButton(qs(localized("Switch writing rules on")), box);
      connect(rulesButton_, &QPushButton::clicked, this, [this] {
        // Only the rules: a package that is off stays off, and the warning with it.
        if (packs_ && tour_.tour().package) packs_->setRules(*tour_.tour().package, true);
      });
      row->addWidget(rulesButton_, 0, Qt::AlignVCenter);
      layout->addWidget(box);
    }

    auto* progress = new QWidget(column);
    auto* progressLayout = new QVBoxLayout(progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(6);
    auto* label = new QLabel(qs(tour_.stepLabel()), progress);
    label->setObjectName(QStringLiteral("stepLabel"));
    label->setFont(guideFont(GuideFont::caption, font(), true));
    setTextColor(label, grey);
    progressLayout->addWidget(label);
    progress_ = new StepCapsules(tour_, progress);
    progressLayout->addWidget(progress_);
    layout->addWidget(progress);

    auto* card = new QWidget(column);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(14);
    auto* title = makePlainLabel(qs(step->title), card);
    title->setFont(guideFont(GuideFont::title2, font(), true));
    cardLayout->addWidget(title);
    cardLayout->addWidget(makeStyledLabel(HelpDocument::inlineMarkdown(step->instruction), card));

    QColor sayFill = grey;
    sayFill.setAlphaF(0.12f);
    auto* sayBox = new TintedBox(sayFill, 12, card);
    auto* sayLayout = new QVBoxLayout(sayBox);
    sayLayout->setContentsMargins(14, 14, 14, 14);
    sayLayout->setSpacing(4);
    auto* sayLabel = new QLabel(qs(content.sayLabel), sayBox);
    sayLabel->setFont(guideFont(GuideFont::caption, font(), true));
    setTextColor(sayLabel, grey);
    sayLayout->addWidget(sayLabel);
    const auto [open, close] = guideQuotes(tour_.language() == HelpLibrary::Language::en);
    auto* say = makePlainLabel(open + qs(step->say) + close, sayBox);
    say->setObjectName(QStringLiteral("say"));
    QFont sayFont = guideFont(GuideFont::title3, font());
    sayFont.setItalic(true);
    say->setFont(sayFont);
    sayLayout->addWidget(say);
    cardLayout->addWidget(sayBox);

    field_ = new PracticeField(keyName_, true, card);
    field_->setText(qs(tour_.practiceText()));
    connect(field_, &PracticeField::textChanged, this,
            [this](const QString& text) { tour_.setPracticeText(text.toStdString()); });
    cardLayout->addWidget(field_);

    statusRow_ = new QWidget(card);
    auto* statusLayout = new QHBoxLayout(statusRow_);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(6);
    statusIcon_ = new QLabel(statusRow_);
    statusText_ = new QLabel(statusRow_);
    statusText_->setObjectName(QStringLiteral("status"));
    statusText_->setWordWrap(true);
    statusLayout->addWidget(statusIcon_, 0, Qt::AlignVCenter);
    statusLayout->addWidget(statusText_, 1);
    cardLayout->addWidget(statusRow_);

    auto* buttons = new QHBoxLayout;
    back_ = new QPushButton(qs(content.back), card);
    back_->setEnabled(tour_.backEnabled());
    skip_ = new QPushButton(qs(content.skip), card);
    forward_ = new QPushButton(qs(tour_.forwardTitle()), card);
    makePrimaryButton(forward_);
    forward_->setAutoDefault(true);
    buttons->addWidget(back_);
    buttons->addStretch(1);
    buttons->addWidget(skip_);
    buttons->addWidget(forward_);
    cardLayout->addLayout(buttons);
    connect(back_, &QPushButton::clicked, this, [this] { goTo(tour_.index() - 1); });
    connect(skip_, &QPushButton::clicked, this, [this] { goTo(tour_.index() + 1); });
    connect(forward_, &QPushButton::clicked, this, [this] {
      if (tour_.forwardEnabled()) goTo(tour_.index() + 1);
    });
    layout->addWidget(card);
  } else {
    auto* summary = new QWidget(column);
    auto* summaryLayout = new QVBoxLayout(summary);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    summaryLayout->setSpacing(14);
    // Praise only for a tour done whole; otherwise what was done, and the way back.
    std::size_t passed = 0;
    for (const auto& step : content.steps) passed += tour_.isCompleted(step.id) ? 1 : 0;
    const bool whole = passed == content.steps.size();
    if (whole) {
      summaryLayout->addWidget(symbolLabel("checkmark.seal.fill", qs(content.doneTitle),
                                           guideFont(GuideFont::title2, font(), true), tintTextColor(Tint::green),
                                           summary));
      summaryLayout->addWidget(makeStyledLabel(HelpDocument::inlineMarkdown(content.doneText), summary));
    } else {
      auto* heading = symbolLabel(
          "arrow.counterclockwise.circle",
          qs(localizedFormat("%@ of %@ exercises done", {std::to_string(passed), std::to_string(content.steps.size())})),
          guideFont(GuideFont::title2, font(), true), palette().color(QPalette::WindowText), summary);
      heading->setObjectName(QStringLiteral("summaryTitle"));
      summaryLayout->addWidget(heading);
      auto* text = new QLabel(qs(localized("Go back to the exercises without a tick to try them again, or read how "
                                           "they work in the guide.")),
                              summary);
      text->setWordWrap(true);
      summaryLayout->addWidget(text);
    }
    for (const auto& step : content.steps) {
      const bool done = tour_.isCompleted(step.id);
      auto* line = symbolLabel(done ? "checkmark.circle.fill" : "circle", qs(step.title), font(),
                               done ? tintColor(Tint::green) : grey, summary);
      // The title keeps the text colour; only the mark tells done from skipped.
      if (auto* text = line->findChild<QLabel*>(QStringLiteral("symbolText")))
        setTextColor(text, palette().color(QPalette::WindowText));
      line->setAccessibleName(qs(step.title));
      summaryLayout->addWidget(line);
    }
    auto* buttons = new QHBoxLayout;
    back_ = new QPushButton(qs(content.back), summary);
    back_->setEnabled(tour_.stepCount() > 0);
    openGuide_ = new QPushButton(qs(content.openGuide), summary);
    makePrimaryButton(openGuide_);
    openGuide_->setAutoDefault(true);
    buttons->addWidget(back_);
    buttons->addStretch(1);
    buttons->addWidget(openGuide_);
    summaryLayout->addLayout(buttons);
    connect(back_, &QPushButton::clicked, this, [this] { goTo(tour_.stepCount() - 1); });
    connect(openGuide_, &QPushButton::clicked, this, [this] {
      if (onOpenGuide_) onOpenGuide_();
    });
    layout->addWidget(summary);
  }
  layout->addStretch(1);
  // The old page may hold the button whose click led here: it goes later.
  if (QWidget* old = takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  setWidget(page_);
  refreshStatus();
  if (verticalScrollBar()) verticalScrollBar()->setValue(scroll);
}

}  // namespace talvenor
