#include "platform/media/stopforexit.h"

#include <atomic>

#include "platform/media/stopforexit_testing.h"

namespace chorvane {

namespace {

// A signal handler may touch only a flag that needs no lock.
std::atomic<bool> stopForExitRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void RequestSoundStopForExit() noexcept {
  stopForExitRequested.store(true);
}

bool SoundStopForExitRequested() noexcept {
  return stopForExitRequested.load();
}

void ResetSoundStopForExitForTesting() noexcept {
  stopForExitRequested.store(false);
}

}  // namespace chorvane
