/*
 * Keeps one process-wide callback in an atomic, so one thread may replace it while another runs
 * it.
 */
#include "platform/media/waitduty.h"

#include <atomic>

namespace chorvane {

namespace {

std::atomic<TSoundWaitDuty> soundWaitDuty{nullptr};

}  // namespace

void SetSoundWaitDuty(TSoundWaitDuty duty) noexcept {
  soundWaitDuty.store(duty);
}

void DoSoundWaitDuty() noexcept {
  if (const TSoundWaitDuty duty = soundWaitDuty.load()) duty();
}

}  // namespace chorvane
