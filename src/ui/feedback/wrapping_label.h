#pragma once
// A word-wrapped label that keeps the height its text needs at its width:
// nested in rows or beside an expanding editor, a plain QLabel may be
// squeezed to fewer lines than its text has.
#include <QLabel>
#include <QResizeEvent>

namespace talvenor {

inline void keepWrappedHeight(QLabel* label) {
  label->setWordWrap(true);
  label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

class WrappingLabel : public QLabel {
 public:
  explicit WrappingLabel(const QString& text = {}, QWidget* parent = nullptr) : QLabel(text, parent) {
    keepWrappedHeight(this);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    const int needed = heightForWidth(event->size().width());
    if (needed > 0 && needed != minimumHeight()) setMinimumHeight(needed);
  }
};

}  // namespace talvenor
