#include "ui/vocabulary/list_blocks.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "ui/kit/colors.h"
#include "ui/kit/context_help.h"
#include "ui/kit/file_panels.h"
#include "ui/kit/settings_icon.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

FilePanelType panelType(const FileType& type) { return FilePanelType{type.label, type.extensions}; }

QToolButton* footerButton(const char* symbol, const std::string& tip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setIcon(symbolIcon(symbol, parent->palette().color(QPalette::ButtonText)));
  button->setIconSize(QSize(14, 14));
  button->setFixedSize(28, 22);
  button->setToolTip(qs(tip));
  button->setAccessibleName(qs(tip));
  return button;
}

}  // namespace

ShowAlert messageBoxAlert(QWidget* parent) {
  return [parent](const std::string& title, const std::string& message) {
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), qs(title), QMessageBox::Ok, parent);
    box->setInformativeText(qs(message));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  };
}

FileDialogs panelDialogs(FilePanels& panels, QWidget* over, ShowAlert alert) {
  FileDialogs dialogs;
  dialogs.chooseSavePath = [&panels, over](const std::string& proposedName, const FileType& type, ChosenPath chosen) {
    panels.chooseSaveFile(over, localized("Export"), proposedName, panelType(type), std::move(chosen));
  };
  dialogs.chooseOpenPath = [&panels, over](const std::vector<FileType>& types, ChosenPath chosen) {
    std::vector<FilePanelType> converted;
    for (const auto& type : types) converted.push_back(panelType(type));
    panels.chooseOpenFile(over, localized("Import"), converted, std::move(chosen));
  };
  dialogs.showAlert = std::move(alert);
  return dialogs;
}

void saveWithPanel(FilePanels& panels, QWidget* over, const ShowAlert& alert, std::string bytes,
                   const std::string& proposedName, TransferFormats::FileFormat format,
                   std::function<void(bool)> done) {
  TransferFormats::saveExport(std::move(bytes), proposedName, format, panelDialogs(panels, over, alert),
                              std::move(done));
}

void showImportError(const ShowAlert& alert, const TransferFormats::ImportError& error) {
  alert(TransferFormats::importFailedTitle(), error.localizedDescription());
}

// ---- CompactHeader ---------------------------------------------------------

CompactHeader::CompactHeader(MainSection section, std::optional<std::string> help, QWidget* parent)
    : QWidget(parent) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(20, 14, 20, 14);
  row_->setSpacing(12);
  row_->addWidget(new SettingsIcon(std::string(sectionSymbol(section)), tintColor(sectionTint(section)), 36, this));
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  title_ = new QLabel(qs(sectionTitle(section)), this);
  QFont titleFont = title_->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
  titleFont.setBold(true);
  title_->setFont(titleFont);
  subtitle_ = new QLabel(qs(sectionSubtitle(section)), this);
  subtitle_->setWordWrap(true);
  QPalette grey = subtitle_->palette();
  grey.setColor(QPalette::WindowText, secondaryTextColor(palette()));
  subtitle_->setPalette(grey);
  column->addWidget(title_);
  column->addWidget(subtitle_);
  row_->addLayout(column, 1);
  if (help) {
    help_ = new ContextHelpButton(*help, this);
    row_->addWidget(help_, 0, Qt::AlignVCenter);
  }
  row_->addSpacing(12);
}

void CompactHeader::addTrailing(QWidget* widget) {
  row_->addWidget(widget, 0, Qt::AlignVCenter);
  if (auto* button = qobject_cast<QToolButton*>(widget);
      button && !button->icon().isNull() && button->toolButtonStyle() == Qt::ToolButtonTextBesideIcon) {
    if (button->toolTip().isEmpty()) button->setToolTip(button->text());
    trailingButtons_.push_back(button);
  }
}

void CompactHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool narrow = width() < kNarrowWidth;
  for (QToolButton* button : trailingButtons_)
    button->setToolButtonStyle(narrow ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

// ---- ListFooter -----------------------------------------------------------

ListFooter::ListFooter(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(0);
  add_ = footerButton("plus", localized("Add"), this);
  remove_ = footerButton("minus", localized("Delete selected"), this);
  remove_->setEnabled(false);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::VLine);
  divider->setFixedHeight(16);
  count_ = new QLabel(this);
  QFont small = count_->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  count_->setFont(small);
  QPalette grey = count_->palette();
  grey.setColor(QPalette::WindowText, secondaryTextColor(palette()));
  count_->setPalette(grey);
  count_->hide();
  row->addWidget(add_);
  row->addWidget(divider);
  row->addWidget(remove_);
  row->addStretch(1);
  row->addWidget(count_);
  connect(add_, &QToolButton::clicked, this, [this] {
    if (onAdd) onAdd();
  });
  connect(remove_, &QToolButton::clicked, this, [this] {
    if (onRemove_) onRemove_();
  });
}

void ListFooter::setOnRemove(std::function<void()> onRemove) {
  onRemove_ = std::move(onRemove);
  remove_->setEnabled(static_cast<bool>(onRemove_));
}

void ListFooter::setCount(long long count, const std::string& label) {
  count_->setText(count > 0 ? qs(label) : QString());
  count_->setVisible(count > 0);
}

void ListFooter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window).darker(isDarkPalette(palette()) ? 80 : 103));
  painter.setPen(separatorColor(palette()));
  painter.drawLine(0, 0, width(), 0);
}

// ---- EmptyListView ---------------------------------------------------------

EmptyListView::EmptyListView(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(8);
  column->addStretch(1);
  icon_ = new QLabel(this);
  icon_->setAlignment(Qt::AlignCenter);
  title_ = new QLabel(this);
  title_->setAlignment(Qt::AlignCenter);
  title_->setWordWrap(true);
  QFont big = title_->font();
  big.setPointSizeF(big.pointSizeF() * 1.3);
  big.setBold(true);
  title_->setFont(big);
  description_ = new QLabel(this);
  description_->setAlignment(Qt::AlignCenter);
  description_->setWordWrap(true);
  description_->setFixedWidth(440);
  QPalette grey = description_->palette();
  grey.setColor(QPalette::WindowText, secondaryTextColor(palette()));
  description_->setPalette(grey);
  button_ = new QPushButton(this);
  column->addWidget(icon_);
  column->addWidget(title_);
  column->addWidget(description_, 0, Qt::AlignHCenter);
  column->addWidget(button_, 0, Qt::AlignHCenter);
  column->addStretch(1);
  connect(button_, &QPushButton::clicked, this, [this] {
    if (onButton) onButton();
  });
}

void EmptyListView::show(const std::string& symbol, const std::string& title, const std::string& description,
                         const std::string& buttonText) {
  icon_->setPixmap(symbolIcon(symbol, secondaryTextColor(palette())).pixmap(QSize(44, 44), devicePixelRatioF()));
  title_->setText(qs(title));
  description_->setText(qs(description));
  description_->setVisible(!description.empty());
  // A wrapped label in a column is given one line unless told its height.
  description_->setMinimumHeight(description_->heightForWidth(description_->width()));
  button_->setText(qs(buttonText));
  button_->setVisible(!buttonText.empty());
  QWidget::show();
}

// ---- TransferMenuButton ------------------------------------------------------

TransferMenuButton::TransferMenuButton(QWidget* parent) : QToolButton(parent) {
  setText(qs(localized("Import and export")));
  setAccessibleName(text());
  setIcon(symbolIcon("arrow.up.arrow.down.circle", palette().color(QPalette::ButtonText)));
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(this);
  import_ = menu->addAction(qs(localized("Import …")));
  connect(import_, &QAction::triggered, this, [this] {
    if (onImport) onImport();
  });
  menu->addSeparator();
  for (auto format : TransferFormats::kAllFileFormats) {
    QAction* action =
        menu->addAction(qs(localizedFormat("Export as %@ …", {TransferFormats::title(format)})));
    connect(action, &QAction::triggered, this, [this, format] {
      if (onExport) onExport(format);
    });
    exports_.push_back(action);
  }
  setMenu(menu);
}

void TransferMenuButton::setExportEnabled(bool enabled) {
  for (auto* action : exports_) action->setEnabled(enabled);
}

QAction* TransferMenuButton::exportAction(TransferFormats::FileFormat format) const {
  return exports_[format == TransferFormats::FileFormat::json ? 0 : 1];
}

}  // namespace talvenor
