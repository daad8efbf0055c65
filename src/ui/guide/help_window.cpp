#include "ui/guide/help_window.h"

#include <algorithm>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "core/base/resources.h"
#include "core/base/settings_file.h"
#include "core/settings/personalization_store.h"
#include "state/app_state.h"
#include "packs/pack_manager.h"
#include "ui/guide/guide_blocks.h"
#include "ui/guide/guided_tour_view.h"
#include "ui/kit/colors.h"
#include "ui/kit/context_help.h"
#include "ui/kit/sidebar_rows.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Looked up once per process, at first use.
const QString& windowTitleText() {
  static const QString text = qs(localized("Talvenor Guide"));
  return text;
}

const QString& guideSectionText() {
  static const QString text = qs(localized("Guide"));
  return text;
}

constexpr int kSymbolRole = Qt::UserRole + 1;
constexpr int kRowHeight = 28;

// A sidebar row drawn inside the list's margin: a rounded highlight, and the
// symbol drawn in the highlight's text colour so it stays readable on the accent.
class GuideSidebarDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    if (!index.data(Qt::UserRole).isValid()) return base;
    return QSize(base.width(), std::max(base.height(), kRowHeight));
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF row = QRectF(option.rect).adjusted(HelpWindow::kSidebarInset, 1, -HelpWindow::kSidebarInset, -1);
    const QString title = index.data(Qt::DisplayRole).toString();
    if (!index.data(Qt::UserRole).isValid()) {
      // A section header: quiet text over the rows it heads.
      const QVariant font = index.data(Qt::FontRole);
      painter->setFont(font.isValid() ? font.value<QFont>() : option.font);
      painter->setPen(secondaryTextColor(option.palette));
      painter->drawText(row.adjusted(8, 0, -8, -3), Qt::AlignLeft | Qt::AlignBottom, title);
      painter->restore();
      return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    const bool active = option.state & QStyle::State_Active;
    paintSidebarRowBackground(*painter, option, row);
    const QColor ink = selected && active ? option.palette.color(QPalette::Active, QPalette::HighlightedText)
                                          : option.palette.color(QPalette::WindowText);
    const QSize iconSize = option.decorationSize.isValid() ? option.decorationSize : QSize(18, 18);
    const QRect icon(static_cast<int>(row.left()) + 8, static_cast<int>(row.center().y()) - iconSize.height() / 2,
                     iconSize.width(), iconSize.height());
    const QString symbol = index.data(kSymbolRole).toString();
    if (!symbol.isEmpty()) symbolIcon(symbol.toStdString(), ink).paint(painter, icon);
    const QRectF textRect(icon.right() + 9, row.top(), row.right() - icon.right() - 15, row.height());
    painter->setPen(ink);
    painter->setFont(option.font);
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(title, Qt::ElideRight, static_cast<int>(textRect.width())));
    paintSidebarFocusRing(*painter, option, row);
    painter->restore();
  }
};

// The list with room above its first row and below its last.
class GuideSidebar final : public QListWidget {
 public:
  explicit GuideSidebar(QWidget* parent) : QListWidget(parent) {
    setViewportMargins(0, HelpWindow::kSidebarInset, 0, HelpWindow::kSidebarInset);
  }
};

QString keyName(const HelpLibrary& library) {
  const auto found = library.values.find("taste");
  return found == library.values.end() ? QStringLiteral("Fn") : qs(found->second);
}

}  // namespace

void HelpNavigation::setSelection(std::optional<std::string> selection) {
  if (selection == selection_) return;
  selection_ = std::move(selection);
  emit selectionChanged();
}

HelpWindow::HelpWindow(std::shared_ptr<const HelpLibrary> library, HelpNavigation& navigation, AppState* state,
                       PackManager* packs, std::filesystem::path imagesFolder, QWidget* parent)
    : QWidget(parent),
      library_(std::move(library)),
      navigation_(navigation),
      state_(state),
      packs_(packs),
      imagesFolder_(std::move(imagesFolder)) {
  setObjectName(QStringLiteral("TalvenorHelp"));
  // The desktop adds " — Talvenor" to every title: "Guide — Talvenor".
  setWindowTitle(guideSectionText());
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setChildrenCollapsible(false);
  sidebar_ = new GuideSidebar(splitter_);
  sidebar_->setObjectName(QStringLiteral("guideSidebar"));
  sidebar_->setAccessibleName(windowTitleText());
  sidebar_->setMinimumWidth(220);
  sidebar_->setIconSize(QSize(18, 18));
  sidebar_->setFrameShape(QFrame::NoFrame);
  sidebar_->setSpacing(1);
  sidebar_->setItemDelegate(new GuideSidebarDelegate(sidebar_));
  sidebar_->setMouseTracking(true);
  // The margins take the list's colour.
  sidebar_->setAutoFillBackground(true);
  QPalette sp = sidebar_->palette();
  sp.setColor(QPalette::Base, sp.color(QPalette::Window).darker(104));
  sp.setColor(QPalette::Window, sp.color(QPalette::Base));
  sidebar_->setPalette(sp);
  splitter_->addWidget(sidebar_);
  auto* holder = new QWidget(splitter_);
  holder->setLayout(new QVBoxLayout);
  holder->layout()->setContentsMargins(0, 0, 0, 0);
  splitter_->addWidget(holder);
  splitter_->setStretchFactor(1, 1);
  // Wide enough for the longer German chapter titles.
  splitter_->setSizes({300, 620});
  layout->addWidget(splitter_);

  connect(sidebar_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (syncing_ || !item) return;
    const QVariant id = item->data(Qt::UserRole);
    if (id.isValid()) navigation_.setSelection(id.toString().toStdString());
  });
  connect(&navigation_, &HelpNavigation::selectionChanged, this, [this] { showSelection(); });
  if (packs_)
    packObserver_ = packs_->addObserver([this](PackField field) {
      if (field == PackField::packagesOn) rebuildSidebar();
    });
  rebuildSidebar();
  showSelection();
}

void HelpWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Minimising hides nothing worth keeping; closing does.
  if (!event->spontaneous()) emit hidden();
}

HelpWindow::~HelpWindow() {
  if (packs_ && packObserver_) packs_->removeObserver(packObserver_);
}

void HelpWindow::setLibrary(std::shared_ptr<const HelpLibrary> library) {
  if (!library || library == library_) return;
  library_ = std::move(library);
  rebuildSidebar();
  // The texts changed: the shown tour or chapter is built anew.
  if (detail_) {
    detail_->deleteLater();
    detail_ = nullptr;
  }
  showSelection();
}

std::vector<const HelpTour*> HelpWindow::visibleTours() const {
  std::vector<const HelpTour*> tours;
  for (const auto& tour : library_->tours)
    if (!tour.content.package || (packs_ && packs_->packagesOn().contains(*tour.content.package)))
      tours.push_back(&tour);
  return tours;
}

void HelpWindow::openGuide(const TourContent& tour) {
  if (tour.chapter) navigation_.setSelection(*tour.chapter);
  else if (!library_->chapters.empty()) navigation_.setSelection(library_->chapters.front().id);
}

void HelpWindow::rebuildSidebar() {
  syncing_ = true;
  sidebar_->clear();
  const QColor text = palette().color(QPalette::WindowText);
  for (const auto* tour : visibleTours()) {
    auto* item = new QListWidgetItem(symbolIcon("graduationcap", text),
                                     qs(tour->content.title), sidebar_);
    item->setData(Qt::UserRole, qs(tour->id));
    item->setData(kSymbolRole, QStringLiteral("graduationcap"));
  }
  auto* header = new QListWidgetItem(guideSectionText(), sidebar_);
  header->setFlags(Qt::ItemIsEnabled);
  QFont bold = sidebar_->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 0.9);
  header->setFont(bold);
  header->setForeground(secondaryTextColor(palette()));
  header->setSizeHint(QSize(0, QFontMetrics(bold).height() + 14));
  header->setTextAlignment(Qt::AlignLeft | Qt::AlignBottom);
  for (const auto& chapter : library_->chapters) {
    auto* item = new QListWidgetItem(symbolIcon(HelpChapter::symbol(chapter.id), text), qs(chapter.document.title),
                                     sidebar_);
    item->setData(Qt::UserRole, qs(chapter.id));
    item->setData(kSymbolRole, qs(std::string(HelpChapter::symbol(chapter.id))));
  }
  syncing_ = false;
  syncSidebar();
}

void HelpWindow::syncSidebar() {
  syncing_ = true;
  QListWidgetItem* match = nullptr;
  if (const auto& id = navigation_.selection())
    for (int i = 0; i < sidebar_->count(); ++i)
      if (sidebar_->item(i)->data(Qt::UserRole).toString().toStdString() == *id) match = sidebar_->item(i);
  if (match) {
    sidebar_->setCurrentItem(match);
  } else {
    sidebar_->setCurrentItem(nullptr);
    sidebar_->clearSelection();
  }
  syncing_ = false;
}

void HelpWindow::showSelection() {
  syncSidebar();
  auto* holder = splitter_->widget(1);
  const auto& id = navigation_.selection();
  QWidget* next = nullptr;
  if (id) {
    if (const auto* tour = library_->tour(*id)) {
      // Asking again for the tour that is shown keeps its progress.
      if (auto* shown = qobject_cast<GuidedTourView*>(detail_); shown && shown->tourId() == *id) return;
      const TourContent content = tour->content;
      next = new GuidedTourView(tour->id, content, library_->language, state_, packs_, keyName(*library_),
                                [this, content] { openGuide(content); }, {}, holder);
    } else if (const auto* chapter = library_->chapter(*id)) {
      if (auto* shown = dynamic_cast<HelpDocumentView*>(detail_); shown && shown->chapterId() == *id) return;
      next = new HelpDocumentView(*chapter, keyName(*library_), library_->language == HelpLibrary::Language::en,
                                  imagesFolder_, holder);
    }
  }
  if (!next) {
    auto* placeholder = new QLabel(windowTitleText(), holder);
    placeholder->setObjectName(QStringLiteral("guidePlaceholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    QPalette p = placeholder->palette();
    p.setColor(QPalette::WindowText, secondaryTextColor(p));
    placeholder->setPalette(p);
    next = placeholder;
  }
  if (detail_) {
    // The old view may be running the click that led here.
    detail_->hide();
    detail_->deleteLater();
  }
  detail_ = next;
  holder->layout()->addWidget(detail_);
  detail_->show();
}

HelpWindowController& HelpWindowController::shared() {
  static HelpWindowController controller;
  return controller;
}

std::filesystem::path HelpWindowController::imagesFolder() { return resourceFolder() / "help" / "images"; }

void HelpWindowController::setState(AppState* state) {
  if (state_ && storeObserver_) state_->store().removeObserver(storeObserver_);
  state_ = state;
  storeObserver_ = 0;
  if (!state_) return;
  // A new dictation key changes the guide's texts while it is open.
  storeObserver_ = state_->store().addObserver([this](PersonalSetting field) {
    if (field == PersonalSetting::triggerKey) refreshLibrary();
  });
}

void HelpWindowController::refreshLibrary() {
  if (window_) window_->setLibrary(HelpLibrary::current());
}

void HelpWindowController::show(std::optional<std::string> id) {
  if (id) {
    navigation_.setSelection(std::move(id));
  } else {
    const auto library = HelpLibrary::current();
    const auto& selected = navigation_.selection();
    if ((!selected || !library->chapter(*selected) || library->tour(*selected)) && !library->chapters.empty())
      navigation_.setSelection(library->chapters.front().id);
  }
  if (!window_) {
    if (!state_) return;
    window_ = std::make_unique<HelpWindow>(HelpLibrary::current(), navigation_, state_, packs_, imagesFolder());
    window_->resize(920, 660);
    window_->setMinimumSize(720, 480);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = window_->frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      window_->move(frame.topLeft());
    }
    if (settings_) {
      const auto saved = settings_->readString(kFrameKey);
      if (saved.present()) window_->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(saved.value)));
    }
    QObject::connect(window_.get(), &HelpWindow::hidden, [this] { saveFrame(); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { shared().reset(); });
  } else {
    refreshLibrary();
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void HelpWindowController::saveFrame() {
  if (!window_ || !settings_) return;
  settings_->set(kFrameKey, window_->saveGeometry().toBase64().toStdString());
}

void HelpWindowController::reset() {
  // Open at the end of the process: its frame is kept as when closed.
  if (window_ && window_->isVisible()) saveFrame();
  window_.reset();
}

namespace {

class GuideContextHelp final : public ContextHelpProvider {
 public:
  std::optional<ContextHelpItem> item(const std::string& id) const override {
    const auto library = HelpLibrary::current();
    const auto* found = library->contextItem(id);
    if (!found) return std::nullopt;
    return ContextHelpItem{found->text, found->chapter};
  }
  std::string moreLink() const override {
    const auto library = HelpLibrary::current();
    return library->context ? library->context->moreLink : std::string();
  }
  bool canOpenGuide() const override { return true; }
  void openGuide(const std::string& chapter) override { HelpWindowController::shared().show(chapter); }
};

}  // namespace

void installGuideContextHelp() {
  static GuideContextHelp provider;
  setContextHelpProvider(&provider);
}

}  // namespace talvenor
