// A window with one text field for the accessibility tests; its kind comes
// from TALVENOR_TEST_FIELD: "plain" (a multi-line field, the default) or
// "password" (a one-line password field). It says "ready" once the field has
// the focus, and answers "text" on standard input with
// "text <hex of the field's UTF-8 text>"; "hold" stops its main loop (after
// "ok") until the line "release" (then "ok" again).
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const char* kind = std::getenv("TALVENOR_TEST_FIELD");
  const bool password = kind && std::string(kind) == "password";
  QWidget* field = nullptr;
  QLineEdit line;
  QPlainTextEdit plain;
  if (password) {
    line.setEchoMode(QLineEdit::Password);
    field = &line;
  } else {
    field = &plain;
  }
  field->setWindowTitle("talvenor text field");
  field->resize(600, 200);
  field->show();
  field->activateWindow();
  field->setFocus();
  auto text = [&] { return password ? line.text() : plain.toPlainText(); };

  QTimer readiness;
  readiness.setInterval(20);
  QObject::connect(&readiness, &QTimer::timeout, [&] {
    if (field->isActiveWindow() && field->hasFocus()) {
      std::printf("ready\n");
      std::fflush(stdout);
      readiness.stop();
    } else {
      field->activateWindow();
      field->raise();
      field->setFocus();
    }
  });
  readiness.start();

  std::string pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      app.quit();
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string command = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (command == "text") {
        std::printf("text %s\n", text().toUtf8().toHex().constData());
      } else if (command == "hold") {
        // The main loop stops: only the line "release" on the input goes on.
        std::printf("ok\n");
        std::fflush(stdout);
        while (pending.find("release\n") == std::string::npos) {
          const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
          if (got <= 0) break;
          pending.append(buffer, static_cast<std::size_t>(got));
        }
        const std::size_t release = pending.find("release\n");
        pending.erase(0, release == std::string::npos ? pending.size() : release + 8);
        std::printf("ok\n");
      } else if (command == "quit") {
        app.quit();
      }
      std::fflush(stdout);
    }
  });
  return app.exec();
}
