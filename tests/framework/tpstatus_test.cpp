// test-labels: tsan
// The framework's status bar: its Status, and component texts from any thread.
#include "framework/tpstatus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "framework/frameworkclasses.h"
#include "platform/controls/form.h"
#include "platform/controls/platformclasses.h"
#include "platform/streaming/formreader.h"
#include "platform/streaming/formwriter.h"
#include "tests/framework/frameworkfixtures.h"

namespace chorvane {
namespace {

using namespace frameworkfixtures;

// Status reads and writes the last panel, whichever index that is at the moment, so changing the
// panel count changes which text it returns.
TEST(StatusBar, StatusIsTheLastPanelsTextAndAComponentsTextCarriesItsName) {
  OwnedComponent<TForm> window(Make<TForm>(nullptr, "Window"));
  auto* bar = Make<TtpStatusBar>(window.get(), "Bar");
  EXPECT_EQ(bar->PanelCount(), 1);
  bar->SetStatus("Ready");
  EXPECT_EQ(bar->PanelText(0), "Ready");
  bar->SetPanelCount(3);
  // With three panels the last index is 2. The component's name and a colon go before the text,
  // and panel 0 keeps its own.
  bar->SetComponentStatus(window.get(), "Updated");
  EXPECT_EQ(bar->PanelText(2), "Window: Updated");
  EXPECT_EQ(bar->Status(), "Window: Updated");
  EXPECT_EQ(bar->PanelText(0), "Ready");
  bar->SetComponentStatus(nullptr, "alone");
  EXPECT_EQ(bar->Status(), "alone");
  // Without a panel there is nowhere to keep a text, so Status reads as empty; the next SetStatus
  // adds one panel to hold it.
  bar->SetPanelCount(0);
  EXPECT_EQ(bar->Status(), "");
  bar->SetStatus("again");
  EXPECT_EQ(bar->PanelCount(), 1);
  EXPECT_EQ(bar->Status(), "again");
}

TEST(StatusBar, AStoredFormHoldsItsStatus) {
  // The reader creates objects from the class names in the text, so the classes are registered
  // before the form is read back.
  RegisterPlatformClasses();
  RegisterFrameworkClasses();
  RegisterFixtureClasses();
  OwnedComponent<TForm> window(Make<TForm>(nullptr, "Window"));
  auto* bar = Make<TtpStatusBar>(window.get(), "Bar");
  bar->SetParent(window.get());
  bar->SetStatus("It's ready");
  const std::string text = WriteComponentText(*window);
  // A quote inside a stored string is doubled, and reading it back gives the single quote again.
  EXPECT_NE(text.find("Status = 'It''s ready'"), std::string::npos) << text;
  OwnedComponent<TComponent> copy(ReadComponentFromText(text, nullptr));
  auto* copiedBar = dynamic_cast<TtpStatusBar*>(copy->FindComponent("Bar"));
  ASSERT_NE(copiedBar, nullptr);
  EXPECT_EQ(copiedBar->Status(), "It's ready");
}

TEST(StatusBar, TextsFromAnotherThreadAreShownOnTheGuiThreadInOrder) {
  OwnedComponent<TForm> window(Make<TForm>(nullptr, "Window"));
  auto* bar = Make<TtpStatusBar>(window.get(), "Bar");
  std::thread worker([bar, &window] {
    bar->SetComponentStatus(window.get(), "Updating Window");
    bar->SetComponentStatus(window.get(), "Updated");
  });
  // Joining first makes sure both texts have been handed over, so the empty Status below shows
  // that they wait for the GUI thread and not that the worker was slow.
  worker.join();
  EXPECT_EQ(bar->Status(), "");  // not before the GUI thread has run them
  QCoreApplication::processEvents();
  // Both texts have been run by now; the second one remains, which shows that they kept their
  // order.
  EXPECT_EQ(bar->Status(), "Window: Updated");

  // A bar freed before its texts arrive drops them.
  std::thread late([bar] { bar->SetComponentStatus(nullptr, "too late"); });
  // The thread has finished with the bar before it is freed; only the text it left waiting
  // outlives the bar.
  late.join();
  Free(bar);
  QCoreApplication::processEvents();
  EXPECT_EQ(window->ComponentCount(), 0);
}

}  // namespace
}  // namespace chorvane
