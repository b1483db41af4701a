// Start-up of Chorvane as main() does it, ending once the main window has been painted, so that
// it can be timed against the minimal window.
#include <QApplication>
#include <QEvent>
#include <QTimer>

#include "app/frmbells.h"
#include "platform/controls/application.h"

namespace {

class CloseWhenPainted : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      QTimer::singleShot(0, [] { chorvane::Application.MainForm()->Close(); });
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace chorvane;
  Application.Initialize(argc, argv);
  RegisterBellClasses();
  Application.InstallTerminationHandlers();
  TfrmBells* frmBells = nullptr;
  Application.CreateForm(frmBells);
  CloseWhenPainted closeWhenPainted;
  frmBells->Widget()->installEventFilter(&closeWhenPainted);
  return Application.Run();
}
