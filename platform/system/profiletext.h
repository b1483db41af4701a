#pragma once
// The text of a profile (settings) file: sections named in square brackets on lines of their own,
// and under each, entries "key=value". Finding one value and setting one, on the text alone; the
// file on disk is profilefile's business.
//
// Reading: section names and keys match without regard to the case of ASCII letters; blanks
// (space, tab) around names and values are not part of them; only the first section of a name,
// and in it the first entry of a key, count; lines of any other form, comments starting with ";"
// among them, are ignored. Lines end in CR LF, LF or a lone CR; the last one needs no ending. A
// UTF-8 byte order mark at the start is not part of the first line.
//
// Setting: in the first matching entry only the value's bytes change (the key keeps its spelling,
// its place and the blanks around it), and not even those when it reads as the value already; a
// missing entry is added after the last non-blank line of its section; a missing section
// is added at the end, after a blank line. New lines end in CR LF; every other byte, a byte order
// mark and the endings of the lines around among them, stays.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace chorvane {

// The most characters a read returns; a longer value is cut to this length.
inline constexpr std::size_t kMaxProfileValueLength = 2047;

// The whole value of key in section, or nullopt when the section or the key is missing.
std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section,
                                            std::string_view key);

// Why section, key and value cannot be written so that they read back as themselves: a line
// break anywhere, a "]" in the section name, a "=" in the key or a key starting with "[" or ";".
// Empty when they can.
std::string ProfileEntryFault(std::string_view section, std::string_view key,
                              std::string_view value);

// text with key in section set to value; section, key and value must pass ProfileEntryFault.
std::string WithProfileValue(std::string_view text, std::string_view section, std::string_view key,
                             std::string_view value);

}  // namespace chorvane
