// The export's save dialog on Qt's offscreen platform: it proposes the dated
// name with the format's extension, writes where the user chose, and
// writes nothing when cancelled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include "core/base/localization.h"
#include "records/fixtures.h"
#include "ui/data/history_export_dialog.h"
#include "support/file_dialog_choice.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "records_dialog_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

// Answers the dialog once it is open: with a file in the folder, or by cancelling.
void answerDialog(std::function<void(QFileDialog&)> answer, QString* proposed) {
  QTimer::singleShot(50, [answer, proposed] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return answerDialog(answer, proposed);
    auto files = dialog->selectedFiles();
    if (proposed && !files.isEmpty()) *proposed = QFileInfo(files.front()).fileName();
    answer(*dialog);
  });
}

// What the dialog hands back, once it has closed.
std::optional<std::filesystem::path> chosenPath(HistoryExport::SaveDialog& dialog, const std::string& name,
                                                HistoryExport::Format format) {
  bool answered = false;
  std::optional<std::filesystem::path> path;
  dialog.choosePath(name, format, [&](std::optional<std::filesystem::path> chosen) {
    path = std::move(chosen);
    answered = true;
  });
  while (!answered) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return path;
}

TEST(HistoryExportDialogTest, ProposesTheNameAndWritesTheChosenFile) {
  app();
  setInterfaceLanguage(AppLanguage::en);
  testing::TempDir dir;
  std::vector<HistoryItem> items{testing::historyItem(testing::utc(2026, 3, 5, 9), "eins")};
  auto dialog = HistoryExport::qtSaveDialog(nullptr);

  QString proposed;
  const QString target = QString::fromStdString((dir / "mein-export").string());
  answerDialog([&](QFileDialog& d) {
    testing::chooseInFileDialog(d, target);
    QMetaObject::invokeMethod(&d, "accept");
  }, &proposed);
  auto path = chosenPath(dialog, "Talvenor-History-2026-03-05", HistoryExport::Format::csv);
  EXPECT_EQ(proposed.toStdString(), "Talvenor-History-2026-03-05.csv");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir / "mein-export.csv") << "the format's extension is added";

  answerDialog([](QFileDialog& d) { d.reject(); }, nullptr);
  EXPECT_FALSE(chosenPath(dialog, "x", HistoryExport::Format::json));
}

}  // namespace
}  // namespace talvenor
