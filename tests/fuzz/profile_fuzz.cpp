// Feeds arbitrary settings-file text to the profile reader and writer. The input's first five lines
// name a section, a key and a value to write and a second section and key to look at; the rest is
// the file's text. Reading never fails; a value that may be written reads back as written (less
// blanks at its ends), writing it again changes nothing, every other value stays as it was, and
// a changed entry changes the bytes of its own line only.
//
// Each text is also tried in the forms an editor may give it: every LF turned into a lone CR or
// into CR LF, and a UTF-8 byte order mark in front. These read as the text itself does, and the
// mark stays in front of whatever a write makes of the rest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/asciistrings.h"
#include "platform/core/integertext.h"
#include "platform/system/profiletext.h"

using namespace chorvane;

namespace {

[[noreturn]] void Finding(const char* what, std::string_view text) {
  std::fprintf(stderr, "profile_fuzz: %s\n%.*s\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view NextLine(std::string_view& input) {
  const std::size_t feed = input.find('\n');
  const std::string_view line = input.substr(0, feed);
  input.remove_prefix(feed == std::string_view::npos ? input.size() : feed + 1);
  return line;
}

// How many line ends (CR LF, LF or a lone CR) the text holds.
std::size_t LineEnds(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      ++count;
  }
  return count;
}

bool HasLineEnd(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string WithLineFeedsAs(std::string_view text, std::string_view ending) {
  std::string result;
  for (const char c : text) {
    if (c == '\n')
      result.append(ending);
    else
      result += c;
  }
  return result;
}

std::string_view WithoutBlankEnds(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct Request {
  std::string_view section, key, value, otherSection, otherKey;
};

void Check(std::string_view text, const Request& r) {
  const std::optional<std::string> before = FindProfileValue(text, r.section, r.key);
  if (before) {
    // What the settings layer does with a value it reads.
    (void)StrToIntDef(*before, 0);
    if (before->size() > 2) (void)ParseHexInteger(std::string_view(*before).substr(2));
  }
  const std::optional<std::string> otherBefore = FindProfileValue(text, r.otherSection, r.otherKey);
  if (!ProfileEntryFault(r.section, r.key, r.value).empty()) return;

  const std::string written = WithProfileValue(text, r.section, r.key, r.value);
  if (FindProfileValue(written, r.section, r.key) != std::string(WithoutBlankEnds(r.value)))
    Finding("a written value does not read back", written);
  if (WithProfileValue(written, r.section, r.key, r.value) != written)
    Finding("writing the same value again changed the text", written);
  const bool sameEntry = SameText(WithoutBlankEnds(r.section), WithoutBlankEnds(r.otherSection)) &&
                         SameText(WithoutBlankEnds(r.key), WithoutBlankEnds(r.otherKey));
  if (!sameEntry && FindProfileValue(written, r.otherSection, r.otherKey) != otherBefore)
    Finding("writing one value changed another", written);
  if (!before) {
    if (written.size() <= text.size() || LineEnds(written) <= LineEnds(text))
      Finding("a new entry added no line", written);
    return;
  }
  // A changed entry: what differs between the texts lies within one line and holds no line end.
  std::size_t prefix = 0;
  while (prefix < text.size() && prefix < written.size() && text[prefix] == written[prefix])
    ++prefix;
  std::size_t suffix = 0;
  while (suffix < text.size() - prefix && suffix < written.size() - prefix &&
         text[text.size() - 1 - suffix] == written[written.size() - 1 - suffix])
    ++suffix;
  if (HasLineEnd(text.substr(prefix, text.size() - prefix - suffix)) ||
      HasLineEnd(std::string_view(written).substr(prefix, written.size() - prefix - suffix)))
    Finding("a changed entry changed a line end", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Request r;
  r.section = NextLine(input);
  r.key = NextLine(input);
  r.value = NextLine(input);
  r.otherSection = NextLine(input);
  r.otherKey = NextLine(input);
  const std::string_view text = input;
  Check(text, r);

  // The same text as other editors leave it: only blank lines are added, so every value reads
  // as before.
  const std::string crOnly = WithLineFeedsAs(text, "\r");
  const std::string crLf = WithLineFeedsAs(text, "\r\n");
  for (const std::string& variant : {crOnly, crLf}) {
    if (FindProfileValue(variant, r.section, r.key) != FindProfileValue(text, r.section, r.key) ||
        FindProfileValue(variant, r.otherSection, r.otherKey) !=
            FindProfileValue(text, r.otherSection, r.otherKey))
      Finding("other line ends read differently", variant);
    Check(variant, r);
  }
  if (!text.starts_with(kByteOrderMark)) {
    const std::string marked = std::string(kByteOrderMark) + std::string(text);
    if (FindProfileValue(marked, r.section, r.key) != FindProfileValue(text, r.section, r.key))
      Finding("a byte order mark changed a value", marked);
    if (ProfileEntryFault(r.section, r.key, r.value).empty() &&
        WithProfileValue(marked, r.section, r.key, r.value) !=
            std::string(kByteOrderMark) + WithProfileValue(text, r.section, r.key, r.value))
      Finding("a byte order mark changed a write", marked);
    Check(marked, r);
  }
  return 0;
}
