#include "ui/coding/coding_page.h"

#include <functional>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QItemSelectionModel>
#include <QFrame>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "core/settings/personalization_store.h"
#include "state/app_state.h"
#include "packs/coding_projects.h"
#include "ui/coding/coding_model.h"
#include "ui/coding/project_sheet.h"
#include "ui/kit/colors.h"
#include "ui/kit/context_help.h"
#include "ui/kit/file_panels.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

// A header with context help, bold like the page's plain headers.
HelpLabel* groupHeader(const char* title, const char* help) {
  auto* label = new HelpLabel(title, help);
  QFont font = label->title()->font();
  font.setBold(true);
  label->title()->setFont(font);
  return label;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }
// Not "tr": inside a QObject that name is QObject::tr, which knows none of our texts.
QString lq(const char* english) { return qs(localized(english)); }

// The small "Edit …" button at the row's right end.
QRect editButtonIn(const QRect& row, const QFont& font) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(lq("Edit …")) + 24;
  const int height = metrics.height() + 10;
  return QRect(row.right() - 10 - width + 1, row.center().y() - height / 2, width, height);
}

// The folder symbol, the name over the grey path (shortened in the middle),
// the terms and the row's own "Edit …" at the right.
class ProjectDelegate final : public QStyledItemDelegate {
 public:
  ProjectDelegate(std::function<void(int)> onEdit, QObject* parent)
      : QStyledItemDelegate(parent), onEdit_(std::move(onEdit)) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    base.icon = QIcon();
    QStyle* style = option.widget->style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, option.widget);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor grey = selected ? text : secondaryTextColor(option.palette);
    // A folder symbol before the name and path.
    const int symbol = 18;
    paintSymbol(*painter, QRectF(option.rect.left() + 10, option.rect.center().y() - symbol / 2.0, symbol, symbol),
                "folder", grey);
    const QRect button = editButtonIn(option.rect, option.font);
    QStyleOptionButton edit;
    edit.initFrom(option.widget);
    edit.rect = button;
    edit.text = lq("Edit …");
    edit.palette = option.palette;
    edit.state = QStyle::State_Enabled | QStyle::State_Raised;
    if (pressedRow_ == index.row()) edit.state |= QStyle::State_Sunken;
    style->drawControl(QStyle::CE_PushButton, &edit, painter, option.widget);
    const QRect r = QRect(option.rect.left() + 12 + symbol + 10, option.rect.top() + 6, 0, option.rect.height() - 12)
                        .adjusted(0, 0, button.left() - 12 - (option.rect.left() + 12 + symbol + 10), 0);
    QFont small = option.font;
    small.setPointSizeF(small.pointSizeF() * 0.85);
    const QString detail = index.data(ProjectListModel::detailRole).toString();
    const int detailWidth = QFontMetrics(small).horizontalAdvance(detail) + 12;
    painter->save();
    painter->setPen(text);
    painter->setFont(option.font);
    const QRect top(r.left(), r.top(), r.width() - detailWidth, r.height() / 2);
    painter->drawText(top, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(option.font).elidedText(index.data().toString(), Qt::ElideRight, top.width()));
    painter->setPen(grey);
    painter->setFont(small);
    const QRect bottom(r.left(), r.top() + r.height() / 2, r.width() - detailWidth, r.height() / 2);
    painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(small).elidedText(index.data(ProjectListModel::pathRole).toString(),
                                                     Qt::ElideMiddle, bottom.width()));
    painter->drawText(r, Qt::AlignRight | Qt::AlignVCenter, detail);
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {200, QFontMetrics(option.font).height() * 2 + 16};
  }

  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
        event->type() != QEvent::MouseButtonDblClick)
      return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const bool onButton = mouse->button() == Qt::LeftButton &&
                          editButtonIn(option.rect, option.font).contains(mouse->position().toPoint());
    auto* view = qobject_cast<QAbstractItemView*>(parent());
    if (event->type() == QEvent::MouseButtonPress) {
      pressedRow_ = onButton ? index.row() : -1;
      if (view) view->viewport()->update(option.rect);
      return onButton;
    }
    if (event->type() == QEvent::MouseButtonDblClick) return onButton;
    // A click counts where it ends on the button it began on, as with any button.
    const bool clicked = onButton && pressedRow_ == index.row();
    pressedRow_ = -1;
    if (view) view->viewport()->update(option.rect);
    if (clicked && onEdit_) onEdit_(index.row());
    return clicked;
  }

 private:
  std::function<void(int)> onEdit_;
  int pressedRow_ = -1;
};

QWidget* switchLabel(const std::string& title, const std::string& caption) {
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* label = new QLabel(qs(title));
  label->setWordWrap(true);
  layout->addWidget(label);
  if (!caption.empty()) layout->addWidget(makeCaption(qs(caption)));
  return column;
}

}  // namespace

ProjectListModel::ProjectListModel(ProjectStore& store, std::string home, QObject* parent)
    : QAbstractListModel(parent), store_(store), home_(std::move(home)) {
  projects_ = store_.projects();
  observer_ = store_.addObserver([this](ProjectField field) {
    if (field == ProjectField::projects || field == ProjectField::scanning) reload();
  });
}

ProjectListModel::~ProjectListModel() { store_.removeObserver(observer_); }

void ProjectListModel::reload() {
  beginResetModel();
  projects_ = store_.projects();
  endResetModel();
}

int ProjectListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(projects_.size());
}

QVariant ProjectListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const CodingProject& project = projects_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return qs(project.name);
    case pathRole:
      return qs(shortenedHome(project.path, home_));
    case detailRole:
      if (store_.scanning().count(project.id())) return lq("Reading …");
      return qs(projectTermsText(project).value_or(""));
    case idRole:
      return qs(project.id());
    default:
      return {};
  }
}

CodingPage::CodingPage(UiContext& context, QWidget* parent) : SettingsPage(MainSection::coding, parent), context_(context) {
  // Projects.
  SettingsGroup* projects = addGroup();
  projects->setHeaderWidget(groupHeader("Projects", "codingProjects"));
  projects->setFooter(lq("Talvenor reads file names, folder names and declared names (types, functions) of the "
                         "project, so “fetch user profile” becomes fetchUserProfile. Files ignored by git are skipped. "
                         "Nothing of it leaves your computer."));
  if (context_.projects) {
    ProjectStore& store = context_.projects->store();
    model_ = new ProjectListModel(store, QDir::homePath().toStdString(), this);
    empty_ = makeCaption(lq("Projects appear here when you dictate in an editor or terminal inside a git repository. "
                            "You can also add a folder."));
    emptyRow_ = projects->addWidget(empty_);
    list_ = new QListView;
    list_->setObjectName("projectList");
    list_->setAccessibleName(lq("Projects"));
    list_->setModel(model_);
    list_->setItemDelegate(new ProjectDelegate([this](int row) { editProject(row); }, list_));
    // The group is the list's frame: no second box inside it.
    list_->setFrameShape(QFrame::NoFrame);
    list_->viewport()->setAutoFillBackground(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setUniformItemSizes(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->installEventFilter(this);
    listRow_ = projects->addWidget(list_);
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { fitList(); });
    fitList();
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) { editProject(index.row()); });
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
      const QModelIndex index = list_->indexAt(at);
      if (!index.isValid()) return;
      QMenu* menu = projectMenu(index.row());
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->popup(list_->viewport()->mapToGlobal(at));
    });
    auto* add = new QPushButton(lq("Add folder …"));
    add->setObjectName("addFolder");
    connect(add, &QPushButton::clicked, this, [this] { addFolder(); });
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(add);
    projects->addWidget(buttons);
  }

  // Terminal and prompts.
  PersonalizationStore* settings = context_.state ? &context_.state->store() : nullptr;
  SettingsGroup* terminal = addGroup();
  terminal->setHeaderWidget(groupHeader("Terminal", "terminal"));
  auto* format = new QCheckBox;
  format->setObjectName("terminalMode");
  format->setAccessibleName(lq("Format commands in terminals"));
  format->setChecked(settings ? settings->terminalMode() : true);
  format->setEnabled(settings != nullptr);
  terminal->addRow(
      switchLabel(localized("Format commands in terminals"),
                  localized("“git commit minus m fix login bug” becomes git commit -m ") + "\"" +
                      localized("fix login bug") + "\"" +
                      localized(", without AI and without a final period. If an agent such as Claude Code runs in "
                                "the terminal, or the dictation does not start with a command, Talvenor writes a "
                                "normal sentence.")),
      format);
  connect(format, &QCheckBox::toggled, this, [settings](bool on) {
    if (settings) settings->setTerminalMode(on);
  });

  SettingsGroup* prompts = addGroup(lq("Prompts in English"));
  prompts->setFooter(lq("Speak German, write English prompts for Cursor, Claude Code and others. Names from the "
                        "project, file names, paths and commands stay exactly as they are; if the translation changes "
                        "one, Talvenor inserts the text as spoken."));
  for (const auto& [kind, title] : {std::pair<std::string, const char*>{"editor", "In editors"},
                                    std::pair<std::string, const char*>{"terminal", "In terminals"}}) {
    auto* box = new QCheckBox;
    box->setObjectName(qs("prompts:" + kind));
    box->setChecked(settings && settings->englishPrompts().count(kind));
    box->setEnabled(settings != nullptr);
    prompts->addRow(lq(title), box);
    connect(box, &QCheckBox::toggled, this, [settings, kind](bool on) {
      if (settings) settings->setEnglishPrompts(withPromptKind(settings->englishPrompts(), kind, on));
    });
  }

  SettingsGroup* casing = addGroup(lq("Spoken casing"));
  casing->setFooter(lq("Say the command right before the name. It works in every app; the name ends at a comma or a "
                       "word such as “und”, “and”, “in”."));
  const std::pair<const char*, const char*> examples[] = {{"camel case user id", "userId"},
                                                          {"pascal case user id", "UserId"},
                                                          {"snake case user id", "user_id"},
                                                          {"kebab case user id", "user-id"},
                                                          {"konstante max retries", "MAX_RETRIES"}};
  for (const auto& [spoken, written] : examples) {
    auto* value = new QLabel(QString::fromUtf8(written));
    value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    value->setAccessibleName(QString::fromUtf8(written));
    casing->addRow(lq(spoken), value);
  }
}

void CodingPage::fitList() {
  if (!list_) return;
  const int rows = model_->rowCount();
  emptyRow_->setVisible(rows == 0);
  listRow_->setVisible(rows > 0);
  constexpr int kMostRows = 8;
  // A scroll bar only when rows are hidden: an exact fit must not show one for a pixel.
  list_->setVerticalScrollBarPolicy(rows > kMostRows ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  const int rowHeight = list_->sizeHintForRow(0) > 0 ? list_->sizeHintForRow(0) : 40;
  list_->setFixedHeight(std::min(rows, kMostRows) * rowHeight + 2 * list_->frameWidth());
}

bool CodingPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && (event->type() == QEvent::Show || event->type() == QEvent::FontChange ||
                           event->type() == QEvent::StyleChange || event->type() == QEvent::Polish))
    fitList();
  return SettingsPage::eventFilter(watched, event);
}

QRect CodingPage::editButtonRect(int row) const {
  if (!list_ || !model_ || row < 0 || row >= model_->rowCount()) return {};
  return editButtonIn(list_->visualRect(model_->index(row, 0)), list_->font());
}

int CodingPage::rowOfProject(const std::string& id) const {
  if (!model_) return -1;
  for (int row = 0; row < model_->rowCount(); ++row)
    if (model_->project(row).id() == id) return row;
  return -1;
}

QMenu* CodingPage::projectMenu(int row) {
  auto* menu = new QMenu(this);
  if (!context_.projects || !model_ || row < 0 || row >= model_->rowCount()) return menu;
  ProjectStore& store = context_.projects->store();
  // The project, not its row: the list may change while the menu is open.
  const CodingProject project = model_->project(row);
  const std::string id = project.id();
  connect(menu->addAction(lq("Read again")), &QAction::triggered, this, [&store, id] { store.scan(id); });
  connect(menu->addAction(lq("Dictionary and snippets …")), &QAction::triggered, this,
          [this, id] { editProject(rowOfProject(id)); });
  connect(menu->addAction(lq("Show in Files")), &QAction::triggered, this, [this, path = project.path] {
    // The file manager shows the folder selected in its parent; without a
    // way to ask for that, the folder itself opens.
    if (context_.showInFiles)
      context_.showInFiles(path);
    else
      QDesktopServices::openUrl(QUrl::fromLocalFile(qs(path)));
  });
  menu->addSeparator();
  connect(menu->addAction(lq("Remove")), &QAction::triggered, this, [&store, id] { store.removeProject(id); });
  return menu;
}

ProjectSheet* CodingPage::editProject(int row) {
  if (!context_.projects || !model_ || row < 0 || row >= model_->rowCount()) return nullptr;
  if (sheet_) sheet_->close();
  auto* sheet = new ProjectSheet(context_.projects->store(), model_->project(row), this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  sheet_ = sheet;
  sheet->open();
  return sheet;
}

void CodingPage::addFolder() {
  if (!context_.projects || !context_.filePanels) return;
  context_.filePanels->chooseFolder(this, localized("Add folder …"),
                                    [this](std::optional<std::filesystem::path> chosen) {
                                      if (!chosen || !context_.projects) return;
                                      const std::filesystem::path folder =
                                          projectFolderToAdd(*chosen, QDir::homePath().toStdString());
                                      context_.projects->store().addProject(folder, true);
                                    });
}

}  // namespace talvenor
