// Start-up of Chorvane as main() does it, ending once the main window has been painted, so that
// it can be timed against the minimal window. With --settle SECONDS it goes on running that long
// after the window is painted, so that its memory can be measured once the sound output is ready.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstring>
#include <string>

#include "app/frmbells.h"
#include "app/startup.h"
#include "platform/controls/application.h"

namespace {

class CloseWhenPainted : public QObject {
 public:
  explicit CloseWhenPainted(int settleMilliseconds) : settleMilliseconds_(settleMilliseconds) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !closing_) {
      closing_ = true;
      QTimer::singleShot(settleMilliseconds_, [] { chorvane::Application.MainForm()->Close(); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  int settleMilliseconds_;
  bool closing_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace chorvane;
  int settleMilliseconds = 0;
  if (argc > 2 && std::strcmp(argv[1], "--settle") == 0)
    settleMilliseconds = static_cast<int>(std::stod(argv[2]) * 1000);
  Application.Initialize(argc, argv);
  RegisterProgramClasses();
  Application.InstallTerminationHandlers();
  TfrmBells* frmBells = nullptr;
  Application.CreateForm(frmBells);
  CloseWhenPainted closeWhenPainted(settleMilliseconds);
  frmBells->Widget()->installEventFilter(&closeWhenPainted);
  return Application.Run();
}
