#include "ui/kit/adaptive_group.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace talvenor {

AdaptiveGroup::AdaptiveGroup(bool inForm, const QString& title, QWidget* parent) : AdaptiveGroup(inForm, nullptr, parent) {
  if (group_) group_->setHeader(title);
  if (box_) box_->setTitle(title);
}

AdaptiveGroup::AdaptiveGroup(bool inForm, QWidget* label, QWidget* parent) : QWidget(parent), inForm_(inForm) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (inForm_) {
    group_ = new SettingsGroup(QString(), this);
    if (label) group_->setHeaderWidget(label);
    layout->addWidget(group_);
  } else {
    // A label widget stands where the box draws a plain title: above its
    // frame, at its left edge, so that every group of the window is titled alike.
    if (label) {
      label->setParent(this);
      layout->setSpacing(2);
      layout->addWidget(label);
    }
    box_ = new QGroupBox(this);
    auto* boxOuter = new QVBoxLayout(box_);
    boxOuter->setContentsMargins(0, 0, 0, 0);
    auto* inner = new QWidget(box_);
    boxLayout_ = new QVBoxLayout(inner);
    boxLayout_->setContentsMargins(6, 6, 6, 6);
    boxLayout_->setSpacing(10);
    boxLayout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    boxOuter->addWidget(inner);
    layout->addWidget(box_);
  }
}

QWidget* AdaptiveGroup::addRow(QWidget* row) {
  if (group_ && dynamic_cast<AdaptiveDivider*>(row)) {
    // The form separates its rows itself.
    row->setParent(this);
    row->hide();
    return row;
  }
  if (group_) return group_->addWidget(row);
  boxLayout_->addWidget(row);
  return row;
}

QWidget* AdaptiveGroup::addRow(const QString& label, QWidget* control) {
  if (group_) return group_->addRow(label, control);
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* text = new QLabel(label, row);
  text->setBuddy(control);
  if (control && control->accessibleName().isEmpty()) control->setAccessibleName(label);
  layout->addWidget(text, 1);
  layout->addWidget(control);
  return addRow(row);
}

AdaptiveDivider::AdaptiveDivider(bool inForm, QWidget* parent) : QFrame(parent) {
  if (inForm) {
    setFixedHeight(0);
    hide();
  } else {
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Sunken);
  }
}

}  // namespace talvenor
