// A window with one text field, for tests that type, paste and select in a
// real application: talvenor-test-field --title T [--text TEXT] [--select FROM LENGTH] [--record FILE]
// Prints "ready" once the field has the focus; with --record, every change
// of the text is written to FILE (replaced whole).
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString title = "Test Field", text, record;
  int from = -1, length = 0;
  const QStringList args = QApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--title" && i + 1 < args.size()) title = args[++i];
    else if (args[i] == "--text" && i + 1 < args.size()) text = args[++i];
    else if (args[i] == "--record" && i + 1 < args.size()) record = args[++i];
    else if (args[i] == "--select" && i + 2 < args.size()) {
      from = args[++i].toInt();
      length = args[++i].toInt();
    }
  }
  QWidget window;
  window.setWindowTitle(title);
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit(text);
  field->setMinimumWidth(600);
  layout->addWidget(field);
  auto save = [field, record] {
    if (record.isEmpty()) return;
    QSaveFile out(record);
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write(field->text().toUtf8());
    out.commit();
  };
  QObject::connect(field, &QLineEdit::textChanged, save);
  save();
  window.show();
  window.activateWindow();
  field->setFocus();
  if (from >= 0) field->setSelection(from, length);
  // Ready once the window system gave the window the focus.
  auto* poll = new QTimer(&window);
  QObject::connect(poll, &QTimer::timeout, [&, poll] {
    if (!field->hasFocus() || !window.isActiveWindow()) {
      window.activateWindow();
      return;
    }
    poll->stop();
    std::printf("ready\n");
    std::fflush(stdout);
  });
  poll->start(50);
  return app.exec();
}
