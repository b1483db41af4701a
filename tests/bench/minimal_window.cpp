// The yardstick for start-up: a Qt Widgets program that shows one window and ends once it has
// been painted (with --stamp-fd or --grab, paint_probe.h, at the first paint itself).
#include <QApplication>
#include <QLabel>

#include "paint_probe.h"

int main(int argc, char** argv) {
  const PaintProbeOptions probe = TakePaintProbeOptions(argc, argv);
  QApplication application(argc, argv);
  QLabel window("10:56 am");
  window.setWindowTitle("Minimal");
  window.resize(314, 214);
  StopAtFirstPaint(&window, probe, [] { QApplication::quit(); });
  window.show();
  return application.exec();
}
