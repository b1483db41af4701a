// The start-up probes' common end: once the window has been painted for the first time, note the
// moment or grab the window, and end the process there, before any close or teardown.
//
//   --stamp-fd N   writes the CLOCK_MONOTONIC time of the first paint, in nanoseconds, to fd N
//   --grab FILE    saves the window as it was first painted into FILE (PNG)
#pragma once

#include <QString>

class QWidget;

struct PaintProbeOptions {
  int stampFd = -1;
  QString grabFile;
  bool EndsAtPaint() const { return stampFd >= 0 || !grabFile.isEmpty(); }
};

// Takes the probe's options out of argv, leaving the rest for the program.
PaintProbeOptions TakePaintProbeOptions(int& argc, char** argv);

// At the first paint of window: when the options ask for it, stamps or grabs and ends the process
// at once; otherwise calls whenPainted once, after the paint.
void StopAtFirstPaint(QWidget* window, const PaintProbeOptions& options,
                      void (*whenPainted)() = nullptr);
