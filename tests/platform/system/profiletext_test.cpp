// What a settings file's text means, and how setting one value changes it.
#include "platform/system/profiletext.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace chorvane {
namespace {

using namespace std::string_literals;

// Each row is a whole file text with one lookup, and rows share no state, so a row can be added or
// moved freely. The reading rules fixed here also carry the next test, which reads back every text
// it writes with the same lookup.
TEST(ProfileTextTest, FindsTheFirstMatchingSectionAndKey) {
  const struct {
    const char* what;
    // A std::string, because some rows hold NUL bytes. Those rows need the s suffix on their
    // literals: without it the conversion would stop at the first NUL, and "k=a\0b" would reach
    // the lookup as "k=a".
    std::string text;
    std::string section, key;
    // Absent and empty are different answers: "k=" yields an empty string, while a missing key or
    // section yields nullopt.
    std::optional<std::string> value;
  } cases[] = {
      {"plain", "[TfrmBells]\r\ncbRing=TRUE\r\n", "TfrmBells", "cbRing", "TRUE"},
      {"letter case of both names", "[tfrmbells]\r\nCBRING=yes\r\n", "TfrmBells", "cbRing", "yes"},
      {"blanks around names and value", "  [ TfrmBells ]  \n \tcb8 \t= \tJa  \n", "TfrmBells",
       "cb8", "Ja"},
      {"blanks inside a value stay", "[s]\nk= a  b \n", "s", "k", "a  b"},
      {"the caller's blanks do not count", "[s]\nk=1\n", " s ", "\tk ", "1"},
      {"LF endings", "[s]\na=1\nb=2\n", "s", "b", "2"},
      {"no final line end", "[s]\na=1\nb=2", "s", "b", "2"},
      {"a final lone CR is a line end", "[s]\nb=2\r", "s", "b", "2"},
      {"a lone CR ends a line", "[s]\nb=2\rx=3\n", "s", "b", "2"},
      {"the line after a lone CR", "[s]\nb=2\rx=3\n", "s", "x", "3"},
      {"CR-only endings throughout", "[t]\rk=0\r[s]\ra=1\rk=2\r", "s", "k", "2"},
      {"a CR LF is one ending, not two", "[s]\r\n\r\nk=1\r\n", "s", "k", "1"},
      {"a byte order mark before the first section", "\xEF\xBB\xBF[TfrmBells]\r\ncb8=TRUE\r\n",
       "TfrmBells", "cb8", "TRUE"},
      {"a byte order mark elsewhere is text", "[t]\n\xEF\xBB\xBF[s]\nk=1\n", "s", "k",
       std::nullopt},
      {"value with '=' in it", "[s]\nurl=a=b=c\r\n", "s", "url", "a=b=c"},
      {"empty value", "[s]\nk=\r\n", "s", "k", ""},
      {"a NUL is a byte like any other", "[s]\nk=a\0b\r\nm=1\r\n"s, "s", "k", "a\0b"s},
      {"first of duplicate keys", "[s]\nk=first\nk=second\n", "s", "k", "first"},
      {"only the first of duplicate sections", "[s]\na=1\n[S]\nk=2\n", "s", "k", std::nullopt},
      {"first duplicate section's key", "[s]\nk=1\n[s]\nk=2\n", "s", "k", "1"},
      {"missing key", "[s]\na=1\n", "s", "k", std::nullopt},
      {"missing section", "[t]\nk=1\n", "s", "k", std::nullopt},
      {"the key of another section", "[t]\nk=1\n[s]\na=1\n", "s", "k", std::nullopt},
      {"keys before any section belong to none", "k=1\n[s]\n", "s", "k", std::nullopt},
      {"comment lines are ignored", "[s]\n;k=1\n k=2\n", "s", "k", "2"},
      {"a '[' line without ']' is nothing", "[s]\n[k=1\nk=2\n", "s", "k", "2"},
      {"text after ']' is ignored", "[s] junk\nk=1\n", "s", "k", "1"},
      {"a line without '=' is ignored", "[s]\nk\nk=1\n", "s", "k", "1"},
      {"empty text", "", "s", "k", std::nullopt},
      {"binary junk", "\xff\xfe[\x01]\n=\n\0\0"s, "s", "k", std::nullopt},
      {"non-ASCII names match exactly only", "[\xC3\xA9]\nk=1\n", "\xC3\x89", "k", std::nullopt},
  };
  for (const auto& c : cases) {
    // All rows fail at the same source line, so this label is what tells them apart in the output.
    SCOPED_TRACE(c.what);
    // With "[s]\na=1\n[S]\nk=2\n" the lookup of s and k expects nullopt: the first section matches
    // and lacks the key, and the second, equal but for letter case, is not consulted. A lookup
    // that merged the two would return "2".
    EXPECT_EQ(FindProfileValue(c.text, c.section, c.key), c.value);
  }
}

// Rows mix LF, CR and CR LF on purpose. A line already there keeps its own ending, while an added
// line ends in CR LF even in an LF file.
TEST(ProfileTextTest, SettingAValueChangesItAndNoOtherByte) {
  const struct {
    const char* what;
    std::string text;
    // The names as the caller spells them. An existing line keeps the file's spelling, so setting
    // cb8 leaves "CB8" in place; a new entry takes the caller's spelling without the outer blanks.
    std::string section, key, value;
    // The whole text afterwards. "junk" gains two line ends before "[s]", one to finish its line
    // and one for the blank line; "[t]\nb=2\n" gains one, and a text that already ends in a blank
    // line gains none. In "CB8 = FALSE ; note" the note belongs to the value, so it is replaced
    // too.
    std::string expected;
  } cases[] = {
      {"empty text", "", "TfrmBells", "cbRing", "TRUE", "[TfrmBells]\r\ncbRing=TRUE\r\n"},
      {"only the value changes: the key's spelling, the blanks and the line's ending stay",
       "; mine\n[S]\n  CB8 = FALSE ; note\ncb9=TRUE\n", "s", "cb8", "TRUE",
       "; mine\n[S]\n  CB8 = TRUE\ncb9=TRUE\n"},
      {"a hand-spelled key keeps the blanks around its value", "[s]\r\n  CB12  =   T  \r\n", "s",
       "cb12", "FALSE", "[s]\r\n  CB12  =   FALSE  \r\n"},
      {"a value the line already holds changes nothing", "[S]\r\nCBRING=TRUE\r\n", "s", "cbRing",
       "TRUE", "[S]\r\nCBRING=TRUE\r\n"},
      {"nor one that reads the same", "[s]\r\n k =  TRUE \r\n", "s", "k", "TRUE",
       "[s]\r\n k =  TRUE \r\n"},
      {"a value's letter case is part of it", "[s]\r\nk=true\r\n", "s", "k", "TRUE",
       "[s]\r\nk=TRUE\r\n"},
      {"an empty value is filled after the blanks", "[s]\r\nk =  \r\n", "s", "k", "v",
       "[s]\r\nk =  v\r\n"},
      {"a value emptied keeps the blanks", "[s]\r\nk = v \r\n", "s", "k", "", "[s]\r\nk =  \r\n"},
      {"the first of duplicates only", "[s]\r\nk=1\r\nk=2\r\n", "s", "k", "3",
       "[s]\r\nk=3\r\nk=2\r\n"},
      {"the last line without an ending keeps none", "[s]\r\nk=1", "s", "k", "22", "[s]\r\nk=22"},
      {"empty value", "[s]\r\nk=1\r\n", "s", "k", "", "[s]\r\nk=\r\n"},
      {"a missing key goes after the section's last filled line",
       "[s]\r\na=1\r\n\r\n[t]\r\nb=2\r\n", "s", "k", "v",
       "[s]\r\na=1\r\nk=v\r\n\r\n[t]\r\nb=2\r\n"},
      {"after the header of an empty section", "[s]\r\n\r\n[t]\r\n", "s", "k", "v",
       "[s]\r\nk=v\r\n\r\n[t]\r\n"},
      {"ignored lines count as filled", "[s]\na=1\n; end of s\n\n", "s", "k", "v",
       "[s]\na=1\n; end of s\nk=v\r\n\n"},
      {"into the first of duplicate sections", "[s]\na=1\n[s]\nb=2\n", "s", "k", "v",
       "[s]\na=1\nk=v\r\n[s]\nb=2\n"},
      {"a line without ending is ended first", "[s]\na=1", "s", "k", "v", "[s]\na=1\r\nk=v\r\n"},
      {"a lone CR is an ending already", "[s]\na=1\r", "s", "k", "v", "[s]\na=1\rk=v\r\n"},
      {"a lone CR between entries keeps the next line", "[TfrmBells]\ncb8=FALSE\rcb10=TRUE\n",
       "TfrmBells", "cb8", "TRUE", "[TfrmBells]\ncb8=TRUE\rcb10=TRUE\n"},
      {"CR-only endings: a new key goes after the last filled line", "[s]\ra=1\r\r[t]\rb=2\r", "s",
       "k", "v", "[s]\ra=1\rk=v\r\n\r[t]\rb=2\r"},
      {"CR-only endings: a new section after a blank line", "[t]\rb=2\r", "s", "k", "v",
       "[t]\rb=2\r\r\n[s]\r\nk=v\r\n"},
      {"a byte order mark is kept before a changed first line", "\xEF\xBB\xBF[s]\r\nk=1\r\n", "S",
       "k", "2", "\xEF\xBB\xBF[s]\r\nk=2\r\n"},
      {"a byte order mark with its section found, not added again",
       "\xEF\xBB\xBF[TfrmBells]\r\ncb8=TRUE\r\n", "TfrmBells", "cb9", "FALSE",
       "\xEF\xBB\xBF[TfrmBells]\r\ncb8=TRUE\r\ncb9=FALSE\r\n"},
      {"a byte order mark alone is an empty file", "\xEF\xBB\xBF", "s", "k", "v",
       "\xEF\xBB\xBF[s]\r\nk=v\r\n"},
      {"a missing section goes at the end after a blank line", "[t]\nb=2\n", "s", "k", "v",
       "[t]\nb=2\n\r\n[s]\r\nk=v\r\n"},
      {"no second blank line", "[t]\r\nb=2\r\n\r\n", "s", "k", "v",
       "[t]\r\nb=2\r\n\r\n[s]\r\nk=v\r\n"},
      {"after text without a final line end", "junk", "s", "k", "v", "junk\r\n\r\n[s]\r\nk=v\r\n"},
      {"the caller's blanks around names are dropped", "", " s ", " k ", "v", "[s]\r\nk=v\r\n"},
      {"NUL and other bytes elsewhere are kept", "\xff\0\n[t]\nx=\0\n"s, "t", "y", "1",
       "\xff\0\n[t]\nx=\0\ny=1\r\n"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string written = WithProfileValue(c.text, c.section, c.key, c.value);
    // Comparing the full text catches damage the read-back below cannot see, such as a changed
    // neighbour or line ending.
    EXPECT_EQ(written, c.expected);
    // The read-back ties writing to reading: a key put into the second of two [s] sections would
    // come back as nullopt. A value set to "" must come back as an empty string, not as absent.
    EXPECT_EQ(FindProfileValue(written, c.section, c.key), c.value);
  }
}

// The refused rows hold characters that would change how the written line is read. Key "a=b" with
// value "v" would give "a=b=v", which reads as key a with value "b=v"; " ;k" loses its blank and
// becomes a comment line.
TEST(ProfileTextTest, RefusesNamesAndValuesThatWouldNotReadBack) {
  const struct {
    // The place of a character decides: '=', ';' and brackets are refused in some names but
    // accepted in a value, which runs from the first '=' to the line's end. A line break is
    // refused in a value as well.
    std::string section, key, value;
    bool writable;
  } cases[] = {
      {"TfrmBells", "WindowPos", "364,748,214,314", true},
      {"(blank)", "(blank)", "", true},
      {"s", "k", "a=b;c[d]", true},
      {"s", "", "v", true},
      {"s", "k", "\xff\0"s, true},
      {"a]b", "k", "v", false},
      {"a\nb", "k", "v", false},
      {"s", "a=b", "v", false},
      {"s", "a\rb", "v", false},
      {"s", "[k", "v", false},
      {"s", " ;k", "v", false},
      {"s", "k", "line\r\n[other]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section + "/" + c.key + "=" + c.value);
    const std::string fault = ProfileEntryFault(c.section, c.key, c.value);
    // Just the emptiness of the fault is checked, so its wording may change. The text is printed
    // when a writable entry is refused; when a bad one is accepted it is empty, and the trace
    // names the row.
    EXPECT_EQ(fault.empty(), c.writable) << fault;
  }
}

}  // namespace
}  // namespace chorvane
