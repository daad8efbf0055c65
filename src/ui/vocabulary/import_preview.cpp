#include "ui/vocabulary/import_preview.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "ui/kit/colors.h"
#include "ui/kit/settings_page.h"
#include "ui/kit/symbols.h"
#include "ui/vocabulary/sheet_parts.h"

namespace talvenor {

using sheet::qs;

ImportPreviewModel::ImportPreviewModel(std::function<ImportCounts(bool)> counts, std::function<void(bool)> apply,
                                       std::function<void()> forget)
    : counts_(std::move(counts)), apply_(std::move(apply)), forget_(std::move(forget)) {}

bool ImportPreviewModel::import() {
  if (!canImport()) return false;
  apply_(replace_);
  return true;
}

ImportPreview::ImportPreview(ImportPreviewModel model, QWidget* parent) : QDialog(parent), model_(std::move(model)) {
  setWindowTitle(qs(localized("Import")));
  setFixedWidth(380);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);
  column->addWidget(sheet::headline(localized("Import"), this));

  merge_ = new QRadioButton(qs(localized("Merge with existing")), this);
  replace_ = new QRadioButton(qs(localized("Replace existing")), this);
  auto* group = new QButtonGroup(this);
  group->addButton(merge_);
  group->addButton(replace_);
  merge_->setChecked(true);
  auto* choices = new QVBoxLayout;
  choices->setSpacing(4);
  choices->addWidget(merge_);
  choices->addWidget(replace_);
  column->addLayout(choices);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(6);
  struct RowSpec {
    const char* symbol;
    QColor tint;
    const char* label;
  };
  const RowSpec specs[] = {{"plus.circle.fill", tintColor(Tint::green), "New"},
                           {"arrow.triangle.merge", tintColor(Tint::blue), "Updated"},
                           {"equal.circle", secondaryTextColor(palette()), "Unchanged"},
                           {"minus.circle.fill", tintColor(Tint::red), "Removed"}};
  QFont digits = font();
  digits.setStyleHint(QFont::Monospace);
  digits.setFamily("monospace");
  for (int r = 0; r < 4; ++r) {
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolIcon(specs[r].symbol, specs[r].tint).pixmap(QSize(16, 16), devicePixelRatioF()));
    auto* label = new QLabel(qs(localized(specs[r].label)), this);
    auto* count = new QLabel(this);
    count->setFont(digits);
    count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette grey = count->palette();
    grey.setColor(QPalette::WindowText, secondaryTextColor(palette()));
    count->setPalette(grey);
    grid->addWidget(icon, r, 0);
    grid->addWidget(label, r, 1);
    grid->addWidget(count, r, 2);
    counts_.push_back(count);
    rows_.push_back({icon, label, count});
  }
  grid->setColumnStretch(3, 1);
  column->addLayout(grid);
  warning_ = makeCaption(qs(localized("Entries that are not in the file are deleted.")), CaptionTone::warning, this);
  column->addWidget(warning_);

  import_ = sheet::addButtonRow(column, this, localized("Import"), &cancel_);
  connect(replace_, &QRadioButton::toggled, this, [this](bool on) {
    model_.setReplace(on);
    refresh();
  });
  connect(import_, &QPushButton::clicked, this, [this] {
    if (model_.import()) accept();
  });
  refresh();
}

bool ImportPreview::rowShown(int row) const { return !rows_[row].front()->isHidden(); }

void ImportPreview::refresh() {
  const ImportCounts counts = model_.counts();
  const std::int64_t numbers[] = {counts.added, counts.updated, counts.unchanged, counts.removed};
  for (int r = 0; r < 4; ++r) counts_[r]->setText(QString::number(numbers[r]));
  for (QWidget* w : rows_[3]) w->setVisible(model_.showsRemoved());
  warning_->setVisible(model_.replace() && counts.removed > 0);
  import_->setEnabled(counts.hasChanges);
  adjustSize();
}

}  // namespace talvenor
