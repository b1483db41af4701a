#pragma once
// Whole numbers as text, the way settings files hold them: a 32-bit signed decimal with an
// optional sign, and hexadecimal digits for values written as 0x1F. Digits only in ASCII, so the
// locale never changes what a setting means.
#include <cstdint>
#include <optional>
#include <string_view>

namespace chorvane {

// Leading blanks (space, tab), an optional "+" or "-", then decimal digits and nothing after them;
// nullopt for anything else and for values outside the 32-bit signed range.
std::optional<std::int32_t> ParseInteger(std::string_view text);
// ParseInteger, or fallback where the text is not a whole number.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);
// One to eight hexadecimal digits, either case, nothing else; the 32 bits as a signed value, so
// FFFFFFFF is -1.
std::optional<std::int32_t> ParseHexInteger(std::string_view digits);

}  // namespace chorvane
