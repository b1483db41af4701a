#include "platform/system/clock.h"

#include <mutex>
#include <utility>

#include "platform/system/clock_testing.h"

namespace chorvane {

namespace {

// The clock may be read from worker threads while a test replaces it.
std::mutex clockMutex;
ClockSource replacedClock;

}  // namespace

QDateTime Now() {
  ClockSource clock;
  {
    std::lock_guard lock(clockMutex);
    clock = replacedClock;
  }
  // Called outside the lock, so a replaced clock may itself read Now() or replace the clock.
  return clock ? clock() : QDateTime::currentDateTime();
}

void DecodeTime(const QDateTime& dateTime, std::uint16_t& hour, std::uint16_t& minute,
                std::uint16_t& second, std::uint16_t& msec) {
  const QTime time = dateTime.time();
  if (!dateTime.isValid() || !time.isValid()) {
    hour = minute = second = msec = 0;
    return;
  }
  hour = static_cast<std::uint16_t>(time.hour());
  minute = static_cast<std::uint16_t>(time.minute());
  second = static_cast<std::uint16_t>(time.second());
  msec = static_cast<std::uint16_t>(time.msec());
}

void SetClockForTesting(ClockSource clock) {
  std::lock_guard lock(clockMutex);
  replacedClock = std::move(clock);
}

void ResetClockForTesting() {
  SetClockForTesting(nullptr);
}

}  // namespace chorvane
