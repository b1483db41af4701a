// The one-line text box: its text by a program and by a user, the change event, the length limit,
// and its place in a form definition.
#include "platform/controls/edit.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <string>

#include "platform/controls/form.h"
#include "platform/controls/platformclasses.h"
#include "platform/core/exception.h"
#include "platform/core/published.h"
#include "platform/streaming/formreader.h"
#include "platform/streaming/formwriter.h"

namespace chorvane {
namespace {

// Reaches the Qt widget behind the control, so a test can type as a user does and check what is
// displayed. The cast is unchecked and relies on TEdit's widget being a QLineEdit.
QLineEdit* LineEditOf(const TEdit& edit) {
  return static_cast<QLineEdit*>(edit.Widget());
}

// A form whose published handler counts the changes it hears and keeps the text it saw.
class TEditForm : public TForm {
  CHORVANE_CLASS()

 public:
  // Runs on through a whole test without a reset, so the expected values below are running totals,
  // not counts per step.
  int changes = 0;
  std::string seen;
  void EditChange(TObject* sender) {
    ++changes;
    seen = static_cast<TEdit*>(sender)->Text();
  }
};

// The name given to published::Method is the one a form definition writes, as in OnChange =
// EditChange. Rename it here and the definition test no longer finds its handler.
const TClassInfo& TEditForm::StaticClass() {
  static const TClassInfo info("TEditForm", &TForm::StaticClass(), &MakeInstance<TEditForm>, {},
                               {published::Method("EditChange", &TEditForm::EditChange)});
  return info;
}

class EditTest : public testing::Test {
 protected:
  void SetUp() override {
    // Connected before a test sets its first text, so that first text already counts as change 1.
    edit->SetOnChange(TNotifyEvent(form.get(), &TEditForm::EditChange));
    edit->SetParent(form.get());
  }

  // The form must be declared before the edit, whose initialiser uses it as owner. The edit is a
  // plain pointer because its owner frees it.
  OwnedComponent<TEditForm> form{Create<TEditForm>(nullptr)};
  TEdit* edit = Create<TEdit>(form.get());
};

TEST_F(EditTest, AProgramsAndAUsersChangesEachRaiseOnChangeOnceAndTheSameTextNothing) {
  edit->SetText("Bells");
  EXPECT_EQ(edit->Text(), "Bells");
  EXPECT_EQ(LineEditOf(*edit)->text(), QString("Bells"));
  EXPECT_EQ(form->changes, 1);
  EXPECT_EQ(form->seen, "Bells") << "the handler sees the new text";

  edit->SetText("Bells");
  EXPECT_EQ(form->changes, 1);

  // Moves the cursor to the end without selecting, so the insertion appends and replaces nothing.
  // The several characters go in as one insertion, hence one more change, not one for each
  // character.
  LineEditOf(*edit)->end(false);
  LineEditOf(*edit)->insert(" \xC3\xA0 8");  // as a user typing, with a non-ASCII character
  EXPECT_EQ(edit->Text(), "Bells \xC3\xA0 8");
  EXPECT_EQ(form->changes, 2);

  edit->SetText("");
  EXPECT_EQ(edit->Text(), "");
  EXPECT_EQ(form->changes, 3);
}

TEST_F(EditTest, MaxLengthCutsCharactersNotBytesAndZeroLifts) {
  // Three accented or plain letters take five bytes here. A limit of 3 counted in bytes would
  // leave only the first two letters. The total of 2 is one change for the text and one for the
  // cut.
  edit->SetText("\xC3\xA9t\xC3\xA9 bells");
  edit->SetMaxLength(3);
  EXPECT_EQ(edit->Text(), "\xC3\xA9t\xC3\xA9") << "a shorter limit cuts the text there";
  EXPECT_EQ(form->changes, 2);
  edit->SetText("abcdef");
  EXPECT_EQ(edit->Text(), "abc");

  edit->SetMaxLength(0);
  const std::string longText(1000, 'x');
  edit->SetText(longText);
  EXPECT_EQ(edit->Text(), longText);

  // A negative limit is refused before it takes effect: the earlier 0, meaning no limit, still
  // stands.
  EXPECT_THROW(edit->SetMaxLength(-1), Exception);
  EXPECT_EQ(edit->MaxLength(), 0);
}

TEST_F(EditTest, AReadOnlyTextIsClosedToTheUserNotToTheProgram) {
  edit->SetReadOnly(true);
  EXPECT_TRUE(LineEditOf(*edit)->isReadOnly());
  edit->SetText("set in code");
  EXPECT_EQ(edit->Text(), "set in code");
  edit->SetReadOnly(false);
  EXPECT_FALSE(LineEditOf(*edit)->isReadOnly());
}

TEST(EditDefinitionTest, ReadsWithoutRaisingOnChangeAndWritesBackTheSameText) {
  RegisterPlatformClasses();
  RegisterClass(TEditForm::StaticClass());
  // Must match the writer's output byte for byte, property order and indentation included, since
  // the test compares the two whole. The doubled quote inside the string stands for one
  // apostrophe.
  const std::string text = R"(object Form1: TEditForm
  Left = 0
  Top = 0
  Width = 320
  Height = 240
  Color = clBtnFace
  Font.Color = clWindowText
  Font.Height = 0
  Font.Name = ''
  ParentColor = False
  ParentFont = False
  Visible = False
  object Edit1: TEdit
    Left = 8
    Top = 8
    Width = 121
    Height = 21
    TabOrder = 0
    MaxLength = 20
    ReadOnly = True
    Text = 'It''s 8'
    OnChange = EditChange
  end
end
)";
  OwnedComponent<TComponent> read(ReadComponentFromText(text, nullptr));
  auto* form = dynamic_cast<TEditForm*>(read.get());
  ASSERT_NE(form, nullptr);
  auto* edit = dynamic_cast<TEdit*>(form->FindComponent("Edit1"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->Text(), "It's 8");
  EXPECT_EQ(LineEditOf(*edit)->text(), QString("It's 8"));
  EXPECT_EQ(edit->MaxLength(), 20);
  EXPECT_TRUE(edit->ReadOnly());
  EXPECT_EQ(form->changes, 0) << "reading its text is no change";
  EXPECT_EQ(WriteComponentText(*form), text);

  edit->SetText("9");
  EXPECT_EQ(form->changes, 1) << "the handler read from the definition is bound";
}

}  // namespace
}  // namespace chorvane
