#pragma once
// The overview page: the period and device choice, six number cards, the
// words chart, the activity heat map beside the top applications, and the
// corrections card; an empty state before there are any numbers.
#include <QWidget>
#include <memory>

#include "ui/data/overview_model.h"
#include "ui/kit/settings_page.h"
#include "ui/kit/ui_context.h"

class QButtonGroup;
class QGridLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace talvenor {

class EmptyStateView;

// Painted with QPainter from the model's figures.
class WordsChartView final : public QWidget {
 public:
  explicit WordsChartView(QWidget* parent = nullptr);
  void setData(WordsChartData data, const Calendar& calendar);
  QSize sizeHint() const override { return {400, 170}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WordsChartData data_;
  std::optional<Calendar> calendar_;
};

class HeatmapView final : public QWidget {
 public:
  explicit HeatmapView(QWidget* parent = nullptr);
  void setData(const HeatmapGrid& grid, std::vector<std::string> labels);
  QSize sizeHint() const override { return {340, 7 * 15 + 18}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QRectF cellRect(int row, int hour) const;
  HeatmapGrid grid_{};
  std::vector<std::string> labels_;
};

class TopAppsView final : public QWidget {
 public:
  explicit TopAppsView(QWidget* parent = nullptr);
  void setRows(std::vector<TopAppRow> rows);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<TopAppRow> rows_;
};

class OverviewPage final : public SettingsPage {
 public:
  explicit OverviewPage(UiContext& context, QWidget* parent = nullptr);
  ~OverviewPage() override;

  OverviewModel& model() { return *model_; }
  QButtonGroup* periodButtons() const { return periods_; }
  QWidget* devicePicker() const { return devices_; }
  EmptyStateView* emptyState() const { return empty_; }
  QWidget* body() const { return body_; }
  QToolButton* typingSpeedMenu() const { return typingSpeed_; }
  // The texts of the number cards, in order ("Words dictated", "1,234", "+25%", …).
  QStringList cardTexts() const;

 private:
  void refresh();

  UiContext& context_;
  std::unique_ptr<OverviewModel> model_;
  QButtonGroup* periods_ = nullptr;
  QWidget* devices_ = nullptr;
  QButtonGroup* deviceButtons_ = nullptr;
  QLabel* statsOff_ = nullptr;
  EmptyStateView* empty_ = nullptr;
  QWidget* body_ = nullptr;
  QGridLayout* cards_ = nullptr;
  QToolButton* typingSpeed_ = nullptr;
  QLabel* chartTitle_ = nullptr;
  WordsChartView* chart_ = nullptr;
  HeatmapView* heatmap_ = nullptr;
  TopAppsView* topApps_ = nullptr;
  QLabel* noApps_ = nullptr;
  QWidget* corrections_ = nullptr;
};

}  // namespace talvenor
