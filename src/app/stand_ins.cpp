#include "app/stand_ins.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

namespace talvenor {

void UnavailableEngine::load(LoadProgress, LoadDone done) {
  done(ModelLoadError{ModelLoadError::Kind::other, reason_, reason_});
}

void ClipboardOnlyInserter::insert(const InsertionText& text, bool, InsertionMethod, std::function<void()>,
                                   std::function<void(InsertionOutcome)> done) {
  copy(text);
  done(InsertionOutcome{false, std::nullopt});
}

void ClipboardOnlyInserter::copy(const InsertionText& text) {
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(text.plain));
  if (text.html) data->setHtml(QString::fromStdString(*text.html));
  if (text.rtf) data->setData("text/rtf", QByteArray::fromStdString(*text.rtf));
  QApplication::clipboard()->setMimeData(data);
}

}  // namespace talvenor
