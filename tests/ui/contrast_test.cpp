// Text and controls stand out from what they are drawn on, measured in the
// rendered pixels of both appearances: status text at 4.5:1, the frame of an
// unchecked box at 3:1, and disabled text drawn once.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "ui/kit/appearance.h"
#include "ui/kit/buttons.h"
#include "ui/kit/colors.h"
#include "ui/kit/settings_page.h"

namespace talvenor {
namespace {

void ensureApp() {
  static int argc = 1;
  static char name[] = "contrast_test";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);
}

double luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of the area have: the background behind a text.
QColor commonColour(const QImage& image, const QRect& area) {
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
  return QColor::fromRgb(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                           return a.second < b.second;
                         })->first);
}

// The strongest contrast any pixel of the area has against the background.
double strongest(const QImage& image, const QRect& area, const QColor& background) {
  double best = 1;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) best = std::max(best, contrast(image.pixelColor(x, y), background));
  return best;
}

QImage render(QWidget& widget) {
  widget.show();
  widget.layout()->activate();
  return widget.grab().toImage();
}

class ContrastTest : public ::testing::TestWithParam<Appearance> {
 protected:
  ContrastTest() {
    ensureApp();
    applyAppearance(GetParam());
  }
  ~ContrastTest() override { applyAppearance(Appearance::light); }
  bool dark() const { return GetParam() == Appearance::dark; }
};

// A status text in the group and in a footer on the window behind it: large
// glyphs, so that their stems show the colour itself, not its smoothed edge.
TEST_P(ContrastTest, WarningErrorAndSuccessTextsReadOnTheGroupAndOnTheWindow) {
  struct Case {
    const char* name;
    std::function<void(QLabel*)> tone;
  };
  const std::vector<Case> cases = {
      {"warning", [](QLabel* l) { setCaptionTone(l, CaptionTone::warning); }},
      {"error", [](QLabel* l) { setCaptionTone(l, CaptionTone::error); }},
      {"success", [this](QLabel* l) {
         QPalette p = l->palette();
         p.setColor(QPalette::WindowText, tintTextColor(Tint::green, dark()));
         l->setPalette(p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&window);
    auto* group = new SettingsGroup(QStringLiteral("Sync"));
    column->addWidget(group);
    QLabel* inGroup = group->addCaption(QStringLiteral("Hamburg"));
    c.tone(inGroup);
    auto* onWindow = new QLabel(QStringLiteral("Hamburg"));
    c.tone(onWindow);
    column->addWidget(onWindow);
    for (QLabel* label : {inGroup, onWindow}) {
      QFont big = label->font();
      big.setPixelSize(36);
      big.setBold(true);
      label->setFont(big);
    }
    window.resize(420, 220);
    const QImage image = render(window);
    for (QLabel* label : {inGroup, onWindow}) {
      const QRect area(label->mapTo(&window, QPoint(0, 0)), label->size());
      const QColor background = commonColour(image, area);
      EXPECT_GE(strongest(image, area, background), 4.5)
          << (label == inGroup ? "in the group" : "on the window") << " on " << background.name().toStdString();
    }
  }
}

TEST_P(ContrastTest, AnUncheckedBoxHasAFrameThatStandsOutFromTheGroup) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* group = new SettingsGroup(QStringLiteral("History"));
  column->addWidget(group);
  auto* box = new QCheckBox;
  group->addRow(QStringLiteral("Save history"), box);
  window.resize(420, 120);
  const QImage image = render(window);
  QStyleOptionButton option;
  option.initFrom(box);
  const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                              .translated(box->mapTo(&window, QPoint(0, 0)));
  ASSERT_TRUE(image.rect().contains(indicator));
  // The group's fill just left of the box.
  const QColor background = image.pixelColor(indicator.left() - 4, indicator.center().y());
  EXPECT_NEAR(contrast(background, groupBackgroundColor(window.palette())), 1.0, 0.05) << "sampled on the group";
  // The frame: the box's outer two pixels all round.
  double frame = 1;
  for (const QRect& edge : {QRect(indicator.left(), indicator.top(), indicator.width(), 2),
                            QRect(indicator.left(), indicator.bottom() - 1, indicator.width(), 2),
                            QRect(indicator.left(), indicator.top(), 2, indicator.height()),
                            QRect(indicator.right() - 1, indicator.top(), 2, indicator.height())})
    frame = std::max(frame, strongest(image, edge, background));
  EXPECT_GE(frame, 3.0);
}

// The tray menu's status line is a disabled item. An embossed copy would be
// drawn in the palette's light colour, made red here so that it shows.
TEST_P(ContrastTest, DisabledMenuTextIsDrawnOnceWithoutAnEmbossedCopy) {
  QMenu menu;
  QPalette palette = menu.palette();
  palette.setColor(QPalette::Light, Qt::red);
  menu.setPalette(palette);
  QAction* status = menu.addAction(QStringLiteral("Ready – hold Fn / Right Ctrl to dictate"));
  status->setEnabled(false);
  menu.addAction(QStringLiteral("Open Talvenor …"));
  menu.adjustSize();
  const QImage image = menu.grab().toImage();
  const QRect item = menu.actionGeometry(status).intersected(image.rect());
  int red = 0, text = 0;
  const QColor background = commonColour(image, item);
  for (int y = item.top(); y <= item.bottom(); ++y)
    for (int x = item.left(); x <= item.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > c.green() + 60 && c.red() > c.blue() + 60) ++red;
      if (contrast(c, background) > 1.5) ++text;
    }
  EXPECT_GT(text, 20) << "the status text is drawn";
  EXPECT_EQ(red, 0) << "no embossed copy";
}

// The primary button is filled with the accent colour and its label reads on
// it; a disabled one looks like any other disabled button.
TEST_P(ContrastTest, ThePrimaryButtonIsFilledWithTheAccent) {
  QWidget sheet;
  auto* column = new QVBoxLayout(&sheet);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  auto* save = new QPushButton(QStringLiteral("Save"));
  addSheetButtons(column, {cancel}, save);
  sheet.resize(300, 60);
  const QColor accent = sheet.palette().color(QPalette::Highlight);
  auto fill = [&](QPushButton* button) {
    const QImage image = render(sheet);
    const QRect area(button->mapTo(&sheet, QPoint(0, 0)), button->size());
    return commonColour(image, area.adjusted(3, 3, -3, -3));
  };
  // The accent's hue, saturated; the other buttons keep their grey.
  EXPECT_NEAR(fill(save).hueF(), accent.hueF(), 0.03) << fill(save).name().toStdString();
  EXPECT_GT(fill(save).saturationF(), 0.6);
  EXPECT_LT(fill(cancel).saturationF(), 0.2) << fill(cancel).name().toStdString();
  const QImage image = render(sheet);
  const QRect label(save->mapTo(&sheet, QPoint(0, 0)), save->size());
  EXPECT_GE(strongest(image, label.adjusted(3, 3, -3, -3), fill(save)), 4.5) << "the label on the accent";
  save->setEnabled(false);
  EXPECT_LT(fill(save).saturationF(), 0.2) << "disabled, it is not filled";
}

INSTANTIATE_TEST_SUITE_P(Appearances, ContrastTest, ::testing::Values(Appearance::light, Appearance::dark),
                         [](const auto& info) { return info.param == Appearance::dark ? "dark" : "light"; });

}  // namespace
}  // namespace talvenor
