#include "ui/settings/ai_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "core/settings/model_recommendation.h"
#include "core/settings/personalization_store.h"
#include "state/app_state.h"
#include "packs/pack_manager.h"
#include "pipeline/formatted_text.h"
#include "ui/kit/colors.h"
#include "ui/kit/context_help.h"
#include "ui/kit/placeholder_page.h"
#include "ui/onboarding/model_section.h"

namespace talvenor {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A title with a grey explanation below it.
QWidget* twoLines(const std::string& title, const std::string& detail) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* top = new QLabel(qs(title));
  top->setWordWrap(true);
  layout->addWidget(top);
  layout->addWidget(makeCaption(qs(detail)));
  return box;
}

}  // namespace

std::string limitedCustomStyle(const std::string& text) {
  const QString all = QString::fromStdString(text);
  QList<uint> points = all.toUcs4();
  if (points.size() <= kCustomStyleLimit) return text;
  points.resize(kCustomStyleLimit);
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size()).toStdString();
}

std::string categorySummary(const CategoryOptions& options, bool offersHeadings) {
  std::vector<std::string> parts;
  if (options.useCleanupModel == false) parts.push_back(localized("rules only"));
  if (options.outputLanguage) parts.push_back(*options.outputLanguage == "de" ? localized("German") : localized("English"));
  if (options.customStyle && !options.customStyle->empty()) parts.push_back(localized("own instruction"));
  if (offersHeadings && options.outputFormat) parts.push_back(label(*options.outputFormat));
  if (parts.empty()) return localized("More …");
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : " · ") + part;
  return out;
}

AIModel::AIModel(PersonalizationStore& store, const StyleCatalog& catalog, Packages packages,
                 std::function<void()> loadCleanupModel)
    : store_(store), catalog_(catalog), packages_(std::move(packages)), loadCleanupModel_(std::move(loadCleanupModel)) {}

std::vector<std::string> AIModel::visibleCategories() const {
  std::set<std::string> active;
  for (const char* key : {"coding", "medical", "legal"})
    if (packages_.on.count(key)) active.insert(key);
  return catalog_.visibleCategories(active);
}

bool AIModel::offersHeadings(const std::string& category) const {
  return category != "code" && !packages_.rulesActive.empty();
}

CategoryOptions AIModel::options(const std::string& category) const {
  const auto& all = store_.categoryOptions();
  auto it = all.find(category);
  return it == all.end() ? CategoryOptions{} : it->second;
}

StyleLevel AIModel::level(const std::string& category) const {
  const auto& levels = store_.styleLevels();
  auto it = levels.find(category);
  return it == levels.end() ? catalog_.defaultLevel(category) : it->second;
}

void AIModel::chooseBackend(CleanupBackend backend) {
  if (backend == store_.cleanupBackend()) return;
  store_.setCleanupBackend(backend);
  if (loadCleanupModel_) loadCleanupModel_();
}

void AIModel::setLevel(const std::string& category, StyleLevel level) {
  store_.editStyleLevels([&](StyleLevels& levels) { levels[category] = level; });
}

void AIModel::edit(const std::string& category, const std::function<void(CategoryOptions&)>& change) {
  // An entry is made on first use and kept even when all its fields are
  // empty again.
  store_.editCategoryOptions([&](CategoryOptionsMap& all) { change(all[category]); });
}

void AIModel::setUseCleanupModel(const std::string& category, bool on) {
  edit(category, [on](CategoryOptions& o) { o.useCleanupModel = on ? std::nullopt : std::optional(false); });
}

void AIModel::setOutputFormat(const std::string& category, OutputFormat format) {
  const bool isDefault = format == catalog_.outputFormat(category);
  edit(category, [&](CategoryOptions& o) { o.outputFormat = isDefault ? std::nullopt : std::optional(format); });
}

void AIModel::setOutputLanguage(const std::string& category, std::optional<std::string> language) {
  edit(category, [&](CategoryOptions& o) { o.outputLanguage = std::move(language); });
}

void AIModel::setCustomStyle(const std::string& category, const std::string& text) {
  const std::string kept = limitedCustomStyle(text);
  edit(category, [&](CategoryOptions& o) { o.customStyle = kept.empty() ? std::nullopt : std::optional(kept); });
}

CategoryOptionsRow::CategoryOptionsRow(AIModel& model, std::string category, QWidget* parent)
    : QWidget(parent), model_(model), category_(std::move(category)) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(6);
  disclosure_ = new QToolButton;
  disclosure_->setAutoRaise(true);
  disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  disclosure_->setArrowType(Qt::RightArrow);
  QPalette palette = disclosure_->palette();
  palette.setColor(QPalette::ButtonText, secondaryTextColor(palette));
  disclosure_->setPalette(palette);
  column_->addWidget(disclosure_);

  refresh();
  QObject::connect(disclosure_, &QToolButton::clicked, this, [this] {
    buildDetails();
    const bool open = details_->isHidden();
    details_->setVisible(open);
    disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  });
}

void CategoryOptionsRow::buildDetails() {
  if (details_) return;
  details_ = new QWidget;
  auto* form = new QVBoxLayout(details_);
  form->setContentsMargins(18, 0, 0, 0);
  form->setSpacing(8);
  auto addLine = [form](QWidget* label, QWidget* control) {
    auto* line = new QHBoxLayout;
    line->addWidget(label, 1);
    line->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    form->addLayout(line);
  };
  useModel_ = new QCheckBox;
  useModel_->setAccessibleName(QStringLiteral("Talvenor Veltro"));
  addLine(twoLines("Talvenor Veltro", localized("Off: rules only for these apps. Spelling, terms from the dictionary "
                                                "and word lists, and punctuation, without rewording.")),
          useModel_);
  headingsRow_ = new QWidget;
  auto* headingsLine = new QHBoxLayout(headingsRow_);
  headingsLine->setContentsMargins(0, 0, 0, 0);
  headingsLine->addWidget(new QLabel(qs(localized("Dictated headings"))), 1);
  headings_ = new QComboBox;
  headings_->setAccessibleName(qs(localized("Dictated headings")));
  for (OutputFormat format : {OutputFormat::rich, OutputFormat::plain, OutputFormat::plainUppercase})
    headings_->addItem(qs(label(format)), static_cast<int>(format));
  headingsLine->addWidget(headings_, 0, Qt::AlignRight | Qt::AlignVCenter);
  form->addWidget(headingsRow_);
  outputLanguage_ = new QComboBox;
  outputLanguage_->setAccessibleName(qs(localized("Output language")));
  outputLanguage_->addItem(qs(localized("As spoken")));
  outputLanguage_->addItem(qs(localized("German")), QStringLiteral("de"));
  outputLanguage_->addItem(qs(localized("English")), QStringLiteral("en"));
  addLine(new QLabel(qs(localized("Output language"))), outputLanguage_);
  auto* instructionHeader = new QHBoxLayout;
  instructionHeader->addWidget(new QLabel(qs(localized("Own instruction"))), 1);
  counter_ = makeCaption(QString());
  counter_->setWordWrap(false);
  instructionHeader->addWidget(counter_);
  form->addLayout(instructionHeader);
  instruction_ = new QPlainTextEdit;
  instruction_->setAccessibleName(qs(localized("Own instruction")));
  instruction_->setPlaceholderText(qs(localized("e.g. End every email with: Best regards, Anna")));
  instruction_->setTabChangesFocus(true);
  const int line = instruction_->fontMetrics().lineSpacing();
  instruction_->setMinimumHeight(2 * line + 12);
  instruction_->setMaximumHeight(4 * line + 12);
  form->addWidget(instruction_);
  details_->setVisible(false);
  column_->addWidget(details_);

  refreshDetails();
  QObject::connect(useModel_, &QCheckBox::clicked, this, [this](bool on) { model_.setUseCleanupModel(category_, on); });
  QObject::connect(headings_, &QComboBox::activated, this, [this](int index) {
    model_.setOutputFormat(category_, static_cast<OutputFormat>(headings_->itemData(index).toInt()));
  });
  QObject::connect(outputLanguage_, &QComboBox::activated, this, [this](int index) {
    const QVariant code = outputLanguage_->itemData(index);
    model_.setOutputLanguage(category_, code.isValid() ? std::optional(code.toString().toStdString()) : std::nullopt);
  });
  QObject::connect(instruction_, &QPlainTextEdit::textChanged, this, [this] {
    const std::string text = instruction_->toPlainText().toStdString();
    const std::string kept = limitedCustomStyle(text);
    model_.setCustomStyle(category_, kept);
    if (kept != text) {
      // Pasted past the limit: the field shows what was kept.
      const QSignalBlocker block(instruction_);
      instruction_->setPlainText(qs(kept));
      instruction_->moveCursor(QTextCursor::End);
    }
  });
}

void CategoryOptionsRow::refresh() {
  disclosure_->setText(qs(categorySummary(model_.options(category_), model_.offersHeadings(category_))));
  if (details_) refreshDetails();
}

void CategoryOptionsRow::refreshDetails() {
  const CategoryOptions options = model_.options(category_);
  useModel_->setChecked(options.useCleanupModel != false);
  headingsRow_->setVisible(model_.offersHeadings(category_));
  const OutputFormat format = options.outputFormat.value_or(model_.catalog().outputFormat(category_));
  headings_->setCurrentIndex(headings_->findData(static_cast<int>(format)));
  outputLanguage_->setCurrentIndex(options.outputLanguage ? outputLanguage_->findData(qs(*options.outputLanguage)) : 0);
  const QString text = qs(options.customStyle.value_or(""));
  if (instruction_->toPlainText() != text) {
    const QSignalBlocker block(instruction_);
    instruction_->setPlainText(text);
  }
  counter_->setText(QStringLiteral("%1/%2").arg(text.toUcs4().size()).arg(kCustomStyleLimit));
}

AIPage::AIPage(std::unique_ptr<StyleCatalog> catalog, AIModel::Packages packages, PersonalizationStore& store,
               std::function<void()> loadCleanupModel, QWidget* parent)
    : SettingsPage(MainSection::ai, parent),
      catalog_(std::move(catalog)),
      model_(store, *catalog_, std::move(packages), loadCleanupModel) {
  SettingsGroup* speech = addGroup(qs(localized("Speech recognition")));
  language_ = new QComboBox;
  language_->setAccessibleName(qs(localized("Dictation language")));
  for (RecognitionLanguage language : {RecognitionLanguage::automatic, RecognitionLanguage::de, RecognitionLanguage::en})
    language_->addItem(qs(label(language)), static_cast<int>(language));
  speech->addRow(new HelpLabel("Dictation language", "language"), language_);

  SettingsGroup* cleanup = addGroup(qs(localized("Cleanup")));
  backend_ = new QComboBox;
  backend_->setAccessibleName(qs(localized("Model")));
  for (CleanupBackend backend : EnumCases<CleanupBackend>::all) {
    backend_->addItem(qs(recommendedLabel(backend)), static_cast<int>(backend));
    if (backend != CleanupBackend::appleIntelligence) continue;
    // The other platform's system model: shown, so that a choice synced from
    // there is recognised, but not offered, with the reason beside it.
    if (auto* items = qobject_cast<QStandardItemModel*>(backend_->model())) {
      QStandardItem* item = items->item(backend_->count() - 1);
      item->setEnabled(false);
      item->setToolTip(qs(systemModelNotOnLinuxText()));
    }
  }
  cleanup->addRow(new HelpLabel("Model", "cleanup"), backend_);
  // Directly under the picker, whichever back end is chosen.
  hint_ = new BackendHint(store, std::move(loadCleanupModel));
  cleanup->addWidget(hint_);

  SettingsGroup* styles = addGroup(qs(localized("Style per app")));
  auto* footer = new QWidget;
  auto* footerLine = new QHBoxLayout(footer);
  footerLine->setContentsMargins(0, 0, 0, 0);
  footerLine->addWidget(makeCaption(qs(localized("Talvenor detects the active app and adapts the tone."))), 1);
  footerLine->addWidget(new ContextHelpButton("styles"));
  for (const std::string& category : model_.visibleCategories()) {
    auto* level = new QComboBox;
    for (StyleLevel value : {StyleLevel::formal, StyleLevel::casual, StyleLevel::veryCasual})
      level->addItem(qs(catalog_->levelLabel(value, category)), static_cast<int>(value));
    styles->addRow(qs(catalog_->label(category)), level);
    QObject::connect(level, &QComboBox::activated, this, [this, level, category](int index) {
      model_.setLevel(category, static_cast<StyleLevel>(level->itemData(index).toInt()));
    });
    levels_.emplace_back(category, level);
    const auto* entry = catalog_->categories().count(category) ? &catalog_->categories().at(category) : nullptr;
    if (entry && entry->layout && !layout_) {
      layout_ = new QCheckBox;
      layout_->setAccessibleName(qs(localized("Email format")));
      styles->addRow(twoLines(localized("Email format"),
                              localized("Greeting, paragraphs and closing on their own lines, also in webmail such "
                                        "as Gmail or Outlook in the browser.")),
                     layout_);
      QObject::connect(layout_, &QCheckBox::clicked, this, [this](bool on) { model_.store().setEmailLayout(on); });
    }
    auto* row = new CategoryOptionsRow(model_, category);
    styles->addWidget(row);
    rows_.emplace_back(category, row);
  }
  // The footer row: a text with a help button beside it.
  addSection(footer);

  refresh();
  QObject::connect(language_, &QComboBox::activated, this, [this](int index) {
    model_.store().setLanguage(static_cast<RecognitionLanguage>(language_->itemData(index).toInt()));
  });
  QObject::connect(backend_, &QComboBox::activated, this, [this](int index) {
    model_.chooseBackend(static_cast<CleanupBackend>(backend_->itemData(index).toInt()));
  });
  observer_ = model_.store().addObserver([this](PersonalSetting field) {
    switch (field) {
      case PersonalSetting::language:
      case PersonalSetting::cleanupBackend:
      case PersonalSetting::emailLayout:
      case PersonalSetting::styleLevels:
      case PersonalSetting::categoryOptions: refresh(); break;
      default: break;
    }
  });
}

AIPage::~AIPage() { model_.store().removeObserver(observer_); }

QComboBox* AIPage::levelPicker(const std::string& category) const {
  for (const auto& [key, box] : levels_)
    if (key == category) return box;
  return nullptr;
}

CategoryOptionsRow* AIPage::optionsRow(const std::string& category) const {
  for (const auto& [key, row] : rows_)
    if (key == category) return row;
  return nullptr;
}

void AIPage::refresh() {
  const PersonalizationStore& store = model_.store();
  language_->setCurrentIndex(language_->findData(static_cast<int>(store.language())));
  const CleanupBackend backend = store.cleanupBackend();
  backend_->setCurrentIndex(backend_->findData(static_cast<int>(backend)));
  for (const auto& [category, box] : levels_)
    box->setCurrentIndex(box->findData(static_cast<int>(model_.level(category))));
  if (layout_) layout_->setChecked(store.emailLayout());
  for (const auto& [category, row] : rows_) row->refresh();
}


QWidget* makeAISettingsPage(UiContext& context) {
  if (!context.state) return makePlaceholderPage(MainSection::ai);
  AIModel::Packages packages;
  if (context.packs) {
    packages.on = context.packs->packagesOn();
    std::set<std::string> professional;
    for (const char* key : {"medical", "legal"})
      if (packages.on.count(key)) professional.insert(key);
    packages.rulesActive = context.packs->activeRulePackages(professional);
  }
  AppState* state = context.state;
  auto* page = new AIPage(std::make_unique<StyleCatalog>(StyleCatalog::load()), std::move(packages), state->store(),
                          [state] { state->loadCleanupModel(); });
  page->backendHint()->followModel(*state);
  addModelsSection(*page, context);
  return page;
}

}  // namespace talvenor
