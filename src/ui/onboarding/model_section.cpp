#include "ui/onboarding/model_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "core/settings/model_recommendation.h"
#include "core/settings/personalization_store.h"
#include "state/app_state.h"
#include "ui/kit/adaptive_group.h"
#include "ui/kit/colors.h"
#include "ui/kit/settings_page.h"
#include "ui/kit/symbols.h"
#include "ui/onboarding/section_parts.h"

namespace talvenor {

namespace {

ModelSection::RowWidgets makeRow() {
  ModelSection::RowWidgets row;
  row.row = new QWidget;
  auto* layout = new QVBoxLayout(row.row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  row.title = new QLabel;
  row.title->setWordWrap(true);
  layout->addWidget(row.title);
  auto* statusLine = new QHBoxLayout;
  row.progress = new QProgressBar;
  row.progress->setRange(0, 1000);
  row.progress->setTextVisible(false);
  row.progress->setMaximumHeight(8);
  row.status = makeCaption(QString());
  statusLine->addWidget(row.progress, 1);
  statusLine->addWidget(row.status, 1);
  layout->addLayout(statusLine);
  row.help = makeCaption(QString());
  row.help->setWordWrap(true);
  // The folder can be copied from it.
  row.help->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(row.help);
  row.retry = new QPushButton(qs(localized("Try again")));
  row.offer = new QPushButton;
  auto* retryLine = new QHBoxLayout;
  retryLine->addWidget(row.retry);
  retryLine->addWidget(row.offer);
  retryLine->addStretch(1);
  layout->addLayout(retryLine);
  return row;
}

void showRow(ModelSection::RowWidgets& widgets, const ModelRowContent& row) {
  widgets.title->setText(qs(row.title));
  const bool loading = row.kind == ModelState::Kind::loading;
  widgets.progress->setVisible(loading);
  if (loading) widgets.progress->setValue(static_cast<int>(std::clamp(row.progress, 0.0, 1.0) * 1000));
  QString text = qs(row.status);
  CaptionTone tone = CaptionTone::secondary;
  if (row.kind == ModelState::Kind::failed) tone = CaptionTone::error;
  retone(widgets.status, tone);
  if (row.kind == ModelState::Kind::ready) {
    // A green checkmark and "Ready".
    const QColor green = tintTextColor(Tint::green, isDarkPalette(widgets.status->palette()));
    QPalette palette = widgets.status->palette();
    palette.setColor(QPalette::WindowText, green);
    widgets.status->setPalette(palette);
    text = QStringLiteral("✓ ") + text;
  }
  widgets.status->setText(text);
  widgets.status->setWordWrap(true);
  widgets.help->setText(qs(row.help));
  widgets.help->setVisible(!row.help.empty());
  retone(widgets.help, CaptionTone::secondary);
  widgets.retry->setVisible(row.offersRetry);
  widgets.offer->setText(qs(row.offer));
  widgets.offer->setVisible(!row.offer.empty());
}

}  // namespace

ModelSection::ModelSection(UiContext& context, bool inForm, bool showsBackendHint, QWidget* parent)
    : QWidget(parent), context_(context), showsBackendHint_(showsBackendHint), gigabytes_(memoryGigabytes()) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* group = new AdaptiveGroup(inForm, qs(localized("Local models")), this);
  layout->addWidget(group);
  speech_ = makeRow();
  cleanup_ = makeRow();
  group->addRow(speech_.row);
  group->addRow(cleanup_.row);

  if (showsBackendHint && context_.state) {
    AppState* state = context_.state;
    hint_ = new BackendHint(state->store(), [state] { state->loadCleanupModel(); });
    hint_->setMemoryGigabytes(gigabytes_);
    hint_->followModel(*state);
    group->addRow(hint_);
  }

  auto retry = [this] {
    if (context_.state) context_.state->retryFailedModels();
  };
  connect(speech_.retry, &QPushButton::clicked, this, retry);
  connect(cleanup_.offer, &QPushButton::clicked, this, [this] {
    if (!context_.state) return;
    context_.state->store().setCleanupBackend(CleanupBackend::mlxSmall);
    context_.state->loadCleanupModel();
  });
  connect(cleanup_.retry, &QPushButton::clicked, this, retry);

  if (context_.state) {
    stateObserver_ = context_.state->addObserver([this](StateField field) {
      if (field == StateField::speechModel || field == StateField::cleanupModel) refresh();
    });
    storeObserver_ = context_.state->store().addObserver([this](PersonalSetting setting) {
      if (setting == PersonalSetting::cleanupBackend) refresh();
    });
  }
  refresh();
}

ModelSection::~ModelSection() {
  if (context_.state) {
    if (stateObserver_ >= 0) context_.state->removeObserver(stateObserver_);
    if (storeObserver_ >= 0) context_.state->store().removeObserver(storeObserver_);
  }
}

void ModelSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

void ModelSection::setMemoryGigabytes(std::int64_t gigabytes) {
  gigabytes_ = gigabytes;
  if (hint_) hint_->setMemoryGigabytes(gigabytes);
  refresh();
}

void ModelSection::refresh() {
  if (!context_.state) return;
  AppState& state = *context_.state;
  const CleanupBackend backend = state.store().cleanupBackend();
  // Looked for only while the large model is missing: a look into folders.
  const bool compactHere = state.cleanupModel().isFailed() && backend == CleanupBackend::mlx &&
                           context_.modelOnComputer && context_.modelOnComputer(CleanupBackend::mlxSmall);
  content_ = modelsContent(state.speechModel(), state.cleanupModel(), backend, gigabytes_, showsBackendHint_,
                           compactHere);
  showRow(speech_, content_.speech);
  cleanup_.row->setVisible(content_.cleanup.has_value());
  if (content_.cleanup) showRow(cleanup_, *content_.cleanup);
  if (hint_) hint_->setVisible(content_.showsHint);
}

BackendHintContent backendHintContent(CleanupBackend backend, bool recommended, const std::string& detail,
                                      const ModelState& model) {
  // The system model of the other platform never runs here.
  if (backend == CleanupBackend::appleIntelligence)
    return {"exclamationmark.triangle", Tint::orange, systemModelNotOnLinuxText()};
  if (backend != CleanupBackend::off) {
    if (model.isFailed())
      return {"exclamationmark.triangle", Tint::red,
              localized("Not ready: the model could not be loaded. The reason and “Try again” are under “Local "
                        "models”.")};
    if (model.kind == ModelState::Kind::loading)
      return {"hourglass", Tint::gray, localized("Not ready yet: the model is loading.") + " " + detail};
  }
  if (recommended) return {"checkmark.seal", Tint::green, detail};
  return {"exclamationmark.triangle", Tint::orange, detail};
}

std::string systemModelNotOnLinuxText() {
  return localized("Not available on Linux: Apple Intelligence runs only on macOS. Until another model is chosen, "
                   "dictations are cleaned up with rules only.");
}

BackendHint::BackendHint(PersonalizationStore& store, std::function<void()> loadCleanupModel, QWidget* parent)
    : QWidget(parent), store_(store), loadCleanupModel_(std::move(loadCleanupModel)), gigabytes_(memoryGigabytes()) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  symbol_ = new StatusSymbol;
  layout->addWidget(symbol_, 0, Qt::AlignTop);
  text_ = makeCaption(QString());
  layout->addWidget(text_, 1);
  switch_ = new QPushButton;
  layout->addWidget(switch_, 0, Qt::AlignTop);
  connect(switch_, &QPushButton::clicked, this, [this] {
    store_.setCleanupBackend(recommendedBackendFor(gigabytes_));
    if (loadCleanupModel_) loadCleanupModel_();
  });
  observer_ = store_.addObserver([this](PersonalSetting setting) {
    if (setting == PersonalSetting::cleanupBackend) refresh();
  });
  refresh();
}

BackendHint::~BackendHint() {
  store_.removeObserver(observer_);
  if (state_) state_->removeObserver(stateObserver_);
}

void BackendHint::followModel(AppState& state) {
  if (state_) return;
  state_ = &state;
  stateObserver_ = state.addObserver([this](StateField field) {
    if (field == StateField::cleanupModel) refresh();
  });
  refresh();
}

void BackendHint::setMemoryGigabytes(std::int64_t gigabytes) {
  gigabytes_ = gigabytes;
  refresh();
}

void BackendHint::refresh() {
  const CleanupBackend backend = store_.cleanupBackend();
  const bool recommended = backend == recommendedBackendFor(gigabytes_);
  const ModelState model = state_ ? state_->cleanupModel() : ModelState::ready();
  const auto content = backendHintContent(backend, recommended, detail(backend, gigabytes_), model);
  symbol_->setSymbol(content.symbol, content.tint);
  text_->setText(qs(content.text));
  retone(text_, content.tint == Tint::red ? CaptionTone::error : CaptionTone::secondary);
  switch_->setText(qs(switchButtonTitle(gigabytes_)));
  switch_->setVisible(!recommended);
}

}  // namespace talvenor
