#include "platform/streaming/formlexer.h"

#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "platform/core/asciistrings.h"
#include "platform/core/exception.h"

namespace chorvane {

namespace {

bool IsIdentStart(char c) {
  return IsAsciiLetter(c) || c == '_';
}
bool IsIdentPart(char c) {
  return IsIdentStart(c) || IsAsciiDigit(c);
}

// A property name is one identifier, or several joined by dots for sub-properties (Font.Name).
bool IsDottedIdent(std::string_view name) {
  while (true) {
    const std::size_t dot = name.find('.');
    if (!IsValidIdent(name.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string Printable(char c) {
  const auto code = static_cast<unsigned char>(c);
  if (code < 32 || code >= 127) return "#" + std::to_string(code);
  return std::string(1, c);
}

}  // namespace

void RaiseReadError(int line, const std::string& what) {
  throw EReadError("line " + std::to_string(line) + ": " + what);
}

std::string DescribeToken(const TFormToken& token) {
  switch (token.kind) {
    case TFormTokenKind::Identifier:
      return "'" + token.text + "'";
    case TFormTokenKind::Integer:
      return "the number " + token.text;
    case TFormTokenKind::String:
      return "a string";
    case TFormTokenKind::Binary:
      return "binary data";
    case TFormTokenKind::Symbol:
      return "'" + token.text + "'";
    case TFormTokenKind::EndOfText:
      break;
  }
  return "the end of the text";
}

TFormLexer::TFormLexer(const std::string& text) : text_(text) {
  // A byte-order mark written by an editor is not part of the definition.
  if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
  current_ = Scan();
}

TFormToken TFormLexer::Take() {
  TFormToken taken = std::move(current_);
  current_ = Scan();
  return taken;
}

void TFormLexer::SkipBlanks() {
  const char* const text = text_.data();
  const std::size_t size = text_.size();
  std::size_t pos = pos_;
  for (; pos < size; ++pos) {
    const char c = text[pos];
    if (c == '\n') {
      ++line_;
    } else if (c == '\r') {
      if (pos + 1 == size || text[pos + 1] != '\n') ++line_;  // a lone CR ends a line too
    } else if (c != ' ' && c != '\t' && c != '\f' && c != '\v') {
      break;
    }
  }
  pos_ = pos;
}

TFormToken TFormLexer::Scan() {
  SkipBlanks();
  TFormToken token;
  // A text that stops short is reported where its last token stood, not on a blank line after.
  token.line = AtEnd() ? lastTokenLine_ : line_;
  if (AtEnd()) return token;
  lastTokenLine_ = line_;
  const char c = At();
  if (IsIdentStart(c)) {
    token.kind = TFormTokenKind::Identifier;
    std::size_t end = pos_;
    while (end < text_.size() && (IsIdentPart(text_[end]) || text_[end] == '.')) ++end;
    token.text.assign(text_, pos_, end - pos_);
    pos_ = end;
    if (!IsDottedIdent(token.text)) RaiseReadError(line_, "malformed name '" + token.text + "'");
  } else if (IsAsciiDigit(c) || ((c == '-' || c == '+') && IsAsciiDigit(At(1)))) {
    ScanInteger(token);
  } else if (c == '\'' || c == '#') {
    ScanString(token);
  } else if (c == '{') {
    ScanBinary(token);
  } else if (c == ':' || c == '=' || c == '[' || c == ']' || c == ',' || c == '(' || c == ')') {
    token.kind = TFormTokenKind::Symbol;
    token.text = std::string(1, c);
    ++pos_;
  } else {
    RaiseReadError(line_, "unexpected character '" + Printable(c) + "'");
  }
  return token;
}

void TFormLexer::ScanInteger(TFormToken& token) {
  token.kind = TFormTokenKind::Integer;
  const bool negative = At() == '-';
  if (At() == '-' || At() == '+') token.text += text_[pos_++];
  // Accumulate as a negative number so that the most negative value fits too.
  std::int64_t value = 0;
  bool fits = true;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  while (IsAsciiDigit(At())) {
    const int digit = At() - '0';
    if (value < (kMin + digit) / 10) fits = false;
    if (fits) value = value * 10 - digit;
    token.text += text_[pos_++];
  }
  if (IsIdentPart(At()) || At() == '.') {
    while (IsIdentPart(At()) || At() == '.') token.text += text_[pos_++];
    RaiseReadError(line_, "malformed number '" + token.text + "'");
  }
  if (!negative && fits && value == kMin) fits = false;
  if (fits) token.integer = negative ? value : -value;
}

// Quoted runs and #n character codes joined without blanks make one string.
void TFormLexer::ScanString(TFormToken& token) {
  token.kind = TFormTokenKind::String;
  while (true) {
    if (At() == '\'') {
      ++pos_;
      while (true) {
        if (AtEnd() || At() == '\n' || At() == '\r') RaiseReadError(line_, "unterminated string");
        if (At() == '\'') {
          if (At(1) != '\'') break;
          ++pos_;
        }
        token.text += text_[pos_++];
      }
      ++pos_;  // the closing quote
    } else if (At() == '#') {
      ++pos_;
      if (!IsAsciiDigit(At())) RaiseReadError(line_, "a character code must follow '#'");
      std::uint32_t code = 0;
      std::string digits;
      while (IsAsciiDigit(At())) {
        digits += At();
        if (code <= 0x10FFFF) code = code * 10 + static_cast<std::uint32_t>(At() - '0');
        ++pos_;
      }
      if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        RaiseReadError(line_, "#" + digits + " is not a character code");
      AppendUtf8(token.text, code);
    } else {
      return;
    }
  }
}

int TFormLexer::HexValue(char c) {
  // A table, since an icon's thousands of digits pass through here.
  static constexpr auto kValues = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int digit = 0; digit < 10; ++digit) values['0' + digit] = static_cast<signed char>(digit);
    for (int letter = 0; letter < 6; ++letter) {
      values['A' + letter] = static_cast<signed char>(10 + letter);
      values['a' + letter] = static_cast<signed char>(10 + letter);
    }
    return values;
  }();
  return kValues[static_cast<unsigned char>(c)];
}

// Pairs of hex digits in braces, one byte each; blanks and line breaks between them are ignored.
void TFormLexer::ScanBinary(TFormToken& token) {
  token.kind = TFormTokenKind::Binary;
  const int startLine = line_;
  ++pos_;  // the opening brace
  // An icon is kilobytes of digits: room for them all at once, and whole pairs read in one step.
  const std::size_t closing = text_.find('}', pos_);
  if (closing != std::string::npos) token.text.reserve((closing - pos_) / 2);
  const char* const text = text_.data();
  const std::size_t size = text_.size();
  int high = -1;  // the first digit of a pair, until its second arrives
  while (true) {
    if (high < 0) {
      while (pos_ + 1 < size) {
        const int first = HexValue(text[pos_]);
        const int second = first < 0 ? -1 : HexValue(text[pos_ + 1]);
        if (second < 0) break;
        token.text += static_cast<char>((first << 4) | second);
        pos_ += 2;
      }
    }
    SkipBlanks();
    if (AtEnd()) RaiseReadError(startLine, "binary data has no closing '}'");
    const char c = text[pos_];
    if (c == '}') break;
    const int digit = HexValue(c);
    if (digit < 0)
      RaiseReadError(line_, "'" + Printable(c) + "' is not a hex digit in binary data");
    if (high < 0) {
      high = digit;
    } else {
      token.text += static_cast<char>((high << 4) | digit);
      high = -1;
    }
    ++pos_;
  }
  if (high >= 0) RaiseReadError(line_, "binary data has an odd number of hex digits");
  ++pos_;  // the closing brace
}

}  // namespace chorvane
