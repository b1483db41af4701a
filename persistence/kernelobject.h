#pragma once
// Kernel objects of the settings layer: TKernelObject obtains its handle on first use, trying a
// few times; TMutex is a named lock shared by every process of the user (the platform's
// TNamedLock), whose handle is the name's open lock file.
#include <chrono>
#include <memory>
#include <string>

#include "platform/core/exception.h"
#include "platform/system/namedlock.h"

namespace chorvane {

// No handle could be obtained for a kernel object.
class EKernelObject : public Exception {
 public:
  using Exception::Exception;
};

class TKernelObject {
 public:
  // Stores the name only; nothing is opened yet.
  explicit TKernelObject(std::string name) : name_(std::move(name)) {}
  virtual ~TKernelObject() = default;
  TKernelObject(const TKernelObject&) = delete;
  TKernelObject& operator=(const TKernelObject&) = delete;

  const std::string& Name() const { return name_; }
  bool HasHandle() const { return hasHandle_; }

  // Obtains the handle when there is none yet: up to 3 attempts of CreateHandle, with a random
  // pause of 0 to 99 ms after each failed one. Raises EKernelObject when all fail.
  void GetHandle();

 protected:
  // One attempt to obtain the handle; raises Exception saying what failed.
  virtual void CreateHandle() = 0;
  virtual const char* KernelClassName() const = 0;
  // The error's four lines: "TKernelObject." what and the class name; the class name; what
  // failed; the error number and its text (empty for 0).
  std::string ErrorMessage(const std::string& what, const std::string& failure,
                           int errorCode) const;

 private:
  std::string name_;
  bool hasHandle_ = false;
};

class TMutex : public TKernelObject {
 public:
  // Raises ENamedLockError for a name that no lock may have.
  explicit TMutex(std::string name);

  // Waits up to timeout for the calling thread to own the mutex (again, when it owns it already);
  // false only when another holder kept it through the time. Raises EKernelObject as GetHandle,
  // and "TKernelObject.WaitFor can't lock TMutex" with the system's reason where the lock cannot
  // be had at all (a file system without locks, a lock file that cannot be opened again).
  bool WaitFor(std::chrono::milliseconds timeout);
  // Gives back one ownership of the calling thread; false when it has none. A mutex without a
  // handle cannot be owned, so none is obtained just to give nothing back.
  bool Release();

 protected:
  void CreateHandle() override;
  const char* KernelClassName() const override { return "TMutex"; }

 private:
  TNamedLock lock_;
};

}  // namespace chorvane
