// The extended component base: the properties viewer, its failures, and help.
#include "framework/componentextended.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/updateok.h"
#include "platform/controls/application.h"
#include "platform/controls/application_testing.h"
#include "platform/controls/componentpropform.h"
#include "platform/controls/form.h"
#include "platform/controls/listbox.h"
#include "platform/controls/screen.h"
#include "platform/core/exception.h"
#include "tests/framework/frameworkfixtures.h"

namespace chorvane {
namespace {

using namespace frameworkfixtures;
using Cap = TtpUpdateCapabilities;

using ComponentExtendedTest = UpdateFixture;

// Records the exceptions that the properties viewer hands it; Edit shows formClass when set.
class TViewedComponent : public TScriptedComponent {
 public:
  // Keeps the message text and does not rethrow, so an error handed over here ends here, and a
  // test can compare the texts in the order they came.
  void HandleException(const Exception& error) override { handled.emplace_back(error.what()); }
  // The flag is separate from the pointer so that a null formClass can be a deliberate answer; a
  // null pointer alone would look the same as one never set.
  const TClassInfo* PropertyFormClass() const override {
    return useFormClass ? formClass : TScriptedComponent::PropertyFormClass();
  }
  std::vector<std::string> handled;
  bool useFormClass = false;
  const TClassInfo* formClass = nullptr;
};

// A form whose construction fails with what failure throws.
class TFailingForm : public TForm {
  CHORVANE_CLASS()

 public:
  // The inherited Construct runs first, so the failure strikes a form that is already partly built
  // and has to be cleaned up. failure must be set by then: calling an empty std::function throws
  // std::bad_function_call.
  void Construct(TComponent* owner) override {
    TForm::Construct(owner);
    failure();
  }
  // Static because the form is made from its class info, so a test has no instance to set it on
  // beforehand.
  static inline std::function<void()> failure;
};

const TClassInfo& TFailingForm::StaticClass() {
  static const TClassInfo info("TFailingForm", &TForm::StaticClass(), &MakeInstance<TFailingForm>);
  return info;
}

// Runs check on the modal form once it is showing, then closes it.
void WhenModal(std::function<void(TForm&)> check) {
  // The zero-delay timer fires only once an event loop runs, so WhenModal must be called before
  // the call that opens the form. That call then blocks until the form is closed here. The lambda
  // owns check, since WhenModal has long returned by then.
  QTimer::singleShot(0, [check = std::move(check)] {
    // Takes the visible form with the highest index. When none is visible, check does not run and
    // nothing is tried again.
    for (int i = Screen.FormCount() - 1; i >= 0; --i)
      if (TForm* form = Screen.Forms(i); form->Visible()) {
        check(*form);
        form->SetModalResult(mrOk);
        return;
      }
  });
}

// Gives no lines for a form of another class, so a wrong viewer shows up as a failed comparison in
// the test.
std::vector<std::string> ListedLines(TForm& form) {
  std::vector<std::string> lines;
  if (auto* viewer = dynamic_cast<TComponentPropForm*>(&form))
    for (int i = 0; i < viewer->PropertyList()->Count(); ++i)
      lines.push_back(viewer->PropertyList()->Items(i));
  return lines;
}

TEST_F(ComponentExtendedTest, ThePropertiesViewerListsThePublishedPropertiesWithTheirValues) {
  auto* component = Make<TViewedComponent>(form.get(), "Viewed");
  component->SetTag(7);
  // tpUpdateOnGet is what makes the viewer's read of tpUpdated do the work, which gives both the
  // one run and the value True below.
  component->SettpOptions({Cap::tpUpdateOnGet, Cap::tpQuiet});
  std::string caption;
  std::vector<std::string> lines;
  WhenModal([&](TForm& viewer) {
    caption = viewer.Caption();
    lines = ListedLines(viewer);
  });
  component->ExecuteVerbByCaption("Properties");
  EXPECT_EQ(caption, "RTTI Info - Viewed");
  // Reading tpUpdated with tpUpdateOnGet updated the component.
  EXPECT_EQ(component->work.runs, 1);
  // The order counts: Tag, then the update properties, and last tpOptions, which the fixture class
  // publishes itself. An event with no handler has nothing after the equals sign.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Tag = 7", "tpUpdated = True",
                       "OnUpdate = ", "OnUnUpdate = ", "tpOptions = [tpUpdateOnGet, tpQuiet]"}));
  EXPECT_TRUE(component->handled.empty());

  // Edit shows the same viewer without naming the component in the caption.
  WhenModal([&](TForm& viewer) { caption = viewer.Caption(); });
  component->Edit();
  EXPECT_EQ(caption, "RTTI Info");
  EXPECT_EQ(Screen.FormCount(), 0);
}

TEST_F(ComponentExtendedTest, AnErrorOfTheExceptionFamilyGoesToHandleExceptionAndNoFurther) {
  auto* component = Make<TViewedComponent>(form.get(), "Viewed");
  component->useFormClass = true;
  component->formClass = &TFailingForm::StaticClass();
  TFailingForm::failure = [] { throw Exception("no viewer today"); };
  // No WhenModal is needed: construction throws before anything is shown, so Edit returns without
  // waiting for a form to close.
  component->Edit();
  EXPECT_EQ(component->handled, (std::vector<std::string>{"no viewer today"}));
  EXPECT_EQ(Screen.FormCount(), 0);  // the half-made form is freed

  // Any other error passes on, and the form is freed all the same.
  TFailingForm::failure = [] { throw std::logic_error("not of the Exception family"); };
  EXPECT_THROW(component->Edit(), std::logic_error);
  EXPECT_EQ(Screen.FormCount(), 0);
  // Still the one message from before: the logic_error did not pass through HandleException.
  EXPECT_EQ(component->handled.size(), 1U);

  // No form class: nothing is shown.
  component->formClass = nullptr;
  component->Edit();
  EXPECT_EQ(Screen.FormCount(), 0);
  // The static outlives this test, so its lambda is cleared.
  TFailingForm::failure = nullptr;
}

TEST_F(ComponentExtendedTest, APropertyThatCannotBeReadShowsItsErrorAndTheViewerStillOpens) {
  auto* component = Make<TViewedComponent>(form.get(), "Viewed");
  component->work.raise = true;  // reading tpUpdated runs the update, which raises
  std::vector<std::string> lines;
  WhenModal([&](TForm& viewer) { lines = ListedLines(viewer); });
  // No options are set here, so the read of tpUpdated runs the update under the component's
  // default ones.
  component->ShowProperties();
  // ASSERT rather than EXPECT, because the next check indexes into lines.
  ASSERT_EQ(lines.size(), 5U);
  EXPECT_EQ(lines[1], "tpUpdated = (error: the work failed)");
  EXPECT_TRUE(component->handled.empty());
  EXPECT_EQ(Screen.FormCount(), 0);
}

TEST_F(ComponentExtendedTest, HelpAsksForTheClassTopicOnlyWithAHelpFile) {
  std::vector<std::string> calls;
  // Keeps the replacement in force for this test's scope. It records the command number and the
  // data, and ignores the file.
  const TScopedRestore viewer =
      ReplaceHelpViewer([&](const std::string& /*file*/, int command, const std::string& data) {
        calls.push_back(std::to_string(command) + " " + data);
        return true;
      });
  auto* component = NewComponent();
  Application.SetHelpFile("");
  component->ExecuteVerbByCaption("help");
  EXPECT_TRUE(calls.empty());
  const std::filesystem::path helpFile =
      std::filesystem::path(std::getenv("HOME")) / "chorvane.help";
  // The temporary stream closes at the end of the statement, so the file is on disk before its
  // name is set.
  std::ofstream(helpFile) << "help\n";
  Application.SetHelpFile(helpFile.string());
  // Index 2 is Help here; an action has its Test verb in front, which moves Help to 3.
  component->ExecuteVerb(2);
  Application.SetHelpFile("");
  EXPECT_EQ(calls, (std::vector<std::string>{"261 TLinkingHost Class"}));
}

}  // namespace
}  // namespace chorvane
