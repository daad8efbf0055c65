#include "ui/datapage/data_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "state/app_state.h"
#include "ui/kit/qt_file_dialogs.h"
#include "ui/datapage/data_page_model.h"
#include "ui/datapage/sync_section.h"
#include "ui/kit/buttons.h"
#include "ui/kit/colors.h"
#include "ui/kit/context_help.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString loc(std::string_view english) { return qs(localized(english)); }

QWidget* rowOf(QWidget* parent, std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  for (auto* w : left) h->addWidget(w, 1);
  for (auto* w : right) h->addWidget(w);
  return row;
}

}  // namespace

// ---- Restore sheet ----

RestoreDialog::RestoreDialog(const BackupFile& backup, QWidget* parent) : QDialog(parent) {
  setWindowTitle(loc("Restore backup"));
  setFixedWidth(400);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(20, 20, 20, 20);
  v->setSpacing(14);
  auto* title = new QLabel(loc("Restore backup"), this);
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  v->addWidget(title);
  auto* origin = new QLabel(qs(DataPageModel::originLine(backup, Calendar::current())), this);
  origin->setWordWrap(true);
  QPalette p = origin->palette();
  p.setColor(QPalette::WindowText, secondaryTextColor(p));
  origin->setPalette(p);
  v->addWidget(origin);
  parts_ = DataPageModel::initialParts(backup);
  for (auto part : DataPageModel::availableParts(backup)) {
    auto* toggle = new QCheckBox(qs(DataPageModel::partLabel(backup, part)), this);
    toggle->setChecked(parts_.count(part) > 0);
    connect(toggle, &QCheckBox::toggled, this, [this, part](bool on) {
      if (on)
        parts_.insert(part);
      else
        parts_.erase(part);
      restore_->setEnabled(!parts_.empty());
    });
    toggles_[part] = toggle;
    v->addWidget(toggle);
  }
  auto* note = makeCaption(
      loc("Dictionary, snippets, notes and history are merged with what is already here. Settings are replaced, except whether and how long this computer keeps dictations."),
      CaptionTone::secondary, this);
  // The sheet's width is fixed: the wrapped note takes the height it needs.
  note->setMinimumHeight(note->heightForWidth(400 - 40));
  v->addWidget(note);
  auto* cancel = new QPushButton(loc("Cancel"), this);
  restore_ = new QPushButton(loc("Restore"), this);
  addSheetButtons(v, {cancel}, restore_);
  restore_->setEnabled(!parts_.empty());
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(restore_, &QPushButton::clicked, this, [this] {
    if (!parts_.empty()) accept();
  });
}

QCheckBox* RestoreDialog::toggle(BackupFile::Part part) const {
  auto it = toggles_.find(part);
  return it == toggles_.end() ? nullptr : it->second;
}

// ---- Page ----

DataPage::DataPage(UiContext& context, PersonalizationStore& store, std::optional<FileDialogs> dialogs,
                   std::function<std::optional<std::set<BackupFile::Part>>(const BackupFile&)> chooseParts,
                   SyncControl* sync, QWidget* parent)
    : SettingsPage(MainSection::data, parent),
      context_(context),
      toast_(*context.queue),
      chooseParts_(std::move(chooseParts)) {
  AppState* state = context.state;
  BackupReloads reloads;
  if (state) {
    reloads.loadCleanupModel = [state] { state->loadCleanupModel(); };
    reloads.applyHotkeySettings = [state] { state->applyHotkeySettings(); };
    reloads.refreshKeyConflicts = [state] { state->refreshKeyConflicts(); };
  }
  model_ = std::make_unique<DataPageModel>(
      BackupStores{store, *context.history, *context.notes, *context.stats}, std::move(reloads),
      dialogs ? std::move(*dialogs) : qtFileDialogs(this), wallClock());
  model_->alertAfterPage = [](const std::string& title, const std::string& message) {
    tellAfterPage(QMessageBox::Warning, title, message);
  };

  // Sync, first of the page's groups; without an engine yet, it comes when
  // the engine attaches.
  if (sync) addSyncSection(*sync);
  else contextChanged();

  // History.
  SettingsGroup* history = addGroup(loc("History"), loc("Turning the history off deletes the saved dictations."));
  auto* lock = new QLabel(this);
  lock->setPixmap(symbolIcon("lock.shield", tintColor(Tint::orange)).pixmap(16, 16));
  auto* secrecyText = new QLabel(loc("Professional secrecy applies: new dictations are only saved if allowed under "
                                     "Packages, and the history is not synced."),
                                 this);
  secrecyText->setWordWrap(true);
  auto* packages = new QPushButton(loc("Packages"), this);
  connect(packages, &QPushButton::clicked, this, [this] {
    if (context_.showMainWindow) context_.showMainWindow(MainSection::packs);
  });
  auto* secrecy = new QWidget(this);
  {
    auto* h = new QHBoxLayout(secrecy);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(lock, 0, Qt::AlignTop);
    h->addWidget(secrecyText, 1);
    h->addWidget(packages, 0, Qt::AlignVCenter);
  }
  // The group's row itself is hidden, so that no empty row stays behind.
  secrecyRow_ = history->addWidget(secrecy);
  historyToggle_ = new QCheckBox(this);
  connect(historyToggle_, &QCheckBox::toggled, this, [this](bool on) { model_->setHistoryEnabled(on); });
  history->addRow(new HelpLabel("Save history", "history"), historyToggle_);
  historyToggle_->setAccessibleName(loc("Save history"));
  retention_ = new QComboBox(this);
  for (auto r : kAllHistoryRetentions) retention_->addItem(qs(retentionTitle(r)), static_cast<int>(r));
  connect(retention_, &QComboBox::activated, this,
          [this](int index) { model_->setRetention(kAllHistoryRetentions[static_cast<std::size_t>(index)]); });
  history->addRow(loc("Keep dictations for"), retention_);
  count_ = new QLabel(this);
  QPalette sp = count_->palette();
  sp.setColor(QPalette::WindowText, secondaryTextColor(sp));
  count_->setPalette(sp);
  deleteHistory_ = new QPushButton(loc("Delete history …"), this);
  makeDestructiveButton(deleteHistory_);
  connect(deleteHistory_, &QPushButton::clicked, this, [this] {
    ask(loc("Delete all saved dictations?"), loc("This cannot be undone."), loc("Delete history"),
        [this] { model_->deleteHistory(); });
  });
  history->addWidget(rowOf(this, {count_}, {deleteHistory_}));

  // Statistics.
  SettingsGroup* stats = addGroup(loc("Statistics"));
  statsToggle_ = new QCheckBox(this);
  connect(statsToggle_, &QCheckBox::toggled, this, [this](bool on) { model_->setStatsEnabled(on); });
  stats->addRow(loc("Collect statistics for the overview"), statsToggle_);
  resetStats_ = new QPushButton(loc("Reset statistics …"), this);
  makeDestructiveButton(resetStats_);
  connect(resetStats_, &QPushButton::clicked, this, [this] {
    ask(loc("Reset the statistics of this computer?"), {}, loc("Reset statistics"), [this] { model_->resetStats(); });
  });
  auto* numbers = makeCaption(loc("Numbers only (words, durations, apps), never the dictated text."),
                              CaptionTone::secondary, this);
  stats->addWidget(rowOf(this, {numbers}, {resetStats_}));

  // Backup.
  SettingsGroup* backup = addGroup(loc("Backup"));
  auto* text = new QWidget(this);
  {
    auto* v = new QVBoxLayout(text);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addWidget(new QLabel(loc("Backup"), text));
    v->addWidget(makeCaption(
        loc("Settings, styles, dictionary, snippets and notes in one file, e.g. for a new computer."),
        CaptionTone::secondary, text));
  }
  backup_ = new QPushButton(loc("Export …"), this);
  restore_ = new QPushButton(loc("Restore …"), this);
  connect(backup_, &QPushButton::clicked, this, [this] {
    progressText_->setText(loc("Saving the backup …"));
    if (context_.queue) model_->exportBackupInBackground(*context_.queue, {});
  });
  connect(restore_, &QPushButton::clicked, this, [this] { restoreBackup(); });
  auto* backupRow = new QWidget(this);
  {
    auto* h = new QHBoxLayout(backupRow);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(text, 1);
    h->addWidget(backup_);
    h->addWidget(restore_);
  }
  backup->addWidget(backupRow);
  auto* working = new QWidget(this);
  {
    auto* h = new QHBoxLayout(working);
    h->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar(working);
    bar->setRange(0, 0);  // how long encoding takes is not known ahead
    bar->setTextVisible(false);
    bar->setFixedSize(80, 8);
    progressText_ = makeCaption(QString(), CaptionTone::secondary, working);
    h->addWidget(bar);
    h->addWidget(progressText_, 1);
  }
  progress_ = backup->addWidget(working);
  includeHistory_ = new QCheckBox(this);
  connect(includeHistory_, &QCheckBox::toggled, this, [this](bool on) { model_->includeHistory = on; });
  backup->addRow(loc("Include history in the backup"), includeHistory_);

  overlay_ = new ToastOverlay(viewport(), toast_);
  model_->onChange = [this] { refresh(); };
  refresh();
}

const WallClock& DataPage::wallClock() const {
  static const SystemWallClock systemClock;
  return context_.wallClock ? *context_.wallClock : static_cast<const WallClock&>(systemClock);
}

void DataPage::contextChanged() {
  if (syncSection_ || !context_.sync) return;
  ownSync_ = std::make_unique<EngineSyncControl>(*context_.sync);
  addSyncSection(*ownSync_);
}

void DataPage::addSyncSection(SyncControl& sync) {
  syncSection_ = new SyncSection(
      sync, context_.history, context_.packs, context_.filePanels, context_.clipboard, wallClock(),
      [this](const QString& title, const QString& message, const QString& action, std::function<void()> confirmed) {
        ask(title, message, action, std::move(confirmed));
      },
      [this](const std::string& text) { toast_.show(text); }, this);
  insertSection(0, syncSection_);
}

DataPage::~DataPage() {
  // The sheets and the section hold the sync control, which goes with the page.
  delete syncSection_;
  model_->onChange = nullptr;
  delete overlay_;
}

void DataPage::ask(const QString& title, const QString& message, const QString& action,
                   std::function<void()> confirmed) {
  if (confirm) {
    if (confirm(title) && confirmed) confirmed();
    return;
  }
  auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Cancel, this);
  box->setObjectName("confirmation");
  auto* destroy = box->addButton(action, QMessageBox::DestructiveRole);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // With the page as context: a page already replaced hears nothing.
  connect(box, &QMessageBox::finished, this, [box, destroy, confirmed = std::move(confirmed)] {
    if (box->clickedButton() == destroy && confirmed) confirmed();
  });
  box->open();
}

void DataPage::refresh() {
  secrecyRow_->setVisible(model_->secrecyOn());
  const QSignalBlocker b1(historyToggle_), b2(statsToggle_), b3(retention_);
  historyToggle_->setChecked(model_->historyEnabled());
  retention_->setCurrentIndex(retention_->findData(static_cast<int>(model_->retention())));
  retention_->setEnabled(model_->retentionEnabled());
  count_->setText(qs(model_->savedCountText()));
  deleteHistory_->setEnabled(model_->deleteHistoryEnabled());
  statsToggle_->setChecked(model_->statsEnabled());
  resetStats_->setEnabled(model_->resetStatsEnabled());
  const bool busy = model_->busy();
  backup_->setEnabled(!busy);
  restore_->setEnabled(!busy);
  progress_->setVisible(busy);
}

void DataPage::tellAfterPage(QMessageBox::Icon icon, const std::string& text, const std::string& details) {
  // Over the window in front, or on its own when none is.
  auto* box = new QMessageBox(icon, QStringLiteral("Talvenor"), QString::fromStdString(text), QMessageBox::Ok,
                              QApplication::activeWindow());
  if (!details.empty()) box->setInformativeText(QString::fromStdString(details));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void DataPage::restoreBackup() {
  if (!context_.queue) return;
  progressText_->setText(loc("Reading the backup …"));
  QPointer<DataPage> self(this);
  model_->chooseBackupInBackground(*context_.queue, [self](std::optional<BackupFile> backup) {
    if (!self || !backup) return;
    auto kept = std::make_shared<const BackupFile>(std::move(*backup));
    auto restoreParts = [self, kept](const std::set<BackupFile::Part>& parts) {
      if (!self || parts.empty()) return;
      self->progressText_->setText(loc("Restoring the backup …"));
      self->model_->restoreInBackground(*self->context_.queue, kept, parts, [self](std::string notice) {
        if (self) self->toast_.show(notice);
        else tellAfterPage(QMessageBox::Information, notice, {});
      });
    };
    if (self->chooseParts_) {
      if (const auto parts = self->chooseParts_(*kept)) restoreParts(*parts);
      return;
    }
    auto* sheet = new RestoreDialog(*kept, self.data());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // With the page as context: a page already replaced restores nothing.
    connect(sheet, &QDialog::finished, self.data(), [self, sheet, restoreParts](int result) {
      if (!self || result != QDialog::Accepted) return;
      restoreParts(sheet->parts());
    });
    sheet->open();
  });
}

}  // namespace talvenor
