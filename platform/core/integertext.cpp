/*
 * Converts text digit by digit with explicit range checks; text that does not fit the format gives
 * nullopt, not a partial value.
 */
#include "platform/core/integertext.h"

#include <cstddef>

#include "platform/core/asciistrings.h"

namespace chorvane {

std::optional<std::int32_t> ParseInteger(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size()) return std::nullopt;
  // Accumulated as a negative number, whose range reaches one further than the positive one.
  constexpr std::int64_t kLowest = -2147483648LL;
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    if (!IsAsciiDigit(text[at])) return std::nullopt;
    value = value * 10 - (text[at] - '0');
    // Checked after every digit, so value stays near the 32-bit range and the 64-bit product
    // cannot overflow, however long the text.
    if (value < kLowest) return std::nullopt;
  }
  if (!negative) {
    // 2147483648 fits only with a minus sign; negating it here would exceed the largest value,
    // 2147483647.
    if (value == kLowest) return std::nullopt;
    value = -value;
  }
  return static_cast<std::int32_t>(value);
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) {
  return ParseInteger(text).value_or(fallback);
}

std::optional<std::int32_t> ParseHexInteger(std::string_view digits) {
  // Eight digits of four bits fill the 32 bits exactly; a ninth would shift the first out.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    std::uint32_t digit;
    if (IsAsciiDigit(c))
      digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    else
      return std::nullopt;
    value = value << 4 | digit;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace chorvane
