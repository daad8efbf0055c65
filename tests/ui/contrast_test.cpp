// Text and controls stand out from what they are drawn on, measured in the
// rendered pixels of both appearances: status text at 4.5:1, the frame of an
// unchecked box, a text field's outline and the focus ring at 3:1, the quick
// panels' and the guide's grey texts at 4.5:1, and disabled text drawn once.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "help/help_document.h"
#include "ui/guide/guide_blocks.h"
#include "ui/kit/appearance.h"
#include "ui/kit/buttons.h"
#include "ui/kit/colors.h"
#include "ui/kit/settings_page.h"
#include "ui/kit/symbols.h"
#include "ui/tray/quick_panels.h"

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

// A colour with alpha as it shows over an opaque background.
QColor over(const QColor& top, const QColor& below) {
  const double a = top.alphaF();
  return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                          top.blueF() * a + below.blueF() * (1 - a));
}

// Every text colour the pages draw on the window, a group, a field or a
// menu reads at 4.5:1: the overview's correction figures (purple, brown,
// orange), the notes' "AI summary", captions and footers (the secondary grey,
// also the suggestions' application names), status tints, and white on a
// selected row.
TEST_P(ContrastTest, EveryTextToneReadsOnEveryBackground) {
  const QPalette palette = QApplication::palette();
  const std::vector<std::pair<const char*, QColor>> backgrounds = {
      {"window", palette.color(QPalette::Window)},
      {"field", palette.color(QPalette::Base)},
      {"group", groupBackgroundColor(palette)},
  };
  std::vector<std::pair<std::string, QColor>> tones = {{"secondary", secondaryTextColor(palette)},
                                                       {"placeholder", palette.color(QPalette::PlaceholderText)}};
  const std::pair<const char*, Tint> tints[] = {{"purple", Tint::purple}, {"brown", Tint::brown},
                                                {"orange", Tint::orange}, {"red", Tint::red},
                                                {"green", Tint::green},   {"blue", Tint::blue},
                                                {"gray", Tint::gray},     {"yellow", Tint::yellow}};
  for (const auto& [name, tint] : tints) tones.emplace_back(name, tintTextColor(tint, dark()));
  for (const auto& [toneName, tone] : tones)
    for (const auto& [backgroundName, background] : backgrounds)
      EXPECT_GE(contrast(over(tone, background), background), 4.5)
          << toneName << " " << tone.name().toStdString() << " on the " << backgroundName << " "
          << background.name().toStdString();
  EXPECT_GE(contrast(palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)), 4.5)
      << "a selected row's text";
}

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

// The checked segment of a segmented row (the overview's period, the
// feedback kind) is filled like the primary button; its label reads on it.
TEST_P(ContrastTest, TheCheckedSegmentIsFilledWithTheAccent) {
  QWidget row;
  auto* line = new QHBoxLayout(&row);
  line->setSpacing(0);
  std::vector<QPushButton*> segments;
  for (const char* title : {"Week", "Month", "Year"}) {
    auto* segment = new QPushButton(QString::fromUtf8(title));
    makeSegmentButton(segment);
    line->addWidget(segment);
    segments.push_back(segment);
  }
  segments[1]->setChecked(true);
  row.resize(360, 40);
  const QImage image = render(row);
  const QColor accent = row.palette().color(QPalette::Highlight);
  auto area = [&](QPushButton* button) {
    return QRect(button->mapTo(&row, QPoint(0, 0)), button->size()).adjusted(3, 3, -3, -3);
  };
  const QColor fill = commonColour(image, area(segments[1]));
  EXPECT_NEAR(fill.hueF(), accent.hueF(), 0.03) << fill.name().toStdString();
  EXPECT_GT(fill.saturationF(), 0.6);
  EXPECT_GE(strongest(image, area(segments[1]), fill), 4.5) << "the label on the accent";
  EXPECT_LT(commonColour(image, area(segments[0])).saturationF(), 0.2) << "the others stay grey";
}

// A destructive button's red label reads on the button's grey face.
TEST_P(ContrastTest, ADestructiveLabelReadsOnTheButton) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* button = new QPushButton(QStringLiteral("Delete everything"));
  QFont big = button->font();
  big.setPixelSize(30);
  big.setBold(true);
  button->setFont(big);
  makeDestructiveButton(button);
  column->addWidget(button);
  window.resize(420, 80);
  const QImage image = render(window);
  const QRect area = QRect(button->mapTo(&window, QPoint(0, 0)), button->size()).adjusted(4, 4, -4, -4);
  const QColor face = commonColour(image, area);
  EXPECT_GE(strongest(image, area, face), 4.5) << "on " << face.name().toStdString();
}

// A menu's disabled line (the tray menu's status, "Click copies the text")
// reads at 4.5:1, and a separator shows on the menu in both appearances.
TEST_P(ContrastTest, AMenusStatusLineReadsAndItsSeparatorShows) {
  QMenu menu;
  QFont big = menu.font();
  big.setPixelSize(28);
  big.setBold(true);
  menu.setFont(big);
  QAction* status = menu.addAction(QStringLiteral("Ready"));
  status->setEnabled(false);
  QAction* separator = menu.addSeparator();
  menu.addAction(QStringLiteral("Open Talvenor"));
  menu.adjustSize();
  const QImage image = menu.grab().toImage();
  const QRect item = menu.actionGeometry(status).intersected(image.rect());
  const QColor background = commonColour(image, item);
  EXPECT_GE(strongest(image, item, background), 4.5) << "on " << background.name().toStdString();
  const QRect line = menu.actionGeometry(separator).adjusted(12, 0, -12, 0).intersected(image.rect());
  EXPECT_GE(strongest(image, line, commonColour(image, line)), 1.8) << "the separator";
}

// Check boxes: one rounded shape checked or not, a disabled checked box still
// stands out from the group at 3:1, and a checked radio button keeps a ring
// that shows against the group.
TEST_P(ContrastTest, CheckedAndDisabledIndicatorsShowAgainstTheGroup) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* group = new SettingsGroup(QStringLiteral("History"));
  column->addWidget(group);
  auto* unchecked = new QCheckBox;
  auto* checked = new QCheckBox;
  checked->setChecked(true);
  auto* disabledChecked = new QCheckBox;
  disabledChecked->setChecked(true);
  disabledChecked->setEnabled(false);
  auto* radio = new QRadioButton;
  radio->setChecked(true);
  group->addRow(QStringLiteral("One"), unchecked);
  group->addRow(QStringLiteral("Two"), checked);
  group->addRow(QStringLiteral("Three"), disabledChecked);
  group->addRow(QStringLiteral("Four"), radio);
  window.resize(420, 240);
  const QImage image = render(window);
  auto indicator = [&](QAbstractButton* button, QStyle::SubElement element) {
    QStyleOptionButton option;
    option.initFrom(button);
    return button->style()->subElementRect(element, &option, button).translated(button->mapTo(&window, QPoint(0, 0)));
  };
  const QColor background = groupBackgroundColor(window.palette());
  for (QAbstractButton* box : std::initializer_list<QAbstractButton*>{unchecked, checked, disabledChecked}) {
    const QRect r = indicator(box, QStyle::SE_CheckBoxIndicator);
    SCOPED_TRACE(box == unchecked ? "unchecked" : box == checked ? "checked" : "disabled and checked");
    // Rounded: the very corner is the group's, the middle of each edge is not.
    EXPECT_LT(contrast(image.pixelColor(r.topLeft()), background), 1.3);
    EXPECT_GE(strongest(image, QRect(r.left(), r.center().y() - 1, 2, 3), background), 3.0);
    if (box != unchecked) EXPECT_GE(contrast(commonColour(image, r.adjusted(2, 2, -2, -2)), background), 3.0) << "the fill";
  }
  const QRect ring = indicator(radio, QStyle::SE_RadioButtonIndicator);
  EXPECT_GE(strongest(image, QRect(ring.left(), ring.center().y() - 1, 2, 3), background), 3.0) << "the radio's ring";
}

// A switch's label greys with the switch.
TEST_P(ContrastTest, ASwitchsLabelFollowsItsEnabledState) {
  SettingsGroup group(QStringLiteral("Sync"));
  auto* toggle = new QCheckBox;
  QWidget* row = group.addRow(QStringLiteral("Sync history"), toggle);
  QLabel* label = nullptr;
  for (QLabel* candidate : row->findChildren<QLabel*>())
    if (candidate->text() == QStringLiteral("Sync history")) label = candidate;
  ASSERT_TRUE(label);
  EXPECT_TRUE(label->isEnabled());
  toggle->setEnabled(false);
  EXPECT_FALSE(label->isEnabled());
  toggle->setEnabled(true);
  EXPECT_TRUE(label->isEnabled());
}

// On a selected row's accent a symbol is drawn white.
TEST_P(ContrastTest, ASymbolOnASelectedRowIsWhite) {
  const QIcon icon = symbolIcon("app", QColor(142, 142, 147));
  const QImage selected = icon.pixmap(QSize(32, 32), QIcon::Selected).toImage();
  int drawn = 0;
  for (int y = 0; y < selected.height(); ++y)
    for (int x = 0; x < selected.width(); ++x) {
      const QColor c = selected.pixelColor(x, y);
      if (c.alpha() < 200) continue;
      ++drawn;
      EXPECT_GT(std::min({c.red(), c.green(), c.blue()}), 240) << x << "," << y;
    }
  EXPECT_GT(drawn, 10);
}

// Scroll bars as KDE and GNOME draw them: thin, no arrow buttons, the handle
// runs to both ends of the bar.
TEST_P(ContrastTest, ScrollBarsAreThinWithoutArrowButtons) {
  QScrollBar bar(Qt::Vertical);
  bar.setRange(0, 1000);
  bar.setPageStep(100);
  bar.resize(bar.sizeHint().width(), 300);
  EXPECT_LE(bar.sizeHint().width(), 12);
  QStyleOptionSlider option;
  option.initFrom(&bar);
  option.orientation = Qt::Vertical;
  option.minimum = bar.minimum();
  option.maximum = bar.maximum();
  option.pageStep = bar.pageStep();
  option.singleStep = bar.singleStep();
  option.sliderPosition = option.sliderValue = bar.maximum();
  option.subControls = QStyle::SC_All;
  QStyle* style = bar.style();
  EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, &bar).isEmpty());
  EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, &bar).isEmpty());
  EXPECT_EQ(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar).bottom(),
            bar.rect().bottom());
  option.sliderPosition = option.sliderValue = 0;
  EXPECT_EQ(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar).top(), 0);
}

// A push button has room beside its label; a tool button's menu arrow sits
// right of its label, centred on its height, not over its corner.
TEST_P(ContrastTest, ButtonsHaveRoomForTheirLabelAndArrow) {
  QPushButton button(QStringLiteral("License texts …"));
  EXPECT_GE(button.sizeHint().width() - button.fontMetrics().horizontalAdvance(button.text()), 2 * 10);

  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* tool = new QToolButton;
  tool->setText(QStringLiteral("Export"));
  tool->setToolButtonStyle(Qt::ToolButtonTextOnly);
  tool->setPopupMode(QToolButton::InstantPopup);
  tool->setMenu(new QMenu(tool));
  column->addWidget(tool, 0, Qt::AlignLeft);
  const QImage image = render(window);
  const QRect area(tool->mapTo(&window, QPoint(0, 0)), tool->size());
  const QColor face = commonColour(image, area.adjusted(3, 3, -3, -3));
  // The text and the arrow: every pixel that stands out from the face, off the frame.
  int textRight = -1, arrowTop = 1 << 20, arrowBottom = -1;
  const int textWidth = tool->fontMetrics().horizontalAdvance(tool->text());
  for (int y = area.top() + 3; y <= area.bottom() - 3; ++y)
    for (int x = area.left() + 3; x <= area.right() - 3; ++x) {
      if (contrast(image.pixelColor(x, y), face) < 2) continue;
      if (x >= area.right() - 16) {
        arrowTop = std::min(arrowTop, y);
        arrowBottom = std::max(arrowBottom, y);
      } else {
        textRight = std::max(textRight, x);
      }
    }
  ASSERT_GE(arrowBottom, 0) << "an arrow is drawn";
  EXPECT_NEAR((arrowTop + arrowBottom) / 2.0, area.center().y(), 2.0) << "vertically centred";
  EXPECT_LT(textRight, area.right() - 16) << "the label keeps clear of the arrow";
  EXPECT_GE(area.width(), textWidth + 16);
}

// One focus ring on every control: focused by the keyboard, each control
// gains a ring that differs from what was there at 3:1 all round, in one
// colour that stands out from the window, a group and a field at 3:1.
TEST_P(ContrastTest, OneFocusRingShowsOnEveryControl) {
  QWidget window;
  window.setAutoFillBackground(true);
  auto* column = new QVBoxLayout(&window);
  auto* group = new SettingsGroup(QStringLiteral("Dictionary"));
  column->addWidget(group);
  auto* inGroup = new QLineEdit;
  group->addRow(QStringLiteral("Term"), inGroup);
  auto* search = new QLineEdit;
  column->addWidget(search);
  auto* text = new QPlainTextEdit;
  text->setFixedHeight(60);
  column->addWidget(text);
  auto* button = new QPushButton(QStringLiteral("Add"));
  column->addWidget(button, 0, Qt::AlignLeft);
  auto* box = new QCheckBox(QStringLiteral("Save history"));
  column->addWidget(box, 0, Qt::AlignLeft);
  auto* combo = new QComboBox;
  combo->addItems({QStringLiteral("English"), QStringLiteral("Deutsch")});
  column->addWidget(combo, 0, Qt::AlignLeft);
  auto* tool = new QToolButton;
  tool->setText(QStringLiteral("Export"));
  tool->setAutoRaise(true);
  column->addWidget(tool, 0, Qt::AlignLeft);
  auto* elsewhere = new QPushButton(QStringLiteral("Elsewhere"));
  column->addWidget(elsewhere, 0, Qt::AlignLeft);
  window.resize(420, 420);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  window.setAttribute(Qt::WA_KeyboardFocusChange);
  const QPalette palette = window.palette();
  const std::vector<std::pair<const char*, QWidget*>> controls = {
      {"field in a group", inGroup}, {"search field", search}, {"text box", text}, {"button", button},
      {"check box", box},            {"combo box", combo},     {"tool button", tool}};
  std::vector<QColor> rings;
  for (const auto& [name, control] : controls) {
    SCOPED_TRACE(name);
    elsewhere->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return elsewhere->hasFocus(); }));
    const QImage before = window.grab().toImage();
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->hasFocus(); }));
    const QImage after = window.grab().toImage();
    const QRect area = QRect(control->mapTo(&window, QPoint(0, 0)), control->size()).adjusted(-3, -3, 3, 3)
                           .intersected(after.rect());
    // The changed pixels that stand out at 3:1 from what they were.
    std::map<QRgb, int> counts;
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (contrast(after.pixelColor(x, y), before.pixelColor(x, y)) >= 3.0) {
          ++changed;
          ++counts[after.pixel(x, y) | 0xff000000u];
        }
    // A line all round the control at least; the check box's ring goes round its label.
    const QRect shape = control == box ? area.adjusted(3, 3, -3, -3) : QRect(control->mapTo(&window, QPoint()), control->size());
    EXPECT_GE(changed, shape.width() + shape.height()) << "ring pixels " << changed;
    if (counts.empty()) continue;
    rings.push_back(QColor::fromRgb(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                      return a.second < b.second;
                                    })->first));
  }
  ASSERT_FALSE(rings.empty());
  for (const QColor& ring : rings) {
    EXPECT_EQ(ring.name().toStdString(), rings.front().name().toStdString()) << "one ring colour";
    for (const QColor& ground : {palette.color(QPalette::Window), groupBackgroundColor(palette), palette.color(QPalette::Base)})
      EXPECT_GE(contrast(ring, ground), 3.0) << ring.name().toStdString() << " on " << ground.name().toStdString();
  }
}

// A text field's outline (a search field on the window, a field in a group,
// a text box) stands out at 3:1 from the field inside and from what is around it.
TEST_P(ContrastTest, TextFieldOutlinesStandOut) {
  QWidget window;
  window.setAutoFillBackground(true);
  auto* column = new QVBoxLayout(&window);
  auto* search = new QLineEdit;
  column->addWidget(search);
  auto* group = new SettingsGroup(QStringLiteral("Add"));
  column->addWidget(group);
  auto* inGroup = new QLineEdit;
  group->addRow(QStringLiteral("Term"), inGroup);
  auto* text = new QPlainTextEdit;
  text->setFixedHeight(60);
  column->addWidget(text);
  window.resize(420, 260);
  const QImage image = render(window);
  for (QWidget* field : std::initializer_list<QWidget*>{search, inGroup, text}) {
    SCOPED_TRACE(field == search ? "search field" : field == inGroup ? "field in a group" : "text box");
    const QRect r(field->mapTo(&window, QPoint(0, 0)), field->size());
    const int y = r.center().y();
    const QColor outside = image.pixelColor(r.left() - 2, y);
    const QColor inside = image.pixelColor(r.left() + 4, y);
    const QRect edge(r.left(), y - 2, 2, 5);
    EXPECT_GE(strongest(image, edge, outside), 3.0) << "against " << outside.name().toStdString();
    EXPECT_GE(strongest(image, edge, inside), 3.0) << "against " << inside.name().toStdString();
  }
}

// The colour a label is drawn in, over what it stands on.
QColor drawnColour(const QLabel* label, const QColor& ground) {
  return over(label->palette().color(label->foregroundRole()), ground);
}

// The quick panels' grey texts ("No matches", the add panel's hint) read at
// 4.5:1 on the panel.
TEST_P(ContrastTest, TheQuickPanelsGreyTextsRead) {
  HistoryItem item;
  item.id = Uuid::random();
  item.finalText = "Meeting at nine.";
  item.appName = "Mail";
  QuickHistoryView history({item}, {});
  QTest::keyClicks(&history.search(), QStringLiteral("zebra"));
  ASSERT_EQ(history.emptyLabel().text().toStdString(), "No matches");
  const QColor panel = history.palette().color(QPalette::Window);
  EXPECT_GE(contrast(drawnColour(&history.emptyLabel(), panel), panel), 4.5) << "No matches";

  QuickAddView add("", [](std::optional<DictionaryEntry>) {});
  QLabel* hint = nullptr;
  for (QLabel* label : add.findChildren<QLabel*>())
    if (label->text() == QStringLiteral("Separate several misrecognitions with commas.")) hint = label;
  ASSERT_NE(hint, nullptr);
  EXPECT_GE(contrast(drawnColour(hint, panel), panel), 4.5) << "the add panel's hint";
}

// The guide's example card: the spoken side's grey on the card's own tint.
TEST_P(ContrastTest, TheGuidesExampleCardReads) {
  QWidget page;
  page.setAutoFillBackground(true);
  auto* column = new QVBoxLayout(&page);
  QWidget* card = helpBlockWidget(HelpBlock(help_blocks::Example{"comma new line", ",\n"}), QStringLiteral("Fn"), true,
                                  {}, &page);
  column->addWidget(card);
  page.resize(520, 200);
  const QImage image = render(page);
  const QRect area(card->mapTo(&page, QPoint(0, 0)), card->size());
  const QColor fill = commonColour(image, area.adjusted(4, 4, -4, -4));
  int checked = 0;
  for (QLabel* label : card->findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;
    ++checked;
    EXPECT_GE(contrast(drawnColour(label, fill), fill), 4.5)
        << label->text().toStdString() << " on " << fill.name().toStdString();
  }
  EXPECT_GE(checked, 3) << "titles and texts";
}

// A button's symbol keeps a gap to its label ("Copy", "New Note", "Import
// and export"): a push button and a tool button with its label beside it.
TEST_P(ContrastTest, ASymbolKeepsAGapToItsLabel) {
  QPixmap square(16, 16);
  square.fill(Qt::red);
  const QIcon icon(square);
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* push = new QPushButton(icon, QStringLiteral("Copy"));
  column->addWidget(push, 0, Qt::AlignLeft);
  auto* tool = new QToolButton;
  tool->setIcon(icon);
  tool->setText(QStringLiteral("Import and export"));
  tool->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  column->addWidget(tool, 0, Qt::AlignLeft);
  window.resize(320, 120);
  const QImage image = render(window);
  for (QWidget* button : std::initializer_list<QWidget*>{push, tool}) {
    SCOPED_TRACE(button == push ? "push button" : "tool button");
    const QRect area = QRect(button->mapTo(&window, QPoint(0, 0)), button->size()).adjusted(3, 3, -3, -3);
    // The face at the button's right end, clear of symbol and label.
    const QColor face = image.pixelColor(area.right() - 1, area.center().y());
    int iconRight = -1, textLeft = 1 << 20;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // The symbol's red, its smoothed edge included.
        if (c.red() > c.green() + 40 && c.red() > c.blue() + 40) iconRight = std::max(iconRight, x);
      }
    ASSERT_GE(iconRight, 0) << "the symbol is drawn";
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = iconRight + 1; x <= area.right(); ++x)
        if (contrast(image.pixelColor(x, y), face) > 2) textLeft = std::min(textLeft, x);
    ASSERT_LT(textLeft, 1 << 20) << "the label is drawn";
    EXPECT_GE(textLeft - iconRight - 1, 6) << "gap between symbol and label";
    // The label still ends inside the button.
    EXPECT_LE(textLeft + button->fontMetrics().horizontalAdvance(button == push ? push->text() : tool->text()),
              area.right() + 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Appearances, ContrastTest, ::testing::Values(Appearance::light, Appearance::dark),
                         [](const auto& info) { return info.param == Appearance::dark ? "dark" : "light"; });

}  // namespace
}  // namespace talvenor
