#include "ui/kit/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace talvenor {

void QtClipboard::copy(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

void QtClipboard::copySecret(const std::string& text) {
  // KDE's hint, which Klipper and other clipboard managers honour by not
  // keeping the entry in their history.
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(text));
  data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
  QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

std::optional<std::string> QtClipboard::text() const {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (!data || !data->hasText()) return std::nullopt;
  return data->text().toStdString();
}

}  // namespace talvenor
