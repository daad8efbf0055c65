#include "ui/coding/project_sheet.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "core/base/localization.h"
#include "ui/kit/colors.h"
#include "ui/vocabulary/list_blocks.h"
#include "ui/vocabulary/list_page.h"
#include "ui/vocabulary/list_sections.h"
#include "ui/vocabulary/snippet_editor.h"
#include "ui/vocabulary/term_editor.h"

namespace talvenor {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
// Not "tr": inside a QObject that name is QObject::tr, which knows none of our texts.
QString lq(const char* english) { return qs(localized(english)); }

}  // namespace

// One of the sheet's working copies as the main pages' list shows it: sorted
// by its first column, with the same count and the same removal.
class ProjectListSection final : public ListSection {
 public:
  enum class Kind { dictionary, snippets };
  ProjectListSection(ProjectSheetModel& model, Kind kind) : model_(model), kind_(kind) { listChanged(); }

  std::size_t storedCount() const override {
    return terms() ? model_.dictionary().size() : model_.snippets().size();
  }
  Uuid idAt(std::size_t stored) const override {
    return terms() ? model_.dictionary()[stored].id : model_.snippets()[stored].id;
  }
  std::string keyText(std::size_t stored) const override {
    return terms() ? model_.dictionary()[stored].term : model_.snippets()[stored].trigger;
  }
  std::string detailText(std::size_t stored) const override {
    if (!terms()) return model_.snippets()[stored].expansion;
    std::string out;
    for (const auto& alias : model_.dictionary()[stored].aliases) out += (out.empty() ? "" : ", ") + alias;
    return out;
  }
  std::string countLabel() const override {
    const std::string n = std::to_string(storedCount());
    if (terms()) return localizedFormat(storedCount() == 1 ? "%lld term" : "%lld terms", {n});
    return localizedFormat(storedCount() == 1 ? "%lld snippet" : "%lld snippets", {n});
  }
  void remove(const std::set<Uuid>& ids) override {
    for (const auto& id : ids) terms() ? model_.removeEntry(id) : model_.removeSnippet(id);
    listChanged();
    deselect(ids);
  }
  // The working copy changed through an editor.
  void changed() { listChanged(); }

 protected:
  std::string searchableText(std::size_t stored) const override { return keyText(stored); }

 private:
  bool terms() const { return kind_ == Kind::dictionary; }
  ProjectSheetModel& model_;
  Kind kind_;
};

ProjectSheet::ProjectSheet(ProjectStore& store, const CodingProject& project, QWidget* parent)
    : QDialog(parent), model_(store, project) {
  setWindowTitle(qs(project.name));
  setFixedSize(560, 560);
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

  dictionary_.section = std::make_unique<ProjectListSection>(model_, ProjectListSection::Kind::dictionary);
  snippets_.section = std::make_unique<ProjectListSection>(model_, ProjectListSection::Kind::snippets);
  buildList(dictionary_, "Dictionary", "Term", "Misheard as", 1, [this] { addTerm(); },
            [this](int row) { editTerm(row); });
  buildList(snippets_, "Snippets", "Trigger", "Text", 2, [this] { addSnippet(); },
            [this](int row) { editSnippet(row); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(lq("Cancel"), this);
  cancel->setAutoDefault(false);
  save_ = new QPushButton(lq("Save"), this);
  save_->setAutoDefault(false);
  buttons->addWidget(cancel);
  buttons->addWidget(save_);
  column->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, [this] {
    model_.save();
    accept();
  });
  // Not a table: its first cell would show a focus frame before anything is chosen.
  save_->setFocus();
}

ProjectSheet::~ProjectSheet() {
  // The editors and the tables read the sections; both go first.
  delete termEditor_;
  delete snippetEditor_;
  for (List* list : {&dictionary_, &snippets_}) {
    list->section->onRowsChanged = nullptr;
    list->view->selectionModel()->disconnect(this);
    list->view->setModel(nullptr);
    delete list->model;
  }
}

void ProjectSheet::buildList(List& list, const char* title, const char* keyTitle, const char* detailTitle,
                             int detailLines, std::function<void()> add, std::function<void(int)> edit) {
  auto* box = new QGroupBox(lq(title), this);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 6, 0, 0);
  layout->setSpacing(0);
  list.model = new ListTableModel(*list.section, lq(keyTitle), lq(detailTitle), detailLines, this);
  auto* view = new QTableView(box);
  list.view = view;
  view->setModel(list.model);
  view->setAccessibleName(lq(title));
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setShowGrid(false);
  view->setAlternatingRowColors(true);
  view->setWordWrap(detailLines > 1);
  view->setFrameShape(QFrame::NoFrame);
  view->verticalHeader()->hide();
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setDefaultSectionSize(fontMetrics().lineSpacing() * detailLines + 10);
  view->horizontalHeader()->setStretchLastSection(true);
  view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Cells and titles keep some room from the box's edge, as on the main pages.
  view->setItemDelegate(new PaddedDelegate(view));
  view->horizontalHeader()->setStyleSheet("QHeaderView::section { padding-left: 12px; }");
  view->setColumnWidth(0, 170);
  view->setSortingEnabled(true);
  view->sortByColumn(0, Qt::AscendingOrder);
  view->setMinimumHeight(90);
  layout->addWidget(view, 1);
  list.footer = new ListFooter(box);
  layout->addWidget(list.footer);

  ListSection* section = list.section.get();
  ListTableModel* model = list.model;
  ListFooter* footer = list.footer;
  auto removeSelected = [section] { section->remove(section->selection()); };
  auto* deleteKey = new QAction(view);
  deleteKey->setShortcuts({QKeySequence::Delete, Qt::Key_Backspace});
  deleteKey->setShortcutContext(Qt::WidgetShortcut);
  view->addAction(deleteKey);
  connect(deleteKey, &QAction::triggered, this, removeSelected);
  connect(view, &QTableView::doubleClicked, this, [edit](const QModelIndex& index) { edit(index.row()); });
  connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [view, model, section, footer, removeSelected] {
            std::set<Uuid> ids;
            for (const QModelIndex& index : view->selectionModel()->selectedRows()) ids.insert(model->idOfRow(index.row()));
            footer->setOnRemove(ids.empty() ? std::function<void()>() : removeSelected);
            section->setSelection(std::move(ids));
          });
  footer->onAdd = std::move(add);
  section->onRowsChanged = [model, section, footer] {
    model->reload();
    section->setSelection({});
    footer->setOnRemove(nullptr);
    footer->setCount(static_cast<long long>(section->storedCount()), section->countLabel());
  };
  section->onRowsChanged();
  qobject_cast<QVBoxLayout*>(this->layout())->addWidget(box, 1);
}

TermEditor* ProjectSheet::termEditor() const { return termEditor_; }
SnippetEditor* ProjectSheet::snippetEditor() const { return snippetEditor_; }

template <class Editor>
void ProjectSheet::openEditor(QPointer<Editor>& slot, Editor* editor) {
  delete slot;
  slot = editor;
  editor->setAttribute(Qt::WA_DeleteOnClose);
  editor->open();
}

void ProjectSheet::addTerm() {
  openEditor(termEditor_, new TermEditor(DictionaryEntry{Uuid::random(), {}, {}}, model_.dictionary(),
                                         [this](DictionaryEntry entry) {
                                           model_.saveEntry(entry);
                                           dictionary_.section->changed();
                                         },
                                         this));
}

void ProjectSheet::editTerm(int row) {
  if (row < 0 || row >= dictionary_.model->rowCount()) return;
  const Uuid id = dictionary_.model->idOfRow(row);
  const auto& entries = model_.dictionary();
  auto found = std::find_if(entries.begin(), entries.end(), [&](const DictionaryEntry& e) { return e.id == id; });
  if (found == entries.end()) return;
  openEditor(termEditor_, new TermEditor(*found, entries,
                                         [this](DictionaryEntry entry) {
                                           model_.saveEntry(entry);
                                           dictionary_.section->changed();
                                         },
                                         this));
}

void ProjectSheet::addSnippet() {
  openEditor(snippetEditor_, new SnippetEditor(Snippet{Uuid::random(), {}, {}}, model_.snippets(),
                                               [this](Snippet snippet) {
                                                 model_.saveSnippet(snippet);
                                                 snippets_.section->changed();
                                               },
                                               this));
}

void ProjectSheet::editSnippet(int row) {
  if (row < 0 || row >= snippets_.model->rowCount()) return;
  const Uuid id = snippets_.model->idOfRow(row);
  const auto& all = model_.snippets();
  auto found = std::find_if(all.begin(), all.end(), [&](const Snippet& s) { return s.id == id; });
  if (found == all.end()) return;
  openEditor(snippetEditor_, new SnippetEditor(*found, all,
                                               [this](Snippet snippet) {
                                                 model_.saveSnippet(snippet);
                                                 snippets_.section->changed();
                                               },
                                               this));
}

}  // namespace talvenor
