// The tokens of a form definition: what each kind holds, and the line each is reported on.
#include "platform/streaming/formlexer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/exception.h"

namespace chorvane {
namespace {

// Each token as "line:kind:text", up to and including the end of the text.
std::vector<std::string> Tokens(const std::string& text) {
  static const char* const kinds[] = {"name", "int", "str", "bin", "sym", "end"};
  std::vector<std::string> tokens;
  TFormLexer lexer(text);
  while (true) {
    const TFormToken token = lexer.Take();
    tokens.push_back(std::to_string(token.line) + ":" + kinds[static_cast<int>(token.kind)] + ":" +
                     token.text);
    if (token.kind == TFormTokenKind::EndOfText) return tokens;
  }
}

TEST(FormLexerTest, TokensCarryTheirValueAndTheLineTheyStartOn) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  };
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBFobject A: TB", {"1:name:object", "1:name:A", "1:sym::", "1:name:TB", "1:end:"}},
      // LF, CR LF and a lone CR each end one line.
      {"a\nb\r\nc\rd", {"1:name:a", "2:name:b", "3:name:c", "4:name:d", "4:end:"}},
      // The end of a text that stops short stands on the line of its last token.
      {"x =\n\n\n", {"1:name:x", "1:sym:=", "1:end:"}},
      {"Font.Name = -12", {"1:name:Font.Name", "1:sym:=", "1:int:-12", "1:end:"}},
      {"'It''s'#13#10'x' #233", {"1:str:It's\r\nx", "1:str:\xC3\xA9", "1:end:"}},
      {"{0aFF\n  10}", {"1:bin:\x0A\xFF\x10", "1:end:"}},
      {"[a, b] ( )",
       {"1:sym:[", "1:name:a", "1:sym:,", "1:name:b", "1:sym:]", "1:sym:(", "1:sym:)", "1:end:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Tokens(c.text), c.tokens);
  }
}

TEST(FormLexerTest, AnIntegerKeepsItsDigitsAndHasAValueOnlyWhenItFitsSixtyFourBits) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  for (const Case& c : {
           Case{"+7", 7},
           Case{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
           Case{"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
           Case{"9223372036854775808", std::nullopt},
           Case{"-9223372036854775809", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    const TFormToken token = TFormLexer(c.text).Peek();
    EXPECT_EQ(token.kind, TFormTokenKind::Integer);
    EXPECT_EQ(token.text, c.text);
    EXPECT_EQ(token.integer, c.value);
  }
}

TEST(FormLexerTest, AFaultRaisesAReadErrorNamingItsLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a\n  12ab", "line 2: malformed number '12ab'"},
      {"a..b", "line 1: malformed name 'a..b'"},
      {"\n\n  ;", "line 3: unexpected character ';'"},
      {"'open\n'", "line 1: unterminated string"},
      {"{0A\n\n", "line 1: binary data has no closing '}'"},
      {"{0A\n1}", "line 2: binary data has an odd number of hex digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      Tokens(c.text);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
}

}  // namespace
}  // namespace chorvane
