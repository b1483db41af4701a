// The yardstick for start-up: a Qt Widgets program that shows one window and ends once it has
// been painted.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>

namespace {

class QuitWhenPainted : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) QTimer::singleShot(0, qApp, &QApplication::quit);
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QLabel window("10:56 am");
  window.setWindowTitle("Minimal");
  window.resize(314, 214);
  QuitWhenPainted quitWhenPainted;
  window.installEventFilter(&quitWhenPainted);
  window.show();
  return application.exec();
}
