// The extensions object: forgetting and linking references, the creation of a linked component,
// and controls of a class on the owner.
#include "framework/xtension.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/tpdbg.h"
#include "framework/updateok.h"
#include "platform/controls/application.h"
#include "platform/controls/checkbox.h"
#include "platform/controls/form.h"
#include "platform/controls/groupbox.h"
#include "platform/controls/label.h"
#include "platform/core/exception.h"
#include "tests/framework/frameworkfixtures.h"

namespace chorvane {
namespace {

using namespace frameworkfixtures;

// A form that owns a host; the host links to TScriptedComponent.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override { DebugFlags = 0; }
  void TearDown() override { DebugFlags = 0; }

  OwnedComponent<TComponent> form{Make<TComponent>(nullptr, "Form1")};
};

TEST_F(LinkTest, ExtensionsExistWithAndWithoutOwnerAndOnlyAnOwnedComponentTracesItsCreation) {
  DebugFlags = dfTrace | dfCreate | dfDestroy;
  ::testing::internal::CaptureStderr();
  {
    OwnedComponent<TLinkingHost> lonely(Create<TLinkingHost>(nullptr));
    EXPECT_EQ(lonely->Ext().Component(), lonely.get());
    EXPECT_TRUE(lonely->DefaultNameCandidate().empty());
  }
  const std::string unowned = ::testing::internal::GetCapturedStderr();
  // The unowned one is destroyed with no owner to name: a line without a path.
  EXPECT_EQ(unowned, "Destroy TLinkingHost\n");

  ::testing::internal::CaptureStderr();
  TLinkingHost* host = Create<TLinkingHost>(form.get());
  host->SetName("Host");
  Free(host);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Form1.TLinkingHost: Create\nForm1: Destroy TLinkingHost\n");
}

TEST_F(LinkTest, TheDefaultNameCandidateSkipsNamesTheOwnerHasAndNeedsAnOwnerNotLoading) {
  EXPECT_EQ(Create<TLinkingHost>(form.get())->DefaultNameCandidate(), "LinkingHost");
  form->Components(0)->SetName("linkinghost");  // letter case is ignored
  EXPECT_EQ(Create<TLinkingHost>(form.get())->DefaultNameCandidate(), "LinkingHost2");
  form->Components(1)->SetName("LinkingHost2");
  TLinkingHost* third = Create<TLinkingHost>(form.get());
  EXPECT_EQ(third->DefaultNameCandidate(), "LinkingHost3");
  EXPECT_EQ(third->Name(), "");  // the component keeps the name it had
}

TEST_F(LinkTest, ForgetReferenceClearsOnlyTheReferenceToTheRemovedComponent) {
  auto* host = Make<TLinkingHost>(form.get(), "Host");
  host->SettpOptions({});  // tpUpdated then only reports the state
  auto* link = Make<TScriptedComponent>(form.get(), "Link");
  auto* other = Make<TScriptedComponent>(form.get(), "Other");
  ASSERT_TRUE(host->Update());

  TScriptedComponent* none = nullptr;
  EXPECT_TRUE(host->Ext().ForgetReference(none, link));
  host->Link = link;
  EXPECT_TRUE(host->Ext().ForgetReference(host->Link, other));
  EXPECT_EQ(host->Link, link);
  EXPECT_TRUE(host->tpUpdated());

  EXPECT_FALSE(host->Ext().ForgetReference(host->Link, link));
  EXPECT_EQ(host->Link, nullptr);
  EXPECT_FALSE(host->tpUpdated());
  EXPECT_FALSE(host->Busy());

  // Through the removal notification, as the owner frees the component.
  ASSERT_TRUE(host->Update());
  host->Link = other;
  Free(other);
  EXPECT_EQ(host->Link, nullptr);
  EXPECT_FALSE(host->tpUpdated());
}

TEST_F(LinkTest, WithTheReferenceSetLinkingOnlyUpdatesOrRefreshesTheReferencedComponent) {
  auto* first = Make<TScriptedComponent>(form.get(), "First");
  auto* host = Make<TLinkingHost>(form.get(), "Host");
  auto* linked = Make<TScriptedComponent>(form.get(), "Linked");
  host->Link = linked;

  EXPECT_FALSE(host->Ext().LinkComponent(host->Link));
  EXPECT_EQ(host->Link, linked);  // the first of the class on the form is not looked for
  EXPECT_EQ(first->work.runs, 0);
  EXPECT_EQ(linked->work.runs, 1);
  EXPECT_TRUE(linked->Updated());

  EXPECT_FALSE(host->Ext().LinkComponent(host->Link));
  EXPECT_EQ(linked->work.runs, 1);  // already up to date

  linked->IncludeOption(TtpUpdateCapabilities::tpUpdateDenied);
  EXPECT_FALSE(host->Ext().LinkComponent(host->Link));
  EXPECT_EQ(linked->work.runs, 2);  // refreshed although it was up to date
  // The refresh's update answered True, and asking removes the denial.
  EXPECT_TRUE(TtpUpdate::IsUpdatedOrBusy(linked));
  EXPECT_FALSE(linked->HasOption(TtpUpdateCapabilities::tpUpdateDenied));
  EXPECT_EQ(form->ComponentCount(), 3);
}

TEST_F(LinkTest, ANullReferenceTakesTheFirstComponentOfTheClassAndUpdatesItTwiceWhenItFails) {
  auto* host = Make<TLinkingHost>(form.get(), "Host");
  Make<TComponent>(form.get(), "NotOfTheClass");
  auto* first = Make<TScriptedComponent>(form.get(), "First");
  auto* second = Make<TScriptedComponent>(form.get(), "Second");
  first->work.answers = {false, false};

  EXPECT_FALSE(host->Ext().LinkComponent(host->Link));
  EXPECT_EQ(host->Link, first);
  EXPECT_EQ(first->work.runs, 2);  // at once, and again since it was not up to date
  EXPECT_FALSE(first->Updated());
  EXPECT_EQ(second->work.runs, 0);
  // Found, not created: its place in the owner's order is kept.
  EXPECT_EQ(first->ComponentIndex(), 2);
}

TEST_F(LinkTest, TheMainFormIsSearchedOnlyWhenTheOwnerHasNoComponentOfTheClass) {
  TForm* mainForm = nullptr;
  Application.CreateForm(mainForm);
  ASSERT_EQ(Application.MainForm(), mainForm);
  auto* onMainForm = Make<TScriptedComponent>(mainForm, "Shared");
  auto* host = Make<TLinkingHost>(form.get(), "Host");

  int index = -2;
  EXPECT_EQ(host->Ext().FindComponentOfClass(TScriptedComponent::StaticClass(), index), mainForm);
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(host->Ext().LinkComponent(host->Link));
  EXPECT_EQ(host->Link, onMainForm);
  EXPECT_TRUE(onMainForm->Updated());

  auto* onOwner = Make<TScriptedComponent>(form.get(), "Own");
  host->Link = nullptr;
  EXPECT_FALSE(host->Ext().LinkComponent(host->Link));
  EXPECT_EQ(host->Link, onOwner);

  // A host on the main form itself: one search, and the main form is what was searched.
  auto* mainHost = Make<TLinkingHost>(mainForm, "MainHost");
  EXPECT_EQ(mainHost->Ext().FindComponentOfClass(TFailingConstruction::StaticClass(), index),
            mainForm);
  EXPECT_EQ(index, -1);
  Free(mainForm);
  EXPECT_EQ(Application.MainForm(), nullptr);
  // Without a main form only the owner is searched.
  EXPECT_EQ(host->Ext().FindComponentOfClass(TFailingConstruction::StaticClass(), index),
            form.get());
  EXPECT_EQ(index, -1);
}

TEST_F(LinkTest, ANullReferenceWithNoComponentOfTheClassCreatesOneAheadOfItsUser) {
  Make<TComponent>(form.get(), "Before");
  auto* host = Make<TLinkingHost>(form.get(), "Host");
  host->SetDesignInfo(0x00640032);  // top 100, left 50
  Make<TComponent>(form.get(), "After");

  EXPECT_TRUE(host->Ext().LinkComponent(host->Link));
  TScriptedComponent* created = host->Link;
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->Owner(), form.get());
  EXPECT_EQ(created->Name(), "ScriptedComponent");
  EXPECT_EQ(created->DesignInfo(), 0x00730041);
  // Its load completion ran and, with tpUpdateOnLoad, updated it; the link then left it alone.
  EXPECT_FALSE(created->HasState(TComponentStateFlag::csLoading));
  EXPECT_EQ(created->work.runs, 1);
  EXPECT_TRUE(created->Updated());
  // Placed at the host's position minus one, so before the host.
  EXPECT_EQ(created->ComponentIndex(), 0);
  EXPECT_EQ(host->ComponentIndex(), 2);
  // The reference was already set when the owner reported the insertion.
  EXPECT_EQ(host->refSetAtInsertion.back(), true);
  // Linking again finds it through the reference.
  EXPECT_FALSE(host->Ext().LinkComponent(host->Link));
  EXPECT_EQ(form->ComponentCount(), 4);
}

TEST_F(LinkTest, ACreatedComponentThatIsAControlGoesOnTheFormAndOneWithoutOwnerStaysWithTheHost) {
  OwnedComponent<TForm> window(Create<TForm>(nullptr));
  auto* host = Make<TLinkingHost>(window.get(), "Host");
  EXPECT_TRUE(host->Ext().LinkComponent(host->AnyLink, TLabel::StaticClass()));
  auto* label = dynamic_cast<TLabel*>(host->AnyLink);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Name(), "Label");
  EXPECT_EQ(label->Parent(), window.get());

  // A host without owner: what it creates is its own, where the next search finds it.
  OwnedComponent<TLinkingHost> lonely(Create<TLinkingHost>(nullptr));
  EXPECT_TRUE(lonely->Ext().LinkComponent(lonely->Link));
  ASSERT_NE(lonely->Link, nullptr);
  EXPECT_EQ(lonely->Link->Owner(), lonely.get());
  TScriptedComponent* again = nullptr;
  EXPECT_FALSE(lonely->Ext().LinkComponent(again));
  EXPECT_EQ(again, lonely->Link);
}

TEST_F(LinkTest, AFailingConstructionLeavesTheReferenceNullFreesTheComponentAndRaises) {
  auto* host = Make<TLinkingHost>(form.get(), "Host");
  EXPECT_THROW(
      {
        try {
          host->Ext().LinkComponent(host->AnyLink, TFailingConstruction::StaticClass());
        } catch (const Exception& error) {
          EXPECT_STREQ(error.what(), "the component cannot be made");
          throw;
        }
      },
      Exception);
  EXPECT_EQ(host->AnyLink, nullptr);
  EXPECT_EQ(TFailingConstruction::live, 0);
  EXPECT_EQ(form->ComponentCount(), 1);
}

TEST_F(LinkTest, ANameClashLeavesTheNewComponentOwnedUnnamedAndReferenced) {
  auto* host = Make<TLinkingHost>(form.get(), "Host");
  Make<TComponent>(form.get(), "ScriptedComponent");  // has the name, not the class
  EXPECT_THROW(host->Ext().LinkComponent(host->Link), EComponentError);
  ASSERT_NE(host->Link, nullptr);
  EXPECT_EQ(host->Link->Owner(), form.get());
  EXPECT_EQ(host->Link->Name(), "");
  // Freeing the form frees it and tells the host first.
}

TEST_F(LinkTest, AnAbstractClassCannotBeLinkedByCreation) {
  auto* host = Make<TLinkingHost>(form.get(), "Host");
  static const TClassInfo abstractClass("TAbstractLink", &TtpUpdate::StaticClass());
  EXPECT_THROW(host->Ext().LinkComponent(host->AnyLink, abstractClass), Exception);
  EXPECT_EQ(host->AnyLink, nullptr);
  EXPECT_EQ(form->ComponentCount(), 1);
}

TEST(ControlsOfClass, OnlyDirectChildControlsOfAWindowedOwnerCount) {
  OwnedComponent<TForm> window(Create<TForm>(nullptr));
  auto* box = Make<TGroupBox>(window.get(), "GroupBox1");
  box->SetParent(window.get());
  auto* nested = Make<TCheckBox>(window.get(), "cbNested");
  nested->SetParent(box);
  auto* host = Make<TLinkingHost>(window.get(), "Host");
  EXPECT_EQ(host->Ext().IndexOfControlOfClass(TCheckBox::StaticClass()), -1);
  EXPECT_EQ(host->Ext().IndexOfControlOfClass(TGroupBox::StaticClass()), 0);
  // Non-windowed controls come first among the owner's controls.
  Make<TLabel>(window.get(), "lblTime")->SetParent(window.get());
  Make<TCheckBox>(window.get(), "cbRing")->SetParent(window.get());
  EXPECT_EQ(host->Ext().IndexOfControlOfClass(TCheckBox::StaticClass()), 2);
  EXPECT_EQ(host->Ext().IndexOfControlOfClass(TLabel::StaticClass()), 0);

  OwnedComponent<TComponent> plainOwner(Create<TComponent>(nullptr));
  auto* plainHost = Make<TLinkingHost>(plainOwner.get(), "Host");
  EXPECT_EQ(plainHost->Ext().IndexOfControlOfClass(TComponent::StaticClass()), -1);
}

}  // namespace
}  // namespace chorvane
