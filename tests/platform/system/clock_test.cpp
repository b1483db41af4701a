#include "platform/system/clock_testing.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <cstdint>
#include <stdexcept>

namespace chorvane {
namespace {

struct DecodedTime {
  std::uint16_t hour, minute, second, msec;
  bool operator==(const DecodedTime&) const = default;
};

DecodedTime Decode(const QDateTime& dateTime) {
  // Non-zero starting values show that every part is written, also for an invalid date-time.
  DecodedTime parts{99, 99, 99, 999};
  DecodeTime(dateTime, parts.hour, parts.minute, parts.second, parts.msec);
  return parts;
}

void PrintTo(const DecodedTime& parts, std::ostream* out) {
  *out << parts.hour << ":" << parts.minute << ":" << parts.second << "." << parts.msec;
}

TEST(ClockTest, NowReadsTheLocalSystemClock) {
  const QDateTime before = QDateTime::currentDateTime();
  const QDateTime now = Now();
  const QDateTime after = QDateTime::currentDateTime();
  EXPECT_EQ(now.timeSpec(), Qt::LocalTime);
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST(ClockTest, ReplacedClockIsAskedOnEveryReadUntilReset) {
  QDateTime fake(QDate(2026, 12, 15), QTime(9, 59, 30));
  SetClockForTesting([&fake] { return fake; });
  EXPECT_EQ(Now(), fake);
  fake = fake.addSecs(50);
  EXPECT_EQ(Now(), QDateTime(QDate(2026, 12, 15), QTime(10, 0, 20)));

  ResetClockForTesting();
  const QDateTime before = QDateTime::currentDateTime();
  const QDateTime now = Now();
  EXPECT_LE(before, now);
  EXPECT_LE(now, QDateTime::currentDateTime());
}

TEST(ClockTest, SettingAnEmptyClockRestoresTheSystemClock) {
  SetClockForTesting([] { return QDateTime(QDate(2001, 1, 1), QTime(6, 0)); });
  SetClockForTesting(nullptr);
  EXPECT_GT(Now().date().year(), 2001);
}

TEST(ClockTest, ScopedClockIsRemovedWhenItEnds) {
  QDateTime fake(QDate(2001, 1, 1), QTime(21, 0));
  {
    const TScopedRestore clock = ReplaceClock([fake] { return fake; });
    EXPECT_EQ(Now(), fake);
  }
  EXPECT_NE(Now().date(), fake.date());
  {
    ScopedClockForTesting clock([fake] { return fake; });
    EXPECT_EQ(Now(), fake);
  }
  EXPECT_NE(Now().date(), fake.date());
}

// A test body that throws is left as this lambda is: the harness catches the exception at the
// test's edge, and the stand-in's guard has put the system clock back by then, so the next test
// reads the real time.
TEST(ClockTest, ATestThatThrowsHalfWayWithTheClockReplacedLeavesTheSystemClockToTheNext) {
  const QDateTime fake(QDate(2001, 1, 1), QTime(21, 0));
  const auto testThatThrows = [&] {
    const TScopedRestore clock = ReplaceClock([fake] { return fake; });
    EXPECT_EQ(Now(), fake);
    throw std::runtime_error("half-way");
  };
  EXPECT_THROW(testThatThrows(), std::runtime_error);
  const QDateTime before = QDateTime::currentDateTime();
  const QDateTime now = Now();
  EXPECT_LE(before, now);
  EXPECT_LE(now, QDateTime::currentDateTime());
}

TEST(ClockTest, ReplacedClockMayReadTheClockItself) {
  // A clock that wraps the clock in use must not deadlock on the guard around the source.
  int reads = 0;
  SetClockForTesting([&reads] {
    if (++reads > 1) return QDateTime(QDate(2026, 1, 1), QTime(7, 0));
    return Now().addSecs(60);
  });
  EXPECT_EQ(Now(), QDateTime(QDate(2026, 1, 1), QTime(7, 1)));
  ResetClockForTesting();
}

TEST(ClockTest, DecodeTimeSplitsTheTimeOfDay) {
  const QDate day(2026, 3, 29);
  const struct {
    QDateTime dateTime;
    DecodedTime expected;
  } cases[] = {
      {QDateTime(day, QTime(0, 0)), {0, 0, 0, 0}},
      {QDateTime(day, QTime(9, 5, 7, 123)), {9, 5, 7, 123}},
      {QDateTime(day, QTime(12, 0)), {12, 0, 0, 0}},
      {QDateTime(day, QTime(23, 59, 59, 999)), {23, 59, 59, 999}},
      // The time of day in the date-time's own zone, not converted to local time.
      {QDateTime(day, QTime(21, 30), Qt::OffsetFromUTC, 5 * 3600), {21, 30, 0, 0}},
      {QDateTime(day, QTime(3, 15), QTimeZone::utc()), {3, 15, 0, 0}},
      {QDateTime(), {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dateTime.toString(Qt::ISODateWithMs).toStdString());
    EXPECT_EQ(Decode(c.dateTime), c.expected);
  }
}

}  // namespace
}  // namespace chorvane
