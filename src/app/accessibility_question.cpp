#include "app/accessibility_question.h"

#include <QAbstractButton>
#include <QPushButton>

#include "core/base/localization.h"

namespace talvenor {

namespace {

QString text(std::string_view english) { return QString::fromStdString(localized(english)); }

}  // namespace

QMessageBox* askToSwitchOnAccessibility(std::function<void(AccessibilityAnswer)> answer) {
  auto* box = new QMessageBox(QMessageBox::Question, text("Switch on accessibility?"),
                              text("Talvenor reads the text you select and types your dictation into the application "
                                   "in front. For this, your desktop's accessibility support (AT-SPI) must be "
                                   "switched on. Talvenor can switch it on now; your desktop may keep it on for later "
                                   "sessions."),
                              QMessageBox::NoButton);
  box->setInformativeText(text("If you deny, Talvenor will not ask again. You can still switch accessibility on in "
                               "your desktop's settings."));
  QPushButton* switchOn = box->addButton(text("Switch On"), QMessageBox::AcceptRole);
  // Escape and the window's close button answer "Not Now": no refusal.
  QPushButton* notNow = box->addButton(text("Not Now"), QMessageBox::RejectRole);
  QPushButton* deny = box->addButton(text("Deny"), QMessageBox::DestructiveRole);
  box->setDefaultButton(switchOn);
  box->setEscapeButton(notNow);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(box, &QMessageBox::finished, box, [box, switchOn, deny, answer = std::move(answer)](int) {
    const QAbstractButton* clicked = box->clickedButton();
    if (!answer) return;
    if (clicked == switchOn) {
      answer(AccessibilityAnswer::switchOn);
    } else if (clicked == deny) {
      answer(AccessibilityAnswer::deny);
    } else {
      answer(AccessibilityAnswer::dismissed);
    }
  });
  box->open();
  return box;
}

}  // namespace talvenor
