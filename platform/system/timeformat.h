#pragma once
// The short time format of the clock label: hours, the locale's time separator and two-digit
// minutes, never seconds, with the locale's morning/afternoon marker on a 12-hour clock. It is
// built from the parts of a locale's own short format, which is never used whole: the C locale's
// short format, for one, includes seconds.
#include <QLocale>
#include <QTime>
#include <string>

namespace chorvane {

struct TShortTimeFormat {
  bool TwelveHour = false;      // hours 1..12 with a marker; otherwise 0..23 and no marker
  bool LeadingZero = true;      // two hour digits instead of one below 10
  std::string Separator = ":";  // the text between hours and minutes
  bool MarkerFirst = false;     // "am 9:05" instead of "9:05 am"
  std::string AmText = "am";
  std::string PmText = "pm";

  bool operator==(const TShortTimeFormat&) const = default;
};

// The short time format that locale asks for, read from its short time format text:
// - 12-hour when the text holds a morning/afternoon marker ("a", "A", "ap", "AP"; also the day
//   period "B"/"b" that the toolkit leaves unexpanded) and the hour is "h"; "H" is 24-hour always;
// - a leading zero when the hour is written "hh" or "HH";
// - the separator is the literal text between the hour and the minutes, quotes removed;
// - the marker comes first when it precedes the hour;
// - the markers are the locale's own texts as they are, "am"/"pm" where the locale gives none.
// A text without an hour and minutes gives the default above. The C locale ("HH:mm:ss") gives
// 24-hour with a leading zero: "09:05".
TShortTimeFormat ShortTimeFormatOf(const QLocale& locale);
// The same from a format text in the toolkit's notation and the locale's marker texts.
TShortTimeFormat ShortTimeFormatOfPattern(const QString& pattern, const QString& amText,
                                          const QString& pmText);

// time in format, with ASCII digits; an empty marker text counts as "am"/"pm". An invalid time
// gives an empty text.
std::string FormatShortTime(const QTime& time, const TShortTimeFormat& format);
// time in CurrentShortTimeFormat().
std::string FormatShortTime(const QTime& time);

// The format of the user's locale, read at first use and kept until RereadLocaleFormat().
TShortTimeFormat CurrentShortTimeFormat();
// Reads the format of the user's locale again; a window calls it on QEvent::LocaleChange.
void RereadLocaleFormat();

}  // namespace chorvane
