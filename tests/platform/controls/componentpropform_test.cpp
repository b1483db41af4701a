// The properties viewer: its caption, the lines it lists, and a shown component that goes away.
#include "platform/controls/componentpropform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/listbox.h"
#include "platform/controls/timer.h"

namespace chorvane {
namespace {

// Copies the lines out of the list box, so that one listing can still be compared with another
// after the viewer has been given a component again.
std::vector<std::string> ShownLines(const TComponentPropForm& viewer) {
  std::vector<std::string> lines;
  for (int i = 0; i < viewer.PropertyList()->Count(); ++i)
    lines.push_back(viewer.PropertyList()->Items(i));
  return lines;
}

TEST(ComponentPropFormTest, TheSetterNamesTheComponentInTheCaptionAndShowingAloneDoesNot) {
  OwnedComponent<TComponent> owner(Create<TComponent>(nullptr));
  auto* timer = Create<TTimer>(owner.get());
  timer->SetName("Timer1");
  timer->SetInterval(250);
  timer->SetTag(3);

  // Declared after the owner, so it is destroyed first, while the timer it shows still exists.
  OwnedComponent<TComponentPropForm> viewer(Create<TComponentPropForm>(nullptr));
  EXPECT_EQ(viewer->Caption(), "RTTI Info");
  viewer->ShowComponent(timer);
  EXPECT_EQ(viewer->Caption(), "RTTI Info");
  const std::vector<std::string> lines = ShownLines(*viewer);
  ASSERT_FALSE(lines.empty());
  // Just the first line and the presence of Interval are pinned here; the rest of the listing may
  // change without breaking the test.
  EXPECT_EQ(lines.front(), "Tag = 3");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Interval = 250"), lines.end());

  viewer->SetComponent(timer);
  EXPECT_EQ(viewer->Caption(), "RTTI Info - Timer1");
  // Naming the component in the caption must leave the listing exactly as ShowComponent made it.
  EXPECT_EQ(ShownLines(*viewer), lines);

  viewer->SetComponent(nullptr);
  EXPECT_EQ(viewer->Caption(), "RTTI Info");
  EXPECT_TRUE(ShownLines(*viewer).empty());
}

TEST(ComponentPropFormTest, AShownComponentThatIsFreedIsForgotten) {
  OwnedComponent<TComponentPropForm> viewer(Create<TComponentPropForm>(nullptr));
  {
    // The inner scope frees the owner, and the timer with it, while the viewer lives on. From then
    // on the timer's address is stale, so the check after the scope compares with null.
    OwnedComponent<TComponent> owner(Create<TComponent>(nullptr));
    auto* timer = Create<TTimer>(owner.get());
    timer->SetName("Timer1");
    viewer->SetComponent(timer);
    EXPECT_EQ(viewer->Component(), timer);
  }
  EXPECT_EQ(viewer->Component(), nullptr);
}

}  // namespace
}  // namespace chorvane
