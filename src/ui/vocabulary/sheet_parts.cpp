#include "ui/vocabulary/sheet_parts.h"

#include <QBoxLayout>
#include <QDialog>

#include "core/base/localization.h"
#include "ui/kit/buttons.h"
#include "ui/kit/colors.h"
#include "ui/kit/settings_page.h"
#include "ui/kit/symbols.h"

namespace talvenor::sheet {

QString qs(const std::string& text) { return QString::fromStdString(text); }
std::string text(const QString& text) { return text.toStdString(); }

QLabel* headline(const std::string& text, QWidget* parent) {
  auto* label = new QLabel(qs(text), parent);
  QFont font = label->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.1);
  label->setFont(font);
  return label;
}

QLabel* warningNote(const char* symbol, QBoxLayout* into, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* icon = new QLabel(row);
  icon->setPixmap(symbolIcon(symbol, tintColor(Tint::orange)).pixmap(QSize(14, 14), parent->devicePixelRatioF()));
  icon->setAlignment(Qt::AlignTop);
  auto* label = makeCaption(QString(), CaptionTone::warning, row);
  layout->addWidget(icon, 0, Qt::AlignTop);
  layout->addWidget(label, 1);
  row->hide();
  into->addWidget(row);
  return label;
}

QPushButton* addButtonRow(QBoxLayout* into, QWidget* parent, const std::string& defaultText, QPushButton** cancel) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  *cancel = new QPushButton(qs(localized("Cancel")), parent);
  (*cancel)->setAutoDefault(false);
  auto* confirm = new QPushButton(qs(defaultText), parent);
  makePrimaryButton(confirm);
  row->addWidget(*cancel);
  row->addWidget(confirm);
  into->addLayout(row);
  if (auto* dialog = qobject_cast<QDialog*>(parent)) QObject::connect(*cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return confirm;
}

}  // namespace talvenor::sheet
