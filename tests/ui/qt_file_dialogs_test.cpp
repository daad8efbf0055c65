// The Qt file dialogs and alert on the offscreen platform: the save dialog
// proposes the name with the type's extension, the open dialog gives the
// chosen file, cancelling gives none, the alert shows title and message.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "ui/kit/qt_file_dialogs.h"
#include "support/file_dialog_choice.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "transfer_dialog_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

// Acts on the modal window of type W once it is open.
template <class W>
void whenOpen(std::function<void(W&)> act) {
  QTimer::singleShot(50, [act] {
    auto* window = qobject_cast<W*>(QApplication::activeModalWidget());
    if (!window) return whenOpen<W>(act);
    act(*window);
  });
}

// Waits for the answer of a dialog, which comes once it has closed.
template <class Ask>
std::optional<std::filesystem::path> answerOf(Ask ask) {
  bool answered = false;
  std::optional<std::filesystem::path> path;
  ask([&](std::optional<std::filesystem::path> chosen) {
    path = std::move(chosen);
    answered = true;
  });
  while (!answered) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return path;
}

TEST(QtFileDialogs, SaveProposesTheNameWithTheExtension) {
  app();
  testing::TempDir dir;
  auto dialogs = qtFileDialogs(nullptr);
  QString proposed, filter;
  whenOpen<QFileDialog>([&](QFileDialog& d) {
    proposed = QFileInfo(d.selectedFiles().value(0)).fileName();
    filter = d.nameFilters().value(0);
    testing::chooseInFileDialog(d, QString::fromStdString((dir / "meine-sicherung").string()));
    QMetaObject::invokeMethod(&d, "accept");
  });
  auto path = answerOf([&](ChosenPath chosen) {
    dialogs.chooseSavePath("Talvenor-Backup-2026-03-05", FileType{"Talvenor Backup", {"json"}}, std::move(chosen));
  });
  EXPECT_EQ(proposed.toStdString(), "Talvenor-Backup-2026-03-05.json");
  EXPECT_EQ(filter.toStdString(), "Talvenor Backup (*.json)");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir / "meine-sicherung.json") << "the extension is added";

  whenOpen<QFileDialog>([](QFileDialog& d) { d.reject(); });
  EXPECT_FALSE(answerOf([&](ChosenPath chosen) { dialogs.chooseSavePath("x", FileType{"JSON", {"json"}}, std::move(chosen)); }));
}

TEST(QtFileDialogs, OpenGivesTheChosenFile) {
  app();
  testing::TempDir dir;
  testing::writeFile(dir / "woerter.csv", "Helm;\n");
  auto dialogs = qtFileDialogs(nullptr);
  QStringList filters;
  whenOpen<QFileDialog>([&](QFileDialog& d) {
    filters = d.nameFilters();
    testing::chooseInFileDialog(d, QString::fromStdString((dir / "woerter.csv").string()));
    QMetaObject::invokeMethod(&d, "accept");
  });
  auto path = answerOf([&](ChosenPath chosen) {
    dialogs.chooseOpenPath({FileType{"JSON", {"json"}}, FileType{"Comma-separated text", {"csv", "tsv"}}},
                           std::move(chosen));
  });
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir / "woerter.csv");
  EXPECT_EQ(filters, (QStringList{"JSON (*.json)", "Comma-separated text (*.csv *.tsv)"}));
}

TEST(QtFileDialogs, AlertShowsTitleAndMessage) {
  app();
  auto dialogs = qtFileDialogs(nullptr);
  QString text, informative;
  bool closed = false;
  whenOpen<QMessageBox>([&](QMessageBox& box) {
    text = box.text();
    informative = box.informativeText();
    box.accept();
    closed = true;
  });
  // Returns at once: nothing waits for the alert.
  dialogs.showAlert("Import failed", "The file contains no entries.");
  EXPECT_FALSE(closed);
  while (!closed) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_EQ(text.toStdString(), "Import failed");
  EXPECT_EQ(informative.toStdString(), "The file contains no entries.");
}

}  // namespace
}  // namespace talvenor
