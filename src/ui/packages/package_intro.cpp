/*
 * Builds the introduction to a package: a row or grid of buttons, a view that puts welcome text
 * above them, and a controller that shows the view in a window of its own. Guide and practice
 * buttons open the shared help window, while the cheat sheet and online guide go through a
 * replaceable link opener to the website. Buttons are chosen when the widget is built, but the
 * tour, the website address and the interface language are looked up at the click. The view knows
 * nothing of its window: it reports "Later" or Escape through a callback, which the controller
 * answers by closing.
 */
#include "ui/packages/package_intro.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include "cleanup/service_endpoints.h"
#include "core/base/localization.h"
#include "core/base/log.h"
#include "help/help_library.h"
#include "ui/guide/help_window.h"
#include "ui/kit/buttons.h"
#include "ui/kit/colors.h"
#include "ui/kit/symbols.h"
#include "ui/packages/packages_model.h"

namespace talvenor {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

void openInBrowser(const std::string& address) { QDesktopServices::openUrl(QUrl(QString::fromStdString(address))); }

// Returns a reference to one static opener, so a replacement set for tests applies to buttons that
// already exist.
LinkOpener& linkOpener() {
  static LinkOpener opener = openInBrowser;
  return opener;
}

// Nothing is opened when introLink yields no link; the log entry is then the only trace, as the
// user gets no message.
void openWebPath(const std::string& path) {
  const std::string website = serviceEndpoints().website;
  if (auto link = introLink(website, path)) {
    linkOpener()(*link);
  } else {
    appLog().error("package link not opened: %{public}s is no https address", website);
  }
}

// Empty both when no help library is loaded and when the library has no tour for the package, so
// callers need only one check.
std::optional<std::string> tourOf(const std::string& package) {
  const auto library = HelpLibrary::current();
  if (!library) return std::nullopt;
  if (const HelpTour* tour = library->tourOfPackage(package)) return tour->id;
  return std::nullopt;
}

QPushButton* makeButton(const std::string& text, bool prominent, QWidget* parent) {
  auto* button = new QPushButton(qs(localized(text)), parent);
  if (!prominent) {
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette palette = button->palette();
    // Non-prominent buttons take the palette's link colour and lose border and padding, so they
    // read as links in running text.
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    button->setPalette(palette);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; }"));
  }
  return button;
}

}  // namespace

// An empty opener restores the browser.
void setLinkOpenerForTesting(LinkOpener opener) { linkOpener() = opener ? std::move(opener) : openInBrowser; }

PackageIntroButtons::PackageIntroButtons(const std::string& package, bool prominent, QWidget* parent)
    : QWidget(parent) {
  // The window's large buttons stand two by two, so that long German labels fit.
  auto* grid = new QGridLayout(this);
  // The small buttons stand in one row; the large ones need none.
  QBoxLayout* row = prominent ? nullptr : new QHBoxLayout;
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(prominent ? 10 : 14);
  int placed = 0;
  auto place = [&](QPushButton* button) {
    if (prominent) {
      // Fills row by row: the third button has placed == 2 and lands in row 1, column 0. A missing
      // practice or cheat sheet button leaves no gap, since only placed buttons count.
      grid->addWidget(button, placed / 2, placed % 2);
    } else {
      row->addWidget(button);
    }
    ++placed;
  };
  if (!prominent) {
    row->setSpacing(14);
    // The row is created without a parent; adding it to the grid hands over its ownership.
    grid->addLayout(row, 0, 0);
  }
  const auto chapter = packageChapter(package);
  // Decided once: a tour that appears later adds no button to an existing widget.
  if (tourOf(package)) {
    practice_ = makeButton(prominent ? "Start practice (about 3 minutes)" : "Practice", prominent, this);
    if (prominent) makePrimaryButton(practice_);
    // Package and chapter are captured by copy because the click comes after the constructor's
    // reference parameter may be gone.
    connect(practice_, &QPushButton::clicked, this, [package, chapter] {
      // The guide may have changed since the button was made.
      const auto tour = tourOf(package);
      // If the tour has vanished since, the package's chapter opens instead.
      HelpWindowController::shared().show(tour ? tour : chapter);
    });
    place(practice_);
  }
  guide_ = makeButton(prominent ? "Read the guide" : "Guide", prominent, this);
  connect(guide_, &QPushButton::clicked, this, [chapter] { HelpWindowController::shared().show(chapter); });
  place(guide_);
  if (const auto sheet = cheatSheetPath(package)) {
    cheatSheet_ = makeButton(prominent ? "Print cheat sheet" : "Cheat sheet", prominent, this);
    connect(cheatSheet_, &QPushButton::clicked, this, [path = *sheet] { openWebPath(path); });
    place(cheatSheet_);
  }
  onlineGuide_ = makeButton(prominent ? "Guide with pictures online" : "Online guide", prominent, this);
  connect(onlineGuide_, &QPushButton::clicked, this, [package] {
    // True for every interface language except German, read at the click so that a language change
    // takes effect without rebuilding the button.
    openWebPath(onlineGuidePath(package, interfaceLanguage() != AppLanguage::de));
  });
  place(onlineGuide_);
  // The stretch takes up the spare width and keeps the small buttons together at the start of the
  // row.
  if (!prominent) row->addStretch();
}

PackageIntroView::PackageIntroView(const std::string& package, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
  // Any package name other than "medical" gets the Legal & Tax symbol, title and text.
  const bool medical = package == "medical";
  // This width and the side margins of 28 return in the label height calculation below (620 - 2 *
  // 28 = 564); change them together, or the wrapped text gets a height for the wrong width.
  setFixedWidth(620);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(28, 28, 28, 28);
  column->setSpacing(16);

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  auto* symbol = new QLabel(this);
  symbol->setPixmap(symbolIcon(medical ? "cross.case" : "building.columns", palette().color(QPalette::WindowText))
                        .pixmap(24, 24));
  auto* title = new QLabel(qs(localized(medical ? "Welcome to the Medical package" : "Welcome to the Legal & Tax package")),
                           this);
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.55);
  titleFont.setBold(true);
  title->setFont(titleFont);
  titleRow->addWidget(symbol);
  titleRow->addWidget(title, 1);
  column->addLayout(titleRow);

  auto* intro = new QLabel(
      qs(localized(medical
                       ? "From now on Talvenor writes units, doses, readings and common abbreviations the way they "
                         "belong in a clinic letter, in English and in German, for example “fifty milligrams twice "
                         "daily” as “50 mg twice daily”. Say “section assessment” to start a section. Speech and text "
                         "stay on this computer."
                       : "From now on Talvenor writes citations, case numbers and amounts the way they belong in a "
                         "brief, in English and in German, for example “forty two U S C section nineteen eighty "
                         "three” as “42 U.S.C. § 1983”. Say “section facts” to start a section. Speech and text stay "
                         "on this computer.")),
      this);
  intro->setWordWrap(true);
  column->addWidget(intro);

  auto* practice = new QLabel(
      qs(localized("The practice takes about three minutes: you say five example sentences and see what Talvenor "
                   "writes. You can open everything again later under Help or on the Packages page.")),
      this);
  practice->setWordWrap(true);
  QPalette grey = practice->palette();
  grey.setColor(QPalette::WindowText, secondaryTextColor(palette()));
  practice->setPalette(grey);
  column->addWidget(practice);

  buttons_ = new PackageIntroButtons(package, true, this);
  column->addWidget(buttons_);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  later_ = new QPushButton(qs(localized("Later")), this);
  bottom->addWidget(later_);
  column->addLayout(bottom);
  // The callback may be empty; the button then does nothing.
  connect(later_, &QPushButton::clicked, this, [onClose] {
    if (onClose) onClose();
  });
  // Wrapped labels ask for too little height in a window sized to its content.
  for (QLabel* label : {intro, practice}) label->setFixedHeight(label->heightForWidth(620 - 2 * 28));
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape clicks the button rather than calling the callback, so both ways out share one path.
  connect(escape, &QShortcut::activated, later_, &QPushButton::click);
}

PackageIntroWindowController& PackageIntroWindowController::shared() {
  static PackageIntroWindowController controller;
  return controller;
}

// Does nothing without a window. It can run from a click on "Later" inside that very window, so
// deletion is deferred with deleteLater: the button must outlive its own signal.
void PackageIntroWindowController::close() {
  if (window_) {
    window_->close();
    window_->deleteLater();
  }
  window_ = nullptr;
}

// Closes the previous window first, so a second call replaces the introduction instead of stacking
// another one.
void PackageIntroWindowController::show(const std::string& package) {
  close();
  auto* window = new QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Closing from the title bar does not pass through the controller's close(), so the window has
  // to delete itself.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(qs(localized("Getting started")));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new PackageIntroView(package, [this] { close(); }, window));
  // Ties the window to the layout's size hint, which also stops the user from resizing it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  window_ = window;
  // The size must be settled before centring, which uses the window's rectangle.
  window->adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // With an available area of 1920 x 1040 at the origin and a 620 x 400 window, the centres are
    // (959, 519) and (309, 199), so the window moves to (650, 320).
    window->move(screen->availableGeometry().center() - window->rect().center());
  }
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace talvenor
