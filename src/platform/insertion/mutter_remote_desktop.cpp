#include "platform/insertion/mutter_remote_desktop.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QThread>
#include <QTimer>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>

#include "core/base/log.h"
#include "core/base/pipe_write.h"
#include "core/base/thread_start.h"
#include "platform/insertion/pipe_drain.h"

namespace talvenor {

namespace {

constexpr const char* kObject = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kManager = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSession = "org.gnome.Mutter.RemoteDesktop.Session";

// "mime-types" comes as a list, or as a list inside a structure.
QStringList stringList(const QVariant& value) {
  QStringList list;
  if (value.canConvert<QDBusArgument>()) {
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() == QDBusArgument::StructureType) {
      argument.beginStructure();
      argument >> list;
      argument.endStructure();
    } else {
      argument >> list;
    }
    return list;
  }
  return value.toStringList();
}

QVariantMap variantMap(const QVariant& value) {
  QVariantMap map;
  if (value.canConvert<QDBusArgument>()) value.value<QDBusArgument>() >> map;
  else map = value.toMap();
  return map;
}

// mutter's answer to a read while its last one is still being finished.
const QString kReadInParallel = QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded");

// Types worth keeping: MIME types and the text types of X11 owners (each
// with bytes of its own, in its own encoding), not X11's bookkeeping targets
// (TARGETS, MULTIPLE, SAVE_TARGETS), which never answer a read.
bool isContentType(const QString& type) {
  return type.contains('/') || type == QLatin1String("UTF8_STRING") || type == QLatin1String("STRING") ||
         type == QLatin1String("TEXT") || type == QLatin1String("COMPOUND_TEXT");
}

// Reads the pipe to its end. False when the read must stop (cancelled, too
// large, too late), on an error, or when the writer stays silent for `silenceMs`.
bool readAll(int fd, std::string& out, ClipboardReadBudget& budget, int silenceMs) {
  auto lastData = std::chrono::steady_clock::now();
  char buffer[65536];
  while (!budget.over()) {
    pollfd pfd{fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, 50);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready == 0) {
      if (std::chrono::steady_clock::now() - lastData > std::chrono::milliseconds(silenceMs)) return false;
      continue;
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    if (!budget.take(static_cast<std::size_t>(n))) return false;
    out.append(buffer, static_cast<std::size_t>(n));
    lastData = std::chrono::steady_clock::now();
  }
  return false;
}

bool writeAll(int fd, const std::string& data, int silenceMs) {
  std::size_t done = 0;
  while (done < data.size()) {
    pollfd pfd{fd, POLLOUT, 0};
    const int ready = poll(&pfd, 1, silenceMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = writeWithoutSigpipe(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::unique_ptr<MutterRemoteDesktop> MutterRemoteDesktop::open() {
  if (!QCoreApplication::instance()) return nullptr;
  // A connection of our own: sessions die with it, and nothing else in the
  // program may close it.
  static std::atomic<int> serial{0};
  const QString name = QStringLiteral("talvenor-remote-desktop-%1").arg(++serial);
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
  if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService)) {
    QDBusConnection::disconnectFromBus(name);
    return nullptr;
  }
  std::unique_ptr<MutterRemoteDesktop> desktop(new MutterRemoteDesktop(bus));
  for (const char* member : {"SelectionOwnerChanged", "SelectionTransfer", "Closed"})
    bus.connect(kService, QString(), kSession, member, desktop.get(), SLOT(onSignal(QDBusMessage)));
  return desktop;
}

MutterRemoteDesktop::MutterRemoteDesktop(QDBusConnection bus) : bus_(std::move(bus)) {
  idle_.setSingleShot(true);
  // GNOME shows its indicator while a session runs: none is left open.
  connect(&idle_, &QTimer::timeout, this, [this] { end(); });
  quiet_.setSingleShot(true);
  connect(&quiet_, &QTimer::timeout, this, [this] { quietOver(); });
  server_ = startThread("clipboard serving", [this] { runServer(); });
}

void MutterRemoteDesktop::runServer() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(serveMutex_);
      serveChanged_.wait(lock, [this] { return serverStopping_ || !serveJobs_.empty(); });
      if (serveJobs_.empty()) return;
      job = std::move(serveJobs_.front());
      serveJobs_.pop_front();
    }
    runGuarded("clipboard serving", job);
  }
}

void MutterRemoteDesktop::touch() {
  QMetaObject::invokeMethod(this, [this] { idle_.start(kIdleLimitMs); }, Qt::QueuedConnection);
}

MutterRemoteDesktop::~MutterRemoteDesktop() {
  stopNow();
  {
    std::lock_guard lock(serveMutex_);
    serverStopping_ = true;
  }
  serveChanged_.notify_all();
  // Reads still queued end at once: the session is gone.
  if (server_.joinable()) server_.join();
  const QString name = bus_.name();
  bus_ = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus(name);
}

QDBusMessage MutterRemoteDesktop::call(const QString& method, const QVariantList& arguments) {
  QString path;
  {
    std::lock_guard lock(mutex_);
    path = session_;
  }
  return callOn(path, method, arguments);
}

QDBusMessage MutterRemoteDesktop::callOn(const QString& path, const QString& method, const QVariantList& arguments) {
  {
    std::lock_guard lock(mutex_);
    if (path.isEmpty() || path != session_)
      return QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.Failed"), "no session");
  }
  QDBusMessage message = QDBusMessage::createMethodCall(kService, path, kSession, method);
  message.setArguments(arguments);
  return bus_.call(message, QDBus::Block, kAnswerLimitMs);
}

bool MutterRemoteDesktop::begin() {
  touch();
  // One opening at a time: a snapshot's read on its worker and the paste on
  // the main thread may both find no session.
  std::lock_guard opening(beginMutex_);
  {
    std::lock_guard lock(mutex_);
    if (!session_.isEmpty() && !closed_) {
      ending_ = false;
      return true;
    }
  }
  QDBusMessage create = QDBusMessage::createMethodCall(kService, kObject, kManager, "CreateSession");
  const QDBusMessage created = bus_.call(create, QDBus::Block, kAnswerLimitMs);
  if (created.type() != QDBusMessage::ReplyMessage || created.arguments().isEmpty()) {
    appLog().notice("insertion: mutter opened no remote-desktop session: %{public}s",
                    created.errorMessage().toStdString());
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    // Set before the session starts: its first signals name this path.
    session_ = created.arguments().front().value<QDBusObjectPath>().path();
    closed_ = false;
    ending_ = false;
    owner_ = false;
    expectOwn_ = false;
    offerMade_ = false;
    keysSent_ = false;
    readAfterKeys_ = false;
    pasteServed_ = false;
    loopRan_ = false;
    transfersSinceOffer_ = 0;
    serving_ = 0;
    awaitingOwner_ = false;
    otherTypes_.clear();
    offered_.clear();
  }
  for (const char* step : {"Start", "EnableClipboard"}) {
    const QDBusMessage answer =
        std::string_view(step) == "Start" ? call(step) : call(step, {QVariant::fromValue(QVariantMap{})});
    if (answer.type() != QDBusMessage::ReplyMessage) {
      appLog().notice("insertion: the remote-desktop session did not start: %{public}s",
                      answer.errorMessage().toStdString());
      stopNow();
      return false;
    }
  }
  return true;
}

void MutterRemoteDesktop::stopNow() {
  QString path;
  {
    std::lock_guard lock(mutex_);
    path = session_;
    session_.clear();
    owner_ = false;
    ending_ = false;
  }
  changed_.notify_all();
  if (!path.isEmpty()) {
    QDBusMessage stop = QDBusMessage::createMethodCall(kService, path, kSession, "Stop");
    bus_.send(stop);
  }
  runReadWaiters();
}

void MutterRemoteDesktop::end() {
  int wait = 0;
  {
    std::lock_guard lock(mutex_);
    if (session_.isEmpty()) return;
    if (awaitingOwner_ && owner_ && !closed_) {
      // The new owner is not yet current: the session ends once it is.
      ending_ = true;
      ++endGeneration_;
      wait = kNewOwnerLimitMs;
    } else if (offerMade_ && !closed_) {
      // mutter keeps a copy of what we offer only once its own read is over.
      ending_ = true;
      ++endGeneration_;
      wait = transfersSinceOffer_ > 0 ? kCopyGraceMs : kCopyLimitMs;
    }
  }
  if (wait > 0) stopAfter(wait);
  else stopNow();
}

void MutterRemoteDesktop::stopAfter(int ms) {
  QString path;
  int generation = 0;
  {
    std::lock_guard lock(mutex_);
    path = session_;
    generation = endGeneration_;
  }
  std::weak_ptr<char> life = life_;
  QTimer::singleShot(ms, this, [this, life, path, generation] {
    if (!life.lock()) return;
    {
      std::lock_guard lock(mutex_);
      if (!ending_ || session_ != path || endGeneration_ != generation) return;
      // A read still being written: the session ends after it (served()).
      if (serving_ > 0) return;
    }
    stopNow();
  });
}

bool MutterRemoteDesktop::closedByDesktop() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void MutterRemoteDesktop::catchUp() {
  if (QThread::currentThread() == thread()) {
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return;
  }
  auto reached = std::make_shared<bool>(false);
  QMetaObject::invokeMethod(
      this,
      [this, reached] {
        {
          std::lock_guard lock(mutex_);
          *reached = true;
        }
        changed_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(kAnswerLimitMs), [&] { return *reached; });
}

std::optional<std::vector<ClipboardItem>> MutterRemoteDesktop::read(const CancellationToken& token) {
  if (!begin()) return std::nullopt;
  // The owner is announced when the clipboard is switched on, before the
  // answer to that call; its signal must have been handled.
  catchUp();
  std::vector<std::string> types;
  {
    std::lock_guard lock(mutex_);
    if (session_.isEmpty()) return std::nullopt;
    if (owner_) return std::vector<ClipboardItem>{offered_};
    types = otherTypes_;
  }
  if (types.empty()) return std::vector<ClipboardItem>{};
  ClipboardItem item;
  ClipboardReadBudget budget(token, readLimits_);
  auto readType = [&](const std::string& type) {
    QDBusMessage answer = call("SelectionRead", {QString::fromStdString(type)});
    // mutter takes one read at a time and finishes the last one in its own
    // time (late on a loaded machine): until then it refuses the next, which
    // says nothing of this type. It is asked again until the read's end.
    while (answer.type() == QDBusMessage::ErrorMessage && answer.errorName() == kReadInParallel && !budget.over()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      answer = call("SelectionRead", {QString::fromStdString(type)});
    }
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return false;
    QDBusUnixFileDescriptor fd = answer.arguments().front().value<QDBusUnixFileDescriptor>();
    answer = QDBusMessage();
    if (!fd.isValid()) return false;
    std::string data;
    if (!readAll(fd.fileDescriptor(), data, budget, kAnswerLimitMs)) return false;
    item.emplace(type, std::move(data));
    return true;
  };
  // A type whose read failed gets a second try: mutter's bridge to an X11
  // owner drops a read now and then on a loaded machine, and a type left
  // out is lost from the restored clipboard.
  std::vector<std::string> failed;
  auto givenUp = [&] {
    logGivenUp(budget);
    return std::nullopt;
  };
  for (const std::string& type : types) {
    if (budget.over()) return givenUp();
    if (!readType(type)) failed.push_back(type);
  }
  for (const std::string& type : failed) {
    if (budget.over()) return givenUp();
    if (!readType(type)) appLog().notice("clipboard: one type of the clipboard could not be read");
  }
  if (budget.cancelled() || budget.tooLarge()) return givenUp();
  if (item.empty()) return std::vector<ClipboardItem>{};
  return std::vector<ClipboardItem>{std::move(item)};
}

bool MutterRemoteDesktop::write(const std::vector<ClipboardItem>& items) {
  if (!begin()) return false;
  ClipboardItem item = items.empty() ? ClipboardItem{} : items.front();
  // The same text under its short name as well: mutter would keep either
  // at random, and a reader of the short one cannot tell the character set.
  if (auto utf8 = item.find("text/plain;charset=utf-8"), plain = item.find("text/plain");
      utf8 != item.end() && plain != item.end() && utf8->second == plain->second)
    item.erase(plain);
  // mutter keeps one type of an offer once the session ends, the first it
  // knows in the order offered: UTF-8 text first, so that no reader gets
  // text of an unknown character set, then pictures, then the rest.
  auto rank = [](const std::string& type) {
    if (type == "text/plain;charset=utf-8") return 0;
    if (type.rfind("image/", 0) == 0) return 1;
    if (type.rfind("text/plain", 0) == 0) return 3;
    return 2;
  };
  std::vector<std::string> ordered;
  for (const auto& [type, bytes] : item) ordered.push_back(type);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  QStringList types;
  for (const auto& type : ordered) types << QString::fromStdString(type);
  {
    std::lock_guard lock(mutex_);
    offered_ = item;
    owner_ = false;
    expectOwn_ = true;
    awaitingOwner_ = false;
    offerMade_ = true;
    transfersSinceOffer_ = 0;
    keysSent_ = false;
    readAfterKeys_ = false;
    pasteServed_ = false;
    loopRan_ = false;
  }
  ++changes_;
  QVariantMap options;
  options.insert(QStringLiteral("mime-types"), types);
  const QDBusMessage answer = call("SetSelection", {QVariant::fromValue(options)});
  if (answer.type() != QDBusMessage::ReplyMessage) {
    appLog().notice("insertion: mutter did not take the clipboard: %{public}s", answer.errorMessage().toStdString());
    std::lock_guard lock(mutex_);
    offerMade_ = false;
    expectOwn_ = false;
    return false;
  }
  return true;
}

void MutterRemoteDesktop::key(std::uint16_t evdevCode, bool pressed) {
  QString path;
  {
    std::lock_guard lock(mutex_);
    path = session_;
  }
  if (path.isEmpty()) return;
  QDBusMessage message = QDBusMessage::createMethodCall(kService, path, kSession, "NotifyKeyboardKeycode");
  message << static_cast<uint>(evdevCode) << pressed;
  // In order with every other call on this connection; the answer is not needed.
  bus_.send(message);
}

void MutterRemoteDesktop::keysStart(LoopQuestion askApplication) {
  quiet_.stop();
  ++loopRound_;
  askApplication_ = std::move(askApplication);
  std::lock_guard lock(mutex_);
  keysSent_ = true;
  readAfterKeys_ = false;
  pasteServed_ = false;
  loopRan_ = false;
}

void MutterRemoteDesktop::awaitNewOwner() {
  std::lock_guard lock(mutex_);
  awaitingOwner_ = true;
}

bool MutterRemoteDesktop::readAfterKeys() const {
  std::lock_guard lock(mutex_);
  return readAfterKeys_;
}

void MutterRemoteDesktop::whenReadAfterKeys(double limitSeconds, std::function<void()> then) {
  bool now = false;
  int id = 0;
  {
    std::lock_guard lock(mutex_);
    // Also when another program has taken the clipboard since the keys.
    now = readAfterKeys_ || closed_ || session_.isEmpty() || !offerMade_ || (keysSent_ && !owner_ && !expectOwn_);
    if (!now) {
      id = ++waitSerial_;
      readWaiters_.emplace_back(id, std::move(then));
    }
  }
  if (now) {
    if (then) then();
    return;
  }
  // This wait's limit ends this wait alone: the next insertion's wait may
  // have begun by then.
  std::weak_ptr<char> life = life_;
  QTimer::singleShot(static_cast<int>(limitSeconds * 1000), this, [this, life, id] {
    if (!life.lock()) return;
    std::function<void()> then;
    {
      std::lock_guard lock(mutex_);
      auto it = std::find_if(readWaiters_.begin(), readWaiters_.end(), [id](const auto& w) { return w.first == id; });
      if (it == readWaiters_.end()) return;
      then = std::move(it->second);
      readWaiters_.erase(it);
      // A read over but for its quiet time counts; one still being written
      // does not, nor one the application has not yet taken in.
      if (pasteServed_ && serving_ == 0 && loopRan_) readAfterKeys_ = true;
    }
    // Nobody waits for the application's answers any more.
    ++loopRound_;
    if (then) then();
  });
}

void MutterRemoteDesktop::runReadWaiters() {
  std::vector<std::pair<int, std::function<void()>>> waiters;
  {
    std::lock_guard lock(mutex_);
    waiters.swap(readWaiters_);
  }
  for (auto& [id, then] : waiters)
    if (then) then();
}

void MutterRemoteDesktop::serve(const QString& mime, std::uint32_t serial, bool pasteRead) {
  std::string data;
  bool have = false;
  QString path;
  {
    std::lock_guard lock(mutex_);
    path = session_;
    auto it = offered_.find(mime.toStdString());
    if (owner_ || expectOwn_) {
      have = it != offered_.end();
      if (have) data = it->second;
    }
    ++serving_;
  }
  std::weak_ptr<char> life = life_;
  auto job = [this, life, path, serial, have, data = std::move(data), pasteRead] {
    bool written = false;
    if (have) {
      QDBusMessage answer = callOn(path, "SelectionWrite", {static_cast<uint>(serial)});
      if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()) {
        QDBusUnixFileDescriptor fd = answer.arguments().front().value<QDBusUnixFileDescriptor>();
        answer = QDBusMessage();
        // Every copy of the descriptor is closed before mutter hears we are done.
        written = fd.isValid() && writeAll(fd.fileDescriptor(), data, kAnswerLimitMs);
        if (written) awaitReaderTook(fd.fileDescriptor(), kAnswerLimitMs / 1000.0);
      }
    }
    // Answered by mutter: every signal it sent before is queued for the
    // main thread ahead of what is posted here.
    callOn(path, "SelectionWriteDone", {static_cast<uint>(serial), written});
    QMetaObject::invokeMethod(
        this,
        [this, life, path, pasteRead] {
          if (life.lock()) served(path, pasteRead);
        },
        Qt::QueuedConnection);
  };
  {
    std::lock_guard lock(serveMutex_);
    serveJobs_.push_back(std::move(job));
  }
  serveChanged_.notify_all();
}

void MutterRemoteDesktop::served(const QString& path, bool pasteRead) {
  bool stop = false;
  bool quiet = false;
  {
    std::lock_guard lock(mutex_);
    if (session_ != path) return;
    if (serving_ > 0) --serving_;
    // mutter has its copy once its read is over: the session may end.
    stop = ending_ && serving_ == 0;
    if (pasteRead && keysSent_) pasteServed_ = true;
    quiet = pasteServed_ && !readAfterKeys_ && serving_ == 0;
  }
  if (stop) stopAfter(kCopyGraceMs);
  if (quiet) awaitLoop();
}

void MutterRemoteDesktop::awaitLoop() {
  const int round = ++loopRound_;
  if (askApplication_) {
    // mutter copies our bytes into the application's pipe at once: the
    // application may still be busy and read them only later. Were the old
    // clipboard back before then, a toolkit would give the read up and
    // paste that instead.
    {
      std::lock_guard lock(mutex_);
      loopRan_ = false;
    }
    askLoop(round, 0);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    loopRan_ = true;
  }
  // The application may give its read up and ask again (a toolkit that saw
  // something change): the clipboard stays ours until the reads went quiet.
  quiet_.start(kQuietMs);
}

void MutterRemoteDesktop::askLoop(int round, int answers) {
  std::weak_ptr<char> life = life_;
  askApplication_([this, life, round, answers](LoopAnswer answer) {
    if (!life.lock() || round != loopRound_) return;
    {
      std::lock_guard lock(mutex_);
      if (session_.isEmpty()) return;
    }
    if (answer == LoopAnswer::silent) return askLoop(round, answers);
    if (answer == LoopAnswer::answered && answers + 1 < kLoopTurns) return askLoop(round, answers + 1);
    // An application that cannot be asked is taken as done with its read
    // once it was served, as one outside the accessibility bus.
    if (answer == LoopAnswer::unreachable)
      appLog().notice("insertion: the application in front did not answer on the accessibility bus");
    {
      std::lock_guard lock(mutex_);
      loopRan_ = true;
    }
    quiet_.start(kQuietMs);
  });
}

void MutterRemoteDesktop::quietOver() {
  {
    std::lock_guard lock(mutex_);
    if (!pasteServed_ || serving_ > 0 || readAfterKeys_ || !loopRan_) return;
    // A copy another program made meanwhile was handled before now: the
    // waiters see it in the change count.
    readAfterKeys_ = true;
  }
  runReadWaiters();
}

void MutterRemoteDesktop::onSignal(const QDBusMessage& message) {
  {
    std::lock_guard lock(mutex_);
    if (session_.isEmpty() || message.path() != session_) return;
  }
  const QString member = message.member();
  const QVariantList arguments = message.arguments();
  if (member == QLatin1String("SelectionOwnerChanged") && !arguments.isEmpty()) {
    const QVariantMap options = variantMap(arguments.front());
    const bool ours = options.value(QStringLiteral("session-is-owner")).toBool();
    std::vector<std::string> types;
    for (const QString& type : stringList(options.value(QStringLiteral("mime-types"))))
      if (isContentType(type)) types.push_back(type.toStdString());
    bool taken = false;
    bool handedOn = false;
    {
      std::lock_guard lock(mutex_);
      if (ours) {
        owner_ = true;
        expectOwn_ = false;
      } else if (expectOwn_) {
        // Announced before our offer was made: the owner it replaced.
        otherTypes_ = std::move(types);
      } else {
        if (owner_) ++changes_;
        taken = owner_ && keysSent_;
        handedOn = awaitingOwner_ && ending_;
        awaitingOwner_ = false;
        owner_ = false;
        otherTypes_ = std::move(types);
      }
    }
    changed_.notify_all();
    // Another program copied before the application read the paste: it
    // reads their copy, and nothing of ours is left to wait for.
    if (taken) runReadWaiters();
    if (handedOn) stopAfter(kCopyGraceMs);
    return;
  }
  if (member == QLatin1String("SelectionTransfer") && arguments.size() >= 2) {
    bool pasteRead = false;
    {
      std::lock_guard lock(mutex_);
      ++transfersSinceOffer_;
      // The first read of an offer is mutter's own clipboard manager.
      pasteRead = keysSent_ && transfersSinceOffer_ >= 2;
    }
    // The old clipboard comes back only once the application has its data.
    quiet_.stop();
    ++loopRound_;
    serve(arguments.at(0).toString(), arguments.at(1).toUInt(), pasteRead);
    return;
  }
  if (member == QLatin1String("Closed")) {
    appLog().notice("insertion: the desktop closed the remote-desktop session");
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      session_.clear();
      owner_ = false;
      ending_ = false;
    }
    changed_.notify_all();
    runReadWaiters();
  }
}

}  // namespace talvenor
