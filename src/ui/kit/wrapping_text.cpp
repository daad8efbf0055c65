#include "ui/kit/wrapping_text.h"

#include <QResizeEvent>
#include <QTextDocument>
#include <cmath>
#include <memory>

namespace talvenor {

WrappingText::WrappingText(const QString& text, QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  setAcceptRichText(false);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  viewport()->setAutoFillBackground(false);
  setText(text);
}

void WrappingText::setText(const QString& text) {
  setPlainText(text);
  updateGeometry();
}

int WrappingText::heightForWidth(int width) const {
  const QMargins frame = contentsMargins();
  const int inner = std::max(1, width - frame.left() - frame.right());
  const std::unique_ptr<QTextDocument> measured(document()->clone());
  measured->setDefaultTextOption(document()->defaultTextOption());
  measured->setTextWidth(inner);
  return static_cast<int>(std::ceil(measured->size().height())) + frame.top() + frame.bottom();
}

QSize WrappingText::sizeHint() const {
  const int width = std::max(200, this->width());
  return {width, heightForWidth(width)};
}

QSize WrappingText::minimumSizeHint() const {
  // Any width will do: the text breaks anywhere.
  return {fontMetrics().averageCharWidth() * 4, heightForWidth(std::max(width(), 60))};
}

void WrappingText::resizeEvent(QResizeEvent* event) {
  QTextEdit::resizeEvent(event);
  if (event->oldSize().width() != event->size().width()) updateGeometry();
}

}  // namespace talvenor
