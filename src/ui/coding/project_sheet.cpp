#include "ui/coding/project_sheet.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "ui/kit/buttons.h"
#include "ui/kit/colors.h"
#include "ui/kit/settings_page.h"

namespace talvenor {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
// Not "tr": inside a QObject that name is QObject::tr, which knows none of our texts.
QString lq(const char* english) { return qs(localized(english)); }

QTableView* makeList(QStandardItemModel* model, QWidget* parent) {
  auto* view = new QTableView(parent);
  view->setModel(model);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->verticalHeader()->hide();
  view->horizontalHeader()->hide();
  view->horizontalHeader()->setStretchLastSection(true);
  view->setShowGrid(false);
  view->setAlternatingRowColors(true);
  view->setMinimumHeight(90);
  return view;
}

// Removes the selected rows through `remove`, given each row's id.
void removeSelected(QTableView* view, const std::function<void(const Uuid&)>& remove) {
  std::vector<Uuid> ids;
  for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
    if (auto id = Uuid::parse(index.data(Qt::UserRole).toString().toStdString())) ids.push_back(*id);
  }
  for (const auto& id : ids) remove(id);
}

}  // namespace

ProjectSheet::ProjectSheet(ProjectStore& store, const CodingProject& project, QWidget* parent)
    : QDialog(parent), model_(store, project) {
  setWindowTitle(qs(project.name));
  setFixedSize(600, 640);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);

  auto* name = new QLabel(qs(project.name), this);
  QFont bold = name->font();
  bold.setPointSizeF(bold.pointSizeF() * 1.25);
  bold.setBold(true);
  name->setFont(bold);
  column->addWidget(name);
  auto* explanation =
      new QLabel(lq("Terms and snippets here only apply in this project and come before the global ones."), this);
  explanation->setWordWrap(true);
  QPalette grey = explanation->palette();
  grey.setColor(QPalette::WindowText, secondaryTextColor(grey));
  explanation->setPalette(grey);
  column->addWidget(explanation);

  // Each part a group as on every page: the list, the fields under it at
  // full width so that their placeholders show whole, then "Remove" for the
  // selected rows and "Add" for the fields.
  auto makeBox = [this, column](const char* title, QStandardItemModel*& items, QTableView*& view, QLineEdit*& first,
                                const char* firstName, QLineEdit*& second, const char* secondName,
                                QPushButton*& add) -> QPushButton* {
    auto* group = new SettingsGroup(lq(title), this);
    items = new QStandardItemModel(0, 2, this);
    view = makeList(items, group);
    view->setFrameShape(QFrame::NoFrame);
    view->setAccessibleName(lq(title));
    group->addWidget(view);
    auto* entry = new QWidget(group);
    auto* entryColumn = new QVBoxLayout(entry);
    entryColumn->setContentsMargins(0, 0, 0, 0);
    entryColumn->setSpacing(8);
    auto* fields = new QHBoxLayout;
    first = new QLineEdit(entry);
    first->setPlaceholderText(lq(firstName));
    first->setAccessibleName(lq(firstName));
    second = new QLineEdit(entry);
    second->setPlaceholderText(lq(secondName));
    second->setAccessibleName(lq(secondName));
    fields->addWidget(first, 2);
    fields->addWidget(second, 3);
    entryColumn->addLayout(fields);
    auto* buttons = new QHBoxLayout;
    auto* remove = new QPushButton(lq("Remove"), entry);
    remove->setAutoDefault(false);
    add = new QPushButton(lq("Add"), entry);
    add->setAutoDefault(false);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(add);
    entryColumn->addLayout(buttons);
    group->addWidget(entry);
    column->addWidget(group, 1);
    return remove;
  };
  QPushButton* removeTerm = makeBox("Dictionary", dictionaryItems_, dictionaryView_, term_, "Term", aliases_,
                                    "Misheard as (comma separated)", addTerm_);
  QPushButton* removeSnippet =
      makeBox("Snippets", snippetItems_, snippetView_, trigger_, "Trigger", text_, "Text", addSnippet_);
  removeTerm->setAccessibleName(lq("Remove term"));
  removeSnippet->setAccessibleName(lq("Remove snippet"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(lq("Cancel"), this);
  cancel->setAutoDefault(false);
  save_ = new QPushButton(lq("Save"), this);
  // Return in the entry fields adds the entry; it does not save the sheet.
  makePrimaryButton(save_, false);
  save_->setAutoDefault(false);
  buttons->addWidget(cancel);
  buttons->addWidget(save_);
  column->addLayout(buttons);

  connect(addTerm_, &QPushButton::clicked, this, [this] {
    if (!model_.addEntry(term_->text().toStdString(), aliases_->text().toStdString())) return;
    term_->clear();
    aliases_->clear();
    refill();
  });
  connect(addSnippet_, &QPushButton::clicked, this, [this] {
    if (!model_.addSnippet(trigger_->text().toStdString(), text_->text().toStdString())) return;
    trigger_->clear();
    text_->clear();
    refill();
  });
  connect(removeTerm, &QPushButton::clicked, this, [this] {
    removeSelected(dictionaryView_, [this](const Uuid& id) { model_.removeEntry(id); });
    refill();
  });
  connect(removeSnippet, &QPushButton::clicked, this, [this] {
    removeSelected(snippetView_, [this](const Uuid& id) { model_.removeSnippet(id); });
    refill();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, [this] {
    model_.save();
    accept();
  });
  refill();
  // The first field takes the focus, not the list: a table's first cell would
  // show a focus frame before anything is chosen.
  term_->setFocus();
}

void ProjectSheet::refill() {
  const QColor secondary = secondaryTextColor(palette());
  auto row = [&](const std::string& first, const std::string& second, const Uuid& id) {
    auto* a = new QStandardItem(qs(first));
    QFont font = a->font();
    font.setBold(true);
    a->setFont(font);
    a->setData(qs(id.string()), Qt::UserRole);
    auto* b = new QStandardItem(qs(second));
    b->setForeground(secondary);
    return QList<QStandardItem*>{a, b};
  };
  dictionaryItems_->removeRows(0, dictionaryItems_->rowCount());
  for (const auto& entry : model_.dictionary()) {
    std::string aliases;
    for (const auto& alias : entry.aliases) aliases += (aliases.empty() ? "" : ", ") + alias;
    dictionaryItems_->appendRow(row(entry.term, aliases, entry.id));
  }
  snippetItems_->removeRows(0, snippetItems_->rowCount());
  for (const auto& snippet : model_.snippets()) {
    QString text = qs(snippet.expansion);
    text.replace('\n', ' ');
    snippetItems_->appendRow(row(snippet.trigger, text.toStdString(), snippet.id));
  }
  dictionaryView_->resizeColumnToContents(0);
  snippetView_->resizeColumnToContents(0);
}

}  // namespace talvenor
