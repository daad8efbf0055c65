#include "ui/kit/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include "core/base/main_queue.h"

namespace talvenor {
namespace {

const QString kSecretHint = QStringLiteral("x-kde-passwordManagerHint");

// Secrets copied whose minute has not run out yet.
QStringList& pendingSecrets() {
  static QStringList secrets;
  return secrets;
}

// Only the secret itself goes: whatever the user copied since stays.
void clearSecretIfStillThere(const QString& secret) {
  pendingSecrets().removeAll(secret);
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
  if (data && data->hasFormat(kSecretHint) && data->text() == secret) clipboard->clear(QClipboard::Clipboard);
}

}  // namespace

void QtClipboard::copy(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

void QtClipboard::copySecret(const std::string& text) {
  // KDE's hint, which Klipper and other clipboard managers honour by not
  // keeping the entry in their history.
  const QString secret = QString::fromStdString(text);
  auto* data = new QMimeData;
  data->setText(secret);
  data->setData(kSecretHint, QByteArrayLiteral("secret"));
  QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
  if (!pendingSecrets().contains(secret)) pendingSecrets().append(secret);
  if (queue_) {
    queue_->postAfter(kSecretLifetime, [secret] { clearSecretIfStillThere(secret); });
  } else {
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kSecretLifetime), qApp,
                       [secret] { clearSecretIfStillThere(secret); });
  }
}

void QtClipboard::clearSecretsNow() {
  const QStringList secrets = pendingSecrets();
  for (const auto& secret : secrets) clearSecretIfStillThere(secret);
}

std::optional<std::string> QtClipboard::text() const {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (!data || !data->hasText()) return std::nullopt;
  return data->text().toStdString();
}

}  // namespace talvenor
