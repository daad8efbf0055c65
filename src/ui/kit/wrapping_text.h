#pragma once
// Read-only text that breaks a word too long for its width anywhere, instead
// of pushing past the window's edge as a word-wrapping label does (a web
// address, a long number or compound). Selectable; as high as its text.
#include <QTextEdit>

namespace talvenor {

class WrappingText final : public QTextEdit {
 public:
  explicit WrappingText(const QString& text = {}, QWidget* parent = nullptr);

  QString text() const { return toPlainText(); }
  void setText(const QString& text);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace talvenor
