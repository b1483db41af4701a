#pragma once
// Letter case and identifiers of names, keys and sections, for ASCII letters only. The C library's
// character functions follow the process's locale, which the toolkit sets to the user's: under a
// Turkish locale the upper case of "i" is not "I", so "Timer1" and "TIMER1" would be two names.
// Bytes outside ASCII (the parts of UTF-8 sequences among them) are never letters and never
// change.
#include <string>
#include <string_view>

namespace chorvane {

constexpr bool IsAsciiUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
constexpr bool IsAsciiLower(char c) {
  return c >= 'a' && c <= 'z';
}
constexpr bool IsAsciiLetter(char c) {
  return IsAsciiUpper(c) || IsAsciiLower(c);
}
constexpr bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr char AsciiUpper(char c) {
  return IsAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char AsciiLower(char c) {
  return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal but for the case of ASCII letters.
bool SameText(std::string_view a, std::string_view b);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
// A letter or "_", then letters, digits and "_": the names of components, classes, properties
// and methods.
bool IsValidIdent(std::string_view name);

}  // namespace chorvane
