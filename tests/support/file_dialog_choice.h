#pragma once
// Chooses a file in an open QFileDialog as a user typing its name would.
// selectFile() alone leaves the name field as it is while the field has
// the focus, and whether it has it yet depends on when the window became
// active: on a busy machine the proposed name would be taken instead.
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

namespace talvenor::testing {

inline void chooseInFileDialog(QFileDialog& dialog, const QString& path) {
  dialog.selectFile(path);
  if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
    name->setText(QFileInfo(path).fileName());
}

}  // namespace talvenor::testing
