// The list box: its texts and the selection, by a program and by a user.
#include "platform/controls/listbox.h"

#include <gtest/gtest.h>

#include <QListWidget>

#include "platform/core/exception.h"
#include "tests/platform/controls/controlfixtures.h"

namespace chorvane {
namespace {

using namespace controlfixtures;

// Drives the list box through its own methods and, where a user acts, through the QListWidget that
// it wraps. Positions count from 0, and -1 means that nothing is selected; reading a text or
// selecting outside the range throws Exception.
TEST(ListBoxTest, TextsAreAddedInOrderAndClearedTogether) {
  OwnedComponent<TListBox> list(Create<TListBox>(nullptr));
  EXPECT_EQ(list->Add("Name = IniFileLink"), 0);
  EXPECT_EQ(list->Add("Tag = 0"), 1);

  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Items(1), "Tag = 0");
  EXPECT_EQ(static_cast<QListWidget*>(list->Widget())->item(0)->text(),
            QString("Name = IniFileLink"));
  EXPECT_THROW(list->Items(2), Exception);
  EXPECT_THROW(list->Items(-1), Exception);

  list->SetItemIndex(1);
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->ItemIndex(), -1);
}

TEST(ListBoxTest, TheSelectionIsSetInRangeAndOnlyAUsersSelectionClicks) {
  OwnedComponent<TListBox> list(Create<TListBox>(nullptr));
  TClickCounter counter;
  list->SetOnClick(TNotifyEvent(&counter, &TClickCounter::Clicked));
  for (const char* text : {"a", "b", "c"}) list->Add(text);
  EXPECT_EQ(list->ItemIndex(), -1);

  list->SetItemIndex(2);
  EXPECT_EQ(list->ItemIndex(), 2);
  list->SetItemIndex(-1);
  EXPECT_EQ(list->ItemIndex(), -1);
  // With three texts the accepted values run from -1 to 2, so 3 and -2 are the nearest refused
  // ones on either side.
  EXPECT_THROW(list->SetItemIndex(3), Exception);
  EXPECT_THROW(list->SetItemIndex(-2), Exception);
  EXPECT_EQ(counter.clicks, 0) << "a program's selection is no click";

  // This goes past SetItemIndex, so the list box has to learn of it from the widget; the count
  // goes from 0 to 1.
  static_cast<QListWidget*>(list->Widget())->setCurrentRow(1);  // as a user selecting
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(counter.clicks, 1);
}

}  // namespace
}  // namespace chorvane
