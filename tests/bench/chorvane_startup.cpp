// Start-up of Chorvane as main() does it, ending once the main window has been painted, so that
// it can be timed against the minimal window. With --settle SECONDS it goes on running that long
// after the window is painted, so that its memory can be measured once the sound output is ready.
// With --stamp-fd or --grab (paint_probe.h) it ends the process at the first paint instead, with
// no close; a grab shows the clock at a fixed time, as the hand-built window's grab does.
#include <QApplication>
#include <QDateTime>
#include <QTimer>
#include <cstring>
#include <string>

#include "app/frmbells.h"
#include "app/startup.h"
#include "paint_probe.h"
#include "platform/controls/application.h"
#include "platform/system/clock_testing.h"

namespace {

int settleMilliseconds = 0;

void CloseAfterSettling() {
  QTimer::singleShot(settleMilliseconds, [] { chorvane::Application.MainForm()->Close(); });
}

}  // namespace

int main(int argc, char** argv) {
  using namespace chorvane;
  const PaintProbeOptions probe = TakePaintProbeOptions(argc, argv);
  if (argc > 2 && std::strcmp(argv[1], "--settle") == 0)
    settleMilliseconds = static_cast<int>(std::stod(argv[2]) * 1000);
  if (!probe.grabFile.isEmpty())
    SetClockForTesting([] { return QDateTime(QDate(2026, 12, 15), QTime(10, 56, 0)); });
  Application.Initialize(argc, argv);
  RegisterProgramClasses();
  Application.InstallTerminationHandlers();
  TfrmBells* frmBells = nullptr;
  Application.CreateForm(frmBells);
  StopAtFirstPaint(frmBells->Widget(), probe, &CloseAfterSettling);
  return Application.Run();
}
