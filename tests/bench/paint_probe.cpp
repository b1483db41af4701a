/*
 * Command-line options are stripped from argv, then an event filter on the window waits for its
 * first Paint event. That event only queues a zero timer, so the work runs once control is back in
 * the event loop. There the time is taken, and the process either writes its grab and stamp and
 * exits, or carries on through the callback.
 */
#include "paint_probe.h"

#include <unistd.h>

#include <QEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <utility>

namespace {

long long MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

class FirstPaintWatch : public QObject {
 public:
  FirstPaintWatch(QWidget* window, PaintProbeOptions options, void (*whenPainted)())
      : QObject(window), window_(window), options_(std::move(options)), whenPainted_(whenPainted) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Paint && !seen_) {
      // Set for good, as grab() in Painted() sends the window another Paint event, which must not
      // queue a second run.
      seen_ = true;
      // Runs once this paint, the children's and the flush to the screen are done.
      QTimer::singleShot(0, this, [this] {
        try {
          Painted();
        } catch (const std::exception& error) {
          std::fprintf(stderr, "probe: %s\n", error.what());
          _exit(1);
        }
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void Painted() {
    // Taken before the grab, so that rendering and PNG encoding don't count in the stamp.
    const long long stamp = MonotonicNanoseconds();
    if (!options_.EndsAtPaint()) {
      if (whenPainted_ != nullptr) whenPainted_();
      return;
    }
    int status = 0;
    if (!options_.grabFile.isEmpty() && !window_->grab().save(options_.grabFile, "PNG")) {
      std::fprintf(stderr, "probe: cannot write %s\n", qPrintable(options_.grabFile));
      status = 1;
    }
    if (options_.stampFd >= 0) {
      const std::string line = std::to_string(stamp) + "\n";
      if (write(options_.stampFd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        status = 1;
    }
    // _exit skips the stdio flush that exit would do.
    std::fflush(nullptr);
    _exit(status);  // the figure ends at the paint: no close, no teardown
  }

  QWidget* window_;
  PaintProbeOptions options_;
  void (*whenPainted_)();
  bool seen_ = false;
};

}  // namespace

// With "p --grab a.png --settle 2", argc falls from 5 to 3 and argv becomes "p --settle 2". An
// option that comes last, without its value, stays in argv.
PaintProbeOptions TakePaintProbeOptions(int& argc, char** argv) {
  PaintProbeOptions options;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stamp-fd") == 0 && i + 1 < argc) {
      options.stampFd = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--grab") == 0 && i + 1 < argc) {
      options.grabFile = QString::fromLocal8Bit(argv[++i]);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return options;
}

void StopAtFirstPaint(QWidget* window, const PaintProbeOptions& options, void (*whenPainted)()) {
  // The window, as QObject parent, deletes the watch.
  window->installEventFilter(new FirstPaintWatch(window, options, whenPainted));
}
