#include "app/single_instance.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QThread>
#include <QMetaObject>

namespace talvenor {

QString instanceBusName(const std::filesystem::path& configFolder) {
  // "~/.config" and "/home/ann/.config/" are one folder, hence one name.
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::absolute(configFolder, ec), ec);
  if (ec) folder = configFolder;
  std::string text = folder.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256);
  return QStringLiteral("com.talvenor.app.Instance_") + QString::fromLatin1(digest.toHex().left(16));
}

void LaunchReceiver::setHandler(std::function<void(const QStringList&)> handler) {
  handler_ = std::move(handler);
  auto pending = std::move(pending_);
  pending_.clear();
  if (handler_)
    for (const auto& arguments : pending) handler_(arguments);
}

void LaunchReceiver::deliver(const QStringList& arguments) {
  if (handler_)
    handler_(arguments);
  else
    pending_.push_back(arguments);
}

QString LaunchReceiver::introspect(const QString&) const {
  return QStringLiteral(
             "<interface name=\"%1\"><method name=\"Open\"><arg name=\"arguments\" type=\"as\" direction=\"in\"/>"
             "</method></interface>")
      .arg(QLatin1String(kInterface));
}

bool LaunchReceiver::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  if (message.interface() != QLatin1String(kInterface) || message.member() != QLatin1String("Open") ||
      message.signature() != QLatin1String("as")) {
    connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("Open(as) is the one method")));
    return true;
  }
  if (closing_) {
    ++turnedAway_;
    connection.send(message.createErrorReply(QLatin1String(kEndingError), QStringLiteral("the program is ending")));
    return true;
  }
  const QStringList arguments = message.arguments().value(0).toStringList();
  const bool tooLarge = arguments.size() > kMaximumArguments ||
                        std::any_of(arguments.begin(), arguments.end(),
                                    [](const QString& a) { return a.size() > kMaximumArgumentLength; });
  if (tooLarge) {
    connection.send(message.createErrorReply(QLatin1String(kTooLargeError), QStringLiteral("the options are too long")));
    return true;
  }
  connection.send(message.createReply(QVariant(QString::fromLatin1(kTaken))));
  // The windows open on the main thread, whichever thread the bus called on.
  QMetaObject::invokeMethod(this, [this, arguments] { deliver(arguments); }, Qt::QueuedConnection);
  return true;
}

namespace {

bool waitUntilFree(QDBusConnection& bus, const QString& name, int timeoutMs) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < timeoutMs) {
    const auto owned = bus.interface()->isServiceRegistered(name);
    if (!owned.isValid() || !owned.value()) return owned.isValid();
    QThread::msleep(50);
  }
  return false;
}

}  // namespace

bool notifyDesktop(QDBusConnection bus, const QString& summary, const QString& body, bool critical, int timeoutMs) {
  if (!bus.isConnected()) return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                     QStringLiteral("/org/freedesktop/Notifications"),
                                     QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  if (critical) hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));  // it stays until read
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("com.talvenor.app"));
  call << QStringLiteral("Talvenor") << uint(0) << QStringLiteral("com.talvenor.app") << summary << body
       << QStringList() << hints << int(-1);
  const QDBusMessage answer = bus.call(call, QDBus::Block, timeoutMs);
  return answer.type() == QDBusMessage::ReplyMessage;
}

bool notifyStartFailure(QDBusConnection bus, const QString& summary, const QString& body) {
  return notifyDesktop(std::move(bus), summary, body, true, 5000);
}

InstanceClaim claimInstance(QDBusConnection bus, const QString& name, const QStringList& arguments,
                            int answerTimeoutMs, int endingWaitMs) {
  InstanceClaim claim;
  if (!bus.isConnected() || !bus.interface()) {
    claim.detail = bus.lastError().isValid() ? bus.lastError().message().toStdString() : "no session bus";
    return claim;
  }
  auto receiver = std::make_unique<LaunchReceiver>();
  // The object is there before the name: a later start never finds the
  // name without it.
  if (!bus.registerVirtualObject(LaunchReceiver::kPath, receiver.get())) {
    claim.detail = "the launch object could not be registered";
    return claim;
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto owned = bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (!owned.isValid()) {
      // The bus refuses the name (a policy): nothing to agree on.
      bus.unregisterObject(LaunchReceiver::kPath);
      claim.detail = owned.error().message().toStdString();
      return claim;
    }
    if (owned.value() == QDBusConnectionInterface::ServiceRegistered) {
      claim.outcome = InstanceClaim::Outcome::first;
      claim.receiver = std::move(receiver);
      return claim;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(name, LaunchReceiver::kPath, LaunchReceiver::kInterface, QStringLiteral("Open"));
    call << arguments;
    const QDBusMessage answer = bus.call(call, QDBus::Block, answerTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage) {
      if (answer.arguments().value(0).toString() == QLatin1String(LaunchReceiver::kTaken)) {
        bus.unregisterObject(LaunchReceiver::kPath);
        claim.outcome = InstanceClaim::Outcome::handedOver;
        return claim;
      }
      // Something under the program's name that is not the program took the
      // call: ending now would leave nothing running and say nothing.
      claim.detail = "another program holds the name and answered in its place";
      break;
    }
    claim.detail = answer.errorMessage().toStdString();
    if (answer.errorName() == QLatin1String(LaunchReceiver::kEndingError)) {
      // Quit, or a restart that started this process: the owner is still
      // writing its files. The program is whichever start comes after it.
      if (waitUntilFree(bus, name, endingWaitMs)) continue;
      break;
    }
    // The owner ended before it answered (a program that was quitting): the
    // name is free again. An owner that is still there does not answer.
    const auto stillOwned = bus.interface()->isServiceRegistered(name);
    if (stillOwned.isValid() && !stillOwned.value()) continue;
    break;
  }
  bus.unregisterObject(LaunchReceiver::kPath);
  claim.outcome = InstanceClaim::Outcome::failed;
  return claim;
}

}  // namespace talvenor
