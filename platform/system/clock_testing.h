#pragma once
// Test support for the wall clock: code that depends on the hour is tested at any time of day.
#include <QDateTime>
#include <functional>
#include <utility>

#include "platform/core/scopedrestore.h"
#include "platform/system/clock.h"

namespace chorvane {

using ClockSource = std::function<QDateTime()>;

// Makes Now() return what clock returns until ResetClockForTesting (an empty clock restores the
// system clock); ReplaceClock is the way to use it.
void SetClockForTesting(ClockSource clock);
void ResetClockForTesting();

// Now() reads clock while the guard lives, and the system clock again after it.
[[nodiscard]] inline TScopedRestore ReplaceClock(ClockSource clock) {
  SetClockForTesting(std::move(clock));
  return TScopedRestore(&ResetClockForTesting);
}

// The same as a type, for a fixture's member or a local made by its constructor.
class ScopedClockForTesting {
 public:
  explicit ScopedClockForTesting(ClockSource clock) : restore_(ReplaceClock(std::move(clock))) {}

 private:
  TScopedRestore restore_;
};

}  // namespace chorvane
