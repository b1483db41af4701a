#pragma once
// The wall clock: the current local date and time and the parts of a time of day (clock_testing.h
// replaces the clock in tests).
#include <QDateTime>
#include <cstdint>

namespace chorvane {

// The current local date and time.
QDateTime Now();

// Splits the time of day of dateTime, in its own time spec (local time for Now()), into hour 0..23,
// minute, second and millisecond. An invalid date-time has no time of day and gives all zeros.
void DecodeTime(const QDateTime& dateTime, std::uint16_t& hour, std::uint16_t& minute,
                std::uint16_t& second, std::uint16_t& msec);

}  // namespace chorvane
