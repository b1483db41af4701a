// The update on a worker thread: where its work, cursor, OnUpdate and errors run, the race for
// the update, and freeing a component whose worker is busy. Apart from the other update tests so
// that ThreadSanitizer runs these without the toolkit's own threads of modal windows.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/updateok.h"
#include "platform/controls/screen.h"
#include "platform/core/component.h"
#include "platform/core/exception.h"
#include "platform/system/thread.h"
#include "tests/framework/frameworkfixtures.h"

namespace chorvane {
namespace {

using namespace frameworkfixtures;
using Cap = TtpUpdateCapabilities;

using UpdateTest = UpdateFixture;

// Lets the GUI thread run what other threads hand it until done() holds.
void ServeGuiThreadUntil(const std::function<bool()>& done) {
  while (!done()) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(UpdateTest, AThreadedUpdateRunsOnTheWorkerWithItsCursorAndOnUpdateOnTheGuiThread) {
  auto* component = NewComponent();
  component->SettpOptions({Cap::tpUpdateByThread});
  Screen.SetCursor(crCross);
  bool workOnGuiThread = true;
  TCursor cursorDuringWork = crDefault;
  component->work.during = [&] {
    workOnGuiThread = TThread::IsGuiThread();
    TThread::Synchronize([&] { cursorDuringWork = Screen.Cursor(); });
  };
  bool onUpdateOnGuiThread = false;
  component->SetOnUpdate(TNotifyEvent(&log, &TEventLog::Update));
  log.duringUpdate = [&] { onUpdateOnGuiThread = TThread::IsGuiThread(); };

  EXPECT_FALSE(component->Update());  // handed to the worker
  TTpUpdater* updater = component->Updater();
  ASSERT_NE(updater, nullptr);
  EXPECT_EQ(updater->Target(), component);
  updater->WaitFor();  // runs the worker's hand-overs meanwhile

  EXPECT_EQ(component->work.runs, 1);
  EXPECT_FALSE(workOnGuiThread);
  EXPECT_EQ(cursorDuringWork, crHourGlass);
  EXPECT_EQ(Screen.Cursor(), crCross);
  EXPECT_TRUE(onUpdateOnGuiThread);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnUpdate Link"}));
  EXPECT_TRUE(component->Updated());
  EXPECT_TRUE(updater->Started());
  EXPECT_EQ(component->Updater(), updater);  // kept after it has finished
  EXPECT_TRUE(component->Update());
  Free(component);
}

TEST_F(UpdateTest, AfterAFailedThreadedUpdateUpdateAndRefreshAnswerFalseWithoutWork) {
  auto* component = NewComponent();
  component->SettpOptions({Cap::tpUpdateByThread});
  component->work.answers = {false};
  EXPECT_FALSE(component->Update());
  component->Updater()->WaitFor();
  EXPECT_EQ(component->work.runs, 1);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnUpdate Link"}));
  EXPECT_FALSE(component->Update());
  EXPECT_FALSE(component->Refresh());
  EXPECT_EQ(component->work.runs, 1);
  EXPECT_EQ(StateText(*component), "neither");
}

TEST_F(UpdateTest, AnExceptionOfAThreadedUpdateIsReportedOnTheGuiThread) {
  static std::vector<std::string> reports;
  static std::atomic<bool> reportedOnGuiThread{false};
  reports.clear();
  SetExceptionReporter([](const std::exception& error) {
    reportedOnGuiThread = TThread::IsGuiThread();
    reports.emplace_back(error.what());
  });
  auto* component = NewComponent();
  component->SettpOptions({Cap::tpUpdateByThread});
  component->work.raise = true;
  Screen.SetCursor(crCross);
  EXPECT_FALSE(component->Update());
  component->Updater()->WaitFor();
  ServeGuiThreadUntil([] { return !reports.empty(); });
  SetExceptionReporter(nullptr);
  EXPECT_EQ(reports, (std::vector<std::string>{"the work failed"}));
  EXPECT_TRUE(reportedOnGuiThread);
  EXPECT_EQ(Screen.Cursor(), crCross);
  EXPECT_TRUE(log.entries.empty());
  EXPECT_EQ(StateText(*component), "neither");
}

TEST_F(UpdateTest, RacedFromTwoThreadsAThreadedUpdateRunsItsWorkExactlyOnce) {
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    auto* component = NewComponent();
    component->SettpOptions({Cap::tpUpdateByThread});
    // The work waits for the racer to be running, so that it has its chance at the update.
    std::atomic<bool> racerRunning{false};
    component->work.during = [&] {
      while (!racerRunning) std::this_thread::yield();
    };
    EXPECT_FALSE(component->Update());
    std::atomic<bool> racerDone{false};
    std::thread racing([&] {
      racerRunning = true;
      component->Update();
      racerDone = true;
    });
    component->Updater()->WaitFor();
    ServeGuiThreadUntil([&] { return racerDone.load(); });
    racing.join();
    EXPECT_EQ(component->work.runs, 1);
    EXPECT_TRUE(component->Updated());
    EXPECT_EQ(log.entries, (std::vector<std::string>{"OnUpdate Link"}));
    log.entries.clear();
    Free(component);
  }
}

TEST_F(UpdateTest, FreeingAComponentWaitsForItsWorkerWhoseWorkStillFindsItWhole) {
  auto* component = NewComponent();
  component->SettpOptions({Cap::tpUpdateByThread});
  std::atomic<bool> workStarted{false};
  std::atomic<bool> freeing{false};
  bool destroyingSeenByWork = false;
  component->work.during = [&] {
    workStarted = true;
    while (!freeing) std::this_thread::yield();
    // Runs on the GUI thread, which serves it only while Free waits for the worker.
    TThread::Synchronize(
        [&] { destroyingSeenByWork = component->HasState(TComponentStateFlag::csDestroying); });
  };
  EXPECT_FALSE(component->Update());
  ServeGuiThreadUntil([&] { return workStarted.load(); });
  freeing = true;
  Free(component);
  EXPECT_TRUE(destroyingSeenByWork);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnUpdate Link"}));
}

TEST_F(UpdateTest, FreedAsItsWorkerStartsAComponentIsStillUpdatedOnceWithoutARace) {
  // The worker's first look at the component state meets the GUI thread marking it destroyed.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    auto* component = NewComponent();
    component->SettpOptions({Cap::tpUpdateByThread});
    std::atomic<int> runs{0};
    component->work.during = [&runs] { ++runs; };
    EXPECT_FALSE(component->Update());
    Free(component);
    EXPECT_EQ(runs.load(), 1);
  }
}

}  // namespace
}  // namespace chorvane
