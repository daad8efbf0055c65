#include "ui/kit/buttons.h"

#include <QVariant>

#include "ui/kit/colors.h"

namespace talvenor {
namespace {

constexpr const char* kPrimary = "talvenorPrimary";

}  // namespace

void makePrimaryButton(QPushButton* button, bool isDefault) {
  button->setProperty(kPrimary, true);
  if (isDefault) button->setDefault(true);
  button->update();
}

bool isPrimaryButton(const QWidget* button) { return button && button->property(kPrimary).toBool(); }

void makeDestructiveButton(QPushButton* button) {
  QPalette palette = button->palette();
  const QColor red = tintTextColor(Tint::red, isDarkPalette(palette));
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
