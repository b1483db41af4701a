#pragma once
// The wall clock: the current local date and time and the parts of a time of day. The clock source
// can be replaced so that code depending on the hour can be tested at any time of day.
#include <QDateTime>
#include <cstdint>
#include <functional>
#include <utility>

namespace chorvane {

using ClockSource = std::function<QDateTime()>;

// The current local date and time, read from the clock source in use.
QDateTime Now();

// Splits the time of day of dateTime, in its own time spec (local time for Now()), into hour 0..23,
// minute, second and millisecond. An invalid date-time has no time of day and gives all zeros.
void DecodeTime(const QDateTime& dateTime, std::uint16_t& hour, std::uint16_t& minute,
                std::uint16_t& second, std::uint16_t& msec);

// Makes Now() return what clock returns; an empty clock restores the system clock.
void SetClockForTesting(ClockSource clock);
// Makes Now() read the system clock again.
void ResetClockForTesting();

// Replaces the clock for the lifetime of the object, so a failing test cannot leave it replaced.
class ScopedClockForTesting {
 public:
  explicit ScopedClockForTesting(ClockSource clock) { SetClockForTesting(std::move(clock)); }
  ~ScopedClockForTesting() { ResetClockForTesting(); }
  ScopedClockForTesting(const ScopedClockForTesting&) = delete;
  ScopedClockForTesting& operator=(const ScopedClockForTesting&) = delete;
};

}  // namespace chorvane
