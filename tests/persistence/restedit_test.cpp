// The edit restorer: which controls the tag masks select, the walk and the keys it writes, check
// box values read back, forms sharing a section, Reset, and no link.
#include "persistence/restedit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/controls/button.h"
#include "platform/controls/checkbox.h"
#include "platform/controls/edit.h"
#include "platform/controls/form.h"
#include "platform/controls/groupbox.h"
#include "platform/controls/label.h"
#include "platform/controls/memo.h"
#include "platform/controls/radiogroup.h"
#include "tests/persistence/linkfixtures.h"

namespace chorvane {
namespace {

using linkfixtures::LinkTest;

// Drives a TEditRestorer on a small window against a real VELKIT.INI in the fixture's temporary
// folder, comparing the file's exact bytes after Save or Reset and the controls' state after Load.
// Place makes the controls and TSmallWindow puts them on one form with a link and a restorer. A
// control's tag decides whether the restorer takes it, and its name becomes the key. The forms
// here are plain TForm objects, so two of them meet in the one [TForm] section.
template <class T>
T* Place(TWinControl* parent, const std::string& name, std::int32_t tag) {
  // The form has no owner, so it owns what is placed on it; a control placed in the group box gets
  // the box's owner, the form again. Deleting the form thus frees them all.
  auto* control = Create<T>(parent->Owner() != nullptr ? parent->Owner() : parent);
  control->SetName(name);
  control->SetTag(tag);
  control->SetParent(parent);
  return control;
}

// A form like the main window in small: a label, the switch, a button and a group box with two
// boxes, each check box tagged 1, and a box tagged 0 that is not to be stored.
struct TSmallWindow {
  explicit TSmallWindow(TWinControl* /*unused*/ = nullptr) {
    form = Create<TForm>(nullptr);
    // SetBounds takes left, top, width, height, while WindowPos stores top, left, height, width:
    // these bounds are saved as 50,100,200,300.
    form->SetBounds(100, 50, 300, 200);
    link = Create<TIniFileLink>(form);
    link->SetName("IniFileLink");
    restorer = Create<TEditRestorer>(form);
    restorer->SetName("EditRestorer1");
    restorer->SetIniFileLink(link);
    restorer->SetAndTags(1);
    label = Place<TLabel>(form, "lblTime", 1);
    cbRing = Place<TCheckBox>(form, "cbRing", 1);
    btnTest = Place<TButton>(form, "btnTest", 1);
    box = Place<TGroupBox>(form, "GroupBox1", 1);
    // The parent is the box, so the restorer has to go down into it to reach these two. Their keys
    // come before cbOther's because the box is placed on the form first.
    cb8 = Place<TCheckBox>(box, "cb8", 1);
    cb9 = Place<TCheckBox>(box, "cb9", 1);
    cbOther = Place<TCheckBox>(form, "cbOther", 0);
  }
  TForm* form;
  TIniFileLink* link;
  TEditRestorer* restorer;
  TLabel* label;
  TCheckBox* cbRing;
  TButton* btnTest;
  TGroupBox* box;
  TCheckBox* cb8;
  TCheckBox* cb9;
  TCheckBox* cbOther;
};

// The window is a member, so it is built with the test object, before SetUp redirects the
// configuration folders; the link therefore has to work out its file when it is used.
class EditRestorerTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    velkit = At("WINDOWS/VELKIT.INI");
  }
  // The form goes first: an updated restorer saves at its form's destruction, and that write must
  // still land in the temporary folder. A test that deletes w.form itself sets it to null, which
  // delete accepts.
  void TearDown() override {
    delete w.form;
    LinkTest::TearDown();
  }
  std::string velkit;
  TSmallWindow w;
};

// A control is taken when the AND mask is 0 or tag & mask is above zero as a signed number, and
// tag & DontTags is not above zero. Tag 3 with masks 1 and 2 gives 1 and then 2, so it is
// excluded; tag -1 with mask -1 gives -1, which counts as no match.
TEST_F(EditRestorerTest, TagMasksSelectBySignedCommonBits) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const struct {
    std::int32_t tag, andTags, dontTags;
    bool selected;
  } cases[] = {
      {0, 0, 0, true},   {5, 0, 0, true},        {-1, 0, 0, true},
      {1, 1, 0, true},   {2, 1, 0, false},       {3, 1, 2, false},
      {1, 1, 2, true},   {-1, -1, 0, false},  // AND negative: no common bit
      {-1, 1, 0, true},  {kMin, kMin, 0, false}, {kMin | 1, 1, kMin, true},
      {-1, 0, -1, true},  // AND negative counts as none to exclude
      {-1, 0, 4, false}, {6, 0, 1, true},
  };
  for (const auto& c : cases) {
    w.cbRing->SetTag(c.tag);
    w.restorer->SetAndTags(c.andTags);
    w.restorer->SetDontTags(c.dontTags);
    w.restorer->SetControl(w.cbRing);
    EXPECT_EQ(w.restorer->TagsMatch(), c.selected)
        << "tag " << c.tag << " and " << c.andTags << " dont " << c.dontTags;
  }
}

TEST_F(EditRestorerTest, SaveWritesThePositionThenTheSelectedBoxesInWalkOrderUnderTheFormsSection) {
  w.cbRing->SetChecked(true);
  w.cb9->SetChecked(true);
  w.cbOther->SetChecked(true);
  w.restorer->Save();
  // The boxes in the group box go under the form's section, after the switch, in their order.
  EXPECT_EQ(FileBytes(velkit),
            "[TForm]\r\nWindowPos=50,100,200,300\r\ncbRing=TRUE\r\ncb8=FALSE\r\ncb9=TRUE\r\n");
  EXPECT_FALSE(w.link->IsOpen());
  EXPECT_FALSE(w.link->LeaveOpen());
}

TEST_F(EditRestorerTest, WithNoMasksEveryWindowedControlIsVisitedButOnlyCheckBoxesHaveValues) {
  // Mask 0 lets each tag through, so cbOther now gets a key, while the button and the group box
  // leave no line.
  w.restorer->SetAndTags(0);
  w.restorer->Save();
  EXPECT_EQ(FileBytes(velkit),
            "[TForm]\r\nWindowPos=50,100,200,300\r\ncbRing=FALSE\r\ncb8=FALSE\r\ncb9=FALSE\r\n"
            "cbOther=FALSE\r\n");
}

// In these rows a value checks the box when its first character is T, Y, J or 1; on, -1 and X do
// not. Letter case in the key and blanks around key and value do not matter. An empty value falls
// back to the box's name, and cbRing holds no TRUE.
TEST_F(EditRestorerTest, StoredCheckBoxValuesAreReadByTheirFirstLetterOrTheNameRule) {
  const struct {
    const char* line;  // the box's line in the file; empty for no key
    bool checked;
  } cases[] = {
      {"cbRing=TRUE", true},   {"cbRing=true", true}, {"cbRing=T", true},   {"cbRing=Yes", true},
      {"cbRing=y", true},      {"cbRing=1", true},    {"cbRing=Ja", true},  {"CBRING = t ", true},
      {"cbRing=FALSE", false}, {"cbRing=0", false},   {"cbRing=No", false}, {"cbRing=on", false},
      {"cbRing=-1", false},    {"cbRing=X", false},   {"cbRing=", false},   {"", false},
  };
  for (const auto& c : cases) {
    // Starting from both states shows that Load also unchecks: a missing or empty key clears a box
    // that was checked.
    for (bool before : {false, true}) {
      SCOPED_TRACE(std::string(c.line) + (before ? " over checked" : " over unchecked"));
      WriteBytes(velkit, std::string("[tform]\r\n") + c.line + "\r\n");
      w.cbRing->SetChecked(before);
      w.restorer->Load();
      EXPECT_EQ(w.cbRing->Checked(), c.checked);
    }
  }
}

TEST_F(EditRestorerTest, AnEmptyValueChecksABoxWhoseNameHoldsTrue) {
  auto* yes = Place<TCheckBox>(w.form, "cbIsTRUEish", 1);
  WriteBytes(velkit, "[TForm]\r\ncbIsTRUEish=\r\n");
  w.restorer->Load();
  EXPECT_TRUE(yes->Checked());
  WriteBytes(velkit, "[TForm]\r\ncbIsTRUEish=no\r\n");
  w.restorer->Load();
  EXPECT_FALSE(yes->Checked());
}

TEST_F(EditRestorerTest, LoadSetsBoxesInsideTheGroupBoxAndTheWindowAndLeavesUnselectedOnes) {
  WriteBytes(velkit,
             "[TForm]\r\nWindowPos=60,120,210,310\r\ncb8=TRUE\r\ncbOther=TRUE\r\n"
             "[GroupBox1]\r\ncb9=TRUE\r\n");
  w.restorer->Load();
  EXPECT_TRUE(w.cb8->Checked());
  EXPECT_FALSE(w.cb9->Checked()) << "a box is never read from its container's section";
  EXPECT_FALSE(w.cbOther->Checked());
  EXPECT_EQ(w.form->Left(), 120);
  EXPECT_EQ(w.form->Width(), 310);
  EXPECT_FALSE(w.link->IsOpen());
}

TEST_F(EditRestorerTest, TwoFormsOfOneClassShareOneSection) {
  TSmallWindow second;
  w.cb8->SetChecked(true);
  second.cb8->SetChecked(true);
  w.restorer->Save();
  // The save's pass over the open forms writes the other form's boxes under the same keys; the
  // owner, first on the list, is written last.
  EXPECT_NE(FileBytes(velkit).find("cb8=TRUE\r\n"), std::string::npos);
  // Unchecked first, so the TRUE seen after the load can only come from the file.
  second.cb8->SetChecked(false);
  second.restorer->Load();
  EXPECT_TRUE(second.cb8->Checked());
  delete second.form;
}

TEST_F(EditRestorerTest, TheSaveLeavesOtherFormsDestroyHandlersInPlace) {
  TSmallWindow second;
  ASSERT_TRUE(second.restorer->Update());
  const TNotifyEvent hook = second.form->OnDestroy();
  ASSERT_TRUE(hook.Assigned());
  w.restorer->Save();
  EXPECT_EQ(second.form->OnDestroy(), hook);
  // Placed after the other window's save, so this key can reach the file only through the second
  // form's own save when it is deleted.
  Place<TCheckBox>(second.form, "cbSecondOnly", 1)->SetChecked(true);
  delete second.form;
  EXPECT_NE(FileBytes(velkit).find("cbSecondOnly=TRUE\r\n"), std::string::npos)
      << "the other form still saves at its destruction";
}

TEST_F(EditRestorerTest, ResetOnAnUpdatedRestorerEmptiesEveryKeyAndKeepsThePosition) {
  WriteBytes(velkit,
             "[TForm]\r\nWindowPos=60,120,210,310\r\ncbRing=TRUE\r\ncb8=TRUE\r\ncb9=TRUE\r\n");
  ASSERT_TRUE(w.restorer->Update());
  ASSERT_TRUE(w.cb8->Checked());
  // Moved after the update, so the position Reset writes, 70,130,220,320, is the form's current
  // one and not the stored 60,120,210,310.
  w.form->SetBounds(130, 70, 320, 220);
  w.restorer->Reset();
  EXPECT_EQ(FileBytes(velkit),
            "[TForm]\r\nWindowPos=70,130,220,320\r\ncbRing=\r\ncb8=\r\ncb9=\r\n");
  // A save at the destruction would now turn the empty cb8 key into TRUE.
  w.cb8->SetChecked(true);
  delete w.form;
  w.form = nullptr;
  EXPECT_EQ(FileBytes(velkit), "[TForm]\r\nWindowPos=70,130,220,320\r\ncbRing=\r\ncb8=\r\ncb9=\r\n")
      << "a reset form saves nothing at its destruction";
}

TEST_F(EditRestorerTest, ResetOnARestorerNotUpdatedOnlyEmptiesThePosition) {
  WriteBytes(velkit, "[TForm]\r\nWindowPos=1,2,3,4\r\ncbRing=TRUE\r\n");
  w.restorer->Reset();
  EXPECT_EQ(FileBytes(velkit), "[TForm]\r\nWindowPos=\r\ncbRing=TRUE\r\n");
  w.cbRing->SetChecked(false);
  w.restorer->Save();  // values are written again as they are, not emptied
  EXPECT_EQ(FileBytes(velkit),
            "[TForm]\r\nWindowPos=50,100,200,300\r\ncbRing=FALSE\r\n"
            "cb8=FALSE\r\ncb9=FALSE\r\n");
}

// With a link, a file without the key would uncheck cbRing; here it stays checked, so Load leaves
// the controls alone.
TEST_F(EditRestorerTest, WithoutALinkSaveAndLoadDoNothing) {
  w.restorer->SetIniFileLink(nullptr);
  w.cbRing->SetChecked(true);
  w.restorer->Save();
  w.restorer->Load();
  EXPECT_TRUE(w.cbRing->Checked());
  EXPECT_FALSE(std::filesystem::exists(velkit));
}

TEST_F(EditRestorerTest, TextBoxesAndRadioGroupsSaveTheirValuesAndReadThemBack) {
  w.restorer->SetAndTags(2);  // only the three below
  auto* edit = Place<TEdit>(w.form, "edName", 2);
  auto* memo = Place<TMemo>(w.form, "mmNotes", 2);
  auto* group = Place<TRadioGroup>(w.form, "rgChime", 2);
  group->SetItems({"one", "two", "three"});
  edit->SetText("a = b");
  // The memo's own backslash is doubled and each line break becomes a backslash and an n, so a
  // stored pair can be told from a real break when it is read back.
  memo->SetText("C:\\n\r\nsecond\r\n");
  group->SetItemIndex(2);
  w.restorer->Save();
  EXPECT_EQ(FileBytes(velkit),
            "[TForm]\r\nWindowPos=50,100,200,300\r\nedName=a = b\r\nmmNotes=C:\\\\n\\nsecond\\n\r\n"
            "rgChime=2\r\n")
      << "a memo's lines are kept on the entry's one line";

  // The index is kept within the group's three items: 9 becomes 2, the last, and -5 becomes -1.
  // Text that is not a number and a missing key both give 0.
  const struct {
    const char* section;
    std::string edit, memo;
    int itemIndex;
  } cases[] = {
      {"edName=x\r\nmmNotes=y\r\nrgChime=1\r\n", "x", "y", 1},
      {"mmNotes=C:\\\\n\\nsecond\\n\r\n", "", "C:\\n\r\nsecond\r\n", 0},
      {"mmNotes=a\\tb\\\r\n", "", "a\\tb\\", 0},  // other backslashes stay
      {"rgChime=9\r\n", "", "", 2},  // missing texts empty their boxes; the index is limited
      {"rgChime=-5\r\n", "", "", -1},
      {"rgChime=two\r\n", "", "", 0},  // not a number
      {"", "", "", 0},                 // no key: the first item
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    WriteBytes(velkit, std::string("[TForm]\r\n") + c.section);
    edit->SetText("before");
    memo->SetText("before");
    group->SetItemIndex(1);
    w.restorer->Load();
    EXPECT_EQ(edit->Text(), c.edit);
    EXPECT_EQ(memo->Text(), c.memo);
    EXPECT_EQ(group->ItemIndex(), c.itemIndex);
  }

  // Reset empties the controls' keys only on an updated restorer. No row stored a WindowPos, so
  // the form is still where it was built and 50,100,200,300 is written.
  ASSERT_TRUE(w.restorer->Update());
  w.restorer->Reset();
  EXPECT_EQ(FileBytes(velkit),
            "[TForm]\r\nWindowPos=50,100,200,300\r\nedName=\r\nmmNotes=\r\nrgChime=\r\n")
      << "a reset empties every kind";
}

}  // namespace
}  // namespace chorvane
