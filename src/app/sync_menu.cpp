#include "app/sync_menu.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

#include "core/base/localization.h"
#include "ui/datapage/data_page.h"
#include "ui/datapage/sync_section.h"
#include "ui/kit/clipboard.h"
#include "ui/window/main_window.h"
#include "ui/window/main_window_controller.h"

namespace talvenor {

namespace {
QString q(const std::string& text) { return QString::fromStdString(text); }
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}
}  // namespace

SyncMenu::SyncMenu(SyncEngine& engine, QMenu& parent) : engine_(engine) {
  menu_.setTitle(q(localized("Device Sync")));
  status_ = menu_.addAction(QString());
  status_->setEnabled(false);
  keyNotice_ = menu_.addAction(q(localized("The sync key could not be saved in the keyring.")));
  keyNotice_->setEnabled(false);
  menu_.addSeparator();
  connect(menu_.addAction(q(localized("Choose Sync Folder …"))), &QAction::triggered, this, [this] { chooseFolder(); });
  syncNow_ = menu_.addAction(q(localized("Sync Now")));
  connect(syncNow_, &QAction::triggered, this, [this] { engine_.syncNow(); });
  enterCode_ = menu_.addAction(q(localized("Enter Recovery Code …")));
  connect(enterCode_, &QAction::triggered, this, [this] { enterCode(); });
  showCode_ = menu_.addAction(q(localized("Recovery Code …")));
  connect(showCode_, &QAction::triggered, this, [this] { showCode(); });
  reveal_ = menu_.addAction(q(localized("Show Sync Folder")));
  connect(reveal_, &QAction::triggered, this, [this] { engine_.showInFinder(); });
  turnOff_ = menu_.addAction(q(localized("Turn Sync Off")));
  connect(turnOff_, &QAction::triggered, this, [this] { engine_.setEnabled(false); });
  // Above the last entry of the tray menu, which quits the program.
  if (parent.actions().isEmpty()) parent.addMenu(&menu_);
  else parent.insertMenu(parent.actions().last(), &menu_);
  observer_ = engine_.addObserver([this](SyncEngine::Field) { refresh(); });
  refresh();
}

SyncMenu::~SyncMenu() { engine_.removeObserver(observer_); }

std::string SyncMenu::statusText(const SyncEngine& engine) {
  if (!engine.isEnabled()) return localized("Sync is off");
  const SyncStatus& s = engine.status();
  switch (s.kind) {
    case SyncStatus::Case::synced: {
      if (!engine.heldBack().empty())
        return localizedFormat("Up to date, except what could not be read on this computer: %@",
                               {joined(engine.heldBack())});
      std::vector<std::string> remote;
      for (const auto& p : engine.remoteProblems()) remote.push_back(p.device + "/" + p.file);
      if (!remote.empty())
        return localizedFormat("Up to date, except files of other computers that could not be read: %@",
                               {joined(remote)});
      return localized("Up to date");
    }
    case SyncStatus::Case::failed: return s.message;
    case SyncStatus::Case::unavailable:
      return engine.folder() ? localized("The sync folder is not available.")
                             : localized("Choose the folder that your file-sync program shares.");
    case SyncStatus::Case::needsKey:
      if (std::any_of(engine.remoteProblems().begin(), engine.remoteProblems().end(),
                      [](const ReadProblem& p) { return p.wrongKey; }))
        return localized(
            "The data in the sync folder was encrypted with a different key. Enter the recovery code of your first "
            "computer.");
      return localized(
          "The sync folder already has Talvenor data from another computer. Enter its recovery code to read it.");
    case SyncStatus::Case::off:
    case SyncStatus::Case::syncing: return localized("Syncing …");
  }
  return {};
}

void SyncMenu::refresh() {
  status_->setText(q(statusText(engine_)));
  keyNotice_->setVisible(engine_.keyStoreFailed());
  const auto kind = engine_.status().kind;
  syncNow_->setEnabled(engine_.isEnabled() && kind != SyncStatus::Case::syncing &&
                       kind != SyncStatus::Case::unavailable);
  enterCode_->setVisible(engine_.isEnabled() && kind == SyncStatus::Case::needsKey);
  showCode_->setVisible(engine_.key().has_value());
  reveal_->setVisible(engine_.location().has_value());
  turnOff_->setVisible(engine_.isEnabled());
}

void SyncMenu::chooseFolder() {
  QString start = engine_.folder() ? q(engine_.folder()->string()) : QString();
  QString chosen = QFileDialog::getExistingDirectory(nullptr, q(localized("Choose the folder that your file-sync program shares")), start);
  if (chosen.isEmpty()) return;
  engine_.setFolder(std::filesystem::path(chosen.toStdString()));
  engine_.setEnabled(true);
}

bool presentSyncSheet(MainWindowController& mainWindow, bool enterCode) {
  mainWindow.show(MainSection::data);
  auto* page = mainWindow.window() ? dynamic_cast<DataPage*>(mainWindow.window()->page()) : nullptr;
  if (!page || !page->syncSection()) return false;
  if (enterCode) page->syncSection()->enterCode();
  else page->syncSection()->showRecoveryCode();
  return true;
}

void SyncMenu::showCode() {
  if (!engine_.key()) return;
  if (presentSheet && presentSheet(false)) return;
  const QString code = q(SyncCrypto::recoveryCode(*engine_.key()));
  QMessageBox box;
  box.setWindowTitle(q(localized("Recovery code")));
  box.setText(q(localized("Enter this code on your other computers to read the synced data. Keep it safe, e.g. in "
                          "your password manager. Without it, the data in the sync folder cannot be decrypted.")));
  box.setInformativeText(code);
  // A selection would land in the primary selection, unmarked and never cleared.
  box.setTextInteractionFlags(Qt::NoTextInteraction);
  QPushButton* copy = box.addButton(q(localized("Copy")), QMessageBox::ActionRole);
  box.addButton(q(localized("Done")), QMessageBox::AcceptRole);
  box.exec();
  if (box.clickedButton() == static_cast<QAbstractButton*>(copy)) QtClipboard().copySecret(code.toStdString());
}

void SyncMenu::enterCode() {
  if (presentSheet && presentSheet(true)) return;
  bool ok = false;
  QString code = QInputDialog::getText(nullptr, q(localized("Enter recovery code")),
                                       q(localized("You find the code on your first computer in the Talvenor menu "
                                                   "under Device Sync › Recovery Code …")),
                                       QLineEdit::Normal, QString(), &ok);
  if (!ok || code.isEmpty()) return;
  engine_.useRecoveryCode(code.toStdString(), [](bool accepted) {
    if (!accepted)
      QMessageBox::warning(nullptr, q(localized("Enter recovery code")),
                           q(localized("This code does not fit the data in the sync folder.")));
  });
}

}  // namespace talvenor
