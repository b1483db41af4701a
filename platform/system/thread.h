#pragma once
// Threads: a thin wrapper over std::thread, and the hand-over of work to the GUI thread (the
// thread of the QCoreApplication) for everything that touches the user interface.
//
// The GUI thread runs handed-over work from its event loop, and also while it waits for a thread
// in WaitFor, so a worker waiting on Synchronize can never deadlock the thread that joins it.
// Work still pending when the application object is destroyed runs then, on that thread; with no
// application object there is no GUI thread and work runs on its caller, one caller at a time.
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "platform/core/exception.h"

namespace chorvane {

// A thread that cannot be started, waited for or handed work as asked.
class EThread : public Exception {
 public:
  using Exception::Exception;
};

class TThread {
 public:
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread();

  // `delete thread` first asks the thread to stop and waits for it, and only then destroys it,
  // so no derived part is destroyed while Execute may still run. Never from its own Execute.
  void operator delete(TThread* thread, std::destroying_delete_t) noexcept;
  // The allocation that delete pairs with, and its release when a constructor throws. Out of line:
  // g++ takes the global new, seen next to this class's delete, for a mismatched pair.
  static void* operator new(std::size_t size);
  static void operator delete(void* memory) noexcept;

  // Runs Execute on a new thread. Raises EThread when started twice or when no thread can be made.
  void Start();
  // Asks Execute to stop; Execute polls Terminated.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // Execute has returned (or raised).
  bool Finished() const { return finished_; }
  // What escaped Execute, once Finished; null when it returned normally. It has been reported.
  std::exception_ptr FatalException() const;

  // Waits until Execute has returned; on the GUI thread, runs handed-over work meanwhile. Returns
  // at once for a thread never started. Raises EThread when called from the thread itself.
  void WaitFor();

  // Runs work on the GUI thread and waits for it; on the GUI thread itself it runs at once. What
  // work throws is carried back and rethrown here.
  static void Synchronize(const std::function<void()>& work);
  // Hands work to the GUI thread without waiting; what it throws is reported there.
  static void Queue(std::function<void()> work);
  static bool IsGuiThread();

 protected:
  TThread() = default;
  // The thread's work. What escapes it is caught, kept and reported on the GUI thread.
  virtual void Execute() = 0;

 private:
  void Run() noexcept;
  void Join();

  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::exception_ptr fatalException_;  // written before finished_ is set
  std::mutex joinMutex_;               // two waiters must not join at once
};

// Constructs a T and only then starts it, so Execute never meets a half-made object. A failing
// start frees the thread and raises.
template <class T, class... Args>
T* StartThread(Args&&... args) {
  T* thread = new T(std::forward<Args>(args)...);
  try {
    thread->Start();
  } catch (...) {
    delete thread;
    throw;
  }
  return thread;
}

}  // namespace chorvane
