// A program that hands work to the GUI thread around and after the end of its application: work
// the event loop never reached when the application object is destroyed, and Synchronize and
// Queue from a worker once it is gone. The thread tests start it and expect status 0, the
// reported failure of the last queued work on stderr, and no hang.
#include <QCoreApplication>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>

#include "platform/core/exception.h"
#include "platform/system/thread.h"

namespace {

using namespace chorvane;

class TWorker : public TThread {
 public:
  explicit TWorker(std::function<void()> body) : body_(std::move(body)) {}

 protected:
  void Execute() override { body_(); }

 private:
  std::function<void()> body_;
};

int failures = 0;

void Expect(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "thread_outliving_run: %s\n", what);
  ++failures;
}

}  // namespace

int main(int argc, char** argv) {
  std::promise<void> applicationGone;
  std::shared_future<void> gone = applicationGone.get_future().share();
  bool pendingRan = false;
  bool synchronizedOnCaller = false;
  bool queuedOnCaller = false;
  std::thread::id workerId;
  TWorker* worker = nullptr;
  {
    QCoreApplication application(argc, argv);
    Expect(TThread::IsGuiThread(), "the application's thread is not the GUI thread");
    TThread::Queue([&] { pendingRan = true; });  // the event loop never runs
    worker = StartThread<TWorker>([&] {
      workerId = std::this_thread::get_id();
      gone.wait();
      TThread::Synchronize([&] { synchronizedOnCaller = std::this_thread::get_id() == workerId; });
      TThread::Queue([&] { queuedOnCaller = std::this_thread::get_id() == workerId; });
      TThread::Queue([] { throw Exception("queued after the end"); });
    });
  }
  Expect(pendingRan, "work pending when the application ended never ran");
  Expect(!TThread::IsGuiThread(), "a GUI thread remains after the application ended");
  applicationGone.set_value();
  delete worker;
  Expect(synchronizedOnCaller, "Synchronize with no application did not run on its caller");
  Expect(queuedOnCaller, "Queue with no application did not run on its caller");
  return failures == 0 ? 0 : 1;
}
