// A text field for the insertion tests: a Qt window whose field has the
// keyboard focus. It reads commands on standard input and answers on
// standard output, one line each:
//   text   -> "text <hex of the field's UTF-8 text>" (no-break spaces kept)
//   clear  -> "ok"
//   slow N -> "ok"; the next paste key blocks the program's main loop for
//             N ms before the field takes the paste (a busy application)
// and says "ready" once its field has the focus.
#include <QApplication>
#include <QByteArray>
#include <QKeyEvent>
#include <QKeySequence>
#include <QThread>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

class SlowPaste : public QObject {
 public:
  int blockMs = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (blockMs > 0 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
      const int ms = blockMs;
      blockMs = 0;
      QThread::msleep(static_cast<unsigned long>(ms));
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QPlainTextEdit field;
  field.setWindowTitle("talvenor insertion target");
  field.resize(600, 200);
  field.show();
  field.activateWindow();
  field.setFocus();
  SlowPaste slowPaste;
  field.installEventFilter(&slowPaste);

  QTimer readiness;
  readiness.setInterval(20);
  QObject::connect(&readiness, &QTimer::timeout, [&] {
    if (field.isActiveWindow() && field.hasFocus()) {
      std::printf("ready\n");
      std::fflush(stdout);
      readiness.stop();
    } else {
      field.activateWindow();
      field.raise();
      field.setFocus();
    }
  });
  readiness.start();

  std::string pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      app.quit();
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string command = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (command == "text") {
        std::printf("text %s\n", field.document()->toRawText().replace(QChar::ParagraphSeparator, u'\n').toUtf8().toHex().constData());
      } else if (command == "clear") {
        field.clear();
        std::printf("ok\n");
      } else if (command.rfind("slow ", 0) == 0) {
        slowPaste.blockMs = std::atoi(command.c_str() + 5);
        std::printf("ok\n");
      } else if (command == "quit") {
        app.quit();
      }
      std::fflush(stdout);
    }
  });
  return app.exec();
}
