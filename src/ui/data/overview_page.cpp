#include "ui/data/overview_page.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDate>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "core/base/localization.h"
#include "records/usage_stats.h"
#include "ui/data/data_views.h"
#include "ui/guide/help_window.h"
#include "ui/kit/buttons.h"
#include "ui/kit/app_icons.h"
#include "ui/kit/colors.h"
#include "ui/kit/settings_icon.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QFont scaled(const QFont& base, double factor, QFont::Weight weight = QFont::Normal) {
  QFont font = base;
  font.setPointSizeF(base.pointSizeF() * factor);
  font.setWeight(weight);
  return font;
}

void tone(QWidget* widget, const QColor& color) {
  QPalette p = widget->palette();
  p.setColor(QPalette::WindowText, color);
  widget->setPalette(p);
}

QColor accent(const QPalette& palette) { return tintColor(Tint::blue, isDarkPalette(palette)); }

// The frame every card of the page wears.
class DashboardCard final : public QFrame {
 public:
  explicit DashboardCard(QWidget* parent = nullptr) : QFrame(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
  }
  QVBoxLayout* column() const { return static_cast<QVBoxLayout*>(layout()); }
  QLabel* addTitle(const std::string& text) {
    auto* title = new QLabel(qs(text), this);
    title->setFont(scaled(font(), 1.0, QFont::DemiBold));
    column()->addWidget(title);
    return title;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(path, groupBackgroundColor(palette()));
    painter.setPen(separatorColor(palette()));
    painter.drawPath(path);
  }
};

}  // namespace

// ---- Words chart ----

WordsChartView::WordsChartView(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(170);
  setAccessibleName(qs(localized("Words per day")));
}

void WordsChartView::setData(WordsChartData data, const Calendar& calendar) {
  data_ = std::move(data);
  calendar_ = calendar;
  setAccessibleName(qs(data_.title));
  update();
}

void WordsChartView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFont small = scaled(font(), 0.8);
  const QFontMetrics metrics(small);
  painter.setFont(small);
  std::int64_t maximum = 0;
  for (const auto& bar : data_.bars) maximum = std::max(maximum, bar.words);
  // A rounded scale: 1, 2 or 5 times a power of ten per step, four steps.
  double step = 1;
  if (maximum > 0) {
    const double raw = static_cast<double>(maximum) / 4.0;
    const double power = std::pow(10.0, std::floor(std::log10(std::max(raw, 1.0))));
    for (double m : {1.0, 2.0, 5.0, 10.0})
      if (m * power >= raw) {
        step = m * power;
        break;
      }
  }
  const double top = step * 4;
  const QLocale locale = interfaceLanguage() == AppLanguage::de ? QLocale(QLocale::German) : QLocale(QLocale::English);
  const int axisWidth = metrics.horizontalAdvance(locale.toString(static_cast<qlonglong>(wholeNumberWithin(top)))) + 8;
  const QRectF plot(axisWidth, 6, width() - axisWidth - 4, height() - 6 - metrics.height() - 6);
  const QColor grid = separatorColor(palette());
  const QColor secondary = secondaryTextColor(palette());
  for (int i = 0; i <= 4; ++i) {
    const double y = plot.bottom() - plot.height() * i / 4.0;
    painter.setPen(QPen(grid, 1, i == 0 ? Qt::SolidLine : Qt::DotLine));
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(secondary);
    painter.drawText(QRectF(0, y - metrics.height() / 2.0, axisWidth - 6, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter,
                     locale.toString(static_cast<qlonglong>(wholeNumberWithin(step * i))));
  }
  if (data_.bars.empty() || !calendar_) return;

  // Hours sit in 24 slots; days and weeks along the span from the first bar.
  const bool hours = data_.unit == WordsChartData::Unit::hour;
  const int slotCount = [&] {
    if (hours) return 24;
    const int unitDays = data_.unit == WordsChartData::Unit::week ? 7 : 1;
    const auto span = std::chrono::duration_cast<std::chrono::hours>(data_.bars.back().start - data_.bars.front().start);
    return static_cast<int>(std::lround(static_cast<double>(span.count()) / 24.0 / unitDays)) + 1;
  }();
  const double slotWidth = plot.width() / std::max(slotCount, 1);
  const double barWidth = std::max(2.0, std::min(slotWidth * 0.7, 28.0));
  QLinearGradient fill(0, plot.top(), 0, plot.bottom());
  const QColor color = accent(palette());
  fill.setColorAt(0, color);
  fill.setColorAt(1, color.darker(125));
  int lastLabelRight = -1000;
  for (std::size_t i = 0; i < data_.bars.size(); ++i) {
    const ChartBar& bar = data_.bars[i];
    int slot = hours ? bar.hour : 0;
    if (!hours) {
      const auto span = std::chrono::duration_cast<std::chrono::hours>(bar.start - data_.bars.front().start);
      const int unitDays = data_.unit == WordsChartData::Unit::week ? 7 : 1;
      slot = static_cast<int>(std::lround(static_cast<double>(span.count()) / 24.0 / unitDays));
    }
    const double x = plot.left() + slotWidth * slot + (slotWidth - barWidth) / 2.0;
    const double h = top > 0 ? plot.height() * static_cast<double>(bar.words) / top : 0;
    if (h > 0) {
      QPainterPath path;
      path.addRoundedRect(QRectF(x, plot.bottom() - h, barWidth, h), std::min(3.0, barWidth / 2), std::min(3.0, h / 2));
      painter.fillPath(path, fill);
    }
    // Axis labels where they fit without overlapping.
    QString label;
    if (hours) {
      if (bar.hour % 6 == 0) label = QString::number(bar.hour);
    } else {
      const auto p = calendar_->parts(bar.start);
      label = locale.toString(QDate(p.year, p.month, p.day), interfaceLanguage() == AppLanguage::de ? "d. MMM" : "MMM d");
    }
    if (label.isEmpty()) continue;
    const int w = metrics.horizontalAdvance(label);
    const int lx = static_cast<int>(x + barWidth / 2 - w / 2.0);
    if (lx < lastLabelRight + 8 || lx + w > width()) continue;
    painter.setPen(secondary);
    painter.drawText(QPointF(std::max(lx, static_cast<int>(plot.left())), height() - metrics.descent() - 2), label);
    lastLabelRight = lx + w;
  }
}

// ---- Heat map ----

HeatmapView::HeatmapView(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(7 * 15 + 18);
  setMouseTracking(true);
  setAccessibleName(qs(localized("When you dictate")));
}

void HeatmapView::setData(const HeatmapGrid& grid, std::vector<std::string> labels) {
  grid_ = grid;
  labels_ = std::move(labels);
  update();
}

QRectF HeatmapView::cellRect(int row, int hour) const {
  const double left = 17;
  const double cell = (width() - left - 23 * 3.0) / 24.0;
  return QRectF(left + hour * (cell + 3.0), row * 15.0, cell, 12.0);
}

void HeatmapView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFont small = scaled(font(), 0.75);
  painter.setFont(small);
  const QColor secondary = secondaryTextColor(palette());
  const QColor color = accent(palette());
  QColor faint = palette().color(QPalette::Text);
  faint.setAlphaF(0.08);
  for (int row = 0; row < 7; ++row) {
    painter.setPen(secondary);
    if (row < static_cast<int>(labels_.size()))
      painter.drawText(QRectF(0, row * 15.0, 14, 12), Qt::AlignLeft | Qt::AlignVCenter, qs(labels_[row]));
    for (int hour = 0; hour < 24; ++hour) {
      const std::int64_t words = grid_[static_cast<std::size_t>(row)][static_cast<std::size_t>(hour)];
      QColor fill = faint;
      if (words > 0) {
        fill = color;
        fill.setAlphaF(heatmapOpacity(words, grid_));
      }
      QPainterPath path;
      path.addRoundedRect(cellRect(row, hour), 2, 2);
      painter.fillPath(path, fill);
    }
  }
  painter.setPen(secondary);
  const double y = 7 * 15.0 + 2;
  const QFontMetrics metrics(small);
  // Each hour under its own column: 18 stands under 18, not at the row's end.
  for (int hour : {0, 6, 12, 18}) {
    const QString text = QString::number(hour);
    const double x = std::min(cellRect(0, hour).left(), width() - double(metrics.horizontalAdvance(text)));
    painter.drawText(QPointF(x, y + metrics.ascent()), text);
  }
}

bool HeatmapView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    for (int row = 0; row < 7; ++row)
      for (int hour = 0; hour < 24; ++hour)
        if (cellRect(row, hour).contains(help->pos())) {
          QToolTip::showText(help->globalPos(),
                             qs(localizedFormat("%@ words", {std::to_string(grid_[row][hour])})), this);
          return true;
        }
    QToolTip::hideText();
    return true;
  }
  return QWidget::event(event);
}

// ---- Top applications ----

TopAppsView::TopAppsView(QWidget* parent) : QWidget(parent) { setAccessibleName(qs(localized("Top apps"))); }

void TopAppsView::setRows(std::vector<TopAppRow> rows) {
  rows_ = std::move(rows);
  QStringList names;
  for (const auto& row : rows_) names << qs(row.name + " " + formatCount(row.words));
  setAccessibleDescription(names.join(", "));
  updateGeometry();
  update();
}

QSize TopAppsView::sizeHint() const { return {240, static_cast<int>(rows_.size()) * 30}; }

void TopAppsView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = accent(palette());
  const QFontMetrics body(font());
  const QFont caption = scaled(font(), 0.85);
  const QFontMetrics captionMetrics(caption);
  int y = 0;
  for (const TopAppRow& row : rows_) {
    const QRect iconRect(0, y + 4, 20, 20);
    if (row.symbol) {
      paintSymbol(painter, QRectF(iconRect).adjusted(2, 2, -2, -2), *row.symbol, color);
    } else {
      applicationIcon(row.key.find('.') != std::string::npos ? std::optional<std::string>(row.key) : std::nullopt)
          .paint(&painter, iconRect);
    }
    const int left = 28;
    const QString count = qs(formatCount(row.words));
    painter.setFont(caption);
    painter.setPen(secondaryTextColor(palette()));
    const int countWidth = captionMetrics.horizontalAdvance(count);
    painter.drawText(QPointF(width() - countWidth, y + body.ascent()), count);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QPointF(left, y + body.ascent()),
                     body.elidedText(qs(row.name), Qt::ElideRight, width() - left - countWidth - 8));
    QColor barColor = color;
    barColor.setAlphaF(0.7);
    const double available = width() - left;
    QPainterPath bar;
    bar.addRoundedRect(QRectF(left, y + body.height() + 3, topAppBarWidth(row.share, available), 4), 2, 2);
    painter.fillPath(bar, barColor);
    y += 30;
  }
}

// ---- Page ----

OverviewPage::OverviewPage(UiContext& context, QWidget* parent)
    : SettingsPage(MainSection::overview, parent), context_(context) {
  model_ = std::make_unique<OverviewModel>(*context.stats, *context.settings, *context.wallClock);

  // Controls: period, devices.
  auto* controls = new QWidget;
  auto* controlRow = new QHBoxLayout(controls);
  controlRow->setContentsMargins(0, 0, 0, 0);
  auto segmented = [](QWidget* parent, QButtonGroup* group, const std::vector<QString>& labels, const QString& name) {
    auto* holder = new QWidget(parent);
    holder->setAccessibleName(name);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (std::size_t i = 0; i < labels.size(); ++i) {
      auto* button = new QPushButton(labels[i], holder);
      makeSegmentButton(button);
      button->setAccessibleName(labels[i]);
      group->addButton(button, static_cast<int>(i));
      row->addWidget(button);
    }
    return holder;
  };
  periods_ = new QButtonGroup(this);
  std::vector<QString> periodLabels;
  for (StatsPeriod p : kAllStatsPeriods) periodLabels.push_back(qs(periodTitle(p)));
  QWidget* periodPicker = segmented(controls, periods_, periodLabels, qs(localized("Period")));
  periodPicker->setMaximumWidth(380);
  controlRow->addWidget(periodPicker);
  controlRow->addStretch(1);
  deviceButtons_ = new QButtonGroup(this);
  devices_ = segmented(controls, deviceButtons_, {qs(localized("This computer")), qs(localized("All devices"))},
                       qs(localized("Devices")));
  controlRow->addWidget(devices_);
  connect(periods_, &QButtonGroup::idClicked, this,
          [this](int id) { model_->setPeriod(kAllStatsPeriods[static_cast<std::size_t>(id)]); });
  connect(deviceButtons_, &QButtonGroup::idClicked, this, [this](int id) { model_->setAllDevices(id == 1); });
  addSection(controls);

  statsOff_ = new QLabel(qs(localized("Statistics are off. Turn them on under Sync & Data.")));
  statsOff_->setWordWrap(true);
  tone(statsOff_, secondaryTextColor(palette()));
  addSection(statsOff_);

  empty_ = new EmptyStateView(
      "chart.bar.xaxis", qs(localized("No numbers yet")),
      qs(localized("Dictate a few times and your words, the time saved and the corrections appear here.")));
  empty_->setMinimumHeight(260);
  empty_->addButton(qs(localized("Guided practice")), [] { HelpWindowController::shared().show("tour"); });
  addSection(empty_);

  body_ = new QWidget;
  auto* bodyColumn = new QVBoxLayout(body_);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->setSpacing(18);
  auto* cardHolder = new QWidget(body_);
  cards_ = new QGridLayout(cardHolder);
  cards_->setContentsMargins(0, 0, 0, 0);
  cards_->setSpacing(14);
  for (int column = 0; column < 3; ++column) cards_->setColumnStretch(column, 1);
  bodyColumn->addWidget(cardHolder);

  auto* chartCard = new DashboardCard(body_);
  chartTitle_ = chartCard->addTitle(localized("Words per day"));
  chart_ = new WordsChartView(chartCard);
  chartCard->column()->addWidget(chart_);
  bodyColumn->addWidget(chartCard);

  auto* pair = new QHBoxLayout;
  pair->setSpacing(14);
  auto* heatCard = new DashboardCard(body_);
  heatCard->addTitle(localized("When you dictate"));
  heatmap_ = new HeatmapView(heatCard);
  heatCard->column()->addWidget(heatmap_);
  heatCard->column()->addStretch(1);
  pair->addWidget(heatCard, 1, Qt::AlignTop);
  auto* appsCard = new DashboardCard(body_);
  appsCard->addTitle(localized("Top apps"));
  noApps_ = new QLabel(qs(localized("No dictations in this period.")), appsCard);
  tone(noApps_, secondaryTextColor(palette()));
  appsCard->column()->addWidget(noApps_);
  topApps_ = new TopAppsView(appsCard);
  appsCard->column()->addWidget(topApps_);
  appsCard->column()->addStretch(1);
  pair->addWidget(appsCard, 1);
  bodyColumn->addLayout(pair);

  auto* correctionsCard = new DashboardCard(body_);
  correctionsCard->addTitle(localized("Corrections"));
  corrections_ = new QWidget(correctionsCard);
  correctionsCard->column()->addWidget(corrections_);
  bodyColumn->addWidget(correctionsCard);
  addSection(body_);

  model_->onChange = [this] { refresh(); };
  refresh();
}

OverviewPage::~OverviewPage() { model_->onChange = nullptr; }

QStringList OverviewPage::cardTexts() const {
  QStringList texts;
  for (auto* label : body_->findChildren<QLabel*>("cardText")) texts << label->text();
  return texts;
}

void OverviewPage::refresh() {
  const std::size_t periodIndex = static_cast<std::size_t>(
      std::find(kAllStatsPeriods.begin(), kAllStatsPeriods.end(), model_->period()) - kAllStatsPeriods.begin());
  periods_->button(static_cast<int>(periodIndex))->setChecked(true);
  deviceButtons_->button(model_->allDevices() ? 1 : 0)->setChecked(true);
  // The chosen segment stands out in both appearances.
  for (QButtonGroup* group : {periods_, deviceButtons_})
    for (QAbstractButton* button : group->buttons()) {
      QFont f = button->font();
      f.setWeight(button->isChecked() ? QFont::Bold : QFont::Normal);
      button->setFont(f);
    }
  devices_->setVisible(model_->showsDevicePicker());
  statsOff_->setVisible(model_->statisticsOff());
  const bool empty = model_->showsEmptyState();
  empty_->setVisible(empty);
  body_->setVisible(!empty);
  if (empty) return;

  // Number cards, built anew.
  while (QLayoutItem* item = cards_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  typingSpeed_ = nullptr;
  const auto cards = model_->cards();
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const StatCardData& data = cards[i];
    auto* card = new DashboardCard;
    card->setMinimumHeight(100);
    card->column()->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new SettingsIcon(data.symbol, tintColor(data.tint), 22, card));
    auto* title = new QLabel(qs(data.title), card);
    title->setObjectName("cardText");
    title->setFont(scaled(font(), 0.95));
    tone(title, secondaryTextColor(palette()));
    // A long title ("Verwendete Textbausteine") wraps in its card rather than
    // widening its column past the page's edge.
    title->setWordWrap(true);
    title->setMinimumWidth(1);
    header->addWidget(title, 1);
    card->column()->addLayout(header);
    auto* value = new QLabel(qs(data.value), card);
    value->setObjectName("cardText");
    QFont big = font();
    big.setPointSizeF(font().pointSizeF() * 2.0);
    big.setWeight(QFont::DemiBold);
    value->setFont(big);
    card->column()->addWidget(value);
    if (data.change) {
      auto* change = new QHBoxLayout;
      change->setSpacing(4);
      const bool up = *data.change >= 0;
      const QColor color = tintTextColor(up ? Tint::green : Tint::orange);
      auto* arrow = new QLabel(card);
      arrow->setPixmap(symbolIcon(up ? "arrow.up.right" : "arrow.down.right", color).pixmap(12, 12));
      change->addWidget(arrow);
      auto* percent = new QLabel(qs(formatChange(*data.change)), card);
      percent->setObjectName("cardText");
      percent->setFont(scaled(font(), 0.85));
      tone(percent, color);
      change->addWidget(percent);
      auto* caption = new QLabel(qs(data.changeLabel), card);
      caption->setObjectName("cardText");
      caption->setFont(scaled(font(), 0.85));
      tone(caption, secondaryTextColor(palette()));
      change->addWidget(caption, 1);
      card->column()->addLayout(change);
    }
    if (data.hasTypingSpeedMenu) {
      typingSpeed_ = new QToolButton(card);
      typingSpeed_->setText(qs(localizedFormat("vs. typing at %@ WPM", {std::to_string(model_->typingWPM())})));
      typingSpeed_->setToolTip(qs(localized("Your typing speed, used to calculate the time saved")));
      typingSpeed_->setAutoRaise(true);
      typingSpeed_->setPopupMode(QToolButton::InstantPopup);
      typingSpeed_->setFont(scaled(font(), 0.85));
      tone(typingSpeed_, secondaryTextColor(palette()));
      auto* menu = new QMenu(typingSpeed_);
      menu->addSection(qs(localized("Your typing speed")));
      for (int wpm : OverviewModel::kTypingSpeeds) {
        QAction* action = menu->addAction(qs(localizedFormat("%@ words per minute", {std::to_string(wpm)})));
        action->setCheckable(true);
        action->setChecked(model_->typingWPM() == wpm);
        connect(action, &QAction::triggered, this, [this, wpm] { model_->setTypingWPM(wpm); });
      }
      typingSpeed_->setMenu(menu);
      card->column()->addWidget(typingSpeed_, 0, Qt::AlignLeft);
    }
    card->column()->addStretch(1);
    cards_->addWidget(card, static_cast<int>(i / 3), static_cast<int>(i % 3));
  }

  const WordsChartData chart = model_->chart();
  chartTitle_->setText(qs(chart.title));
  chart_->setData(chart, model_->calendar());
  heatmap_->setData(model_->heatmap(), weekdayLabels(model_->firstWeekday()));
  const auto apps = model_->apps();
  noApps_->setVisible(apps.empty());
  topApps_->setRows(apps);

  // Corrections: three columns, then the averages.
  delete corrections_->layout();
  for (QWidget* child : corrections_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
  const CorrectionsData data = model_->correctionsCard();
  auto* column = new QVBoxLayout(corrections_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* row = new QHBoxLayout;
  row->setSpacing(24);
  const struct {
    const char* title;
    std::int64_t number;
    const char* description;
    Tint tint;
  } columns[] = {
      {"By the AI cleanup", data.byAI, "Filler words, punctuation, grammar and lists", Tint::purple},
      {"By the dictionary", data.byDictionary, "Terms spelled your way", Tint::brown},
      {"By you afterwards", data.byUser, "Words you changed after inserting", Tint::orange},
  };
  for (const auto& c : columns) {
    auto* cell = new QVBoxLayout;
    cell->setSpacing(3);
    auto* number = new QLabel(qs(formatCount(c.number)), corrections_);
    number->setFont(scaled(font(), 1.5, QFont::DemiBold));
    tone(number, tintTextColor(c.tint));
    cell->addWidget(number);
    cell->addWidget(new QLabel(qs(localized(c.title)), corrections_));
    auto* description = new QLabel(qs(localized(c.description)), corrections_);
    description->setWordWrap(true);
    description->setFont(scaled(font(), 0.85));
    tone(description, secondaryTextColor(palette()));
    cell->addWidget(description);
    cell->addStretch(1);
    row->addLayout(cell, 1);
  }
  column->addLayout(row);
  if (data.showsAverages) {
    auto* line = new QFrame(corrections_);
    line->setFrameShape(QFrame::HLine);
    tone(line, separatorColor(palette()));
    column->addWidget(line);
    auto* averages = new QHBoxLayout;
    averages->setSpacing(24);
    for (const auto& [label, ms] : {std::pair{localized("Speech recognition"), data.recognitionAverageMs},
                                    std::pair{localized("AI cleanup"), data.cleanupAverageMs}}) {
      auto* name = new QLabel(qs(label), corrections_);
      name->setFont(scaled(font(), 0.85));
      tone(name, secondaryTextColor(palette()));
      auto* value = new QLabel(qs("\u00d8 " + formatCount(ms) + " ms"), corrections_);
      value->setFont(scaled(font(), 0.85));
      auto* pairRow = new QHBoxLayout;
      pairRow->setSpacing(4);
      pairRow->addWidget(name);
      pairRow->addWidget(value);
      averages->addLayout(pairRow);
    }
    averages->addStretch(1);
    column->addLayout(averages);
  }
}

}  // namespace talvenor
