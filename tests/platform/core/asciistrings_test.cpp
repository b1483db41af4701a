// Names, keys and sections compare and convert the same under every locale: ASCII letters only.
#include "platform/core/asciistrings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

namespace chorvane {
namespace {

// UTF-8 of the Turkish dotless small i, the dotted capital I, and e with acute in both cases.
constexpr const char* kDotlessSmallI = "\xC4\xB1";
constexpr const char* kDottedCapitalI = "\xC4\xB0";
constexpr const char* kSmallEAcute = "\xC3\xA9";
constexpr const char* kCapitalEAcute = "\xC3\x89";

TEST(AsciiStringsTest, SameTextIgnoresTheCaseOfAsciiLettersOnly) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const Case cases[] = {
      {"Timer1", "TIMER1", true},
      {"TIniFileLink", "tinifilelink", true},
      {"i", "I", true},
      {"", "", true},
      {"Timer1", "Timer2", false},
      {"abc", "abcd", false},
      {"@", "`", false},  // one below 'A' and one below 'a': no letters, so no case
      {"[", "{", false},
      {kDotlessSmallI, "I", false},
      {kDottedCapitalI, "i", false},
      {kSmallEAcute, kCapitalEAcute, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameText(c.a, c.b), c.same) << "'" << c.a << "' and '" << c.b << "'";
    EXPECT_EQ(SameText(c.b, c.a), c.same) << "'" << c.b << "' and '" << c.a << "'";
  }
}

TEST(AsciiStringsTest, UpperAndLowerCaseChangeAsciiLettersAndNothingElse) {
  struct Case {
    std::string text;
    std::string upper;
    std::string lower;
  };
  const Case cases[] = {
      {"TIniFileLink", "TINIFILELINK", "tinifilelink"},
      {"[Bells] ring=1", "[BELLS] RING=1", "[bells] ring=1"},
      {"az AZ @[`{", "AZ AZ @[`{", "az az @[`{"},
      {std::string("stra\xC3\x9F") + "e", std::string("STRA\xC3\x9F") + "E",
       std::string("stra\xC3\x9F") + "e"},
      {kDottedCapitalI, kDottedCapitalI, kDottedCapitalI},
      {kDotlessSmallI, kDotlessSmallI, kDotlessSmallI},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperCase(c.text), c.upper) << c.text;
    EXPECT_EQ(LowerCase(c.text), c.lower) << c.text;
  }
}

TEST(AsciiStringsTest, IdentifiersAreAsciiLettersDigitsAndUnderscores) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"Timer1", true},
      {"_hidden", true},
      {"i", true},
      {"cb6", true},
      {"a_1_b", true},
      {"", false},
      {"1abc", false},
      {"a b", false},
      {"Font.Name", false},
      {"a-b", false},
      {kDotlessSmallI, false},
      {std::string("Timer") + kDotlessSmallI, false},
      {kSmallEAcute, false},
      {"\xFD", false},  // dotless i in ISO-8859-9, a letter to the C library of that locale
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidIdent(c.name), c.valid) << "'" << c.name << "'";
}

// The suite also runs under LC_ALL=tr_TR.UTF-8; that run is only worth something if the process
// really uses the locale, which the toolkit's application object switches to.
TEST(AsciiStringsTest, ATurkishRunRunsUnderTheTurkishLocale) {
  const char* all = std::getenv("LC_ALL");
  if (all == nullptr || std::string_view(all).substr(0, 5) != "tr_TR")
    GTEST_SKIP() << "not the Turkish run";
  EXPECT_NE(std::toupper('i'), 'I') << "the C library's locale is not the environment's";
}

}  // namespace
}  // namespace chorvane
