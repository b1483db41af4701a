#pragma once
// The tokens of a form definition (formreader.h): names, dotted for sub-properties (Font.Name);
// signed decimal integers; strings of quoted runs and #n character codes joined without blanks;
// bytes as pairs of hex digits in braces; and the symbols : = [ ] , ( ). Blanks and line breaks
// (LF, CR LF or a lone CR) only separate tokens, and a byte-order mark at the start is skipped.
// Every fault raises EReadError whose message begins with "line N: ".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace chorvane {

enum class TFormTokenKind { Identifier, Integer, String, Binary, Symbol, EndOfText };

struct TFormToken {
  TFormTokenKind kind = TFormTokenKind::EndOfText;
  std::string text;  // identifier, integer digits as written, string value, bytes, or the symbol
  int line = 1;
  std::optional<std::int64_t> integer;  // empty when the number does not fit 64 bits
};

// Raises EReadError: "line N: " followed by what.
[[noreturn]] void RaiseReadError(int line, const std::string& what);

// How a message names a token: a name or symbol in quotes, "the number N", "a string", "binary
// data", "the end of the text".
std::string DescribeToken(const TFormToken& token);

// Reads a text token by token, one token ahead; the text must outlive the lexer. Reading past the
// end gives EndOfText tokens on the line of the last token.
class TFormLexer {
 public:
  explicit TFormLexer(const std::string& text);

  const TFormToken& Peek() const { return current_; }
  TFormToken Take();

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char At(std::size_t offset = 0) const {
    return pos_ + offset < text_.size() ? text_[pos_ + offset] : '\0';
  }
  void SkipBlanks();
  TFormToken Scan();
  void ScanInteger(TFormToken& token);
  void ScanString(TFormToken& token);
  void ScanBinary(TFormToken& token);
  static int HexValue(char c);

  const std::string& text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int lastTokenLine_ = 1;
  TFormToken current_;
};

}  // namespace chorvane
