// The component model: ownership, names, order, notifications and destruction.
#include "platform/core/component.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/classinfo.h"
#include "platform/core/exception.h"

namespace chorvane {
namespace {

// Points to the running test's events, and is null outside a ComponentTest, when recorders write
// nothing.
std::vector<std::string>* journal = nullptr;

// Records what happens to it in the shared journal, and keeps one reference to another component.
class TRecorder : public TComponent {
 public:
  // Not owned. Notification sets it back to null when the component it points to is removed.
  TComponent* Reference = nullptr;

  // Writes the hearer, the sign and the subject, so "A -B(destroying)" means that A heard of B's
  // removal while B was already marked.
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (journal)
      journal->push_back(
          Name() + (operation == TOperation::opInsert ? " +" : " -") + component->Name() +
          (component->HasState(TComponentStateFlag::csDestroying) ? "(destroying)" : ""));
    // Compares pointers, so removals of other components leave the reference alone. Without this
    // it would point to freed memory.
    if (operation == TOperation::opRemove && component == Reference) Reference = nullptr;
  }

 protected:
  // Runs while the component still has its name and owner, so the entry can give both.
  void BeforeDestruction() override {
    if (journal)
      journal->push_back("free " + Name() + (Owner() ? " owned by " + Owner()->Name() : ""));
  }
};

TRecorder* MakeRecorder(TComponent* owner, const std::string& name) {
  TRecorder* recorder = Create<TRecorder>(owner);
  // Set only after Create has inserted the component, so the insertion is recorded with an empty
  // name.
  recorder->SetName(name);
  return recorder;
}

class ComponentTest : public testing::Test {
 protected:
  void SetUp() override { journal = &events; }
  // The vector dies with the fixture, so the pointer must not outlast the test. Components held by
  // locals of a test body are freed before this runs and still write to it.
  void TearDown() override { journal = nullptr; }
  std::vector<std::string> events;
};

TEST_F(ComponentTest, OwnerFreesItsComponentsLastFirstAfterMarkingTheWholeTree) {
  TRecorder* form = MakeRecorder(nullptr, "Form");
  MakeRecorder(form, "A");
  TRecorder* b = MakeRecorder(form, "B");
  MakeRecorder(b, "B1");
  MakeRecorder(form, "C");
  // Drops the insertions, leaving only what the teardown writes.
  events.clear();

  // Form owns A, B and C, so C goes first. Five recorders hear of it: C, B1, B, A and Form, with
  // owned components last first and each before its owner. B1's removal stays within B's part of
  // the tree, so only B1 and B hear of it. Form has no owner, so no removal of Form itself is
  // written.
  Free(form);

  // Every component of the tree hears of each removal (the removed one too) while already
  // marked destroying; B frees its own B1 before it leaves the form; each is still owned while
  // its teardown runs.
  const std::vector<std::string> expected = {
      "free Form",           "free C owned by Form", "C -C(destroying)",     "B1 -C(destroying)",
      "B -C(destroying)",    "A -C(destroying)",     "Form -C(destroying)",  "free B owned by Form",
      "free B1 owned by B",  "B1 -B1(destroying)",   "B -B1(destroying)",    "B -B(destroying)",
      "A -B(destroying)",    "Form -B(destroying)",  "free A owned by Form", "A -A(destroying)",
      "Form -A(destroying)",
  };
  EXPECT_EQ(events, expected);
}

TEST_F(ComponentTest, DeleteIsFree) {
  struct Way {
    const char* name;
    void (*dispose)(TRecorder* component);
  };
  // Each way frees B exactly once. The unique_ptr is a temporary that deletes B at the end of its
  // statement, and the delete through TComponent must still reach TRecorder's overrides.
  const Way ways[] = {
      {"Free", [](TRecorder* b) { Free(b); }},
      {"delete", [](TRecorder* b) { delete b; }},
      {"delete through the base class", [](TRecorder* b) { delete static_cast<TComponent*>(b); }},
      {"std::unique_ptr", [](TRecorder* b) { std::unique_ptr<TRecorder>{b}; }},
  };
  for (const Way& way : ways) {
    OwnedComponent<TRecorder> form(MakeRecorder(nullptr, "Form"));
    TRecorder* a = MakeRecorder(form.get(), "A");
    TRecorder* b = MakeRecorder(form.get(), "B");
    MakeRecorder(b, "B1");
    // Has no owner in common with B, so it hears of B's removal only through the FreeNotification
    // below. A needs no such link, being a sibling.
    OwnedComponent<TRecorder> listener(MakeRecorder(nullptr, "Listener"));
    b->FreeNotification(listener.get());
    a->Reference = b;
    listener->Reference = b;
    events.clear();

    // The registered listener hears first, then B frees B1, and only then do B, A and Form hear
    // that B itself goes.
    way.dispose(b);

    // The whole teardown runs while B is still a TRecorder: its BeforeDestruction, and its own
    // hearing of B1's and its own removal.
    EXPECT_EQ(events, (std::vector<std::string>{"free B owned by Form", "Listener -B(destroying)",
                                                "free B1 owned by B", "B1 -B1(destroying)",
                                                "B -B1(destroying)", "B -B(destroying)",
                                                "A -B(destroying)", "Form -B(destroying)"}))
        << way.name;
    EXPECT_EQ(a->Reference, nullptr) << way.name;
    EXPECT_EQ(listener->Reference, nullptr) << way.name;
    // Only A is left; B1 belonged to B and was never counted here.
    EXPECT_EQ(form->ComponentCount(), 1) << way.name;
  }
}

// What only the component itself, its descendants, and the form reader and writer may call.
template <class T>
concept OpenLoadCompletion = requires(T& c) {
  // The call is only checked for being allowed, never run. Access is part of that check, so a
  // protected or private member makes the concept false instead of stopping the build.
  c.Loaded();
};
template <class T>
concept OpenNotification = requires(T& c) {
  c.Notification(&c, TOperation::opRemove);
};
template <class T>
concept OpenReadingSwitches = requires(T& c) {
  c.BeginReading();
  c.EndReading();
};
template <class T>
concept OpenWritingSwitch = requires(T& c) {
  c.SetWriting(true);
};
template <class T>
concept OpenDesignerSwitch = requires(T& c) {
  c.BeginDesignerUpdate();
};
template <class T>
concept OpenDestroyingMark = requires(T& c) {
  c.Destroying();
};

// Checked while compiling, so opening one of these members to everyone breaks the build rather
// than a test run.
static_assert(!OpenLoadCompletion<TComponent> && !OpenNotification<TComponent> &&
              !OpenReadingSwitches<TComponent> && !OpenWritingSwitch<TComponent> &&
              !OpenDesignerSwitch<TComponent> && !OpenDestroyingMark<TComponent>);
// OpenNotification is left out here because TRecorder overrides Notification as a public member.
static_assert(!OpenLoadCompletion<TRecorder> && !OpenReadingSwitches<TRecorder>,
              "a descendant that overrides Notification does not open the rest");

TEST_F(ComponentTest, SiblingsHearOfInsertionAndRemoval) {
  OwnedComponent<TRecorder> form(MakeRecorder(nullptr, "Form"));
  TRecorder* a = MakeRecorder(form.get(), "A");
  events.clear();
  TRecorder* b =
      MakeRecorder(form.get(), "B");  // named after insertion: insertion shows it unnamed
  // No FreeNotification is needed: A and B have the same owner, so A hears of B's removal anyway.
  a->Reference = b;
  Free(b);
  EXPECT_EQ(a->Reference, nullptr);
  // The first entry is B hearing of its own insertion, with both names still empty. A and Form
  // follow, and the removal is heard in the same order: B, A, Form.
  EXPECT_EQ(events, (std::vector<std::string>{" +", "A +", "Form +", "free B owned by Form",
                                              "B -B(destroying)", "A -B(destroying)",
                                              "Form -B(destroying)"}));
  EXPECT_EQ(form->ComponentCount(), 1);
}

TEST_F(ComponentTest, FreeNotificationClearsAReferenceAcrossOwners) {
  OwnedComponent<TRecorder> formA(MakeRecorder(nullptr, "FormA"));
  OwnedComponent<TRecorder> formB(MakeRecorder(nullptr, "FormB"));
  TRecorder* holder = MakeRecorder(formA.get(), "Holder");
  TRecorder* target = MakeRecorder(formB.get(), "Target");
  holder->Reference = target;
  // Holder and Target share no owner, so without this link Holder would not hear of the removal
  // and its Reference would dangle.
  target->FreeNotification(holder);

  formB.reset();  // frees Target with it; under AddressSanitizer a dangling use would show

  EXPECT_EQ(holder->Reference, nullptr);
  // The link is gone both ways: freeing the holder later touches nothing freed.
  Free(holder);
  EXPECT_EQ(formA->ComponentCount(), 0);
}

TEST_F(ComponentTest, FreeingTheListenerFirstDropsTheNotificationLink) {
  OwnedComponent<TRecorder> target(MakeRecorder(nullptr, "Target"));
  TRecorder* listener = MakeRecorder(nullptr, "Listener");
  target->FreeNotification(listener);
  Free(listener);
  // Leaves out the listener's own teardown, so only the target's is compared.
  events.clear();
  target.reset();
  // An entry for Listener here would mean that the target still held a pointer to the freed
  // component.
  EXPECT_EQ(events, (std::vector<std::string>{"free Target"}));
}

TEST_F(ComponentTest, ComponentIndexMovesAndClamps) {
  OwnedComponent<TComponent> owner(Create<TComponent>(nullptr));
  std::vector<TComponent*> c;
  for (const char* name : {"A", "B", "C", "D"}) {
    c.push_back(Create<TComponent>(owner.get()));
    c.back()->SetName(name);
  }
  auto order = [&] {
    std::string names;
    for (int i = 0; i < owner->ComponentCount(); ++i) names += owner->Components(i)->Name();
    return names;
  };
  struct Move {
    const char* name;
    int index;
    const char* expected;
  };
  // The moves build on each other, starting from ABCD. D to 1 gives ADBC; A to -5 is limited to 0,
  // where it already is; A to 99 goes last, giving DBCA; C to -1 goes first, giving CDBA; and B is
  // already at 2.
  for (const Move& move : {Move{"D", 1, "ADBC"}, Move{"A", -5, "ADBC"}, Move{"A", 99, "DBCA"},
                           Move{"C", -1, "CDBA"}, Move{"B", 2, "CDBA"}}) {
    owner->FindComponent(move.name)->SetComponentIndex(move.index);
    EXPECT_EQ(order(), move.expected) << move.name << " to " << move.index;
  }
  // Lookup ignores case, so "b" finds B. A component without an owner has no position, hence the
  // -1 below.
  EXPECT_EQ(owner->FindComponent("b")->ComponentIndex(), 2);
  OwnedComponent<TComponent> loose(Create<TComponent>(nullptr));
  EXPECT_EQ(loose->ComponentIndex(), -1);
}

TEST_F(ComponentTest, NamesAreIdentifiersUniqueAmongTheOwnersComponents) {
  OwnedComponent<TComponent> owner(Create<TComponent>(nullptr));
  TComponent* first = Create<TComponent>(owner.get());
  first->SetName("Timer1");
  TComponent* second = Create<TComponent>(owner.get());

  // Caught by hand to check the message, which gives the name as it was asked for, TIMER1, not the
  // existing Timer1.
  try {
    second->SetName("TIMER1");
    FAIL() << "a duplicate name was accepted";
  } catch (const EComponentError& error) {
    EXPECT_STREQ(error.what(), "A component named TIMER1 already exists");
  }
  // The refused name was not taken even in part: the component is still unnamed.
  EXPECT_EQ(second->Name(), "");
  EXPECT_THROW(second->SetName("1abc"), EComponentError);
  EXPECT_THROW(second->SetName("a b"), EComponentError);
  first->SetName("timer1");  // a new case of its own name is no clash
  EXPECT_EQ(first->Name(), "timer1");
  second->SetName("Timer2");
  Create<TComponent>(owner.get());  // unnamed components never clash
  Create<TComponent>(owner.get());
  EXPECT_EQ(owner->ComponentCount(), 4);

  // Moving a named component to an owner that has the name already is refused.
  OwnedComponent<TComponent> other(Create<TComponent>(nullptr));
  TComponent* clash = Create<TComponent>(other.get());
  // Allowed, since names need to be unique only within one owner; the clash arises when the
  // component moves.
  clash->SetName("Timer2");
  EXPECT_THROW(owner->InsertComponent(clash), EComponentError);
  EXPECT_EQ(clash->Owner(), other.get()) << "a refused move leaves the component where it was";
}

TEST_F(ComponentTest, DesigningSpreadsToOwnedAndLaterInsertedComponents) {
  OwnedComponent<TComponent> owner(Create<TComponent>(nullptr));
  TComponent* early = Create<TComponent>(owner.get());
  owner->SetDesigning(true);
  // Created after the switch, so it takes the mark from its owner on insertion, while early got it
  // from SetDesigning itself.
  TComponent* late = Create<TComponent>(owner.get());
  EXPECT_TRUE(early->HasState(TComponentStateFlag::csDesigning));
  EXPECT_TRUE(late->HasState(TComponentStateFlag::csDesigning));
  // The second argument keeps the change to the owner alone, so its components stay marked.
  owner->SetDesigning(false, false);
  EXPECT_FALSE(owner->HasState(TComponentStateFlag::csDesigning));
  EXPECT_TRUE(late->HasState(TComponentStateFlag::csDesigning));
}

class TFailingConstruction : public TComponent {
 public:
  void Construct(TComponent* owner) override {
    // Runs first, so the component already has its owner when the exception comes and Create has
    // something to undo.
    TComponent::Construct(owner);
    throw Exception("no timers");
  }
};

TEST_F(ComponentTest, AFailingConstructorLeavesNothingBehind) {
  OwnedComponent<TRecorder> owner(MakeRecorder(nullptr, "Form"));
  TRecorder* sibling = MakeRecorder(owner.get(), "Sibling");
  EXPECT_THROW(Create<TFailingConstruction>(owner.get()), Exception);
  EXPECT_EQ(owner->ComponentCount(), 1);
  // Compares the pointer, so the one component left is the sibling and not the failed one.
  EXPECT_EQ(owner->Components(0), sibling);
}

TEST_F(ComponentTest, ClassNamesAndTheRegistry) {
  RegisterClass(TComponent::StaticClass());
  const TClassInfo* info = FindClass("tcomponent");
  ASSERT_NE(info, nullptr);
  // NewInstance() gives the factory function and the second pair of parentheses calls it. The new
  // component has no owner, so the test must free it.
  OwnedComponent<TComponent> made(info->NewInstance()());
  EXPECT_EQ(made->ClassName(), "TComponent");
  EXPECT_TRUE(made->InheritsFrom(TPersistent::StaticClass()));
  // An unknown name gives null from FindClass but an exception from GetClass, so only the first
  // needs a check by its caller.
  EXPECT_EQ(FindClass("TNoSuchThing"), nullptr);
  EXPECT_THROW(GetClass("TNoSuchThing"), EClassNotFound);
}

}  // namespace
}  // namespace chorvane
