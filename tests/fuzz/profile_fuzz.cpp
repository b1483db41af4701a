// Feeds arbitrary settings-file text to the profile reader and writer. The input's first five lines
// name a section, a key and a value to write and a second section and key to look at; the rest is
// the file's text. Reading never fails; a value that may be written reads back as written (less
// blanks at its ends), writing it again changes nothing, every other value stays as it was, and
// a changed entry adds no line.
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

std::string_view NextLine(std::string_view& input) {
  const std::size_t feed = input.find('\n');
  const std::string_view line = input.substr(0, feed);
  input.remove_prefix(feed == std::string_view::npos ? input.size() : feed + 1);
  return line;
}

std::string_view WithoutBlankEnds(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view section = NextLine(input);
  const std::string_view key = NextLine(input);
  const std::string_view value = NextLine(input);
  const std::string_view otherSection = NextLine(input);
  const std::string_view otherKey = NextLine(input);
  const std::string_view text = input;

  const std::optional<std::string> before = FindProfileValue(text, section, key);
  if (before) {
    // What the settings layer does with a value it reads.
    (void)StrToIntDef(*before, 0);
    if (before->size() > 2) (void)ParseHexInteger(std::string_view(*before).substr(2));
  }
  const std::optional<std::string> otherBefore = FindProfileValue(text, otherSection, otherKey);
  if (!ProfileEntryFault(section, key, value).empty()) return 0;

  const std::string written = WithProfileValue(text, section, key, value);
  if (FindProfileValue(written, section, key) != std::string(WithoutBlankEnds(value)))
    Finding("a written value does not read back", written);
  if (WithProfileValue(written, section, key, value) != written)
    Finding("writing the same value again changed the text", written);
  const bool sameEntry = SameText(WithoutBlankEnds(section), WithoutBlankEnds(otherSection)) &&
                         SameText(WithoutBlankEnds(key), WithoutBlankEnds(otherKey));
  if (!sameEntry && FindProfileValue(written, otherSection, otherKey) != otherBefore)
    Finding("writing one value changed another", written);
  // A changed entry keeps the lines as they were; a new one only adds lines.
  const auto lineEnds = [](std::string_view t) { return std::count(t.begin(), t.end(), '\n'); };
  if (before ? lineEnds(written) != lineEnds(text) : written.size() <= text.size())
    Finding("a write added or lost lines", written);
  return 0;
}
