/*
 * Checks how a short time format is derived from a locale or a pattern, and how a time is written
 * with it. The first tests compare derived formats with ones built by hand through Format; the
 * next turn a format and a QTime into text, covering midnight, noon and both marker positions. The
 * last tests work on the process-wide current format, where order matters: a newly set locale
 * shows in the output only once RereadLocaleFormat has run. The tables name their case in a trace,
 * so a failure tells which row it came from.
 */
#include "platform/system/timeformat_testing.h"

#include <gtest/gtest.h>

#include <ostream>

namespace chorvane {

// Googletest finds this by argument-dependent lookup, so it stands in chorvane and not in the
// unnamed namespace. The quotes make blanks in a separator visible, as in " h ".
void PrintTo(const TShortTimeFormat& format, std::ostream* out) {
  *out << "{TwelveHour=" << format.TwelveHour << " LeadingZero=" << format.LeadingZero
       << " Separator=\"" << format.Separator << "\" MarkerFirst=" << format.MarkerFirst << " Am=\""
       << format.AmText << "\" Pm=\"" << format.PmText << "\"}";
}

namespace {

// The default markers are the same "am" and "pm" that the pattern tests pass in, so their tables
// can leave them out.
TShortTimeFormat Format(bool twelveHour, bool leadingZero, std::string separator, bool markerFirst,
                        std::string am = "am", std::string pm = "pm") {
  return {twelveHour, leadingZero, std::move(separator), markerFirst, std::move(am), std::move(pm)};
}

// Real locales from the toolkit's data, covering each way a locale's short format can be written.
TEST(TimeFormatTest, FormatOfLocaleTakesOnlyHoursSeparatorMinutesAndMarker) {
  // Text between hour and minutes belongs to the separator, blanks included: "HH 'h' mm" gives " h
  // ". Text elsewhere is dropped, such as the 'ч'. after the minutes or the 'ga' between marker
  // and hour. The "B" of zh_TW counts as a marker like "AP", and 24-hour locales keep their marker
  // texts although their pattern has none.
  const struct {
    const char* locale;
    const char* pattern;  // the locale's own short format, to show what it was built from
    TShortTimeFormat expected;
  } cases[] = {
      {"C", "HH:mm:ss", Format(false, true, ":", false, "AM", "PM")},
      {"de_DE", "HH:mm", Format(false, true, ":", false, "AM", "PM")},
      {"ja_JP", "H:mm", Format(false, false, ":", false, "午前", "午後")},
      {"fi_FI", "H.mm", Format(false, false, ".", false, "ap.", "ip.")},
      {"fr_CA", "HH 'h' mm", Format(false, true, " h ", false, "a.m.", "p.m.")},
      {"bg_BG", "H:mm 'ч'.", Format(false, false, ":", false, "пр.об.", "сл.об.")},
      {"en_US", "h:mm AP", Format(true, false, ":", false, "AM", "PM")},
      {"kn_IN", "hh:mm AP", Format(true, true, ":", false, "ಪೂರ್ವಾಹ್ನ", "ಅಪರಾಹ್ನ")},
      {"ko_KR", "AP h:mm", Format(true, false, ":", true, "오전", "오후")},
      {"zh_HK", "APh:mm", Format(true, false, ":", true, "上午", "下午")},
      {"zh_TW", "Bh:mm", Format(true, false, ":", true, "上午", "下午")},
      {"ee_GH", "AP 'ga' h:mm", Format(true, false, ":", true, "ŋdi", "ɣetrɔ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const QLocale locale(c.locale);
    // Asserted first: if the toolkit's data for the locale differs, the expected format was built
    // from another pattern and comparing it would mean nothing.
    ASSERT_EQ(locale.timeFormat(QLocale::ShortFormat).toStdString(), c.pattern);
    EXPECT_EQ(ShortTimeFormatOf(locale), c.expected);
  }
}

TEST(TimeFormatTest, FormatOfPatternReadsQuotesFieldsAndMarkers) {
  // An "h" pattern without a marker is read as 24-hour, since 9:05 could otherwise be morning or
  // evening. "mm:HH" holds both fields but in the wrong order, so it gets the same fallback as an
  // empty pattern: 24-hour, leading zero and a colon.
  const struct {
    const char* pattern;
    TShortTimeFormat expected;
  } cases[] = {
      // A quoted letter is text, not a field; two quotes are one quote character.
      {"'h' H:mm", Format(false, false, ":", false)},
      {"HH'h'mm", Format(false, true, "h", false)},
      {"hh 'o''clock' mm a", Format(true, true, " o'clock ", false)},
      {"h'':mm ap", Format(true, false, "':", false)},
      {"HHmm", Format(false, true, "", false)},
      // Only the hour letter "h" makes a 12-hour clock; "H" stays 24-hour beside a marker.
      {"H:mm AP", Format(false, false, ":", false)},
      {"h:mm", Format(false, false, ":", false)},
      {"a h:mm", Format(true, false, ":", true)},
      // Seconds, fractions and zones are left out, wherever they stand.
      {"ss HH:mm:ss.zzz t", Format(false, true, ":", false)},
      // Without both an hour and minutes after it there is nothing to build on.
      {"mm:HH", Format(false, true, ":", false)},
      {"", Format(false, true, ":", false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    // The markers are passed separately because a pattern says only where a marker stands, not its
    // text. They are kept for 24-hour results too.
    EXPECT_EQ(ShortTimeFormatOfPattern(c.pattern, "am", "pm"), c.expected);
  }
}

TEST(TimeFormatTest, MissingLocaleMarkersDefaultToAmPm) {
  EXPECT_EQ(ShortTimeFormatOfPattern("h:mm AP", "", ""), Format(true, false, ":", false));
}

TEST(TimeFormatTest, FormatShortTimeWithLocaleFormats) {
  // Seconds are cut off, not rounded: 23:59:59.999 gives "23:59". On a 12-hour clock hour 0 and
  // hour 12 are both written 12, so 0:30 is "12:30 AM" and 12:00 is "12:00 PM", while 13:01
  // becomes "1:01 PM". Minutes keep two digits even where the hour has no leading zero, as in
  // "0:07". One blank parts marker and time, also for zh_HK, whose pattern has none.
  const struct {
    const char* locale;
    QTime time;
    const char* expected;
  } cases[] = {
      {"de_DE", QTime(14, 5), "14:05"},         {"de_DE", QTime(9, 5), "09:05"},
      {"de_DE", QTime(0, 0), "00:00"},          {"de_DE", QTime(23, 59, 59, 999), "23:59"},
      {"C", QTime(9, 5, 30), "09:05"},          {"ja_JP", QTime(9, 5), "9:05"},
      {"ja_JP", QTime(0, 7), "0:07"},           {"fi_FI", QTime(9, 5), "9.05"},
      {"fr_CA", QTime(21, 40), "21 h 40"},      {"en_US", QTime(9, 5, 42), "9:05 AM"},
      {"en_US", QTime(12, 0), "12:00 PM"},      {"en_US", QTime(0, 30), "12:30 AM"},
      {"en_US", QTime(11, 59, 59), "11:59 AM"}, {"en_US", QTime(13, 1), "1:01 PM"},
      {"en_US", QTime(23, 59), "11:59 PM"},     {"kn_IN", QTime(9, 5), "09:05 ಪೂರ್ವಾಹ್ನ"},
      {"kn_IN", QTime(22, 15), "10:15 ಅಪರಾಹ್ನ"}, {"ko_KR", QTime(14, 5), "오후 2:05"},
      {"ko_KR", QTime(0, 0), "오전 12:00"},     {"zh_HK", QTime(8, 30), "上午 8:30"},
  };
  for (const auto& c : cases) {
    // The time is part of the trace because several rows share a locale.
    SCOPED_TRACE(std::string(c.locale) + " " + c.time.toString().toStdString());
    EXPECT_EQ(FormatShortTime(c.time, ShortTimeFormatOf(QLocale(c.locale))), c.expected);
  }
}

TEST(TimeFormatTest, FormatShortTimeWithBuiltFormats) {
  // The leading zero applies to the hour after its conversion to 12 hours: 15:00 becomes 3, then
  // "03", giving "nm. 03.00". A default-made QTime is invalid and yields an empty text instead of
  // midnight.
  const struct {
    TShortTimeFormat format;
    QTime time;
    const char* expected;
  } cases[] = {
      {Format(true, true, ":", false), QTime(9, 5), "09:05 am"},
      {Format(true, true, ":", false), QTime(12, 0), "12:00 pm"},
      {Format(true, true, ":", false), QTime(0, 1), "12:01 am"},
      {Format(true, false, ":", false), QTime(10, 56, 12), "10:56 am"},
      {Format(true, false, ":", true), QTime(10, 56), "am 10:56"},
      {Format(true, true, ".", true, "vm.", "nm."), QTime(15, 0), "nm. 03.00"},
      // Markers left empty by hand fall back to the defaults rather than a dangling blank.
      {Format(true, false, ":", false, "", ""), QTime(18, 45), "6:45 pm"},
      // A 24-hour clock never shows a marker, and its hours run up to 23.
      {Format(false, false, ":", false, "AM", "PM"), QTime(18, 45), "18:45"},
      {Format(false, false, ":", false), QTime(9, 5), "9:05"},
      {Format(false, true, ":", false), QTime(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FormatShortTime(c.time, c.format), c.expected);
  }
}

TEST(CurrentFormatTest, IsKeptUntilTheLocaleIsReadAgain) {
  {
    const TScopedRestore german = ReplaceLocale(QLocale("de_DE"));
    RereadLocaleFormat();
    EXPECT_EQ(CurrentShortTimeFormat(), ShortTimeFormatOf(QLocale("de_DE")));
    // This overload takes no format and uses the current one.
    EXPECT_EQ(FormatShortTime(QTime(14, 5)), "14:05");
  }
  const TScopedRestore american = ReplaceLocale(QLocale("en_US"));
  RereadLocaleFormat();
  EXPECT_EQ(FormatShortTime(QTime(14, 5)), "2:05 PM");
  // Had the format followed the locale at once, the next line would give "14:05".
  SetLocaleForTesting(QLocale("de_DE"));  // without a reread the format stays
  EXPECT_EQ(FormatShortTime(QTime(14, 5)), "2:05 PM");
}

TEST(CurrentFormatTest, ComesFromTheSystemLocaleAfterTheStandInGoes) {
  {
    const TScopedRestore korean = ReplaceLocale(QLocale("ko_KR"));
    RereadLocaleFormat();
  }
  // No reread is called after the block, yet the Korean format must be gone: ending the
  // replacement has to refresh the kept format as well as the locale.
  EXPECT_EQ(CurrentShortTimeFormat(), ShortTimeFormatOf(QLocale::system()));
}

}  // namespace
}  // namespace chorvane
