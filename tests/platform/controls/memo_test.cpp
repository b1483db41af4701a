// The text box of several lines: its line breaks, its lines, the change event, and its place in a
// form definition.
#include "platform/controls/memo.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/platformclasses.h"
#include "platform/core/exception.h"
#include "platform/streaming/formreader.h"
#include "platform/streaming/formwriter.h"

namespace chorvane {
namespace {

// Compares three views of the same text: the memo's string, its list of lines and the Qt editor
// underneath. Whatever breaks come in, the string comes out with CR LF, and a break ends a line
// instead of starting another one. Changes made through the memo and through the editor must lead
// to the same event, and a form definition must survive being read and written.
QPlainTextEdit* TextEditOf(const TMemo& memo) {
  return static_cast<QPlainTextEdit*>(memo.Widget());
}

class TChangeCounter : public TComponent {
 public:
  int changes = 0;
  void Changed(TObject* /*sender*/) { ++changes; }
};

using Lines = std::vector<std::string>;

TEST(MemoTest, EveryLineBreakReadsBackAsCrLfAndLinesEndAtEachBreak) {
  struct Case {
    std::string set;
    std::string text;
    Lines lines;
  };
  // In the mixed case, LF, a lone CR and CR LF are three breaks in a row, which give three empty
  // lines. CR LF has to be taken as one break, or the count would be four.
  const std::vector<Case> cases = {
      {"", "", {}},
      {"one", "one", {"one"}},
      {"a\r\nb", "a\r\nb", {"a", "b"}},
      {"a\nb", "a\r\nb", {"a", "b"}},
      {"a\rb", "a\r\nb", {"a", "b"}},
      {"a\r\n", "a\r\n", {"a"}},  // a final break ends the last line
      {"a\r\n\r\n", "a\r\n\r\n", {"a", ""}},
      {"\n\r\r\n", "\r\n\r\n\r\n", {"", "", ""}},
      {"x\n\ny", "x\r\n\r\ny", {"x", "", "y"}},
  };
  OwnedComponent<TMemo> memo(Create<TMemo>(nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.set));
    memo->SetText(c.set);
    EXPECT_EQ(memo->Text(), c.text);
    EXPECT_EQ(memo->Lines(), c.lines);
    EXPECT_EQ(memo->LineCount(), static_cast<int>(c.lines.size()));
    // The widget holds the lines with its own breaks.
    EXPECT_EQ(TextEditOf(*memo)->toPlainText().split('\n').size(),
              static_cast<qsizetype>(std::count(c.text.begin(), c.text.end(), '\n') + 1));
  }
}

TEST(MemoTest, LinesSetReadBackUnchanged) {
  OwnedComponent<TMemo> memo(Create<TMemo>(nullptr));
  // An empty list and a list of one empty line must stay apart: the first gives no text at all,
  // the second a single break.
  for (const Lines& lines : {Lines{}, Lines{""}, Lines{"Ring", "", "It's 8"}, Lines{"", ""}}) {
    SCOPED_TRACE(testing::PrintToString(lines));
    memo->SetLines(lines);
    EXPECT_EQ(memo->Lines(), lines);
  }
  memo->SetLines({"Ring", "Mute"});
  // SetLines ends every line with a break, the last one too; without it a trailing empty line
  // would be lost on the way back.
  EXPECT_EQ(memo->Text(), "Ring\r\nMute\r\n");
  EXPECT_EQ(memo->Line(1), "Mute");
  EXPECT_THROW(memo->Line(2), Exception);
  EXPECT_THROW(memo->Line(-1), Exception);
}

TEST(MemoTest, AProgramsAndAUsersChangesEachRaiseOnChangeOnceAndTheSameTextNothing) {
  OwnedComponent<TMemo> memo(Create<TMemo>(nullptr));
  TChangeCounter counter;
  memo->SetOnChange(TNotifyEvent(&counter, &TChangeCounter::Changed));

  memo->SetText("a\r\nb");
  EXPECT_EQ(counter.changes, 1);
  memo->SetText("a\nb");  // the same text, spelt with other breaks
  EXPECT_EQ(counter.changes, 1);

  TextEditOf(*memo)->appendPlainText("c");  // as a user adding a line
  EXPECT_EQ(memo->Text(), "a\r\nb\r\nc");
  EXPECT_EQ(counter.changes, 2);

  // A change of layout alone changes no text.
  memo->SetWordWrap(false);
  EXPECT_EQ(TextEditOf(*memo)->lineWrapMode(), QPlainTextEdit::NoWrap);
  memo->SetReadOnly(true);
  EXPECT_TRUE(TextEditOf(*memo)->isReadOnly());
  EXPECT_EQ(counter.changes, 2);
}

TEST(MemoTest, ADefinitionHoldsItsLinesAndReadsBackTheSame) {
  RegisterPlatformClasses();
  // Each string is one line, and a doubled quote stands for a single one, so the three entries
  // become Ring, an empty line and It's 8.
  const std::string text = R"(object Memo1: TMemo
  Left = 8
  Top = 40
  Width = 185
  Height = 89
  Lines.Strings = ('Ring' '' 'It''s 8')
  ReadOnly = True
  WordWrap = False
end
)";
  OwnedComponent<TComponent> read(ReadComponentFromText(text, nullptr));
  auto* memo = dynamic_cast<TMemo*>(read.get());
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->Text(), "Ring\r\n\r\nIt's 8\r\n");
  EXPECT_TRUE(memo->ReadOnly());
  EXPECT_FALSE(memo->WordWrap());
  // The comparison is exact, so the order of the properties, the indentation and the choice of
  // which ones are written all count.
  EXPECT_EQ(WriteComponentText(*memo), text);
}

}  // namespace
}  // namespace chorvane
