#include "platform/system/profiletext.h"

#include "platform/core/asciistrings.h"

namespace chorvane {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The UTF-8 byte order mark that several editors put at a file's start: not part of the first
// line when reading, and kept where it is when writing.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One line of the text: its content runs from start to contentEnd, its ending (CR LF, LF, CR, or
// nothing at the very end) from contentEnd to end.
struct Line {
  std::size_t start = 0;
  std::size_t contentEnd = 0;
  std::size_t end = 0;
};

enum class LineKind { kOther, kSection, kEntry };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;  // the section's name or the entry's key
  std::string_view value;
};

class LineScanner {
 public:
  explicit LineScanner(std::string_view text)
      : text_(text), at_(text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0) {}

  // Every line end an editor may leave counts: CR LF, LF and a lone CR.
  bool Next(Line& line) {
    if (at_ >= text_.size()) return false;
    line.start = at_;
    // A plain loop: find_first_of tries each character against the set, several times slower.
    std::size_t ending = at_;
    while (ending < text_.size() && text_[ending] != '\r' && text_[ending] != '\n') ++ending;
    if (ending == text_.size()) {
      line.contentEnd = line.end = text_.size();
    } else {
      line.contentEnd = ending;
      const bool crLf =
          text_[ending] == '\r' && ending + 1 < text_.size() && text_[ending + 1] == '\n';
      line.end = ending + (crLf ? 2 : 1);
    }
    at_ = line.end;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_;
};

std::string_view ContentOf(std::string_view text, const Line& line) {
  return text.substr(line.start, line.contentEnd - line.start);
}

ParsedLine Parse(std::string_view content) {
  ParsedLine parsed;
  const std::string_view trimmed = Trimmed(content);
  if (trimmed.empty() || trimmed.front() == ';') return parsed;
  if (trimmed.front() == '[') {
    // A "[" line is a section header or nothing; never an entry.
    const std::size_t close = trimmed.find(']');
    if (close == std::string_view::npos) return parsed;
    parsed.kind = LineKind::kSection;
    parsed.name = Trimmed(trimmed.substr(1, close - 1));
    return parsed;
  }
  const std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return parsed;
  parsed.kind = LineKind::kEntry;
  parsed.name = Trimmed(trimmed.substr(0, equals));
  parsed.value = Trimmed(trimmed.substr(equals + 1));
  return parsed;
}

bool IsBlankLine(std::string_view text, const Line& line) {
  return Trimmed(ContentOf(text, line)).empty();
}

// What the text's position is after the first matching section's header, its first matching entry
// and its last non-blank line.
struct SectionSearch {
  bool sectionFound = false;
  bool entryFound = false;
  Line entry;
  Line lastFilled;  // the header itself when the section holds nothing but blanks
};

SectionSearch Search(std::string_view text, std::string_view section, std::string_view key) {
  SectionSearch search;
  LineScanner lines(text);
  Line line;
  bool inSection = false;
  while (lines.Next(line)) {
    const ParsedLine parsed = Parse(ContentOf(text, line));
    if (parsed.kind == LineKind::kSection) {
      if (inSection) break;  // the end of the first matching section
      if (SameText(parsed.name, section)) {
        inSection = search.sectionFound = true;
        search.lastFilled = line;
      }
      continue;
    }
    if (!inSection) continue;
    if (parsed.kind == LineKind::kEntry && SameText(parsed.name, key)) {
      search.entryFound = true;
      search.entry = line;
      break;
    }
    if (!IsBlankLine(text, line)) search.lastFilled = line;
  }
  return search;
}

// The bytes that end a line which has none, so that another line can follow.
std::string_view MissingLineEnd(const Line& line) {
  return line.end == line.contentEnd ? "\r\n" : "";
}

}  // namespace

std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section,
                                            std::string_view key) {
  const SectionSearch search = Search(text, Trimmed(section), Trimmed(key));
  if (!search.entryFound) return std::nullopt;
  return std::string(Parse(ContentOf(text, search.entry)).value);
}

std::string ProfileEntryFault(std::string_view section, std::string_view key,
                              std::string_view value) {
  const auto hasLineBreak = [](std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
  };
  if (hasLineBreak(section) || section.find(']') != std::string_view::npos)
    return "the section name \"" + std::string(section) + "\" holds a line break or \"]\"";
  const std::string_view trimmedKey = Trimmed(key);
  if (hasLineBreak(key) || key.find('=') != std::string_view::npos ||
      (!trimmedKey.empty() && (trimmedKey.front() == '[' || trimmedKey.front() == ';')))
    return "the key \"" + std::string(key) +
           "\" holds a line break or \"=\", or starts with \"[\" or \";\"";
  if (hasLineBreak(value)) return "the value of \"" + std::string(key) + "\" holds a line break";
  return {};
}

std::string WithProfileValue(std::string_view text, std::string_view section, std::string_view key,
                             std::string_view value) {
  section = Trimmed(section);
  key = Trimmed(key);
  const SectionSearch search = Search(text, section, key);
  if (search.entryFound) {
    // Only the value's bytes change: the key keeps its spelling and the blanks around it, the
    // value the blanks around it; a value the line already holds changes nothing.
    const Line& line = search.entry;
    if (Parse(ContentOf(text, line)).value == Trimmed(value)) return std::string(text);
    std::size_t valueStart = line.start + ContentOf(text, line).find('=') + 1;
    while (valueStart < line.contentEnd && IsBlank(text[valueStart])) ++valueStart;
    std::size_t valueEnd = line.contentEnd;
    while (valueEnd > valueStart && IsBlank(text[valueEnd - 1])) --valueEnd;
    std::string result(text.substr(0, valueStart));
    result.append(value).append(text.substr(valueEnd));
    return result;
  }
  const std::string entryLine = std::string(key) + "=" + std::string(value);
  std::string result;
  result.reserve(text.size() + entryLine.size() + section.size() + 8);
  if (search.sectionFound) {
    const Line& after = search.lastFilled;
    result.append(text.substr(0, after.end));
    result.append(MissingLineEnd(after));
    result.append(entryLine).append("\r\n");
    result.append(text.substr(after.end));
    return result;
  }
  result.append(text);
  Line last;
  bool anyLine = false;
  for (LineScanner lines(text); lines.Next(last);) anyLine = true;
  if (anyLine) {
    result.append(MissingLineEnd(last));
    if (!IsBlankLine(text, last)) result.append("\r\n");
  }
  result.append("[").append(section).append("]\r\n");
  result.append(entryLine).append("\r\n");
  return result;
}

}  // namespace chorvane
