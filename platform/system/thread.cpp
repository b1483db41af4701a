#include "platform/system/thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "platform/core/component.h"
#include "platform/core/exceptionreporter.h"

namespace chorvane {

namespace {

// One piece of work handed to the GUI thread.
struct THandedWork {
  std::function<void()> work;
  bool waited = false;       // Synchronize: the caller waits and gets what work throws
  std::exception_ptr error;  // guarded by the hub's mutex, like done
  bool done = false;
};

// Where the GUI thread and the workers meet. The application it hands work to is attached when
// the application is constructed (or, failing that, on the first call from its thread) and
// detached when it is destroyed, so nothing is ever posted to an application that is gone.
// Lives on the GUI thread and runs the work handed over when its event arrives.
class TGuiReceiver : public QObject {
 public:
  static QEvent::Type HandOverEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

 protected:
  bool event(QEvent* event) override;
};

struct THub {
  std::mutex mutex;
  std::condition_variable changed;  // work handed over or done, a thread finished
  std::deque<std::shared_ptr<THandedWork>> pending;
  QCoreApplication* application = nullptr;
  TGuiReceiver* receiver = nullptr;              // exists while an application is attached
  QCoreApplication* endedApplication = nullptr;  // being destroyed: never attach to it again
  std::thread::id guiThread;
  // With no GUI thread, handed work runs on its caller, one caller at a time; recursive so that
  // such work may hand over work again.
  std::recursive_mutex noGuiMutex;
};

// The TThread whose Execute runs on this thread, if any.
thread_local const TThread* currentThread = nullptr;

// Never destroyed: threads may still hand over work while static objects are torn down.
THub& Hub() {
  static THub* hub = new THub;
  return *hub;
}

void RunHandedWork(THandedWork& handed) noexcept {
  if (!handed.waited) {
    try {
      handed.work();
    } catch (...) {
      ReportCurrentException();
    }
    return;
  }
  std::exception_ptr error;
  try {
    handed.work();
  } catch (...) {
    error = std::current_exception();
  }
  THub& hub = Hub();
  {
    const std::lock_guard lock(hub.mutex);
    handed.error = std::move(error);
    handed.done = true;
  }
  hub.changed.notify_all();
}

// Runs on the GUI thread: everything handed over so far, in order.
void RunPendingWork() noexcept {
  THub& hub = Hub();
  for (;;) {
    std::shared_ptr<THandedWork> next;
    {
      const std::lock_guard lock(hub.mutex);
      if (hub.pending.empty()) return;
      next = std::move(hub.pending.front());
      hub.pending.pop_front();
    }
    RunHandedWork(*next);
  }
}

bool TGuiReceiver::event(QEvent* event) {
  // The event was made under the hub's lock on another thread. Qt's queue orders it after that,
  // but out of ThreadSanitizer's sight; taking the lock once orders it in plain sight too.
  { const std::lock_guard lock(Hub().mutex); }
  if (event->type() != HandOverEvent()) return QObject::event(event);
  RunPendingWork();
  return true;
}

// Runs while the application object is destroyed, on its thread: work still pending runs now,
// later work runs on its callers.
void DetachFromApplication() {
  THub& hub = Hub();
  TGuiReceiver* receiver = nullptr;
  {
    const std::lock_guard lock(hub.mutex);
    hub.endedApplication = hub.application;
    hub.application = nullptr;
    receiver = std::exchange(hub.receiver, nullptr);
  }
  delete receiver;
  RunPendingWork();
}

void AttachLocked(THub& hub, QCoreApplication* application) {
  hub.receiver = new TGuiReceiver;
  hub.application = application;
  hub.endedApplication = nullptr;
  hub.guiThread = std::this_thread::get_id();
  qAddPostRoutine(&DetachFromApplication);
}

// The application's constructor runs this on the GUI thread.
void AttachToNewApplication() {
  THub& hub = Hub();
  const std::lock_guard lock(hub.mutex);
  if (hub.application == nullptr && QCoreApplication::instance() != nullptr)
    AttachLocked(hub, QCoreApplication::instance());
}

// In case the application was constructed before this unit was loaded.
void AttachFromGuiThreadLocked(THub& hub) {
  if (hub.application != nullptr) return;
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || application == hub.endedApplication) return;
  if (QThread::currentThread() == application->thread()) AttachLocked(hub, application);
}

enum class TRoute { Inline, GuiThread, NoGuiThread };

TRoute RouteLocked(THub& hub) {
  AttachFromGuiThreadLocked(hub);
  if (hub.application == nullptr) return TRoute::NoGuiThread;
  return std::this_thread::get_id() == hub.guiThread ? TRoute::Inline : TRoute::GuiThread;
}

// Posted first, so a failing post leaves nothing behind; the posted call cannot run before the
// lock is released.
void HandOverLocked(THub& hub, std::shared_ptr<THandedWork> handed) {
  QCoreApplication::postEvent(hub.receiver, new QEvent(TGuiReceiver::HandOverEvent()));
  hub.pending.push_back(std::move(handed));
  hub.changed.notify_all();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(AttachToNewApplication)

TThread::~TThread() {
  // Reached without `delete` only for a thread that new did not make; it must not outlive
  // std::thread's rule that a running thread is joined first.
  if (thread_.joinable() && currentThread != this) {
    Terminate();
    try {
      WaitFor();
    } catch (...) {
      ReportCurrentException();
    }
  }
}

void TThread::operator delete(TThread* thread, std::destroying_delete_t) noexcept {
  thread->Terminate();
  try {
    thread->WaitFor();
  } catch (...) {
    ReportCurrentException();
  }
  void* memory = dynamic_cast<void*>(thread);
  thread->~TThread();
  ::operator delete(memory);
}

void* TThread::operator new(std::size_t size) {
  return ::operator new(size);
}

void TThread::operator delete(void* memory) noexcept {
  ::operator delete(memory);
}

void TThread::Start() {
  if (started_.exchange(true))
    throw EThread("cannot start the thread: it has already been started");
  {
    THub& hub = Hub();
    const std::lock_guard lock(hub.mutex);
    AttachFromGuiThreadLocked(hub);
  }
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& error) {
    started_ = false;
    throw EThread(std::string("cannot start a thread: ") + error.what());
  }
}

std::exception_ptr TThread::FatalException() const {
  return finished_ ? fatalException_ : nullptr;
}

void TThread::Run() noexcept {
  currentThread = this;
  try {
    Execute();
  } catch (...) {
    fatalException_ = std::current_exception();
    try {
      Queue([error = fatalException_] { std::rethrow_exception(error); });
    } catch (...) {
      ReportCurrentException();
    }
  }
  THub& hub = Hub();
  {
    const std::lock_guard lock(hub.mutex);
    finished_ = true;
  }
  hub.changed.notify_all();
}

void TThread::WaitFor() {
  if (!started_) return;
  if (currentThread == this) throw EThread("a thread cannot wait for itself to finish");
  const bool onGuiThread = IsGuiThread();
  THub& hub = Hub();
  std::unique_lock lock(hub.mutex);
  while (!finished_) {
    if (onGuiThread && !hub.pending.empty()) {
      std::shared_ptr<THandedWork> next = std::move(hub.pending.front());
      hub.pending.pop_front();
      lock.unlock();
      RunHandedWork(*next);
      lock.lock();
      continue;
    }
    hub.changed.wait(lock);
  }
  lock.unlock();
  Join();
}

void TThread::Join() {
  const std::lock_guard lock(joinMutex_);
  if (thread_.joinable()) thread_.join();
}

void TThread::Synchronize(const std::function<void()>& work) {
  THub& hub = Hub();
  auto handed = std::make_shared<THandedWork>();
  TRoute route;
  {
    const std::lock_guard lock(hub.mutex);
    route = RouteLocked(hub);
    if (route == TRoute::GuiThread) {
      handed->work = work;
      handed->waited = true;
      HandOverLocked(hub, handed);
    }
  }
  if (route == TRoute::Inline) {
    work();
    return;
  }
  if (route == TRoute::NoGuiThread) {
    const std::lock_guard lock(hub.noGuiMutex);
    work();
    return;
  }
  std::exception_ptr error;
  {
    std::unique_lock lock(hub.mutex);
    hub.changed.wait(lock, [&] { return handed->done; });
    // Taken over, so the exception object ends its life on this thread, where it is caught.
    error = std::move(handed->error);
  }
  if (error) std::rethrow_exception(error);
}

void TThread::Queue(std::function<void()> work) {
  THub& hub = Hub();
  auto handed = std::make_shared<THandedWork>();
  handed->work = std::move(work);
  {
    const std::lock_guard lock(hub.mutex);
    // On the GUI thread too: the caller does not wait, the work runs from the event loop.
    if (RouteLocked(hub) != TRoute::NoGuiThread) {
      HandOverLocked(hub, std::move(handed));
      return;
    }
  }
  const std::lock_guard lock(hub.noGuiMutex);
  RunHandedWork(*handed);
}

bool TThread::IsGuiThread() {
  THub& hub = Hub();
  const std::lock_guard lock(hub.mutex);
  return RouteLocked(hub) == TRoute::Inline;
}

}  // namespace chorvane
