// The program's start: a failure before the message loop runs is reported and ends the program
// with status 1; on the offscreen platform, where nobody sees a box, on stderr alone.
#include "app/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "platform/core/classinfo.h"
#include "platform/streaming/formdefinitions.h"

namespace chorvane {
namespace {

// Makes every later non-blocking pipe2() of this process fail as it does when the process has run
// out of file descriptors. Only that call: the rest of the process, a sanitizer's own plain pipes
// included, goes on working.
void RefuseNonBlockingPipes() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pipe2, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),  // flags, low word
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_NONBLOCK, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EMFILE),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    std::abort();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0 || errno != EMFILE) std::abort();
}

// Offscreen nobody could close a box: one that opens anyway is reported on stderr and closed,
// so that the test fails instead of waiting for good.
void ReportMessageBoxes() {
  auto* poll = new QTimer(QApplication::instance());
  QObject::connect(poll, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      std::fputs("a message box opened\n", stderr);
      box->buttons().first()->click();
    }
  });
  poll->start(10);
}

// Starts the program as main() does, in a process that cannot make pipes.
int StartWithoutPipes() {
  ReportMessageBoxes();
  RefuseNonBlockingPipes();
  int argc = 1;
  char name[] = "chorvane";
  char* argv[] = {name, nullptr};
  return RunChorvane(argc, argv);
}

TEST(StartUpTest, RegistersTheClassesOfEveryLayerThatTheWindowsDefinitionNames) {
  RegisterProgramClasses();
  for (const char* name :
       {"TtpAction", "TtpStatusBar", "TIniFileLink", "TEditRestorer", "TfrmBells"})
    EXPECT_NE(FindClass(name), nullptr) << name;
  EXPECT_NE(FindFormDefinition("TfrmBells"), nullptr);
}

TEST(StartUpTest, AFailureOffscreenIsOneLineOnStderrAndStatusOneWithoutABox) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(StartWithoutPipes()), testing::ExitedWithCode(1),
              "^chorvane: Cannot install the termination handlers: [^\n]+\n$");
}

}  // namespace
}  // namespace chorvane
