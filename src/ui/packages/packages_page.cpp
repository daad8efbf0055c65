#include "ui/packages/packages_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "core/base/localization.h"
#include "core/base/settings_file.h"
#include "core/base/show_once.h"
#include "core/settings/personalization_store.h"
#include "state/app_state.h"
#include "packs/pack_manager.h"
#include "platform/desktop/desktop_entries.h"
#include "records/history_store.h"
#include "sync/sync_engine.h"
#include "ui/kit/app_icons.h"
#include "ui/kit/buttons.h"
#include "ui/kit/colors.h"
#include "ui/kit/context_help.h"
#include "ui/kit/file_panels.h"
#include "ui/kit/symbols.h"
#include "ui/packages/package_intro.h"
#include "ui/packages/packages_model.h"
#include "ui/packages/privacy_sheet.h"

namespace talvenor {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
// Not "tr": inside a QObject that name is QObject::tr, which knows none of our texts.
QString lq(const char* english) { return qs(localized(english)); }

// A label over a grey caption, the left side of a switch or picker row.
QWidget* titledLabel(QWidget* title, const std::string& caption) {
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(title);
  if (!caption.empty()) layout->addWidget(makeCaption(qs(caption)));
  return column;
}
QWidget* titledLabel(const std::string& title, const std::string& caption) {
  auto* label = new QLabel(qs(title));
  label->setWordWrap(true);
  return titledLabel(label, caption);
}

QCheckBox* makeSwitch(bool on, const std::string& name) {
  auto* box = new QCheckBox;
  box->setChecked(on);
  box->setAccessibleName(qs(name));
  return box;
}

// A row of widgets with a flexible space after the first `leading` ones.
QWidget* spacedRow(std::initializer_list<QWidget*> leading, std::initializer_list<QWidget*> trailing) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : leading) layout->addWidget(w);
  layout->addStretch(1);
  for (QWidget* w : trailing) layout->addWidget(w);
  return row;
}

// A label taking the width that the trailing control leaves.
QWidget* labelledRow(QWidget* label, QWidget* trailing) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label, 1);
  layout->addWidget(trailing);
  return row;
}

QLabel* secondaryLabel(const std::string& text) {
  auto* label = new QLabel(qs(text));
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
  label->setPalette(palette);
  return label;
}

QLabel* iconLabel(const QIcon& icon, int size = 20) {
  auto* label = new QLabel;
  label->setPixmap(icon.pixmap(size, size));
  label->setFixedSize(size, size);
  return label;
}

QProgressBar* busyBar() {
  auto* bar = new QProgressBar;
  bar->setRange(0, 0);  // indeterminate
  bar->setTextVisible(false);
  bar->setFixedSize(80, 8);
  bar->setAccessibleName(qs(localized("Working …")));
  return bar;
}

// A group header with context help, on one line.
HelpLabel* groupHeader(const std::string& title, const std::string& help) {
  auto* label = new HelpLabel(title, help);
  label->title()->setWordWrap(false);
  return label;
}

std::string interfaceLanguageCode() { return interfaceLanguage() == AppLanguage::de ? "de" : "en"; }

}  // namespace

namespace {
PacksPage::Sources sourcesOf(UiContext& context) {
  PacksPage::Sources sources;
  if (context.state) {
    sources.store = &context.state->store();
    sources.remoteClients = context.state->styleCatalog().remoteClients();
  }
  return sources;
}
}  // namespace

PacksPage::PacksPage(UiContext& context, QWidget* parent) : PacksPage(context, sourcesOf(context), parent) {}

PacksPage::PacksPage(UiContext& context, Sources sources, QWidget* parent)
    : SettingsPage(MainSection::packs, parent), context_(context), sources_(std::move(sources)) {
  auto* holder = new QWidget;
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout_ = holderLayout;
  addSection(holder);
  if (context_.packs) {
    packObserver_ = context_.packs->addObserver([this](PackField field) {
      if (field != PackField::lexicons) scheduleRebuild();
    });
  }
  if (context_.history) {
    historyObserver_ = context_.history->addObserver([this](HistoryStore::Field field) {
      if (field == HistoryStore::Field::items) scheduleRebuild();
    });
  }
  if (sources_.store) {
    storeObserver_ = sources_.store->addObserver([this](PersonalSetting setting) {
      if (setting == PersonalSetting::appCategories) scheduleRebuild();
    });
  }
  rebuild();
}

PacksPage::~PacksPage() {
  if (context_.packs && packObserver_) context_.packs->removeObserver(packObserver_);
  if (context_.history && historyObserver_) context_.history->removeObserver(historyObserver_);
  if (sources_.store && storeObserver_) sources_.store->removeObserver(storeObserver_);
}

void PacksPage::scheduleRebuild() {
  // Observers fire inside the slot of the control that made the change; the
  // control must outlive its own signal, so the blocks are made anew later.
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    rebuildPending_ = false;
    rebuild();
  });
}

void PacksPage::rebuild() {
  const int scroll = verticalScrollBar()->value();
  if (body_) {
    // Out of the page at once; deleted later, as its control may be the one
    // whose signal led here.
    body_->hide();
    body_->setParent(nullptr);
    body_->deleteLater();
  }
  body_ = new QWidget;
  auto* layout = new QVBoxLayout(body_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(18);
  bodyLayout_->addWidget(body_);
  if (!context_.packs) return;
  const PackManager& packs = *context_.packs;
  const PacksPageBlocks blocks = packsPageBlocks(packs.packagesOn(), packs.secrecyOff(), previewPackage());
  if (blocks.secrecy) buildSecrecy(blocks.secrecyFull);
  if (blocks.remote) buildRemote();
  for (const auto& package : blocks.packages) buildPackage(package);
  if (blocks.updates) buildUpdates();
  body_->show();  // at once, not on the layout's next pass
  QTimer::singleShot(0, this, [this, scroll] { verticalScrollBar()->setValue(scroll); });
}

void PacksPage::buildSecrecy(bool full) {
  PackManager& packs = *context_.packs;
  auto* group = new SettingsGroup;
  group->setHeaderWidget(groupHeader("Professional secrecy", "secrecy"));
  body_->layout()->addWidget(group);

  const bool on = !packs.secrecyOff();
  auto* secrecy = makeSwitch(on, localized("Professional secrecy"));
  secrecy->setObjectName("secrecySwitch");
  // The group's header already names it: the row says what the switch decides.
  group->addRow(titledLabel(localized("Apply on this computer"),
                            localized(on ? "On because Medical or Legal & Tax is on: history and notes stay on this "
                                           "computer. Turn it off if you are not bound by professional secrecy and "
                                           "want to sync them."
                                         : "Off on this computer: history and notes are kept and synced as without "
                                           "Medical or Legal & Tax.")),
                secrecy);
  connect(secrecy, &QCheckBox::clicked, this, [this, secrecy](bool checked) {
    if (checked) {
      context_.packs->setSecrecyOff(false);
      if (context_.sync) context_.sync->syncNow();
    } else {
      secrecy->setChecked(true);  // stays on until confirmed
      confirmSecrecyOff();
    }
  });
  if (!full) return;

  auto* lock = new QWidget;
  auto* lockRow = new QHBoxLayout(lock);
  lockRow->setContentsMargins(0, 0, 0, 0);
  lockRow->addWidget(iconLabel(symbolIcon("lock.shield", tintColor(Tint::green)), 18), 0, Qt::AlignTop);
  auto* lockText = new QLabel(lq("Dictations are processed on this computer only. History and notes are never "
                                 "synced, not even encrypted."));
  lockText->setWordWrap(true);
  lockRow->addWidget(lockText, 1);
  group->addWidget(lock);

  auto* keep = makeSwitch(packs.secrecyKeepsHistory(), localized("Keep dictations in the history"));
  keep->setObjectName("keepHistory");
  group->addRow(titledLabel(localized("Keep dictations in the history"),
                            localized("Off by default. If on, dictations are kept on this computer for the chosen "
                                      "time at most.")),
                keep);
  connect(keep, &QCheckBox::toggled, this, [this](bool checked) { context_.packs->setSecrecyKeepsHistory(checked); });

  if (packs.secrecyKeepsHistory()) {
    auto* days = new QComboBox;
    days->setObjectName("keepFor");
    const int values[] = {1, 7, 30};
    days->addItem(lq("24 hours"), 1);
    days->addItem(lq("7 days"), 7);
    days->addItem(lq("30 days"), 30);
    for (int i = 0; i < 3; ++i) {
      if (values[i] == packs.secrecyRetentionDays()) days->setCurrentIndex(i);
    }
    group->addRow(lq("Keep for"), days);
    connect(days, &QComboBox::activated, this,
            [this, days](int index) { context_.packs->setSecrecyRetentionDays(days->itemData(index).toInt()); });
  }

  if (context_.history && !context_.history->items().empty()) {
    auto* count = secondaryLabel(localizedFormat("%lld dictations from before are still saved.",
                                                 {std::to_string(context_.history->items().size())}));
    count->setObjectName("historyCount");
    auto* remove = new QPushButton(lq("Delete history …"));
    remove->setObjectName("deleteHistory");
    makeDestructiveButton(remove);
    connect(remove, &QPushButton::clicked, this, [this] { confirmDeleteHistory(); });
    group->addWidget(labelledRow(count, remove));
  }

  auto* save = new QPushButton(lq("Save “What Talvenor sends” as PDF …"));
  save->setObjectName("savePdf");
  connect(save, &QPushButton::clicked, this, [this] {
    if (context_.filePanels) PrivacySheet::savePDF(*context_.filePanels, this);
  });
  auto* record = new QLabel(lq("For your record of processing activities"));
  record->setWordWrap(true);
  group->addWidget(labelledRow(record, save));
}

void PacksPage::confirmSecrecyOff() {
  auto* box = new QMessageBox(QMessageBox::Warning, lq("Turn off professional secrecy?"),
                              lq("Only do this if you are not bound by professional secrecy (for example § 203 "
                                 "StGB). History and notes are then synced through the sync folder, end-to-end "
                                 "encrypted, and the history is kept as without the package. Applies to this "
                                 "computer only."),
                              QMessageBox::Cancel, this);
  box->setObjectName("secrecyConfirmation");
  QPushButton* turnOff = box->addButton(lq("Turn off"), QMessageBox::DestructiveRole);
  box->button(QMessageBox::Cancel)->setText(lq("Cancel"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<PacksPage> self(this);
  connect(box, &QMessageBox::finished, this, [self, box, turnOff] {
    if (!self || box->clickedButton() != turnOff) return;
    self->context_.packs->setSecrecyOff(true);
    if (self->context_.sync) self->context_.sync->syncNow();
  });
  box->open();
}

void PacksPage::confirmDeleteHistory() {
  auto* box = new QMessageBox(QMessageBox::Warning, lq("Delete the whole history?"),
                              lq("All saved dictations on this computer are deleted. This cannot be undone."),
                              QMessageBox::Cancel, this);
  box->setObjectName("deleteConfirmation");
  QPushButton* remove = box->addButton(lq("Delete"), QMessageBox::DestructiveRole);
  box->button(QMessageBox::Cancel)->setText(lq("Cancel"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<PacksPage> self(this);
  connect(box, &QMessageBox::finished, this, [self, box, remove] {
    if (self && box->clickedButton() == remove && self->context_.history) self->context_.history->clear();
  });
  box->open();
}

void PacksPage::buildRemote() {
  auto* group = new SettingsGroup;
  group->setHeaderWidget(groupHeader("Remote Desktop and Citrix", "remote"));
  group->setFooter(lq("Talvenor recognizes and cleans up on this computer and types the text into the session "
                      "window, also when the session blocks the clipboard. Clipboard is faster for long texts, but "
                      "only works if the session allows the clipboard and the client is set to the Scancode keyboard "
                      "mode."));
  body_->layout()->addWidget(group);
  const auto rows = remoteClientRows(sources_.remoteClients, context_.packs->remotePaste(),
                                     [](const std::string& id) -> std::optional<std::pair<std::string, std::string>> {
                                       const auto entry = DesktopEntries::shared().find(id);
                                       if (!entry) return std::nullopt;
                                       return std::make_pair(entry->id, entry->name.empty() ? entry->id : entry->name);
                                     });
  if (rows.empty()) group->addCaption(lq("No remote-desktop client is installed on this computer."));
  for (const RemoteClientRow& client : rows) {
    auto* label = new QWidget;
    auto* labelRow = new QHBoxLayout(label);
    labelRow->setContentsMargins(0, 0, 0, 0);
    labelRow->addWidget(iconLabel(applicationIcon(client.installed ? client.key : client.ids.front())));
    labelRow->addWidget(new QLabel(qs(client.name)), 1);
    auto* picker = new QComboBox;
    picker->addItem(lq("Typing"));
    picker->addItem(lq("Clipboard"));
    picker->setCurrentIndex(remoteRowPastes(client, context_.packs->remotePaste()) ? 1 : 0);
    picker->setAccessibleName(qs(client.name));
    picker->setObjectName(qs("remote:" + client.key));
    group->addRow(label, picker);
    connect(picker, &QComboBox::activated, this,
            [this, client](int index) { setRemoteRowPastes(*context_.packs, client, index == 1); });
  }
}

void PacksPage::buildPackage(const std::string& package) {
  PackManager& packs = *context_.packs;
  auto* group = new SettingsGroup;
  group->setObjectName(qs("package:" + package));
  group->setHeaderWidget(groupHeader(packageDisplayName(package), packageHelpId(package)));
  body_->layout()->addWidget(group);

  const bool on = packs.isPackageOn(package);
  const std::string use = localizedFormat("Use the %@ package", {packageDisplayName(package)});
  auto* toggle = makeSwitch(on, use);
  toggle->setObjectName(qs("packageSwitch:" + package));
  group->addRow(titledLabel(use, packageDescription(package)), toggle);
  connect(toggle, &QCheckBox::toggled, this, [this, package](bool checked) { setPackageOn(package, checked); });
  if (!on) return;

  auto* starting = secondaryLabel(localized("Getting started"));
  starting->setWordWrap(false);
  auto* intro = new PackageIntroButtons(package, false);
  auto* startRow = spacedRow({starting}, {intro});
  group->addWidget(startRow);

  if (isProfessionalPackage(package)) {
    // The practice software: its header with the button that adds an
    // application, then one row per application added.
    auto* title = new HelpLabel(practiceTitle(package), "practiceSoftware");
    auto* add = new QPushButton(lq("Add app …"));
    add->setObjectName(qs("addApp:" + package));
    add->setAccessibleName(qs(practiceTitle(package) + ": " + localized("Add app …")));
    connect(add, &QPushButton::clicked, this, [this, package] { addPracticeApp(package); });
    auto* header = titledLabel(title,
                               localized("Remote Desktop and Citrix windows count as this as long as only this one of "
                                         "Medical and Legal & Tax is on. Add the apps you use on this computer."));
    group->addWidget(labelledRow(header, add));
    const auto apps =
        sources_.store ? practiceApps(sources_.store->appCategories(), package) : std::vector<std::string>{};
    for (const auto& app : apps) {
      const auto entry = DesktopEntries::shared().find(app);
      auto* remove = new QPushButton(lq("Remove"));
      remove->setObjectName(qs("removeApp:" + app));
      remove->setAccessibleName(qs(localized("Remove") + " " + (entry ? entry->name : app)));
      connect(remove, &QPushButton::clicked, this, [this, app] {
        sources_.store->editAppCategories([&](AppCategories& categories) { categories.erase(app); });
      });
      group->addWidget(spacedRow({iconLabel(applicationIcon(app)), new QLabel(qs(entry ? entry->name : app))}, {remove}));
    }

    auto* rules = makeSwitch(!packs.rulesOff().count(package), localized("Writing rules"));
    rules->setObjectName(qs("rules:" + package));
    group->addRow(titledLabel(new HelpLabel("Writing rules", "writingRules"), writingRuleExamples(package)), rules);
    connect(rules, &QCheckBox::toggled, this,
            [this, package](bool checked) { context_.packs->setRules(package, checked); });

    auto* variant = new QComboBox;
    variant->setObjectName(qs("englishVariant:" + package));
    for (const auto& choice : englishVariantChoices(packs)) variant->addItem(qs(choice));
    const auto choice = packs.englishVariantChoice();
    variant->setCurrentIndex(!choice ? 0 : *choice == EnglishVariant::us ? 1 : 2);
    variant->setAccessibleName(lq("English"));
    group->addRow(titledLabel(localized("English"), localized("Spelling, units and citations when you dictate in "
                                                              "English. German dictations keep the German rules.")),
                  variant);
    connect(variant, &QComboBox::activated, this, [this](int index) {
      context_.packs->setEnglishVariantChoice(index == 0   ? std::nullopt
                                              : index == 1 ? std::optional(EnglishVariant::us)
                                                           : std::optional(EnglishVariant::uk));
    });
  }

  const std::string language = interfaceLanguageCode();
  const auto items = packageItems(packs, package, language);
  if (const auto empty = packageEmptyText(!items.empty(), packs.catalog().has_value())) {
    group->addWidget(secondaryLabel(*empty));
  }
  for (const PackageArea& area : packageAreas(items, language)) {
    const std::string title = areaTitle(area, language);
    auto* areaSwitch = makeSwitch(areaIsOn(area, packs), title);
    areaSwitch->setObjectName(qs("area:" + area.id));
    areaSwitch->setEnabled(!packs.isBusy());
    QWidget* label = titledLabel(title, areaDetails(area, package));
    QWidget* control = areaSwitch;
    if (switching_.count(area.id)) {
      auto* busy = new QWidget;
      auto* busyRow = new QHBoxLayout(busy);
      busyRow->setContentsMargins(0, 0, 0, 0);
      auto* bar = busyBar();
      bar->setObjectName(qs("areaProgress:" + area.id));
      busyRow->addWidget(makeCaption(lq("Downloading and verifying …")));
      busyRow->addWidget(bar);
      busyRow->addWidget(areaSwitch);
      control = busy;
    }
    QWidget* row = group->addRow(label, control);
    connect(areaSwitch, &QCheckBox::toggled, this, [this, area](bool checked) {
      switching_.insert(area.id);
      QPointer<PacksPage> self(this);
      switchArea(*context_.packs, area, checked, [self, id = area.id] {
        if (!self) return;
        self->switching_.erase(id);
        self->scheduleRebuild();
      });
      scheduleRebuild();
    });
    if (areaHasInstalled(area, packs)) {
      row->setContextMenuPolicy(Qt::CustomContextMenu);
      connect(row, &QWidget::customContextMenuRequested, this, [this, row, area](const QPoint& at) {
        // Goes with the row, which a rebuild of the page replaces.
        auto* menu = new QMenu(row);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        connect(menu->addAction(lq("Remove from this computer")), &QAction::triggered, this,
                [this, area] { removeArea(*context_.packs, area); });
        menu->popup(row->mapToGlobal(at));
      });
    }
  }
}

void PacksPage::setPackageOn(const std::string& package, bool on) {
  context_.packs->setPackage(package, on);
  if (shouldOfferIntroduction(package, on) && context_.settings &&
      showOnce("packIntro." + package, "first", *context_.settings)) {
    PackageIntroWindowController::shared().show(package);
  }
}

void PacksPage::addPracticeApp(const std::string& package) {
  if (!context_.filePanels || !sources_.store) return;
  const auto folders = practiceAppFolders(DesktopEntries::applicationFolders());
  context_.filePanels->chooseApplication(
      this, localized("Add app …"), folders,
      [this, package, folders](std::optional<std::filesystem::path> chosen) {
        if (!chosen || !sources_.store) return;
        const auto id = applicationIdOfDesktopFile(chosen->string(), folders);
        if (!id) return;
        sources_.store->editAppCategories([&](AppCategories& categories) { categories[*id] = package; });
      });
}

void PacksPage::buildUpdates() {
  PackManager& packs = *context_.packs;
  auto* group = new SettingsGroup(lq("Updates"));
  group->setFooter(qs(updatesFooter(packs.base())));
  body_->layout()->addWidget(group);

  auto* automatic = makeSwitch(packs.autoUpdate(), localized("Check for new word lists once a day"));
  automatic->setObjectName("autoUpdate");
  group->addRow(lq("Check for new word lists once a day"), automatic);
  connect(automatic, &QCheckBox::toggled, this, [this](bool checked) { context_.packs->setAutoUpdate(checked); });

  auto* status = secondaryLabel(lastCheckText(packs));
  status->setWordWrap(false);
  status->setObjectName("lastCheck");
  auto* check = new QPushButton(lq("Check now"));
  check->setObjectName("checkNow");
  check->setEnabled(!packs.isBusy());
  connect(check, &QPushButton::clicked, this, [this] {
    context_.packs->refreshCatalog(std::chrono::system_clock::now());
  });
  QWidget* row = packs.isBusy() ? spacedRow({status}, {busyBar(), check}) : spacedRow({status}, {check});
  group->addWidget(row);

  if (const auto& problem = packs.problem()) {
    auto* warning = new QWidget;
    warning->setObjectName("packProblem");
    auto* warningRow = new QHBoxLayout(warning);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->addWidget(iconLabel(symbolIcon("exclamationmark.triangle", tintColor(Tint::orange)), 16), 0,
                          Qt::AlignTop);
    warningRow->addWidget(makeCaption(qs(*problem), CaptionTone::warning), 1);
    group->addWidget(warning);
  }
}

}  // namespace talvenor
