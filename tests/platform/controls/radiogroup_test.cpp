// The radio group: its items, the selection limited to its items, clicks by a program and by a
// user, the columns, and its place in a form definition.
#include "platform/controls/radiogroup.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <climits>
#include <string>
#include <vector>

#include "platform/controls/form.h"
#include "platform/controls/platformclasses.h"
#include "platform/core/exception.h"
#include "platform/core/published.h"
#include "platform/streaming/formreader.h"
#include "platform/streaming/formwriter.h"

namespace chorvane {
namespace {

// The tests take a button's position in this list as its item's index, so the buttons must be
// children of the group's widget in item order.
QList<QRadioButton*> ButtonsOf(const TRadioGroup& group) {
  return group.Widget()->findChildren<QRadioButton*>();
}

// The position of the checked button; -1 when none is.
int CheckedButton(const TRadioGroup& group) {
  const QList<QRadioButton*> buttons = ButtonsOf(group);
  int checked = -1;
  for (qsizetype i = 0; i < buttons.size(); ++i)
    if (buttons[i]->isChecked()) {
      // Fails from the second checked button on: with 0 and 2 checked, checked is already 0 when i
      // reaches 2. The loop goes on, and the last one found is returned.
      EXPECT_EQ(checked, -1) << "two buttons checked";
      checked = static_cast<int>(i);
    }
  return checked;
}

// A form whose published handler counts the clicks of its radio group.
class TGroupForm : public TForm {
  CHORVANE_CLASS()

 public:
  int clicks = 0;
  void GroupClick(TObject* /*sender*/) { ++clicks; }
};

// Built once, on the first call. Publishing GroupClick under its name is what lets the line
// "OnClick = GroupClick" in a form definition find the handler.
const TClassInfo& TGroupForm::StaticClass() {
  static const TClassInfo info("TGroupForm", &TForm::StaticClass(), &MakeInstance<TGroupForm>, {},
                               {published::Method("GroupClick", &TGroupForm::GroupClick)});
  return info;
}

class RadioGroupTest : public testing::Test {
 protected:
  void SetUp() override {
    // Connected before any test adds items, so clicks counts from the very first change of the
    // selection.
    group->SetOnClick(TNotifyEvent(form.get(), &TGroupForm::GroupClick));
    group->SetParent(form.get());
  }

  // Declared before group, whose initializer already needs the form as owner. The form frees the
  // group, so group stays a plain pointer.
  OwnedComponent<TGroupForm> form{Create<TGroupForm>(nullptr)};
  TRadioGroup* group = Create<TRadioGroup>(form.get());
};

TEST_F(RadioGroupTest, TheSelectionIsLimitedToMinusOneUpToTheLastItem) {
  struct Case {
    int items;
    int set;
    int expected;
  };
  // The upper limit is items - 1: three items limit 100 to 2, one item limits 1 to 0, and no items
  // give -1, so every value becomes -1. INT_MAX and INT_MIN would show arithmetic that overflows
  // while limiting.
  const std::vector<Case> cases = {
      {3, 0, 0},   {3, 2, 2},        {3, -1, -1}, {3, 3, 2},  {3, 100, 2}, {3, INT_MAX, 2},
      {3, -2, -1}, {3, INT_MIN, -1}, {1, 1, 0},   {0, 0, -1}, {0, 5, -1},  {0, -7, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " items, set " << c.set);
    std::vector<std::string> items;
    for (int i = 0; i < c.items; ++i) items.push_back("item " + std::to_string(i));
    group->SetItems(items);
    // Starts each case from no selection. Otherwise {3, 100, 2} would find the 2 left by the case
    // before it and pass even if the call did nothing.
    group->SetItemIndex(-1);
    group->SetItemIndex(c.set);
    EXPECT_EQ(group->ItemIndex(), c.expected);
    EXPECT_EQ(CheckedButton(*group), c.expected);
  }
}

TEST_F(RadioGroupTest, ItemsAreAddedInOrderEachWithItsButton) {
  EXPECT_EQ(group->Add("Ring"), 0);
  EXPECT_EQ(group->Add("Mute"), 1);
  EXPECT_EQ(group->Count(), 2);
  EXPECT_EQ(group->Items(1), "Mute");
  // Unlike the selection, an index for reading is not limited: with two items, 2 and -1 both
  // throw.
  EXPECT_THROW(group->Items(2), Exception);
  EXPECT_THROW(group->Items(-1), Exception);
  const QList<QRadioButton*> buttons = ButtonsOf(*group);
  // Stops the test on a wrong count, since the next lines index the list directly.
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_EQ(buttons[0]->text(), QString("Ring"));
  EXPECT_EQ(buttons[1]->text(), QString("Mute"));

  group->SetItems({"a", "b", "c"});
  EXPECT_EQ(group->ItemTexts(), (std::vector<std::string>{"a", "b", "c"}));
  // No event loop runs between SetItems and this count, so old buttons merely scheduled for
  // deletion would still be found and make it 5.
  EXPECT_EQ(ButtonsOf(*group).size(), 3) << "the old buttons went";
}

TEST_F(RadioGroupTest, EveryChangeOfTheSelectionClicksOnceWhoeverMadeIt) {
  group->SetItems({"a", "b", "c"});
  EXPECT_EQ(form->clicks, 0);

  group->SetItemIndex(1);
  EXPECT_EQ(form->clicks, 1);
  group->SetItemIndex(1);
  // The call before this one repeats 1 and clicks nothing; this one goes from 1 to -1, which is
  // the second click.
  group->SetItemIndex(-5);  // limited to -1 ...
  EXPECT_EQ(form->clicks, 2);
  group->SetItemIndex(-1);  // ... where it is already
  EXPECT_EQ(form->clicks, 2);

  ButtonsOf(*group)[2]->click();  // as a user choosing
  EXPECT_EQ(group->ItemIndex(), 2);
  EXPECT_EQ(form->clicks, 3);
  ButtonsOf(*group)[2]->click();  // the chosen one again
  EXPECT_EQ(form->clicks, 3);

  // Items that no longer reach the selection limit it, which is a change too.
  group->SetItems({"a", "b"});
  // The selection was 2 and the last item is now 1, so it moves to 1 and counts as the fourth
  // click.
  EXPECT_EQ(group->ItemIndex(), 1);
  EXPECT_EQ(CheckedButton(*group), 1);
  EXPECT_EQ(form->clicks, 4);
  group->SetItems({"x", "y", "z"});
  EXPECT_EQ(group->ItemIndex(), 1) << "still in range: kept";
  EXPECT_EQ(form->clicks, 4);
  group->Clear();
  EXPECT_EQ(group->ItemIndex(), -1);
  EXPECT_EQ(form->clicks, 5);
}

TEST_F(RadioGroupTest, ButtonsFillEachColumnTopToBottomBeforeTheNext) {
  group->SetItems({"0", "1", "2", "3", "4"});
  group->SetColumns(2);
  auto* grid = dynamic_cast<QGridLayout*>(group->Widget()->layout());
  ASSERT_NE(grid, nullptr);
  std::vector<std::pair<int, int>> cells;
  for (QRadioButton* button : ButtonsOf(*group)) {
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(button), &row, &column, &rowSpan, &columnSpan);
    cells.emplace_back(row, column);
  }
  // Five buttons in two columns need three rows, so button i stands at row i % 3, column i / 3:
  // button 3 at (0, 1) and button 4 at (1, 1).
  EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}}));

  // The column count is limited to 1 through 16 rather than refused.
  group->SetColumns(0);
  EXPECT_EQ(group->Columns(), 1);
  group->SetColumns(17);
  EXPECT_EQ(group->Columns(), 16);
  EXPECT_EQ(static_cast<QGroupBox*>(group->Widget())->title(), QString());
  group->SetCaption("Mode");
  EXPECT_EQ(static_cast<QGroupBox*>(group->Widget())->title(), QString("Mode"));
}

// The given lines go in as they are, straight before the group's "end", so each needs its own
// four-space indent and line break. The fixed properties stand as the writer puts them out,
// because the round trip below compares the whole text.
std::string GroupDefinition(const std::string& groupProperties) {
  return R"(object Form1: TGroupForm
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
  object RadioGroup1: TRadioGroup
    Left = 8
    Top = 8
    Width = 185
    Height = 105
    Caption = 'Mode'
    OnClick = GroupClick
    TabOrder = 0
)" + groupProperties +
         "  end\nend\n";
}

TEST(RadioGroupDefinitionTest, TheSelectionReadMayComeBeforeTheItemsAndIsLimitedOnceLoaded) {
  RegisterPlatformClasses();
  RegisterClass(TGroupForm::StaticClass());
  struct Case {
    std::string properties;
    int expected;
  };
  // An index that comes first has to be held until the items are there: limited at once, the 2
  // would become -1. The 7 ends as 1, the last of two items, and the 0 without items as -1.
  const std::vector<Case> cases = {
      {"    Items.Strings = ('Ring' 'Mute' 'Chime')\n    ItemIndex = 1\n", 1},
      {"    ItemIndex = 2\n    Items.Strings = ('Ring' 'Mute' 'Chime')\n", 2},
      {"    ItemIndex = 7\n    Items.Strings = ('Ring' 'Mute')\n", 1},
      {"    Items.Strings = ('Ring' 'Mute')\n    ItemIndex = -4\n", -1},
      {"    ItemIndex = 0\n", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.properties);
    // Owns the whole tree read; form and group below only point into it.
    OwnedComponent<TComponent> read(ReadComponentFromText(GroupDefinition(c.properties), nullptr));
    auto* form = dynamic_cast<TGroupForm*>(read.get());
    ASSERT_NE(form, nullptr);
    auto* group = dynamic_cast<TRadioGroup*>(form->FindComponent("RadioGroup1"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->ItemIndex(), c.expected);
    EXPECT_EQ(CheckedButton(*group), c.expected);
    EXPECT_EQ(form->clicks, 0) << "reading the selection is no click";
  }
}

TEST(RadioGroupDefinitionTest, WritesItsItemsThenItsSelectionAndReadsBackTheSame) {
  RegisterPlatformClasses();
  RegisterClass(TGroupForm::StaticClass());
  // The doubled quote stands for a single one within a quoted string, so the item reads back as
  // It's mute.
  const std::string text = GroupDefinition(
      "    Columns = 2\n    Items.Strings = ('Ring' 'It''s mute')\n    ItemIndex = 1\n");
  OwnedComponent<TComponent> read(ReadComponentFromText(text, nullptr));
  // Compares everything, so a property that the writer adds, drops or moves fails here, in the
  // form's part as well as the group's.
  EXPECT_EQ(WriteComponentText(*read), text);
  auto* group = dynamic_cast<TRadioGroup*>(read->FindComponent("RadioGroup1"));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->Items(1), "It's mute");
  EXPECT_EQ(group->Columns(), 2);
}

}  // namespace
}  // namespace chorvane
