#include "ui/kit/buttons.h"

#include <QVariant>

#include "ui/kit/colors.h"

namespace talvenor {
namespace {

constexpr const char* kPrimary = "talvenorPrimary";
constexpr const char* kSegment = "talvenorSegment";

}  // namespace

void makePrimaryButton(QPushButton* button, bool isDefault) {
  button->setProperty(kPrimary, true);
  if (isDefault) button->setDefault(true);
  button->update();
}

bool isPrimaryButton(const QWidget* button) { return button && button->property(kPrimary).toBool(); }

void makeSegmentButton(QPushButton* button) {
  button->setCheckable(true);
  button->setProperty(kSegment, true);
  button->update();
}

bool isSegmentButton(const QWidget* button) { return button && button->property(kSegment).toBool(); }

void makeDestructiveButton(QPushButton* button) {
  QPalette palette = button->palette();
  const QColor red = destructiveTextColor(palette);
  for (auto group : {QPalette::Active, QPalette::Inactive}) palette.setColor(group, QPalette::ButtonText, red);
  button->setPalette(palette);
}

QHBoxLayout* addSheetButtons(QBoxLayout* into, std::initializer_list<QPushButton*> others, QPushButton* primary) {
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  for (QPushButton* button : others) {
    button->setAutoDefault(false);
    row->addWidget(button);
  }
  if (primary) {
    makePrimaryButton(primary);
    row->addWidget(primary);
  }
  into->addLayout(row);
  return row;
}

}  // namespace talvenor
