// Stands in for systemd-localed on a private system bus, for headless
// compositors that take their keyboard layout from it (mutter reads
// X11Layout, X11Variant and X11Options of org.freedesktop.locale1 at
// start). Arguments: layout, variant, options. Says "ready" on standard
// output once it owns the name, and serves until it is ended.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {

constexpr const char* kInterface = "org.freedesktop.locale1";

class Locale final : public QDBusVirtualObject {
 public:
  explicit Locale(QVariantMap properties) : properties_(std::move(properties)) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties")) return false;
    const QVariantList arguments = message.arguments();
    if (message.member() == QLatin1String("GetAll")) {
      connection.send(message.createReply(QVariant::fromValue(properties_)));
      return true;
    }
    if (message.member() == QLatin1String("Get") && arguments.size() == 2) {
      const QString name = arguments.at(1).toString();
      if (!properties_.contains(name)) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"), name));
        return true;
      }
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(properties_.value(name)))));
      return true;
    }
    return false;
  }

 private:
  QVariantMap properties_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  QVariantMap properties;
  properties.insert("X11Layout", args.value(1, "us"));
  properties.insert("X11Variant", args.value(2));
  properties.insert("X11Options", args.value(3));
  properties.insert("X11Model", "pc105");
  properties.insert("Locale", QStringList{"LANG=C.UTF-8"});
  properties.insert("VConsoleKeymap", "");
  properties.insert("VConsoleKeymapToggle", "");
  QDBusConnection bus = QDBusConnection::systemBus();
  Locale locale(properties);
  if (!bus.isConnected() || !bus.registerVirtualObject("/org/freedesktop/locale1", &locale) ||
      !bus.registerService(kInterface)) {
    std::fprintf(stderr, "locale1 stand-in: cannot serve on the bus\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
