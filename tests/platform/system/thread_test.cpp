// test-labels: tsan
#include "platform/system/thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/exceptionreporter.h"
#include "platform/system/files.h"

namespace chorvane {
namespace {

using namespace std::chrono_literals;

// Generous: it only bounds how long a failing test takes on a loaded machine.
constexpr auto kHangGuard = 10s;

// Runs the event loop until done() holds or the guard runs out; answers done().
bool WaitUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  // The condition is tested before events are processed, so one that already holds returns without
  // running the event loop. After the guard runs out it is asked once more, so work done by the
  // last pass still counts.
  while (!done() && clock.elapsed() < std::chrono::milliseconds(kHangGuard).count())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  return done();
}

struct TReport {
  std::string message;
  // Taken while the reporter runs, because the thread that made the report cannot be found out
  // afterwards.
  bool onGuiThread;
};

// Guards reports: the reporter makes no assumption about which thread calls it, and a test may be
// polling the list meanwhile.
std::mutex reportsMutex;
std::vector<TReport> reports;

void RecordReport(const std::exception& error) {
  const std::lock_guard lock(reportsMutex);
  reports.push_back({error.what(), TThread::IsGuiThread()});
}

// Answers a copy, so a test can examine the reports without holding the lock.
std::vector<TReport> Reports() {
  const std::lock_guard lock(reportsMutex);
  return reports;
}

class ThreadTest : public testing::Test {
 protected:
  void SetUp() override {
    // Emptied before the recorder is installed, since the list is global and the tests count its
    // entries exactly.
    reports.clear();
    SetExceptionReporter(&RecordReport);
  }
  void TearDown() override { SetExceptionReporter(nullptr); }
};

// Runs the function it was made with as its Execute.
class TWorker : public TThread {
 public:
  // The body receives the worker itself, so that a lambda can wait on it or poll Terminated, which
  // the using-declaration below makes callable from outside the class.
  explicit TWorker(std::function<void(TWorker&)> body) : body_(std::move(body)) {}
  using TThread::Terminated;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(TWorker&)> body_;
};

TEST_F(ThreadTest, ExecuteRunsOnceOnAnotherThread) {
  EXPECT_TRUE(TThread::IsGuiThread());
  std::atomic<int> runs{0};
  // A plain variable is enough: the worker writes it before Execute returns, and the test reads it
  // after WaitFor.
  std::thread::id ranOn;
  auto* worker = StartThread<TWorker>([&](TWorker&) {
    ++runs;
    ranOn = std::this_thread::get_id();
  });
  worker->WaitFor();
  EXPECT_TRUE(worker->Finished());
  EXPECT_EQ(worker->FatalException(), nullptr);
  worker->WaitFor();  // a second wait returns at once
  delete worker;
  // Checked after the delete, so a further run started by the destruction would be counted too.
  EXPECT_EQ(runs, 1);
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST_F(ThreadTest, MisuseRaisesEThread) {
  // The wait happens inside Execute, where the waiting thread and the awaited one are the same.
  // Without the exception it could not end.
  auto* worker = StartThread<TWorker>([](TWorker& self) {
    try {
      self.WaitFor();
      ADD_FAILURE() << "a thread waited for itself";
    } catch (const EThread& error) {
      EXPECT_EQ(error.Message(), "a thread cannot wait for itself to finish");
    }
  });
  // StartThread has already started the worker, so this is its second Start, which is refused
  // whether or not the body has finished.
  EXPECT_THROW(worker->Start(), EThread);
  delete worker;

  // Never started: nothing to wait for, and delete does not hang.
  auto* idle = new TWorker([](TWorker&) { ADD_FAILURE() << "ran without Start"; });
  idle->WaitFor();
  EXPECT_FALSE(idle->Finished());
  delete idle;
}

// Records whether Execute had returned when its own destructor ran.
class TLoopingWorker : public TThread {
 public:
  TLoopingWorker(std::atomic<bool>& running, std::atomic<bool>& executeReturned,
                 bool& returnedBeforeDestructor)
      : running_(running),
        executeReturned_(executeReturned),
        returnedBeforeDestructor_(returnedBeforeDestructor) {}
  // C++ runs this destructor before the base class's, so a wait made in ~TThread would come too
  // late: Execute could still be using these members, and the flag copied here would be false. The
  // value is true only if the thread was stopped and awaited before destruction began.
  ~TLoopingWorker() override { returnedBeforeDestructor_ = executeReturned_; }

 protected:
  void Execute() override {
    running_ = true;
    while (!Terminated()) std::this_thread::yield();
    // Set as the last act of Execute, so that a true value means the loop has been left.
    executeReturned_ = true;
  }

 private:
  std::atomic<bool>& running_;
  std::atomic<bool>& executeReturned_;
  bool& returnedBeforeDestructor_;
};

// The test first spins until running is set, so that delete meets a thread already inside Execute
// and not one yet to begin. The loop ends only on Terminated, so delete has to request the stop
// before it waits; the other order would hang.
TEST_F(ThreadTest, DeleteTerminatesAndWaitsBeforeDestroyingTheDerivedPart) {
  std::atomic<bool> running{false};
  std::atomic<bool> executeReturned{false};
  bool returnedBeforeDestructor = false;
  TThread* worker = StartThread<TLoopingWorker>(running, executeReturned, returnedBeforeDestructor);
  while (!running) std::this_thread::yield();
  EXPECT_FALSE(worker->Finished()) << "it loops until terminated";
  delete worker;
  EXPECT_TRUE(executeReturned);
  EXPECT_TRUE(returnedBeforeDestructor);
}

TEST_F(ThreadTest, SynchronizeRunsOnTheGuiThreadAndCarriesBackWhatItThrows) {
  bool workOnGuiThread = false;
  bool workDoneWhenReturned = false;
  std::string caught;
  bool caughtOnWorker = false;
  auto* worker = StartThread<TWorker>([&](TWorker&) {
    // Local to the worker and set by the work on the GUI thread. Reading true right after
    // Synchronize returns shows that the call waited for the work to finish.
    bool done = false;
    TThread::Synchronize([&] {
      workOnGuiThread = TThread::IsGuiThread();
      done = true;
    });
    workDoneWhenReturned = done;
    try {
      // The lambda throws on the GUI thread, yet the catch is in the worker: Synchronize has to
      // carry the exception across and throw it again in its caller.
      TThread::Synchronize([] { throw Exception("refused on the GUI thread"); });
    } catch (const Exception& error) {
      caught = error.Message();
      caughtOnWorker = !TThread::IsGuiThread();
    }
  });
  // Processing events here is what lets the worker go on, as it stays blocked in Synchronize until
  // the GUI thread has run its work.
  ASSERT_TRUE(WaitUntil([&] { return worker->Finished(); }));
  delete worker;
  EXPECT_TRUE(workOnGuiThread);
  EXPECT_TRUE(workDoneWhenReturned);
  EXPECT_EQ(caught, "refused on the GUI thread");
  EXPECT_TRUE(caughtOnWorker);
  EXPECT_TRUE(Reports().empty()) << "a carried-back exception is the caller's, not reported";
}

TEST_F(ThreadTest, WaitForOnTheGuiThreadRunsTheWorkersSynchronizeWork) {
  // The worker synchronizes only once delete has asked it to stop, so the GUI thread is inside
  // WaitFor, not in its event loop, when the work arrives.
  int ranOnGuiThread = 0;
  auto* worker = StartThread<TWorker>([&](TWorker& self) {
    while (!self.Terminated()) std::this_thread::yield();
    // Twenty rounds, since a wait that served pending work just once would get past a single
    // Synchronize but hang on the next.
    for (int i = 0; i < 20; ++i)
      TThread::Synchronize([&] { ranOnGuiThread += TThread::IsGuiThread() ? 1 : 0; });
  });
  // Delete sets Terminated and then waits on the GUI thread, while the worker waits for that same
  // thread to run its work. Unless the wait runs the work itself, both block for good.
  delete worker;
  EXPECT_EQ(ranOnGuiThread, 20);
}

TEST_F(ThreadTest, SynchronizeOnTheGuiThreadRunsAtOnce) {
  bool ran = false;
  TThread::Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran) << "no event was processed, so it ran inline";
  // Run inline, the exception simply passes through Synchronize to the caller.
  EXPECT_THROW(TThread::Synchronize([] { throw Exception("inline"); }), Exception);
}

TEST_F(ThreadTest, QueueDoesNotWaitAndReportsWhatItsWorkThrows) {
  std::atomic<bool> queuedRan{false};
  std::promise<void> queued;
  auto* worker = StartThread<TWorker>([&](TWorker&) {
    TThread::Queue([&] { queuedRan = true; });
    TThread::Queue([] { throw Exception("queued work failed"); });
    // Reached only after both Queue calls have returned, so the future becoming ready proves that
    // neither waited.
    queued.set_value();
  });
  // The GUI thread processes nothing meanwhile, so only a Queue that does not wait returns.
  ASSERT_EQ(queued.get_future().wait_for(kHangGuard), std::future_status::ready);
  // No event has been processed yet, so the queued work must still be pending.
  EXPECT_FALSE(queuedRan);
  ASSERT_TRUE(WaitUntil([&] { return queuedRan && !Reports().empty(); }));
  delete worker;
  const std::vector<TReport> seen = Reports();
  // Exactly one report: the first piece of queued work succeeds and adds none.
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].message, "queued work failed");
  EXPECT_TRUE(seen[0].onGuiThread);
}

TEST_F(ThreadTest, QueueOnTheGuiThreadRunsFromTheEventLoop) {
  bool ran = false;
  // Unlike Synchronize, Queue defers its work even when called on the GUI thread, which the check
  // before the event loop runs confirms.
  TThread::Queue([&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(WaitUntil([&] { return ran; }));
}

TEST_F(ThreadTest, AnExceptionEscapingExecuteIsKeptAndReportedOnTheGuiThread) {
  auto* worker = StartThread<TWorker>([](TWorker&) { throw Exception("worker failed"); });
  worker->WaitFor();
  // Asserted, not just expected, because rethrowing a null exception_ptr is undefined behaviour.
  ASSERT_NE(worker->FatalException(), nullptr);
  EXPECT_THROW(std::rethrow_exception(worker->FatalException()), Exception);
  // Deleted before the report is awaited: a report still on its way must not need the worker to
  // exist.
  delete worker;
  ASSERT_TRUE(WaitUntil([] { return !Reports().empty(); }));
  const std::vector<TReport> seen = Reports();
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].message, "worker failed");
  EXPECT_TRUE(seen[0].onGuiThread);
}

// Work handed over around and after the end of the application: a separate program, because a
// test process keeps its application to the end.
TEST(ThreadEndTest, WorkHandedOverAroundTheApplicationsEndRunsAndNothingHangs) {
  // The program is looked up beside the test executable. Its stderr is merged into the pipe
  // because the reported exception and its own failed expectations are written there.
  const std::string command = ExtractFilePath(ExecutablePath()) + "thread_outliving_run 2>&1";
  FILE* output = popen(command.c_str(), "r");
  ASSERT_NE(output, nullptr) << "cannot start " << command;
  std::string text;
  char buffer[4096];
  // Reads until the program closes its output, so that it cannot block on a full pipe while pclose
  // waits for it to exit.
  while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, output))
    text.append(buffer, read);
  const int status = pclose(output);
  // What pclose answers is a wait status, so it must be decoded before the exit code can be
  // compared with 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << text;
  // The program installs no reporter, so this is the default report of the exception it queues
  // last, after the application is gone.
  EXPECT_NE(text.find("chorvane: queued after the end"), std::string::npos) << text;
  // Sanitizers name themselves in their reports, so a finding fails the test here whatever the
  // exit status.
  EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
}

}  // namespace
}  // namespace chorvane
