/*
 * Obtains a kernel object's handle with a few retries and reports failures as EKernelObject.
 * GetHandle calls the derived class's CreateHandle and records success, so later calls return at
 * once. TMutex opens its named lock there and asks for the handle at the start of each wait.
 */
#include "persistence/kernelobject.h"

#include <cerrno>
#include <random>
#include <thread>

#include "platform/system/files.h"

namespace chorvane {

namespace {

constexpr int kHandleAttempts = 3;
constexpr int kMaxPauseAfterFailureMs = 99;

// Processes that fail together, at start-up, try again at different moments.
std::chrono::milliseconds RandomPause() {
  // Each thread seeds its own generator once, so drawing a pause needs no locking.
  thread_local std::minstd_rand generator(std::random_device{}());
  std::uniform_int_distribution<int> milliseconds(0, kMaxPauseAfterFailureMs);
  return std::chrono::milliseconds(milliseconds(generator));
}

}  // namespace

std::string TKernelObject::ErrorMessage(const std::string& what, const std::string& failure,
                                        int errorCode) const {
  const std::string className = KernelClassName();
  std::string message =
      "TKernelObject." + what + " " + className + "\r\n" + className + "\r\n" + failure + "\r\n";
  if (errorCode != 0) message += std::to_string(errorCode) + ": " + SysErrorMessage(errorCode);
  return message;
}

void TKernelObject::GetHandle() {
  if (hasHandle_) return;
  std::string failure;
  int errorCode = 0;
  for (int attempt = 1; attempt <= kHandleAttempts; ++attempt) {
    try {
      // Cleared so that a failure that sets no error number does not report an older one.
      errno = 0;
      CreateHandle();
      hasHandle_ = true;
      return;
    } catch (const Exception& error) {
      const auto* lockError = dynamic_cast<const ENamedLockError*>(&error);
      errorCode = lockError != nullptr ? lockError->Code() : errno;
      failure = error.Message();
    }
    // No pause follows the third failure, so the pauses add up to at most 198 ms.
    if (attempt < kHandleAttempts) std::this_thread::sleep_for(RandomPause());
  }
  throw EKernelObject(ErrorMessage("GetHandle can't create", failure, errorCode));
}

// The base is initialised first and gets a copy, so the name can then be moved into lock_.
TMutex::TMutex(std::string name) : TKernelObject(name), lock_(std::move(name)) {}

void TMutex::CreateHandle() {
  lock_.Open();
}

bool TMutex::WaitFor(std::chrono::milliseconds timeout) {
  GetHandle();
  try {
    return lock_.Wait(timeout);
  } catch (const ENamedLockError& error) {
    // Only another holder makes a wait time out; anything else is said as it is.
    throw EKernelObject(ErrorMessage("WaitFor can't lock", error.Message(), error.Code()));
  }
}

bool TMutex::Release() {
  return HasHandle() && lock_.Release();
}

}  // namespace chorvane
