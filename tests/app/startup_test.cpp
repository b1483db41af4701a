// The program's start: a failure before the message loop runs is reported and ends the program
// with status 1.
#include "app/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cerrno>
#include <cstdlib>

namespace chorvane {
namespace {

// Leaves a single free file descriptor: enough to open and close one file at a time, too few for
// the pipe that the termination handlers need.
void LeaveOneFileDescriptor() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = 256 < limit.rlim_max ? 256 : limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  int last = -1;
  while (true) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    last = fd;
  }
  if (errno != EMFILE || last < 0) std::abort();
  close(last);
}

// Presses OK on the message box that the error opens, so that the program can go on to its end.
void CloseMessageBoxes() {
  auto* poll = new QTimer(QApplication::instance());
  QObject::connect(poll, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
      box->buttons().first()->click();
  });
  poll->start(10);
}

// Starts the program as main() does, with a single file descriptor left.
int StartWithOneFileDescriptorLeft() {
  CloseMessageBoxes();
  LeaveOneFileDescriptor();
  int argc = 1;
  char name[] = "chorvane";
  char* argv[] = {name, nullptr};
  return RunChorvane(argc, argv);
}

TEST(StartUpTest, AFailureToInstallTheTerminationHandlersIsReportedAndEndsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(StartWithOneFileDescriptorLeft()), testing::ExitedWithCode(1),
              "chorvane: Cannot install the termination handlers: ");
}

}  // namespace
}  // namespace chorvane
