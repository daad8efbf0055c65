#include "ui/datapage/sync_section.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "ui/kit/buttons.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/colors.h"
#include "ui/kit/settings_page.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString loc(std::string_view english) { return qs(localized(english)); }

// A title with a wrapping caption below it, for a switch row.
QWidget* titled(const QString& title, QLabel* caption, QWidget* parent, QLabel* extra = nullptr) {
  auto* box = new QWidget(parent);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  v->addWidget(new QLabel(title, box));
  if (caption) v->addWidget(caption);
  if (extra) v->addWidget(extra);
  return box;
}

QHBoxLayout* rowLayout(QWidget* row) {
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  return h;
}

// The sheet's headline: a symbol and a bold title.
QWidget* headline(const QString& text, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = rowLayout(row);
  auto* icon = new QLabel(row);
  icon->setPixmap(symbolIcon("key", row->palette().color(QPalette::WindowText)).pixmap(18, 18));
  h->addWidget(icon);
  auto* title = new QLabel(text, row);
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  h->addWidget(title, 1);
  return row;
}

void makeSheet(QDialog* sheet, const QString& title) {
  // A sheet of the main window: modal to it alone, closed with Escape.
  sheet->setWindowFlag(Qt::Sheet);
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setWindowTitle(title);
  sheet->setFixedWidth(460);
}

QFont codeFont(const QFont& base) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPointSizeF(base.pointSizeF());
  return f;
}

}  // namespace

// ---- Recovery code ----

RecoveryCodeSheet::RecoveryCodeSheet(std::string code, Clipboard* clipboard, QWidget* parent)
    : QDialog(parent), model_(std::move(code)) {
  makeSheet(this, loc("Recovery code"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(20, 20, 20, 20);
  v->setSpacing(12);
  v->addWidget(headline(loc("Recovery code"), this));
  auto* text = makeCaption(qs(model_.explanation()), CaptionTone::secondary, this);
  text->setMinimumHeight(text->heightForWidth(460 - 40));
  v->addWidget(text);
  code_ = new QLabel(qs(model_.code()), this);
  code_->setObjectName("recoveryCode");
  code_->setFont(codeFont(font()));
  // Not selectable: a selection would land in the primary selection, where
  // no clipboard manager sees the secret mark and nothing takes it away.
  code_->setTextInteractionFlags(Qt::NoTextInteraction);
  code_->setWordWrap(true);
  // On the window's second level: a rounded box a shade off the sheet.
  const QPalette p = palette();
  const QColor line = separatorColor(p);
  code_->setStyleSheet(QString("QLabel#recoveryCode { background: %1; border: 1px solid rgba(%2, %3, %4, %5); "
                               "border-radius: 8px; padding: 8px; }")
                           .arg(groupBackgroundColor(p).name())
                           .arg(line.red())
                           .arg(line.green())
                           .arg(line.blue())
                           .arg(line.alpha()));
  code_->setAccessibleName(loc("Recovery code"));
  v->addWidget(code_);
  auto* buttons = new QWidget(this);
  auto* h = rowLayout(buttons);
  copy_ = new QPushButton(qs(model_.copyTitle()), buttons);
  copy_->setAutoDefault(false);
  done_ = new QPushButton(loc("Done"), buttons);
  makePrimaryButton(done_);
  h->addWidget(copy_);
  h->addStretch(1);
  h->addWidget(done_);
  v->addWidget(buttons);
  connect(copy_, &QPushButton::clicked, this, [this, clipboard] {
    if (clipboard) clipboard->copySecret(model_.code());
    model_.markCopied();
    copy_->setText(qs(model_.copyTitle()));
  });
  connect(done_, &QPushButton::clicked, this, &QDialog::accept);
  adjustSize();
}

// ---- Enter code ----

RecoveryCodeField::RecoveryCodeField(QWidget* parent) : QPlainTextEdit(parent) {
  setFont(codeFont(font()));
  // Thirteen groups of four do not fit one line of a 460 px sheet in a code
  // font: the code wraps after a dash, over two lines that are always in view.
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(true);
  const QFontMetrics metrics(font());
  const int margins = 2 * (frameWidth() + int(document()->documentMargin())) + contentsMargins().top() +
                      contentsMargins().bottom();
  setFixedHeight(2 * metrics.lineSpacing() + margins + 4);
  // A key: no input method learns or suggests it.
  setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
}

void RecoveryCodeField::keyPressEvent(QKeyEvent* event) {
  // Return and Enter press the sheet's default button, as in a one-line field.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->ignore();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void RecoveryCodeField::insertFromMimeData(const QMimeData* source) {
  // A code copied from a note or a mail may carry a line break; the code itself has none.
  if (source && source->hasText()) {
    QString text = source->text();
    text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    insertPlainText(text);
    return;
  }
  QPlainTextEdit::insertFromMimeData(source);
}

EnterCodeSheet::EnterCodeSheet(SyncControl& sync, QWidget* parent) : QDialog(parent), model_(sync) {
  makeSheet(this, loc("Enter recovery code"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(20, 20, 20, 20);
  v->setSpacing(12);
  v->addWidget(headline(loc("Enter recovery code"), this));
  auto* text = makeCaption(
      loc("You find the code on your first computer under Sync & Data \u203A Recovery code \u2026"),
      CaptionTone::secondary, this);
  text->setMinimumHeight(text->heightForWidth(460 - 40));
  v->addWidget(text);
  field_ = new RecoveryCodeField(this);
  field_->setPlaceholderText("XXXX-XXXX-XXXX-\u2026");
  field_->setAccessibleName(loc("Recovery code"));
  v->addWidget(field_);
  error_ = makeCaption(loc("This code does not fit the data in the sync folder."), CaptionTone::error, this);
  error_->hide();
  v->addWidget(error_);
  auto* buttons = new QWidget(this);
  auto* h = rowLayout(buttons);
  h->addStretch(1);
  cancel_ = new QPushButton(loc("Cancel"), buttons);
  cancel_->setAutoDefault(false);
  use_ = new QPushButton(loc("Use code"), buttons);
  makePrimaryButton(use_);
  h->addWidget(cancel_);
  h->addWidget(use_);
  v->addWidget(buttons);
  connect(field_, &QPlainTextEdit::textChanged, this, [this] { model_.setCode(field_->text().toStdString()); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(use_, &QPushButton::clicked, this, [this] {
    QPointer<EnterCodeSheet> self(this);
    model_.use([self] {
      if (self) self->accept();
    });
  });
  model_.onChange = [this] { refresh(); };
  refresh();
  adjustSize();
}

void EnterCodeSheet::refresh() {
  use_->setEnabled(model_.useEnabled());
  error_->setVisible(model_.failed());
}

// ---- Section ----

SyncSection::SyncSection(SyncControl& sync, HistoryStore* history, PackManager* packs, FilePanels* panels,
                         Clipboard* clipboard, const WallClock& clock, Ask ask,
                         std::function<void(const std::string&)> notify, QWidget* parent)
    : QWidget(parent),
      model_(std::make_unique<SyncSectionModel>(sync, history, packs, panels, this)),
      clipboard_(clipboard),
      clock_(clock),
      ask_(std::move(ask)) {
  model_->notify = std::move(notify);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  group_ = new SettingsGroup(loc("Device Sync"), this);
  outer->addWidget(group_);

  // Main switch.
  main_ = new QCheckBox(this);
  main_->setAccessibleName(loc("Sync through a sync folder"));
  group_->addRow(titled(loc("Sync through a sync folder"),
                        makeCaption(loc("Dictionary, snippets and settings on all your computers. End-to-end "
                                        "encrypted: neither your sync service nor Talvenor can read the data."),
                                    CaptionTone::secondary, this),
                        this),
                 main_);
  connect(main_, &QCheckBox::clicked, this, [this](bool on) { model_->setEnabled(on); });

  // Status.
  statusRow_ = new QWidget(this);
  {
    auto* h = rowLayout(statusRow_);
    statusIcon_ = new QLabel(statusRow_);
    spinner_ = new QProgressBar(statusRow_);
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(36, 8);
    spinner_->setAccessibleName(loc("Syncing …"));
    statusText_ = new QLabel(statusRow_);
    statusText_->setWordWrap(true);
    statusText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusButton_ = new QPushButton(statusRow_);
    h->addWidget(statusIcon_, 0, Qt::AlignTop);
    h->addWidget(spinner_, 0, Qt::AlignVCenter);
    h->addWidget(statusText_, 1);
    h->addWidget(statusButton_, 0, Qt::AlignVCenter);
  }
  statusRow_ = group_->addWidget(statusRow_);
  connect(statusButton_, &QPushButton::clicked, this, [this] {
    const auto action = model_->statusLine(clock_.now()).action;
    if (action == SyncSectionModel::StatusAction::chooseFolder) model_->chooseFolder();
    else if (action == SyncSectionModel::StatusAction::enterCode) enterCode();
  });

  // Kinds.
  for (const auto& row : model_->kindRows()) {
    auto* toggle = new QCheckBox(this);
    toggle->setAccessibleName(qs(row.title));
    const auto kind = row.kind;
    connect(toggle, &QCheckBox::clicked, this, [this, kind](bool on) { model_->setSyncs(kind, on); });
    QWidget* label;
    if (row.caption.empty()) {
      label = new QLabel(qs(row.title), this);
    } else {
      historyWarning_ = makeCaption(QString(), CaptionTone::warning, this);
      label = titled(qs(row.title), makeCaption(qs(row.caption), CaptionTone::secondary, this), this,
                     historyWarning_);
    }
    kindRows_.push_back(group_->addRow(label, toggle));
    kinds_.emplace_back(kind, toggle);
  }

  // Professional secrecy.
  secrecy_ = new QCheckBox(this);
  secrecy_->setAccessibleName(loc("Professional secrecy"));
  secrecyCaption_ = makeCaption(QString(), CaptionTone::secondary, this);
  secrecyRow_ = group_->addRow(titled(loc("Professional secrecy"), secrecyCaption_, this), secrecy_);
  connect(secrecy_, &QCheckBox::clicked, this, [this](bool on) {
    if (on) {
      model_->turnSecrecyOn();
      return;
    }
    secrecy_->setChecked(true);  // stays on until confirmed
    if (ask_)
      ask_(loc("Turn off professional secrecy?"),
           loc("Only do this if you are not bound by professional secrecy (for example \u00A7 203 StGB). "
               "History and notes are then synced through the sync folder, end-to-end encrypted, and the "
               "history is kept as without the package. Applies to this computer only."),
           loc("Turn off"), [this] { model_->confirmSecrecyOff(); });
  });

  // Devices.
  devicesRow_ = new QWidget(this);
  {
    auto* v = new QVBoxLayout(devicesRow_);
    v->setContentsMargins(0, 0, 0, 0);
    devicesList_ = new QWidget(devicesRow_);
    new QVBoxLayout(devicesList_);
    devicesList_->layout()->setContentsMargins(0, 0, 0, 0);
    v->addWidget(devicesList_);
  }
  devicesRow_ = group_->addWidget(devicesRow_);

  // Actions.
  actionsRow_ = new QWidget(this);
  {
    auto* h = rowLayout(actionsRow_);
    syncNow_ = new QPushButton(loc("Sync now"), actionsRow_);
    recoveryCode_ = new QPushButton(loc("Recovery code \u2026"), actionsRow_);
    showInFiles_ = new QPushButton(loc("Show in Files"), actionsRow_);
    more_ = new QToolButton(actionsRow_);
    more_->setIcon(symbolIcon("ellipsis.circle", palette().color(QPalette::ButtonText)));
    more_->setAutoRaise(true);
    more_->setPopupMode(QToolButton::InstantPopup);
    more_->setStyleSheet("QToolButton::menu-indicator { image: none; }");
    more_->setAccessibleName(loc("More"));
    more_->setToolTip(loc("More"));
    auto* menu = new QMenu(more_);
    connect(menu->addAction(loc("Delete all data in the sync folder \u2026")), &QAction::triggered, this,
            [this] { deleteAll(); });
    more_->setMenu(menu);
    h->addWidget(syncNow_);
    h->addWidget(recoveryCode_);
    h->addStretch(1);
    h->addWidget(showInFiles_);
    h->addWidget(more_);
  }
  actionsRow_ = group_->addWidget(actionsRow_);
  connect(syncNow_, &QPushButton::clicked, this, [this] { model_->syncNow(); });
  connect(recoveryCode_, &QPushButton::clicked, this, [this] { showRecoveryCode(); });
  connect(showInFiles_, &QPushButton::clicked, this, [this] { model_->showInFiles(); });

  // "Up to date · 5 minutes ago" and the devices' times stay current.
  tick_ = new QTimer(this);
  tick_->setInterval(30 * 1000);
  connect(tick_, &QTimer::timeout, this, [this] { refresh(); });
  tick_->start();

  model_->onChange = [this] { refresh(); };
  refresh();
}

SyncSection::~SyncSection() {
  model_->onChange = nullptr;
  model_->notify = nullptr;
  // An open sheet holds the control; it goes with the section.
  delete codeSheet_.data();
  delete enterSheet_.data();
}

QCheckBox* SyncSection::kindSwitch(SyncControl::Kind kind) const {
  for (const auto& [k, toggle] : kinds_)
    if (k == kind) return toggle;
  return nullptr;
}

void SyncSection::refresh() {
  const TimePoint now = clock_.now();
  const bool details = model_->showsDetails();
  {
    const QSignalBlocker block(main_);
    main_->setChecked(model_->isEnabled());
  }
  statusRow_->setVisible(details);
  for (auto* row : kindRows_) row->setVisible(details);
  actionsRow_->setVisible(details);

  const auto line = model_->statusLine(now);
  const bool dark = isDarkPalette(palette());
  QColor tone = palette().color(QPalette::WindowText);
  QColor iconTone = tone;
  switch (line.tone) {
    case SyncSectionModel::Tone::normal: break;
    case SyncSectionModel::Tone::success: iconTone = tintTextColor(Tint::green, dark); break;
    case SyncSectionModel::Tone::warning: tone = iconTone = tintTextColor(Tint::orange, dark); break;
    case SyncSectionModel::Tone::error: tone = iconTone = tintTextColor(Tint::red, dark); break;
  }
  statusText_->setText(qs(line.text));
  QPalette p = statusText_->palette();
  p.setColor(QPalette::WindowText, tone);
  statusText_->setPalette(p);
  spinner_->setVisible(line.spinning);
  statusIcon_->setVisible(!line.spinning);
  if (!line.spinning) statusIcon_->setPixmap(symbolIcon(line.symbol, iconTone).pixmap(16, 16));
  statusButton_->setVisible(line.action != SyncSectionModel::StatusAction::none);
  statusButton_->setText(qs(line.actionTitle));

  const auto kinds = model_->kindRows();
  for (std::size_t i = 0; i < kinds.size() && i < kinds_.size(); ++i) {
    QCheckBox* toggle = kinds_[i].second;
    const QSignalBlocker block(toggle);
    toggle->setChecked(kinds[i].on);
    toggle->setEnabled(kinds[i].enabled);
    if (kinds[i].kind == SyncControl::Kind::history) {
      historyWarning_->setText(qs(kinds[i].warning));
      historyWarning_->setVisible(!kinds[i].warning.empty());
    }
  }

  secrecyRow_->setVisible(details && model_->showsSecrecy());
  {
    const QSignalBlocker block(secrecy_);
    secrecy_->setChecked(model_->secrecyOn());
  }
  secrecyCaption_->setText(qs(model_->secrecyCaption()));

  // The device rows are few: drawn anew.
  const auto devices = model_->deviceRows(now);
  QLayout* list = devicesList_->layout();
  while (QLayoutItem* item = list->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto& d : devices) {
    auto* row = new QWidget(devicesList_);
    auto* h = rowLayout(row);
    auto* icon = new QLabel(row);
    icon->setPixmap(symbolIcon(d.symbol, secondaryTextColor(palette())).pixmap(16, 16));
    h->addWidget(icon);
    auto* name = new QLabel(qs(d.name), row);
    name->setObjectName("deviceName");
    h->addWidget(name, 1);
    auto* detail = makeCaption(qs(d.detail), CaptionTone::secondary, row);
    detail->setObjectName("deviceDetail");
    detail->setWordWrap(false);
    h->addWidget(detail);
    list->addWidget(row);
  }
  devicesRow_->setVisible(details && !devices.empty());

  syncNow_->setEnabled(model_->syncNowEnabled());
  recoveryCode_->setVisible(model_->showsRecoveryCode());
  showInFiles_->setVisible(model_->showsShowInFiles());

  // Sync switched off (or everything deleted) closes what belongs to it.
  if (!details) {
    if (codeSheet_) codeSheet_->reject();
    if (enterSheet_) enterSheet_->reject();
  }
}

std::vector<std::pair<QString, QString>> SyncSection::deviceTexts() const {
  std::vector<std::pair<QString, QString>> out;
  for (auto* row : devicesList_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    auto* name = row->findChild<QLabel*>("deviceName");
    auto* detail = row->findChild<QLabel*>("deviceDetail");
    if (name && detail) out.emplace_back(name->text(), detail->text());
  }
  return out;
}

void SyncSection::showRecoveryCode() {
  auto code = model_->control().recoveryCode();
  if (!code || codeSheet_) return;
  codeSheet_ = new RecoveryCodeSheet(*code, clipboard_, window());
  codeSheet_->setAttribute(Qt::WA_DeleteOnClose);
  codeSheet_->open();
}

void SyncSection::enterCode() {
  if (enterSheet_) return;
  enterSheet_ = new EnterCodeSheet(model_->control(), window());
  enterSheet_->setAttribute(Qt::WA_DeleteOnClose);
  enterSheet_->open();
}

void SyncSection::deleteAll() {
  if (ask_)
    ask_(loc("Delete all Talvenor data in the sync folder?"),
         loc("Removes the synced data of all your computers from the sync folder and turns sync off. The "
             "data on each computer stays."),
         loc("Delete from Sync Folder"), [this] { model_->deleteAll(); });
}

}  // namespace talvenor
