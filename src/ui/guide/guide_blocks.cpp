#include "ui/guide/guide_blocks.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "ui/guide/guide_text.h"
#include "ui/kit/colors.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

QColor secondary(const QPalette& palette) { return secondaryTextColor(palette); }

// A rounded rectangle behind its children: filled, outlined, or both.
class RoundedBox final : public QFrame {
 public:
  RoundedBox(double radius, std::function<QColor(const QWidget&)> fill, std::function<QColor(const QWidget&)> border,
             QWidget* parent = nullptr)
      : QFrame(parent), radius_(radius), fill_(std::move(fill)), border_(std::move(border)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, radius_, radius_);
    if (fill_) painter.fillPath(path, fill_(*this));
    if (border_) {
      painter.setPen(QPen(border_(*this), 1));
      painter.drawPath(path);
    }
  }

 private:
  double radius_;
  std::function<QColor(const QWidget&)> fill_, border_;
};

QWidget* listBlock(const std::vector<StyledText>& items, bool numbered, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The numbers of the file are not kept: the list counts from 1.
    auto* marker = new QLabel(numbered ? QString::number(i + 1) + QLatin1Char('.') : QStringLiteral("•"), box);
    marker->setMinimumWidth(16);
    marker->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QPalette p = marker->palette();
    p.setColor(QPalette::WindowText, secondary(p));
    marker->setPalette(p);
    grid->addWidget(marker, static_cast<int>(i), 0, Qt::AlignTop);
    grid->addWidget(makeStyledLabel(items[i], box), static_cast<int>(i), 1);
  }
  grid->setColumnStretch(1, 1);
  return box;
}

QWidget* tipBlock(const StyledText& text, QWidget* parent) {
  auto* box = new RoundedBox(
      10, [](const QWidget& w) { return withAlpha(w.palette().color(QPalette::Highlight), 0.08); }, nullptr, parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(10);
  auto* bulb = new QLabel(box);
  bulb->setPixmap(symbolIcon("lightbulb", QColor(0xE0, 0xA8, 0x00)).pixmap(18, 18));
  row->addWidget(bulb, 0, Qt::AlignTop);
  row->addWidget(makeStyledLabel(text, box), 1);
  return box;
}

QWidget* tableBlock(const help_blocks::Table& table, QWidget* parent) {
  auto* box = new RoundedBox(10, nullptr, [](const QWidget& w) { return withAlpha(secondary(w.palette()), 0.35); },
                             parent);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(12, 12, 12, 12);
  grid->setHorizontalSpacing(18);
  grid->setVerticalSpacing(8);
  int column = 0;
  for (const auto& cell : table.header) {
    auto* label = makePlainLabel(qs(cell), box);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    grid->addWidget(label, 0, column++, Qt::AlignLeft | Qt::AlignTop);
  }
  auto* divider = new QFrame(box);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  QPalette dp = divider->palette();
  dp.setColor(QPalette::WindowText, withAlpha(secondary(dp), 0.35));
  divider->setPalette(dp);
  grid->addWidget(divider, 1, 0, 1, std::max<int>(1, static_cast<int>(table.header.size())));
  int row = 2;
  for (const auto& cells : table.rows) {
    column = 0;
    // Rows are not filled up to the header's number of cells.
    for (const auto& cell : cells)
      grid->addWidget(makeStyledLabel(HelpDocument::inlineMarkdown(cell), box), row, column++, Qt::AlignTop);
    ++row;
  }
  for (int c = 0; c < grid->columnCount(); ++c) grid->setColumnStretch(c, c == grid->columnCount() - 1 ? 1 : 0);
  return box;
}

QWidget* exampleCard(const help_blocks::Example& example, bool english, QWidget* parent) {
  auto* card = new RoundedBox(
      12, [](const QWidget& w) { return withAlpha(secondary(w.palette()), 0.12); }, nullptr, parent);
  card->setObjectName(QStringLiteral("ExampleCard"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(0);
  const QFont caption = guideFont(GuideFont::caption, card->font(), true);
  // The grey on the card's own tint, which the plain caption grey does not reach 4.5:1 on.
  const QColor grey =
      readableOn(secondary(card->palette()), withAlpha(secondary(card->palette()), 0.12), card->palette(), 4.7);
  const auto [open, close] = guideQuotes(english);

  auto side = [&](std::string_view symbol, const QString& title, const QString& text, bool spoken) {
    auto* column = new QWidget(card);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(symbol, title, caption, grey, column));
    auto* body = makePlainLabel(text, column);
    if (spoken) {
      QFont f = body->font();
      f.setItalic(true);
      body->setFont(f);
      QPalette p = body->palette();
      p.setColor(QPalette::WindowText, grey);
      body->setPalette(p);
    }
    layout->addWidget(body);
    layout->addStretch(1);
    return column;
  };
  row->addWidget(side("waveform", qs(localized("You say")), open + qs(example.said) + close, true), 1);
  auto* arrow = new QLabel(card);
  arrow->setPixmap(symbolIcon("arrow.right", grey).pixmap(16, 16));
  arrow->setContentsMargins(10, 28, 10, 0);
  row->addWidget(arrow, 0, Qt::AlignTop);
  row->addWidget(side("text.cursor", qs(localized("Talvenor writes")), qs(example.written), false), 1);
  return card;
}

// A picture scaled to the column's width, its aspect ratio kept.
class ScaledImage final : public QWidget {
 public:
  ScaledImage(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override {
    const double dpr = image_.devicePixelRatio();
    const int width = std::min(w, static_cast<int>(image_.width() / dpr));
    return image_.width() ? width * image_.height() / image_.width() : 0;
  }
  QSize sizeHint() const override {
    const double dpr = image_.devicePixelRatio();
    return QSize(static_cast<int>(image_.width() / dpr), static_cast<int>(image_.height() / dpr));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int w = std::min(width(), sizeHint().width());
    const QRectF target(0, 0, w, heightForWidth(w));
    QPainterPath clip;
    clip.addRoundedRect(target.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.setClipPath(clip);
    painter.drawImage(target, image_);
    painter.setClipping(false);
    painter.setPen(QPen(withAlpha(secondary(palette()), 0.35), 1));
    painter.drawPath(clip);
  }

 private:
  QImage image_;
};

QWidget* imageBlock(const help_blocks::Image& image, const std::filesystem::path& folder, QWidget* parent) {
  const auto path = guideImagePath(folder, image.file);
  QImage picture;
  if (path) {
    QImageReader reader(QString::fromStdString(path->string()));
    picture = reader.read();
  }
  // A picture that is missing or unreadable draws nothing, not even its text.
  if (picture.isNull()) {
    auto* empty = new QWidget(parent);
    empty->setFixedHeight(0);
    empty->hide();
    return empty;
  }
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* view = new ScaledImage(std::move(picture), box);
  view->setAccessibleName(qs(image.alt));
  layout->addWidget(view);
  auto* alt = makePlainLabel(qs(image.alt), box);
  alt->setFont(guideFont(GuideFont::caption, alt->font()));
  QPalette p = alt->palette();
  p.setColor(QPalette::WindowText, secondary(p));
  alt->setPalette(p);
  layout->addWidget(alt);
  return box;
}

}  // namespace

QVBoxLayout* guideColumn(QWidget* page, int spacing) {
  auto* outer = new QHBoxLayout(page);
  outer->setContentsMargins(32, 32, 32, 32);
  auto* column = new QWidget(page);
  column->setMaximumWidth(700);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  // The column keeps to the leading edge of a wide pane.
  outer->addWidget(column, 1);
  outer->addStretch(0);
  return layout;
}

QFont guideFont(GuideFont kind, const QFont& base, bool bold) {
  QFont f = base;
  const double size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
  double factor = 1.0;
  switch (kind) {
    case GuideFont::largeTitle: factor = 2.0; break;
    case GuideFont::title2: factor = 1.55; break;
    case GuideFont::title3: factor = 1.35; break;
    case GuideFont::headline: factor = 1.1; bold = true; break;
    case GuideFont::body: factor = 1.0; break;
    case GuideFont::caption: factor = 0.85; break;
  }
  f.setPointSizeF(size * factor);
  if (bold) f.setBold(true);
  return f;
}

std::pair<QString, QString> guideQuotes(bool english) {
  return english ? std::pair{QStringLiteral("\u201C"), QStringLiteral("\u201D")}
                 : std::pair{QStringLiteral("\u201E"), QStringLiteral("\u201C")};
}

QWidget* symbolLabel(std::string_view symbol, const QString& text, const QFont& font, const QColor& color,
                     QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  const int side = QFontMetrics(font).height();
  auto* icon = new QLabel(row);
  icon->setPixmap(symbolIcon(symbol, color).pixmap(side, side));
  layout->addWidget(icon, 0, Qt::AlignVCenter);
  auto* label = new QLabel(text, row);
  label->setObjectName(QStringLiteral("symbolText"));
  label->setFont(font);
  label->setWordWrap(true);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
  layout->addWidget(label, 1);
  return row;
}

std::optional<std::filesystem::path> guideImagePath(const std::filesystem::path& imagesFolder, std::string_view file) {
  if (!isUsableImageName(file)) return std::nullopt;
  return imagesFolder / std::string(file);
}

PracticeField::PracticeField(const QString& keyName, bool autofocus, QWidget* parent)
    : QWidget(parent), autofocus_(autofocus) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  box_ = new RoundedBox(
      10, [](const QWidget& w) { return w.palette().color(QPalette::Base); },
      [this](const QWidget& w) {
        return editor_->hasFocus() ? w.palette().color(QPalette::Highlight) : withAlpha(secondary(w.palette()), 0.3);
      },
      this);
  box_->setMinimumHeight(96);
  box_->setMaximumHeight(150);
  auto* stack = new QGridLayout(box_);
  stack->setContentsMargins(8, 8, 8, 8);
  editor_ = new QPlainTextEdit(box_);
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->viewport()->setAutoFillBackground(false);
  editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
  editor_->setAccessibleName(qs(localized("Practice field")));
  editor_->installEventFilter(this);
  stack->addWidget(editor_, 0, 0);
  placeholder_ = new QLabel(qs(localizedFormat("Click here, hold %@ and speak …", {keyName.toStdString()})), box_);
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  placeholder_->setContentsMargins(5, 0, 5, 0);
  placeholder_->setWordWrap(false);
  QPalette p = placeholder_->palette();
  p.setColor(QPalette::WindowText, withAlpha(secondary(p), 0.7));
  placeholder_->setPalette(p);
  stack->addWidget(placeholder_, 0, 0, Qt::AlignTop | Qt::AlignLeft);
  column->addWidget(box_);
  clear_ = new QPushButton(qs(localized("Clear")), this);
  clear_->setFlat(true);
  clear_->setCursor(Qt::PointingHandCursor);
  QPalette cp = clear_->palette();
  cp.setColor(QPalette::ButtonText, cp.color(QPalette::Link));
  clear_->setPalette(cp);
  column->addWidget(clear_, 0, Qt::AlignRight);
  connect(clear_, &QPushButton::clicked, this, [this] { editor_->clear(); });
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
    refresh();
    emit textChanged(editor_->toPlainText());
  });
  refresh();
}

QString PracticeField::text() const { return editor_->toPlainText(); }

void PracticeField::setText(const QString& text) {
  if (text != editor_->toPlainText()) editor_->setPlainText(text);
}

void PracticeField::refresh() {
  const bool empty = editor_->document()->isEmpty();
  placeholder_->setVisible(empty);
  clear_->setVisible(!empty);
}

void PracticeField::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (autofocus_) editor_->setFocus(Qt::OtherFocusReason);
}

bool PracticeField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) box_->update();
  return QWidget::eventFilter(watched, event);
}

QWidget* helpBlockWidget(const HelpBlock& block, const QString& keyName, bool english,
                         const std::filesystem::path& imagesFolder, QWidget* parent) {
  using namespace help_blocks;
  return std::visit(
      [&](const auto& b) -> QWidget* {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, Heading>) {
          auto* label = makePlainLabel(qs(b.text), parent);
          label->setFont(b.level <= 2 ? guideFont(GuideFont::title2, label->font(), true)
                                      : guideFont(GuideFont::headline, label->font()));
          label->setContentsMargins(0, 10, 0, 0);
          return label;
        } else if constexpr (std::is_same_v<T, Paragraph>) {
          return makeStyledLabel(b.text, parent);
        } else if constexpr (std::is_same_v<T, Bullets>) {
          return listBlock(b.items, false, parent);
        } else if constexpr (std::is_same_v<T, Numbered>) {
          return listBlock(b.items, true, parent);
        } else if constexpr (std::is_same_v<T, Tip>) {
          return tipBlock(b.text, parent);
        } else if constexpr (std::is_same_v<T, Table>) {
          return tableBlock(b, parent);
        } else if constexpr (std::is_same_v<T, Example>) {
          return exampleCard(b, english, parent);
        } else if constexpr (std::is_same_v<T, Image>) {
          return imageBlock(b, imagesFolder, parent);
        } else {
          return new PracticeField(keyName, false, parent);
        }
      },
      block);
}

HelpDocumentView::HelpDocumentView(const HelpChapter& chapter, const QString& keyName, bool english,
                                   std::filesystem::path imagesFolder, QWidget* parent)
    : QScrollArea(parent), id_(chapter.id) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("HelpDocument"));
  QVBoxLayout* layout = guideColumn(page, 14);
  QWidget* column = layout->parentWidget();
  auto* title = symbolLabel(HelpChapter::symbol(chapter.id), qs(chapter.document.title),
                            guideFont(GuideFont::largeTitle, font(), true), palette().color(QPalette::WindowText),
                            column);
  title->setContentsMargins(0, 0, 0, 4);
  layout->addWidget(title);
  for (const auto& block : chapter.document.blocks)
    layout->addWidget(helpBlockWidget(block, keyName, english, imagesFolder, column));
  layout->addStretch(1);
  setWidget(page);
}

}  // namespace talvenor
