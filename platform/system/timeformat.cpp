/*
 * Turns a locale's short time pattern into the few choices a clock label needs, and writes times
 * by them. The pattern is split into tokens in their original order; the hour, minute and marker
 * tokens then set the fields of a TShortTimeFormat, which is all that FormatShortTime works from.
 * The user's format is read once and cached under currentMutex until RereadLocaleFormat replaces
 * it.
 */
#include "platform/system/timeformat.h"

#include <QString>
#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/system/timeformat_testing.h"

namespace chorvane {

namespace {

// OtherField is a field the label leaves out, such as seconds; as a kind of its own, its letters
// stay out of the separator.
enum class PatternPart { Literal, Hour, Minute, Marker, OtherField };

struct PatternToken {
  PatternPart part;
  QString text;  // the literal text, quotes removed, or the field's letters
};

PatternPart PartOfFieldLetter(QChar letter) {
  switch (letter.unicode()) {
    case 'h':
    case 'H':
      return PatternPart::Hour;
    case 'm':
      return PatternPart::Minute;
    case 'a':
    case 'A':
    case 'b':
    case 'B':
      return PatternPart::Marker;
    case 's':
    case 'z':
    case 't':
      return PatternPart::OtherField;
    default:
      return PatternPart::Literal;
  }
}

// Splits a format text into fields (runs of one letter, "ap" as one marker) and literal text. Text
// in single quotes is literal, and two single quotes stand for one, inside quotes or outside.
std::vector<PatternToken> TokenizePattern(const QString& pattern) {
  std::vector<PatternToken> tokens;
  QString literal;
  const auto flushLiteral = [&] {
    if (!literal.isEmpty()) tokens.push_back({PatternPart::Literal, literal});
    literal.clear();
  };
  const qsizetype length = pattern.size();
  qsizetype i = 0;
  while (i < length) {
    const QChar c = pattern[i];
    if (c == u'\'') {
      if (i + 1 < length && pattern[i + 1] == u'\'') {
        literal += u'\'';
        i += 2;
        continue;
      }
      // A quote that is never closed makes the rest of the pattern literal.
      for (++i; i < length; ++i) {
        if (pattern[i] != u'\'') {
          literal += pattern[i];
        } else if (i + 1 < length && pattern[i + 1] == u'\'') {
          literal += u'\'';
          ++i;
        } else {
          ++i;
          break;
        }
      }
      continue;
    }
    const PatternPart part = PartOfFieldLetter(c);
    if (part == PatternPart::Literal) {
      literal += c;
      ++i;
      continue;
    }
    // The literal gathered so far goes in before the field, because the separator and MarkerFirst
    // are read from the order of the tokens.
    flushLiteral();
    qsizetype end = i;
    while (end < length && pattern[end] == c) ++end;
    // Takes the "p" of "ap" into the marker; left alone it would count as literal text.
    if ((c == u'a' || c == u'A') && end < length && (pattern[end] == u'p' || pattern[end] == u'P'))
      ++end;
    tokens.push_back({part, pattern.mid(i, end - i)});
    i = end;
  }
  flushLiteral();
  return tokens;
}

std::string MarkerOrDefault(const QString& marker, const char* fallback) {
  return marker.isEmpty() ? fallback : marker.toStdString();
}

// Guards both currentFormat and testLocale.
std::mutex currentMutex;
std::optional<TShortTimeFormat> currentFormat;
std::optional<QLocale> testLocale;

// Caller holds currentMutex.
TShortTimeFormat ReadUsersFormat() {
  return ShortTimeFormatOf(testLocale ? *testLocale : QLocale::system());
}

}  // namespace

TShortTimeFormat ShortTimeFormatOfPattern(const QString& pattern, const QString& amText,
                                          const QString& pmText) {
  TShortTimeFormat format;
  format.AmText = MarkerOrDefault(amText, "am");
  format.PmText = MarkerOrDefault(pmText, "pm");

  const std::vector<PatternToken> tokens = TokenizePattern(pattern);
  const auto isPart = [](PatternPart part) {
    return [part](const PatternToken& token) { return token.part == part; };
  };
  const auto hour = std::find_if(tokens.begin(), tokens.end(), isPart(PatternPart::Hour));
  if (hour == tokens.end()) return format;
  // Only minutes after the hour count. A pattern without them returns the default layout, but with
  // the locale's own markers.
  const auto minute = std::find_if(hour + 1, tokens.end(), isPart(PatternPart::Minute));
  if (minute == tokens.end()) return format;
  const auto marker = std::find_if(tokens.begin(), tokens.end(), isPart(PatternPart::Marker));

  format.LeadingZero = hour->text.size() >= 2;
  // Drops the default ":" first, so "HH 'h' mm" gives " h " and "HHmm" gives no separator at all.
  // Fields between hour and minute are skipped.
  format.Separator.clear();
  for (auto token = hour + 1; token != minute; ++token)
    if (token->part == PatternPart::Literal) format.Separator += token->text.toStdString();
  // An upper-case "H" is the 24-hour clock even beside a marker.
  format.TwelveHour = marker != tokens.end() && hour->text.front() == u'h';
  format.MarkerFirst = format.TwelveHour && marker < hour;
  return format;
}

TShortTimeFormat ShortTimeFormatOf(const QLocale& locale) {
  return ShortTimeFormatOfPattern(locale.timeFormat(QLocale::ShortFormat), locale.amText(),
                                  locale.pmText());
}

std::string FormatShortTime(const QTime& time, const TShortTimeFormat& format) {
  if (!time.isValid()) return {};
  int hour = time.hour();
  // Taken before the hour is folded, which loses the half of the day: 0 becomes 12 with the am
  // text, 12 stays 12 with the pm text, 13 becomes 1.
  const bool afternoon = hour >= 12;
  if (format.TwelveHour) {
    hour %= 12;
    if (hour == 0) hour = 12;
  }
  const int minute = time.minute();
  std::string text;
  // Judged on the folded hour, so 13:05 under "hh:mm ap" starts with "01".
  if (format.LeadingZero && hour < 10) text += '0';
  text += std::to_string(hour);
  text += format.Separator;
  text += static_cast<char>('0' + minute / 10);
  text += static_cast<char>('0' + minute % 10);
  if (!format.TwelveHour) return text;

  const std::string& marker = afternoon ? format.PmText : format.AmText;
  // A format filled in by hand can hold an empty marker; ShortTimeFormatOfPattern has already
  // replaced empty ones.
  const std::string shown = marker.empty() ? (afternoon ? "pm" : "am") : marker;
  return format.MarkerFirst ? shown + " " + text : text + " " + shown;
}

std::string FormatShortTime(const QTime& time) {
  return FormatShortTime(time, CurrentShortTimeFormat());
}

TShortTimeFormat CurrentShortTimeFormat() {
  std::lock_guard lock(currentMutex);
  if (!currentFormat) currentFormat = ReadUsersFormat();
  // The copy is made while the lock is held, so a reread on another thread cannot change it
  // halfway.
  return *currentFormat;
}

void RereadLocaleFormat() {
  std::lock_guard lock(currentMutex);
  currentFormat = ReadUsersFormat();
}

// Leaves the cached format alone: once one has been read, the new locale shows only after
// RereadLocaleFormat. The same holds for ResetLocaleForTesting.
void SetLocaleForTesting(const QLocale& locale) {
  std::lock_guard lock(currentMutex);
  testLocale = locale;
}

void ResetLocaleForTesting() {
  std::lock_guard lock(currentMutex);
  testLocale.reset();
}

}  // namespace chorvane
