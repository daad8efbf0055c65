#include "ui/settings/about_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "support/updater.h"
#include "ui/kit/buttons.h"
#include "ui/kit/colors.h"
#include "ui/kit/settings_page.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

std::string aboutVersionText(const std::optional<std::string>& version, const std::optional<std::string>& build) {
  auto part = [](const std::optional<std::string>& value) { return value && !value->empty() ? *value : "?"; };
  return localizedFormat("Version %@ (%@)", {part(version), part(build)});
}

std::vector<std::string> aboutCredits() {
  struct Credit {
    const char* name;
    const char* description;  // English, shown in the interface language
    const char* licence;
  };
  static const Credit credits[] = {
      {"NVIDIA Parakeet TDT 0.6B v3", nullptr, "CC-BY-4.0"},
      {"Silero VAD", nullptr, "MIT"},
      {"Talvenor Veltro (Qwen3-4B-Instruct-2507)", nullptr, "Apache 2.0"},
      {"Talvenor Veltro Kompakt (Qwen3-1.7B)", nullptr, "Apache 2.0"},
      {"whisper.cpp", "speech recognition runtime", "MIT"},
      {"llama.cpp and ggml", "language-model runtime", "MIT"},
      {"Qt 6", nullptr, "LGPL-3.0"},
      {"ICU", nullptr, "Unicode License"},
      {"Lucide icons", nullptr, "ISC"},
  };
  std::vector<std::string> lines;
  for (const Credit& credit : credits) {
    std::string line = credit.name;
    // "llama.cpp and ggml" names two projects; only the "and" is a word.
    if (line == "llama.cpp and ggml") line = localizedFormat("%@ and %@", {"llama.cpp", "ggml"});
    if (line == "Lucide icons") line = localized("Lucide icons");
    if (credit.description) line += " (" + localized(credit.description) + ")";
    lines.push_back(line + " \u00B7 " + credit.licence);
  }
  return lines;
}

std::string thirdPartyNotices() {
  QFile file(QStringLiteral(":/notices/ThirdPartyNotices.txt"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  QString text = QString::fromUtf8(bytes);
  // Not UTF-8: nothing rather than garbled text.
  if (text.toUtf8() != bytes) return {};
  return text.toStdString();
}

AboutPage::AboutPage(AboutActions actions, QWidget* parent)
    : SettingsPage(MainSection::about, parent), actions_(std::move(actions)) {
  header()->hide();

  auto* header = new SettingsGroup;
  auto* stack = new QWidget;
  auto* stackLayout = new QVBoxLayout(stack);
  stackLayout->setContentsMargins(0, 10, 0, 10);
  stackLayout->setSpacing(10);
  // The program's one logo, as the desktop and the welcome window show it.
  auto* logo = new QLabel;
  logo->setFixedSize(64, 64);
  {
    const qreal ratio = logo->devicePixelRatioF();
    QPixmap picture(QSize(64, 64) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paintLogo(painter, QRectF(0, 0, 64, 64));
    painter.end();
    logo->setPixmap(picture);
  }
  logo->setAccessibleName(QStringLiteral("Talvenor"));
  stackLayout->addWidget(logo, 0, Qt::AlignHCenter);
  // The program's name under its logo: the logo alone does not say it.
  auto* name = new QLabel(QStringLiteral("Talvenor"));
  name->setObjectName(QStringLiteral("programName"));
  QFont title = name->font();
  title.setPointSizeF(title.pointSizeF() * 1.6);
  title.setBold(true);
  name->setFont(title);
  name->setAlignment(Qt::AlignHCenter);
  stackLayout->addWidget(name);
  version_ = new QLabel(qs(aboutVersionText(actions_.version, actions_.build)));
  QPalette secondary = version_->palette();
  secondary.setColor(QPalette::WindowText, secondaryTextColor(secondary));
  version_->setPalette(secondary);
  version_->setAlignment(Qt::AlignHCenter);
  stackLayout->addWidget(version_);
  auto* description = new QLabel(qs(localized(
      "Dictation with local AI. Speech recognition and text cleanup run entirely on this computer; nothing leaves "
      "the device.")));
  description->setPalette(secondary);
  description->setWordWrap(true);
  description->setAlignment(Qt::AlignHCenter);
  // 440 wide and centred. A widget aligned in its layout gets its size hint's
  // height, which QLabel measures for a wider line than it has: the height
  // of every wrapped line is asked for here.
  description->setFixedWidth(440);
  description->setMinimumHeight(description->heightForWidth(440));
  stackLayout->addWidget(description, 0, Qt::AlignHCenter);
  header->addWidget(stack);
  addSection(header);
  groups_.push_back(header);

  auto makeButton = [this](const char* english) {
    auto* button = new QPushButton(qs(localized(english)));
    buttons_.emplace_back(english, button);
    return button;
  };

  updates_ = new SettingsGroup(qs(localized("Updates")));
  automatic_ = new QCheckBox;
  updates_->addRow(qs(localized("Check for updates automatically")), automatic_);
  pending_ = new QLabel;
  QPushButton* checkNow = makeButton("Check now");
  updates_->addRow(pending_, checkNow);
  addSection(updates_);
  groups_.push_back(updates_);

  auto* help = new SettingsGroup(qs(localized("Help")));
  auto* helpRow = new QWidget;
  auto* helpLine = new QHBoxLayout(helpRow);
  helpLine->setContentsMargins(0, 0, 0, 0);
  QPushButton* guide = makeButton("Open guide");
  QPushButton* practice = makeButton("Guided practice");
  QPushButton* feedback = makeButton("Send Feedback …");
  helpLine->addWidget(guide);
  helpLine->addWidget(practice);
  helpLine->addStretch(1);
  helpLine->addWidget(feedback);
  help->addWidget(helpRow);
  addSection(help);
  groups_.push_back(help);

  auto* used = new SettingsGroup(qs(localized("Models and libraries used")));
  for (const std::string& line : aboutCredits()) {
    auto* label = new QLabel(qs(line));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    credits_.push_back(label);
    used->addWidget(label);
  }
  auto* noticesRow = new QWidget;
  auto* noticesLine = new QHBoxLayout(noticesRow);
  noticesLine->setContentsMargins(0, 0, 0, 0);
  noticesLine->addStretch(1);
  QPushButton* notices = makeButton("License texts …");
  noticesLine->addWidget(notices);
  used->addWidget(noticesRow);
  addSection(used);
  groups_.push_back(used);

  QObject::connect(automatic_, &QCheckBox::clicked, this, [this](bool on) {
    if (actions_.updater) actions_.updater->setAutomaticallyChecks(on);
  });
  QObject::connect(checkNow, &QPushButton::clicked, this, [this] {
    if (QWidget* front = window()) {
      front->raise();
      front->activateWindow();
    }
    if (actions_.updater && actions_.updater->controller()) actions_.updater->checkForUpdates();
  });
  QObject::connect(guide, &QPushButton::clicked, this, [this] {
    if (actions_.showGuide) actions_.showGuide("01-getting-started");
  });
  QObject::connect(practice, &QPushButton::clicked, this, [this] {
    if (actions_.showGuide) actions_.showGuide("tour");
  });
  QObject::connect(feedback, &QPushButton::clicked, this, [this] {
    if (actions_.showFeedback) actions_.showFeedback();
  });
  feedback->setEnabled(static_cast<bool>(actions_.showFeedback));
  guide->setEnabled(static_cast<bool>(actions_.showGuide));
  practice->setEnabled(static_cast<bool>(actions_.showGuide));
  QObject::connect(notices, &QPushButton::clicked, this, [this] { showNotices(); });

  if (actions_.updater) observer_ = actions_.updater->addObserver([this] { refresh(); });
  refresh();
}

AboutPage::~AboutPage() {
  if (actions_.updater && observer_) actions_.updater->removeObserver(observer_);
}

QPushButton* AboutPage::button(const std::string& englishTitle) const {
  for (const auto& [title, button] : buttons_)
    if (title == englishTitle) return button;
  return nullptr;
}

int AboutPage::groupCount() const {
  int count = 0;
  for (auto* group : groups_)
    if (!group->isHidden()) ++count;
  return count;
}

void AboutPage::refresh() {
  Updater* updater = actions_.updater;
  updates_->setVisible(updater && updater->isRunning());
  if (!updater) return;
  automatic_->setChecked(updater->automaticallyChecks());
  const auto& pending = updater->pendingVersion();
  pending_->setText(pending ? qs(localizedFormat("Version %@ is available.", {*pending})) : QString());
}

void AboutPage::showNotices() {
  if (sheet_) return;
  sheet_ = new QDialog(this);
  sheet_->setWindowTitle(qs(localized("License texts")));
  sheet_->resize(680, 560);
  auto* layout = new QVBoxLayout(sheet_);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);
  auto* title = new QLabel(qs(localized("License texts")));
  QFont font = title->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.25);
  title->setFont(font);
  layout->addWidget(title);
  // The licences themselves are legal texts and stay in their own language;
  // what comes before them is the program's.
  auto* intro = new QLabel(qs(localized(
      "Talvenor carries or links the following models and libraries. Each is named with its licence; the full "
      "licence texts follow in their original English, and at the end the texts of the licences that several of "
      "them refer to.")));
  intro->setObjectName("noticesIntro");
  intro->setWordWrap(true);
  layout->addWidget(intro);
  auto* text = new QPlainTextEdit;
  text->setReadOnly(true);
  text->setObjectName("noticesText");
  text->setAccessibleName(qs(localized("License texts")));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(QFontInfo(font).pointSizeF() * 0.7);
  text->setFont(mono);
  // Read each time the sheet opens.
  text->setPlainText(qs(thirdPartyNotices()));
  layout->addWidget(text, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* done = new QPushButton(qs(localized("Done")));
  makePrimaryButton(done);
  buttons->addWidget(done);
  layout->addLayout(buttons);
  QObject::connect(done, &QPushButton::clicked, sheet_, &QDialog::accept);
  QObject::connect(sheet_, &QDialog::finished, this, [this] {
    sheet_->deleteLater();
    sheet_ = nullptr;
  });
  sheet_->open();
  done->setFocus();
}

QWidget* makeAboutSettingsPage(UiContext& context) {
  AboutActions actions;
  actions.updater = context.updater;
  actions.showGuide = context.showGuide;
  actions.showFeedback = context.showFeedback;
  const QString version = QCoreApplication::applicationVersion();
  if (!version.isEmpty()) actions.version = version.toStdString();
  const QVariant build = qApp ? qApp->property("talvenorBuild") : QVariant();
  if (build.isValid() && !build.toString().isEmpty()) actions.build = build.toString().toStdString();
  return new AboutPage(std::move(actions));
}

}  // namespace talvenor
