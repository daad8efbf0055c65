#include "ui/data/data_views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "ui/kit/colors.h"
#include "ui/kit/settings_icon.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

class SymbolLabel final : public QWidget {
 public:
  SymbolLabel(std::string symbol, int size, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) {
    setFixedSize(size, size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSymbol(painter, QRectF(rect()), symbol_, secondaryTextColor(palette()));
  }

 private:
  std::string symbol_;
};

}  // namespace

EmptyStateView::EmptyStateView(const std::string& symbol, const QString& title, const QString& description,
                               QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(8);
  column->addStretch(1);
  auto* icon = new SymbolLabel(symbol, 40, this);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  column->addSpacing(4);
  title_ = new QLabel(title, this);
  QFont titleFont = title_->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
  titleFont.setWeight(QFont::DemiBold);
  title_->setFont(titleFont);
  title_->setAlignment(Qt::AlignHCenter);
  title_->setWordWrap(true);
  column->addWidget(title_);
  description_ = new QLabel(description, this);
  description_->setAlignment(Qt::AlignHCenter);
  description_->setWordWrap(true);
  QPalette grey = description_->palette();
  grey.setColor(QPalette::WindowText, secondaryTextColor(palette()));
  description_->setPalette(grey);
  description_->setVisible(!description.isEmpty());
  // Without an alignment here, so the layout asks the label for its
  // height at the width it gets and every wrapped line shows.
  column->addWidget(description_);
  column->addStretch(1);
}

QPushButton* EmptyStateView::addButton(const QString& text, std::function<void()> action) {
  auto* button = new QPushButton(text, this);
  connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
  auto* column = static_cast<QVBoxLayout*>(layout());
  column->insertWidget(column->count() - 1, button, 0, Qt::AlignHCenter);
  return button;
}

void EmptyStateView::setTitle(const QString& title) { title_->setText(title); }

void EmptyStateView::setDescription(const QString& description) {
  description_->setText(description);
  description_->setVisible(!description.isEmpty());
}

SecrecyNotice::SecrecyNotice(std::function<void()> openPackages, QWidget* parent) : QFrame(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(10);
  row->addWidget(new SymbolLabel("lock.shield", 20, this), 0, Qt::AlignTop);
  auto* text = new QLabel(qs(localized("Professional secrecy applies: new dictations are only saved if allowed "
                                       "under Packages, and the history is not synced.")),
                          this);
  text->setWordWrap(true);
  row->addWidget(text, 1);
  auto* button = new QPushButton(qs(localized("Packages …")), this);
  connect(button, &QPushButton::clicked, this, [openPackages = std::move(openPackages)] {
    if (openPackages) openPackages();
  });
  row->addWidget(button, 0, Qt::AlignVCenter);
}

void SecrecyNotice::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter.fillPath(path, groupBackgroundColor(palette()));
  painter.setPen(separatorColor(palette()));
  painter.drawPath(path);
}

}  // namespace talvenor
