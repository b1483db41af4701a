/*
 * Checks how decimal and hexadecimal text becomes a signed 32-bit integer, using tables of inputs
 * and expected results. An empty optional marks text that must be refused, and each row runs under
 * a trace quoting its text, so a failure names its row.
 */
#include "platform/core/integertext.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace chorvane {
namespace {

TEST(IntegerTextTest, DecimalTextWithinTheInt32RangeOnly) {
  const struct {
    std::string text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},
      {"-5", -5},
      {"+17", 17},
      {"  42", 42},  // leading blanks, as in "1, 2"
      {"\t7", 7},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"12abc", std::nullopt},
      {"42 ", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"--1", std::nullopt},
      {"0x1F", std::nullopt},
      {"1.5", std::nullopt},
      {"\xD9\xA3", std::nullopt},  // an Arabic-Indic digit three: a digit to some locales
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(ParseInteger(c.text), c.value);
    // A refused text gives the default, so "12abc" yields -99 while "-5" stays -5; no row expects
    // -99 as a parsed value.
    EXPECT_EQ(StrToIntDef(c.text, -99), c.value.value_or(-99));
  }
}

// Eight digits fill the 32 bits, so FFFFFFFF is -1, while the ninth in 100000000 is refused.
TEST(IntegerTextTest, HexDigitsGiveTheir32BitsAsASignedValue) {
  const struct {
    std::string digits;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"1F", 31},
      {"1f", 31},
      {"0", 0},
      {"7FFFFFFF", 2147483647},
      {"FFFFFFFF", -1},
      {"80000000", -2147483647 - 1},
      {"100000000", std::nullopt},
      {"", std::nullopt},
      {"1G", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.digits + "'");
    EXPECT_EQ(ParseHexInteger(c.digits), c.value);
  }
}

}  // namespace
}  // namespace chorvane
