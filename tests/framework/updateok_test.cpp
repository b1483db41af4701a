// The update lifecycle: the state flags, Update, Refresh, load completion, tpUpdated, the verbs,
// stored forms holding framework components, and the trace points. The update on a worker thread
// has its own tests (updateok_thread_test), as do the properties viewer and help
// (componentextended_test) and the verb menus (verbmenu_test).
#include "framework/updateok_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "framework/frameworkclasses.h"
#include "framework/tpaction.h"
#include "framework/tpdbg.h"
#include "platform/controls/form.h"
#include "platform/controls/platformclasses.h"
#include "platform/controls/screen.h"
#include "platform/core/exception.h"
#include "platform/streaming/formreader.h"
#include "platform/streaming/formwriter.h"
#include "tests/framework/frameworkfixtures.h"

namespace chorvane {
namespace {

using namespace frameworkfixtures;
using Cap = TtpUpdateCapabilities;

using UpdateTest = UpdateFixture;

// Each row drives a new component through one transition and returns what it saw as text. The loop
// at the end compares that text and the total number of work runs, so a row also catches an update
// that ran once too often or not at all.
TEST_F(UpdateTest, TheStateFlagsMoveAsTheTableSays) {
  struct Row {
    const char* transition;
    // Returns the state text, with the answers of the calls added where the row is about them.
    std::function<std::string(TLinkingHost&)> act;  // what it saw
    const char* seen;
    // Runs of the work over the whole row, including those that only bring the component into its
    // starting state.
    int runs;
  };
  const Row rows[] = {
      {"neither, Update passes: Busy while the work runs",
       [](TLinkingHost& c) {
         std::string seen;
         // The hook is called from inside the work, the only moment at which Busy can be seen. It
         // refers to a local of this lambda, so no update may run on the component after the
         // lambda returns; the loop only reads the run count and frees it.
         c.work.during = [&] { seen = StateText(c); };
         c.Update();
         return seen;
       },
       "Busy", 1},
      {"Busy, the work answers True: Updated",
       [](TLinkingHost& c) {
         c.Update();
         return StateText(c);
       },
       "Updated", 1},
      {"Busy, the work answers False: neither",
       [](TLinkingHost& c) {
         c.work.answers = {false};
         c.Update();
         return StateText(c);
       },
       "neither", 1},
      {"Busy, the work raises: neither",
       [](TLinkingHost& c) {
         c.work.raise = true;
         // The exception is caught here, so the state it leaves behind can still be read.
         EXPECT_THROW(c.Update(), Exception);
         return StateText(c);
       },
       "neither", 1},
      {"Updated, UnUpdate: neither",
       [](TLinkingHost& c) {
         c.Update();
         c.UnUpdate();
         return StateText(c);
       },
       "neither", 1},
      {"Updated, tpUpdated := False: neither",
       [](TLinkingHost& c) {
         c.Update();
         // Writing False only clears the flag; the run count stays at the one from Update.
         c.SettpUpdated(false);
         return StateText(c);
       },
       "neither", 1},
      {"Updated, the referenced component is removed: neither",
       [](TLinkingHost& c) {
         // The reference is set before the update and freed after it, so the loss of the Updated
         // state can only come from the removal.
         c.Link = Make<TScriptedComponent>(c.Owner(), "Referenced");
         c.Update();
         Free(c.Link);
         return StateText(c);
       },
       "neither", 1},
      {"Updated, Refresh: neither, then Update runs",
       [](TLinkingHost& c) {
         c.Update();
         std::string seen;
         // Set after the first Update, so what it sees belongs to the run that Refresh starts.
         // That second run passes through Busy and ends in Updated, giving two runs in all.
         c.work.during = [&] { seen = StateText(c); };
         const bool answer = c.Refresh();
         const std::string after = StateText(c);
         return seen + " then " + after + (answer ? " true" : " false");
       },
       "Busy then Updated true", 2},
      {"neither, Refresh: Update runs",
       [](TLinkingHost& c) {
         // The answers are used one for each run: the first leaves the component at neither, and
         // the second lets Refresh succeed.
         c.work.answers = {false, true};
         c.Update();
         const std::string before = StateText(c);
         const bool answer = c.Refresh();
         return before + " then " + (answer ? "true " : "false ") + StateText(c);
       },
       "neither then true Updated", 2},
      {"Busy, Refresh: answers False, stays Busy",
       [](TLinkingHost& c) {
         std::string seen;
         c.work.during = [&] {
           // Refresh is called from within the running work. It must not start a nested run, so it
           // answers False and the count stays at 1.
           const bool answer = c.Refresh();
           seen = (answer ? "true " : "false ") + StateText(c);
         };
         c.Update();
         return seen;
       },
       "false Busy", 1},
      {"Busy, Update: answers True without work",
       [](TLinkingHost& c) {
         std::string seen;
         c.work.during = [&] {
           // Update called from within the work answers True though the work has not finished.
           // This lets components that update each other stop instead of recursing without end.
           const bool answer = c.Update();
           seen = (answer ? "true " : "false ") + StateText(c);
         };
         c.Update();
         return seen;
       },
       "true Busy", 1},
      {"Busy, tpUpdated := True: nothing",
       [](TLinkingHost& c) {
         std::string seen;
         c.work.during = [&] {
           c.SettpUpdated(true);
           seen = StateText(c);
         };
         c.Update();
         return seen;
       },
       "Busy", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.transition);
    auto* component = NewComponent();
    EXPECT_EQ(row.act(*component), row.seen);
    // Counted after the act and before the component is freed, as the count is a member of the
    // component's work.
    EXPECT_EQ(component->work.runs, row.runs);
    Free(component);
  }
}

// The second Update finds the flag set and returns at once, so the log holds a single event for
// two calls.
TEST_F(UpdateTest, AnUpdatedComponentAnswersTrueWithoutWorkOrEvent) {
  auto* component = NewComponent();
  EXPECT_TRUE(component->Update());
  EXPECT_TRUE(component->Update());
  EXPECT_EQ(component->work.runs, 1);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnUpdate Link"}));
}

TEST_F(UpdateTest, AFalseOutcomeFiresOnUpdateAndTheNextUpdateTriesAgain) {
  auto* component = NewComponent();
  // The options are emptied because tpUpdateOnGet would make the reading of tpUpdated below start
  // an update itself and spoil the run count.
  component->SettpOptions({});
  // One scripted answer for two updates: the first run uses it up, and a run with no answer left
  // answers True, so the second Update succeeds.
  component->work.answers = {false};
  EXPECT_FALSE(component->Update());
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnUpdate Link"}));
  EXPECT_FALSE(component->tpUpdated());
  EXPECT_TRUE(component->Update());
  EXPECT_EQ(component->work.runs, 2);
  EXPECT_TRUE(component->tpUpdated());
  EXPECT_EQ(log.entries.size(), 2u);
}

TEST_F(UpdateTest,
       TheHourglassShowsWhileTheWorkRunsAndAnExceptionRestoresTheCursorAndSkipsOnUpdate) {
  auto* component = NewComponent();
  // A cursor other than the default, so that putting back the earlier one can be told from a plain
  // reset to crDefault.
  Screen.SetCursor(crCross);
  TCursor during = crDefault;
  component->work.during = [&] { during = Screen.Cursor(); };
  component->work.raise = true;
  try {
    component->Update();
    ADD_FAILURE() << "the work's exception did not come out of Update";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "the work failed");
  }
  EXPECT_EQ(during, crHourGlass);
  EXPECT_EQ(Screen.Cursor(), crCross);
  // An update that ends in an exception fires no OnUpdate, unlike one whose work answers False.
  EXPECT_TRUE(log.entries.empty());
  EXPECT_EQ(StateText(*component), "neither");

  // The same component is used again: the failure must not leave it Busy, or this Update would
  // answer True without running the work.
  component->work.raise = false;
  EXPECT_TRUE(component->Update());
  EXPECT_EQ(Screen.Cursor(), crCross);
}

// Update changes the cursor twice, before the work and after it, and either change can raise. In
// both cases the exception must come out, no event may fire and the Busy flag must be cleared.
TEST_F(UpdateTest, ACursorThatCannotBeShownFailsTheUpdateAndLeavesItFreeToRunAgain) {
  const struct {
    const char* failing;  // which change of the cursor raises
    TCursor failingCursor;
    // Runs of the work when the exception comes out: 0 if the hourglass already fails, 1 if only
    // the return to the earlier cursor does.
    int runs;
  } cases[] = {
      {"the hourglass", crHourGlass, 0},
      {"the cursor from before", crCross, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    log.entries.clear();
    auto* component = NewComponent();
    // Update puts back the cursor it found, so it has to be crCross here for the second case to
    // fail at that step.
    Screen.SetCursor(crCross);
    {
      // The replacement lasts until the end of this block, so the Update further down changes the
      // cursor normally again.
      const TScopedRestore cursors = ReplaceUpdateCursor([&c](int cursor) {
        if (cursor == c.failingCursor) throw Exception("no cursor");
        Screen.SetCursor(cursor);
      });
      try {
        component->Update();
        ADD_FAILURE() << "the cursor's exception did not come out of Update";
      } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "no cursor");
      }
    }
    EXPECT_EQ(component->work.runs, c.runs);
    // In the second case the work has run and answered True, yet the component does not count as
    // updated, because Update did not finish.
    EXPECT_EQ(StateText(*component), "neither");
    EXPECT_TRUE(log.entries.empty());

    EXPECT_TRUE(component->Update());
    EXPECT_EQ(component->work.runs, c.runs + 1);
    EXPECT_EQ(StateText(*component), "Updated");
    Free(component);
  }
}

// The form holding one update component with the given options, read from its definition.
struct LoadCase {
  // The set as written in the form text, put into the definition unchanged.
  const char* options;
  bool designing;
  int runs;
  // The option byte after loading, as decimal text: 1 for tpUpdateOnLoad, 2 for tpUpdateOnGet.
  const char* optionsAfter;
};

TEST_F(UpdateTest, LoadedUpdatesOnlyWithTpUpdateOnLoadOutsideDesignStateAndDropsTheDenial) {
  // The denial does not hold back the update on load, and loading removes it whether or not an
  // update ran. The third row ends at 2 without a run, and the last, in design state, ends at 1
  // without one.
  const LoadCase cases[] = {
      {"[tpUpdateOnLoad]", false, 1, "1"},
      {"[tpUpdateOnLoad, tpUpdateDenied]", false, 1, "1"},
      {"[tpUpdateOnGet, tpUpdateDenied]", false, 0, "2"},
      {"[]", false, 0, "0"},
      {"[tpUpdateOnLoad, tpUpdateDenied]", true, 0, "1"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(std::string(c.options) + (c.designing ? " designing" : ""));
    OwnedComponent<TComponent> designer(Create<TComponent>(nullptr));
    // Set before the form is read, because the update on load happens during the reading and has
    // to find the design state already there.
    designer->SetDesigning(c.designing);
    const std::string text = std::string("object Root: TFixtureRoot\n") +
                             "  object Link: TScriptedComponent\n" +
                             "    tpOptions = " + c.options + "\n  end\nend\n";
    TComponent* root = ReadComponentFromText(text, designer.get());
    auto* link = dynamic_cast<TScriptedComponent*>(root->FindComponent("Link"));
    ASSERT_NE(link, nullptr);
    EXPECT_FALSE(link->HasState(TComponentStateFlag::csLoading));
    EXPECT_EQ(link->work.runs, c.runs);
    // The plain flag is read here and not tpUpdated, which would start an update in the row with
    // tpUpdateOnGet.
    EXPECT_EQ(link->Updated(), c.runs == 1);
    EXPECT_EQ(std::to_string(link->tpOptions().Byte()), c.optionsAfter);
  }
}

// With tpUpdateOnGet the read runs the work and gives its answer, so a False answer reads as False
// after one run. Without it the read gives the flag as it stands: False and no run, even though
// the work would have answered True. Adding tpYieldTime changes neither result.
TEST_F(UpdateTest, ReadingTpUpdatedUpdatesFirstOnlyWithTpUpdateOnGet) {
  struct Case {
    TtpUpdateOptions options;
    bool workAnswer;
    bool read;
    int runs;
  };
  for (const Case& c : {
           Case{{Cap::tpUpdateOnGet}, true, true, 1},
           Case{{Cap::tpUpdateOnGet}, false, false, 1},
           Case{{Cap::tpUpdateOnGet, Cap::tpYieldTime}, true, true, 1},
           Case{{}, true, false, 0},
           Case{{Cap::tpYieldTime}, true, false, 0},
       }) {
    SCOPED_TRACE(static_cast<int>(c.options.Byte()));
    auto* component = NewComponent();
    component->SettpOptions(c.options);
    component->work.answers = {c.workAnswer};
    EXPECT_EQ(component->tpUpdated(), c.read);
    EXPECT_EQ(component->work.runs, c.runs);
    Free(component);
  }
}

// Runs a probe when its owner frees it.
class TFreeProbe : public TComponent {
 public:
  // Must be set before the probe is freed, as calling an empty std::function throws.
  std::function<void()> probe;

 protected:
  void BeforeDestruction() override { probe(); }
};

// Components freed together may still ask each other for their state. The probe asks while the
// form is being freed and the component still exists; it was never updated, so the True answers
// come from the owner's state and not from the Updated flag.
TEST_F(UpdateTest, WhileTheOwnerIsFreedTpUpdatedAndRefreshAnswerTrueWithoutWork) {
  auto* component = NewComponent();
  component->work.during = [] { ADD_FAILURE() << "the work ran while the owner was freed"; };
  // Both start as False and outlive the form, so the checks after the reset show that the probe
  // really ran.
  bool read = false;
  bool refreshed = false;
  auto* probe = Create<TFreeProbe>(form.get());  // created after the component: freed first
  probe->probe = [&] {
    read = component->tpUpdated();
    refreshed = component->Refresh();
  };
  form.reset();
  EXPECT_TRUE(read);
  EXPECT_TRUE(refreshed);
}

// Follows one component through four writes. Writing False fires OnUnUpdate each time, whatever
// the state was, while writing True only acts on a component that is not yet updated.
TEST_F(UpdateTest, WritingTpUpdated) {
  auto* component = NewComponent();
  component->SettpOptions({});
  component->SettpUpdated(false);  // not updated: still fires OnUnUpdate
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnUnUpdate Link"}));
  EXPECT_EQ(component->work.runs, 0);
  component->SettpUpdated(true);
  EXPECT_EQ(component->work.runs, 1);
  EXPECT_TRUE(component->Updated());
  component->SettpUpdated(true);  // already updated: nothing
  EXPECT_EQ(component->work.runs, 1);
  component->SettpUpdated(false);
  EXPECT_FALSE(component->Updated());
  EXPECT_EQ(log.entries,
            (std::vector<std::string>{"OnUnUpdate Link", "OnUpdate Link", "OnUnUpdate Link"}));
}

TEST_F(UpdateTest, RefreshOnAnUpdatedComponentRunsTheWorkAndFiresOnUpdateAgain) {
  auto* component = NewComponent();
  ASSERT_TRUE(component->Update());
  EXPECT_TRUE(component->Refresh());
  EXPECT_EQ(component->work.runs, 2);
  // Refresh drops the Updated flag without firing OnUnUpdate, so the log shows two updates and
  // nothing between them.
  EXPECT_EQ(log.entries, (std::vector<std::string>{"OnUpdate Link", "OnUpdate Link"}));
}

// The null call goes to the form that takes a pointer, so callers can ask about a reference that
// is not set.
TEST_F(UpdateTest, IsUpdatedOrBusyRemovesTheDenialOnlyWhenItAnswersTrue) {
  EXPECT_FALSE(TtpUpdate::IsUpdatedOrBusy(nullptr));
  auto* component = NewComponent();
  component->IncludeOption(Cap::tpUpdateDenied);
  EXPECT_FALSE(component->IsUpdatedOrBusy());
  EXPECT_TRUE(component->HasOption(Cap::tpUpdateDenied));
  bool whileBusy = false;
  // The denial does not stop a direct Update: the work runs, and the question asked from inside it
  // is answered True because the component is Busy.
  component->work.during = [&] { whileBusy = component->IsUpdatedOrBusy(); };
  component->Update();
  EXPECT_TRUE(whileBusy);
  EXPECT_FALSE(component->HasOption(Cap::tpUpdateDenied));
}

TEST_F(UpdateTest, VerbsAreFoundByCaptionInAnyLetterCaseAndRunTheirOperation) {
  auto* component = NewComponent();
  // The four verbs are Update at 0, Refresh at 1, Help at 2 and Properties at 3; the calls by
  // index below rely on this order.
  EXPECT_EQ(component->GetVerbCount(), 4);
  for (const char* caption : {"Refresh", "refresh", "REFRESH", "rEfReSh"})
    EXPECT_EQ(component->IndexOfVerb(caption), 1) << caption;
  // Only the caption before the first bar is compared, and it must match in full, so neither the
  // whole verb text nor a shortened caption is found.
  for (const char* caption : {"Refresh|2|_REFRESH", "Refres", "", "Test"})
    EXPECT_EQ(component->IndexOfVerb(caption), -1) << caption;
  EXPECT_EQ(component->IndexOfVerb("properties"), 3);

  std::string text = "unchanged";
  // Valid indexes run from 0 to 3. One past the end and a negative one leave the caller's string
  // as it was.
  component->GetVerb(4, text);
  component->GetVerb(-1, text);
  EXPECT_EQ(text, "unchanged");
  component->GetVerb(2, text);
  EXPECT_EQ(text, "Help|0|_HELP");

  // An unknown caption and an index out of range are ignored: nothing is raised and no work runs.
  component->ExecuteVerbByCaption("No such verb");
  component->ExecuteVerb(7);
  EXPECT_EQ(component->work.runs, 0);
  component->ExecuteVerbByCaption("update");
  EXPECT_EQ(component->work.runs, 1);
  component->ExecuteVerb(0);  // updated: nothing more
  EXPECT_EQ(component->work.runs, 1);
  component->ExecuteVerb(1);
  EXPECT_EQ(component->work.runs, 2);
}

TEST_F(UpdateTest, AStoredFormAlwaysHoldsTheOptionsAndTheAssignedEventsButNeverTpUpdated) {
  OwnedComponent<TFixtureRoot> root(Make<TFixtureRoot>(nullptr, "Root"));
  auto* link = Make<TScriptedComponent>(root.get(), "Link");
  // The handlers are methods of the root, which is how the stored form can name them and the
  // reader can bind them to the methods of the new root.
  link->SetOnUpdate(TNotifyEvent(root.get(), &TFixtureRoot::LinkUpdated));
  link->SetOnUnUpdate(TNotifyEvent(root.get(), &TFixtureRoot::LinkUnUpdated));
  auto* action = Make<TtpAction>(root.get(), "Action");
  action->SettpOptions({Cap::tpUpdateOnGet, Cap::tpHideFromMenu});
  action->SetOnExecute(TNotifyEvent(root.get(), &TFixtureRoot::ActionExecute));
  auto* bare = Make<TtpAction>(root.get(), "Bare");
  // An empty set is still written, as tpOptions = []. Otherwise reading the form would give the
  // component the default options instead.
  bare->SettpOptions({});
  // Updated before writing, so that the text below would show a stored tpUpdated if there were
  // one.
  ASSERT_TRUE(link->Update());

  const std::string text = WriteComponentText(*root);
  EXPECT_EQ(text,
            "object Root: TFixtureRoot\n"
            "  object Link: TScriptedComponent\n"
            "    OnUpdate = LinkUpdated\n"
            "    OnUnUpdate = LinkUnUpdated\n"
            "    tpOptions = [tpUpdateOnLoad, tpUpdateOnGet, tpStatusPanel]\n"
            "  end\n"
            "  object Action: TtpAction\n"
            "    tpOptions = [tpUpdateOnGet, tpHideFromMenu]\n"
            "    OnExecute = ActionExecute\n"
            "  end\n"
            "  object Bare: TtpAction\n"
            "    tpOptions = []\n"
            "  end\n"
            "end\n");

  OwnedComponent<TComponent> copy(ReadComponentFromText(text, nullptr));
  // Writing the copy again must give the same text, so nothing is lost or added on the way,
  // although the copied link has meanwhile updated.
  EXPECT_EQ(WriteComponentText(*copy), text);
  auto* copiedRoot = dynamic_cast<TFixtureRoot*>(copy.get());
  ASSERT_NE(copiedRoot, nullptr);
  // The link updated on load and fired its event into the new root; the options came back.
  auto* copiedLink = dynamic_cast<TScriptedComponent*>(copy->FindComponent("Link"));
  ASSERT_NE(copiedLink, nullptr);
  EXPECT_TRUE(copiedLink->Updated());
  // Each root keeps its own log, so this single entry comes from the copy's update on load and not
  // from the update of the original link.
  EXPECT_EQ(copiedRoot->log.entries, (std::vector<std::string>{"OnUpdate Link"}));
  auto* copiedAction = dynamic_cast<TtpAction*>(copy->FindComponent("Action"));
  ASSERT_NE(copiedAction, nullptr);
  EXPECT_EQ(copiedAction->tpOptions(), (TtpUpdateOptions{Cap::tpUpdateOnGet, Cap::tpHideFromMenu}));
  copiedAction->Execute();
  EXPECT_EQ(copiedRoot->log.entries.back(), "OnExecute Action");
}

TEST_F(UpdateTest, ANewComponentHasTheDefaultOptionsAndNeitherFlag) {
  auto* component = Make<TTpComponent>(form.get(), "Fresh");
  // 19 is 1 + 2 + 16: tpUpdateOnLoad, tpUpdateOnGet and tpStatusPanel, the same three that the
  // stored form above shows for a component whose options were not touched.
  EXPECT_EQ(component->tpOptions().Byte(), 19);
  EXPECT_EQ(StateText(*component), "neither");
  EXPECT_EQ(component->Updater(), nullptr);
}

// Every trace point of the lifecycle, driven once with the word at zero and once with every bit.
std::string TraceOfALifecycle(std::uint16_t flags) {
  DebugFlags = flags;
  ::testing::internal::CaptureStderr();
  {
    // The root lives in this inner block, so it is freed while the word is still set and the
    // capture still runs. Without the block the Destroy lines would be missing from the result.
    OwnedComponent<TComponent> root(
        ReadComponentFromText("object Root: TFixtureRoot\n"
                              "  object Act: TScriptedAction\n"
                              "    tpOptions = [tpUpdateOnLoad]\n"
                              "  end\n"
                              "end\n",
                              nullptr));
    auto* action = dynamic_cast<TScriptedAction*>(root->FindComponent("Act"));
    action->Refresh();
    action->Execute();
    // Traced from its constructor, before Make gives it the name, so the line shows the class name
    // and not Late.
    Make<TTpComponent>(root.get(), "Late");
  }
  DebugFlags = 0;
  return ::testing::internal::GetCapturedStderr();
}

TEST_F(UpdateTest, WithTheWordAtZeroNothingIsTracedAndNoFileIsMade) {
  const std::filesystem::path stateFolder = std::filesystem::path(std::getenv("HOME")) / "zero";
  setenv("XDG_STATE_HOME", stateFolder.c_str(), 1);
  // The count is compared with this value and not with zero, as other forms may exist already.
  const int formsBefore = Screen.FormCount();
  EXPECT_EQ(TraceOfALifecycle(0), "");
  EXPECT_FALSE(std::filesystem::exists(stateFolder));
  EXPECT_EQ(Screen.FormCount(), formsBefore);  // no debug window either

  // Created while its form loads: traced before it has its name.
  EXPECT_EQ(TraceOfALifecycle(0xFFFF & ~dfLogFile & ~dfProcessMessages),
            "Root.TScriptedAction: Create\n"
            "Root: Loaded TScriptedAction\n"
            "Root.Act: +Update\n"
            "Root.Act: -Update= TRUE\n"
            "Root.Act: Refresh\n"
            "Root.Act: +Update\n"
            "Root.Act: -Update= TRUE\n"
            "Root.Act: DoExecute\n"
            "Root.TTpComponent: Create\n"
            "Root: Destroy TTpComponent\n"
            "Root: Destroy TScriptedAction\n");
}

}  // namespace
}  // namespace chorvane
