// test-labels: tsan
// The update on a worker thread: where its work, cursor, OnUpdate and errors run, the race for
// the update, and freeing a component whose worker is busy. Apart from the other update tests so
// that ThreadSanitizer runs these without the toolkit's own threads of modal windows.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/updateok_testing.h"
#include "platform/controls/screen.h"
#include "platform/core/component.h"
#include "platform/core/exception.h"
#include "platform/core/exceptionreporter.h"
#include "platform/system/thread.h"
#include "tests/framework/frameworkfixtures.h"

namespace chorvane {
namespace {

using namespace frameworkfixtures;
using Cap = TtpUpdateCapabilities;

// Far beyond what any of these cases takes, even on a loaded machine: reaching it means a hang.
constexpr std::chrono::seconds kHangDeadline(60);

// A test that hangs cannot go on safely, as a worker may still use what the test holds: it ends
// the test program, naming what never happened.
[[noreturn]] void AbortHung(const std::string& what) {
  std::fprintf(stderr, "hung: %s did not happen within %lld s\n", what.c_str(),
               static_cast<long long>(kHangDeadline.count()));
  std::fflush(stderr);
  std::abort();
}

// Lets the GUI thread run what other threads hand it until done() holds.
void ServeGuiThreadUntil(const std::function<bool()>& done, const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + kHangDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) AbortHung(what);
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Watches the thread that made it, which may block where it cannot look at a clock itself.
class THangWatch {
 public:
  explicit THangWatch(std::string what)
      : what_(std::move(what)), watcher_([this] {
          std::unique_lock lock(mutex_);
          if (!changed_.wait_for(lock, kHangDeadline, [this] { return done_; })) AbortHung(what_);
        }) {}
  ~THangWatch() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    watcher_.join();
  }
  THangWatch(const THangWatch&) = delete;
  THangWatch& operator=(const THangWatch&) = delete;

 private:
  const std::string what_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread watcher_;  // last: starts once the rest is made
};

// The threads of this process, as the kernel lists them.
int ThreadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// Every test here has a deadline of its own: a hang ends the test program with its name.
class ThreadedUpdateTest : public UpdateFixture {
 protected:
  THangWatch hangWatch{std::string("the end of ") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(ThreadedUpdateTest, AThreadedUpdateRunsOnTheWorkerWithItsCursorAndOnUpdateOnTheGuiThread) {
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

TEST_F(ThreadedUpdateTest, AfterAFailedThreadedUpdateUpdateAndRefreshAnswerFalseWithoutWork) {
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

TEST_F(ThreadedUpdateTest, AnExceptionOfAThreadedUpdateIsReportedOnTheGuiThread) {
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
  ServeGuiThreadUntil([] { return !reports.empty(); }, "the report");
  SetExceptionReporter(nullptr);
  EXPECT_EQ(reports, (std::vector<std::string>{"the work failed"}));
  EXPECT_TRUE(reportedOnGuiThread);
  EXPECT_EQ(Screen.Cursor(), crCross);
  EXPECT_TRUE(log.entries.empty());
  EXPECT_EQ(StateText(*component), "neither");
}

TEST_F(ThreadedUpdateTest, RacedFromTwoThreadsAThreadedUpdateRunsItsWorkExactlyOnce) {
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
    ServeGuiThreadUntil([&] { return racerDone.load(); }, "the racer's end");
    racing.join();
    EXPECT_EQ(component->work.runs, 1);
    EXPECT_TRUE(component->Updated());
    EXPECT_EQ(log.entries, (std::vector<std::string>{"OnUpdate Link"}));
    log.entries.clear();
    Free(component);
  }
}

TEST_F(ThreadedUpdateTest, FreeingAComponentWaitsForItsWorkerWhoseWorkStillFindsItWhole) {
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
  ServeGuiThreadUntil([&] { return workStarted.load(); }, "the work's start");
  freeing = true;
  Free(component);
  EXPECT_TRUE(destroyingSeenByWork);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnUpdate Link"}));
}

TEST_F(ThreadedUpdateTest, FreedAsItsWorkerStartsAComponentIsStillUpdatedOnceWithoutARace) {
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

TEST_F(ThreadedUpdateTest, AnOnUpdateThatFreesItsThreadedComponentEndsTheWorkerWithoutAHang) {
  const int threadsBefore = ThreadCount();
  auto* component = NewComponent();
  component->SettpOptions({Cap::tpUpdateByThread});
  // The handler runs on the GUI thread while the worker waits for it there.
  log.duringUpdate = [&] {
    Free(component);
    component = nullptr;
  };
  EXPECT_FALSE(component->Update());
  ServeGuiThreadUntil([&] { return component == nullptr; }, "OnUpdate");
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnUpdate Link"}));
  // The worker ends, and the event loop frees it after that.
  ServeGuiThreadUntil([&] { return ThreadCount() == threadsBefore; }, "the worker's end");
}

TEST_F(ThreadedUpdateTest, AThreadedUpdateWhoseHourglassCannotBeShownLeavesTheComponentNotBusy) {
  static std::vector<std::string> reports;
  reports.clear();
  SetExceptionReporter([](const std::exception& error) { reports.emplace_back(error.what()); });
  const TScopedRestore cursors = ReplaceUpdateCursor([](int cursor) {
    if (cursor == crHourGlass) throw Exception("no cursor");
    Screen.SetCursor(cursor);
  });
  auto* component = NewComponent();
  component->SettpOptions({Cap::tpUpdateByThread});
  EXPECT_FALSE(component->Update());
  component->Updater()->WaitFor();
  ServeGuiThreadUntil([] { return !reports.empty(); }, "the report");
  SetExceptionReporter(nullptr);
  EXPECT_EQ(reports, (std::vector<std::string>{"no cursor"}));
  EXPECT_EQ(component->work.runs, 0);
  EXPECT_EQ(StateText(*component), "neither");
  EXPECT_TRUE(log.entries.empty());
}

}  // namespace
}  // namespace chorvane
