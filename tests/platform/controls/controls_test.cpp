// Controls: their order inside a container, the tab order, clicks, captions, fonts and colours,
// and what happens to widgets when controls go.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <string>
#include <vector>

#include "platform/controls/button.h"
#include "platform/controls/checkbox.h"
#include "platform/controls/colours.h"
#include "platform/controls/control.h"
#include "platform/controls/form.h"
#include "platform/controls/groupbox.h"
#include "platform/controls/label.h"
#include "platform/controls/platformclasses.h"
#include "platform/controls/wincontrol.h"
#include "platform/core/classinfo.h"
#include "platform/core/exception.h"
#include "platform/core/exceptionreporter.h"
#include "platform/core/readbyhand.h"
#include "platform/streaming/formreader.h"
#include "tests/platform/controls/controlfixtures.h"

namespace chorvane {
namespace {

using namespace controlfixtures;

// Owner and parent are separate relations: the owner frees the control, the parent contains it.
// Most tests pass root for both, while a null parent leaves the control outside any container so
// that a test can place it later.
template <class T>
T* Make(TComponent* owner, TWinControl* parent, const std::string& name) {
  T* control = Create<T>(owner);
  control->SetName(name);
  if (parent != nullptr) control->SetParent(parent);
  return control;
}

// Reads the names by Controls index, so the result shows the container's own order rather than the
// order of creation.
std::vector<std::string> ControlNames(const TWinControl& container) {
  std::vector<std::string> names;
  for (int i = 0; i < container.ControlCount(); ++i) names.push_back(container.Controls(i)->Name());
  return names;
}

// Load completion is the form reader's to call, on controls as on every component.
template <class T>
concept OpenLoadCompletion = requires(T& c) {
  // Checked from outside the classes, so an inaccessible Loaded makes the concept false instead of
  // breaking the build. The tests that need the call go through ReadByHand, which opens it.
  c.Loaded();
};
static_assert(!OpenLoadCompletion<TWinControl> && !OpenLoadCompletion<TCheckBox> &&
              !OpenLoadCompletion<TButton> && !OpenLoadCompletion<TLabel>);

class ControlsTest : public testing::Test {
 protected:
  // Made anew for each test and freed after the test body has returned, so it outlives the locals
  // of that body. Controls that a test makes with root as owner need no freeing of their own.
  OwnedComponent<TWinControl> root{Create<TWinControl>(nullptr)};
};

TEST_F(ControlsTest, NonWindowedControlsComeFirstThenWindowedEachInInsertionOrder) {
  Make<TButton>(root.get(), root.get(), "b1");
  Make<TLabel>(root.get(), root.get(), "l1");
  Make<TCheckBox>(root.get(), root.get(), "c1");
  Make<TButton>(root.get(), root.get(), "b2");
  Make<TLabel>(root.get(), root.get(), "l2");  // after every windowed one, still listed before

  EXPECT_EQ(ControlNames(*root), (std::vector<std::string>{"l1", "l2", "b1", "c1", "b2"}));
  // Five controls give the valid indices 0 to 4, so 5 and -1 are the nearest ones outside the
  // range on either side.
  EXPECT_THROW(root->Controls(5), Exception);
  EXPECT_THROW(root->Controls(-1), Exception);
}

TEST_F(ControlsTest, ChangingParentMovesTheControlAndItsWidget) {
  auto* box = Make<TGroupBox>(root.get(), root.get(), "box");
  auto* inside = Make<TCheckBox>(root.get(), box, "inside");
  auto* label = Make<TLabel>(root.get(), root.get(), "label");

  EXPECT_EQ(inside->Parent(), box);
  EXPECT_EQ(inside->Widget()->parentWidget(), box->Widget());
  EXPECT_TRUE(root->ContainsControl(inside));

  label->SetParent(box);  // re-inserted: it goes last among the box's non-windowed controls
  // Inside is appended to root's windowed controls, after box, although it was created before
  // label. The Qt parent has to move along with it, which the widget check below confirms.
  inside->SetParent(root.get());
  EXPECT_EQ(ControlNames(*box), (std::vector<std::string>{"label"}));
  EXPECT_EQ(ControlNames(*root), (std::vector<std::string>{"box", "inside"}));
  EXPECT_EQ(inside->Widget()->parentWidget(), root->Widget());
  EXPECT_EQ(inside->GetParentComponent(), root.get());

  label->SetParent(nullptr);
  EXPECT_EQ(box->ControlCount(), 0);
  EXPECT_EQ(label->Widget()->parentWidget(), nullptr);
  EXPECT_FALSE(label->Widget()->isVisible());  // a control without parent is no window of its own
}

TEST_F(ControlsTest, AControlCannotBePlacedInsideItself) {
  auto* outer = Make<TGroupBox>(root.get(), root.get(), "outer");
  auto* inner = Make<TGroupBox>(root.get(), outer, "inner");

  // Covers the direct case, and the next line the indirect one: inner already sits in outer, so
  // the move would close a ring of parents that no walk upwards could leave.
  EXPECT_THROW(outer->SetParent(outer), Exception);
  EXPECT_THROW(outer->SetParent(inner), Exception);
  // A refused move must leave the old parent in place, not a control that was already taken out.
  EXPECT_EQ(outer->Parent(), root.get());
}

TEST_F(ControlsTest, SetParentComponentAcceptsOnlyWindowedContainers) {
  auto* label = Make<TLabel>(root.get(), nullptr, "label");
  auto* other = Make<TLabel>(root.get(), nullptr, "other");

  // An unsuitable parent is ignored without an exception, unlike the refused moves of SetParent,
  // so the label simply stays without one.
  label->SetParentComponent(other);  // a label contains nothing
  EXPECT_EQ(label->Parent(), nullptr);
  label->SetParentComponent(root.get());
  EXPECT_EQ(label->Parent(), root.get());
}

TEST_F(ControlsTest, GetChildrenListsTheControlsThatRootOwnsInControlsOrder) {
  // Freed before root, because it is a local of the test. The foreign check box therefore goes
  // away while it is still inside root.
  OwnedComponent<TComponent> stranger(Create<TComponent>(nullptr));
  auto* box = Make<TGroupBox>(root.get(), root.get(), "box");
  Make<TButton>(root.get(), root.get(), "button");
  Make<TCheckBox>(stranger.get(), root.get(), "foreign");  // inside, but owned elsewhere
  Make<TLabel>(root.get(), root.get(), "label");
  auto* nested = Make<TCheckBox>(root.get(), box, "nested");

  std::vector<std::string> names;
  // The argument is the owner to filter by, and the object called is the container to list.
  // Foreign is dropped for its owner, nested because it is not directly inside root, and label
  // leads because it is not windowed.
  for (TComponent* child : root->GetChildren(root.get())) names.push_back(child->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"label", "box", "button"}));
  // The same owner with another container: the box owns nothing itself, yet it lists nested, which
  // root owns.
  EXPECT_EQ(box->GetChildren(root.get()), std::vector<TComponent*>{nested});
}

// The windowed controls of the container's widget in the order of the toolkit's focus chain.
std::vector<std::string> FocusChain(const TWinControl& container) {
  std::vector<std::string> names;
  // Qt's focus chain is a ring through all widgets of the window, so the walk starts at the
  // container's widget and ends when it comes back to it.
  const QWidget* start = container.Widget();
  for (QWidget* widget = start->nextInFocusChain(); widget != start;
       widget = widget->nextInFocusChain()) {
    // Widgets in the ring that belong to no direct windowed control of the container, such as
    // those of nested controls, match nothing here and are passed over.
    for (int i = 0; i < container.ControlCount(); ++i)
      if (container.Controls(i)->Widget() == widget && container.Controls(i)->IsWindowed())
        names.push_back(container.Controls(i)->Name());
  }
  return names;
}

std::vector<std::string> TabOrderNames(const TWinControl& container) {
  // One slot for each control is the upper limit, since the non-windowed ones have no place in the
  // tab order. With four windowed controls and a label, five slots are made and cut back to four
  // at the end.
  std::vector<std::string> names(static_cast<std::size_t>(container.ControlCount()));
  std::size_t windowed = 0;
  for (int i = 0; i < container.ControlCount(); ++i) {
    auto* control = dynamic_cast<TWinControl*>(container.Controls(i));
    if (control == nullptr) continue;
    // The name goes to the slot that its TabOrder gives. With at(), an order of -1 or one beyond
    // the slots throws instead of writing outside the vector, and two controls with the same order
    // would show as an empty name.
    names.at(static_cast<std::size_t>(control->TabOrder())) = control->Name();
    ++windowed;
  }
  names.resize(windowed);
  return names;
}

TEST_F(ControlsTest, TabOrderFollowsInsertionAndSettingItReordersTheFocusChain) {
  auto* a = Make<TButton>(root.get(), root.get(), "a");
  auto* b = Make<TCheckBox>(root.get(), root.get(), "b");
  auto* c = Make<TButton>(root.get(), root.get(), "c");
  auto* d = Make<TCheckBox>(root.get(), root.get(), "d");
  Make<TLabel>(root.get(), root.get(), "label");
  EXPECT_EQ(TabOrderNames(*root), (std::vector<std::string>{"a", "b", "c", "d"}));

  struct Move {
    TWinControl* control;
    int order;
    std::vector<std::string> expected;
  };
  // The moves build on each other: each starts from the order that the one before it left. For the
  // second, taking d out of d, a, b, c leaves a, b, c, and putting it in at 2 gives a, b, d, c.
  const std::vector<Move> moves = {
      {d, 0, {"d", "a", "b", "c"}},
      {d, 2, {"a", "b", "d", "c"}},
      {a, 99, {"b", "d", "c", "a"}},  // beyond the end: last
      {c, -5, {"c", "b", "d", "a"}},  // below 0: first
  };
  for (const Move& move : moves) {
    move.control->SetTabOrder(move.order);
    EXPECT_EQ(TabOrderNames(*root), move.expected) << move.control->Name() << " to " << move.order;
    // Checked beside TabOrder because the number and the toolkit's chain are separate records, and
    // the user's Tab key follows the chain.
    EXPECT_EQ(FocusChain(*root), move.expected) << move.control->Name() << " to " << move.order;
  }
  EXPECT_EQ(ControlNames(*root), (std::vector<std::string>{"label", "a", "b", "c", "d"}))
      << "the tab order leaves the Controls order alone";
  // The last move left c, b, d, a, so b is at 1 although no move named it.
  EXPECT_EQ(b->TabOrder(), 1);
}

TEST_F(ControlsTest, TabOrderReadFromADefinitionDoesNotDependOnCreationOrder) {
  // Created in this order with these stored tab orders: applied one by one as they come, the
  // first would end up at 1, not 2.
  const std::vector<std::pair<std::string, int>> stored = {{"x", 2}, {"y", 1}, {"z", 0}};
  std::vector<ReadByHand<TCheckBox>*> boxes;
  for (const auto& [name, order] : stored) {
    // Made with plain new because BeginReading has to come before Construct. Construct then hands
    // the box to root, which frees it.
    auto* box = new ReadByHand<TCheckBox>();
    box->BeginReading();
    box->Construct(root.get());
    box->SetName(name);
    box->SetParentComponent(root.get());
    // While the box is being read, the number is kept for later and not yet used to place it among
    // its siblings.
    box->SetTabOrder(order);
    box->EndReading();
    boxes.push_back(box);
  }
  // A separate loop, because the stored orders can be met only when all three boxes are in root.
  // Applied at once, x would land at 0 for want of siblings, y at 1, and z at 0 would push x to 1.
  for (ReadByHand<TCheckBox>* box : boxes) box->Loaded();

  EXPECT_EQ(TabOrderNames(*root), (std::vector<std::string>{"z", "y", "x"}));
  EXPECT_EQ(FocusChain(*root), (std::vector<std::string>{"z", "y", "x"}));
}

// A check box that notes where its widget was made and counts the moves of it after that.
class TWatchedBox : public TCheckBox {
  CHORVANE_CLASS()

 public:
  // Kept apart from madeIn because null is also a valid parent: the loose box is made with none,
  // and without this flag that would look the same as a widget never made.
  bool made = false;
  QWidget* madeIn = nullptr;
  int moves = 0;

 protected:
  // Records the parent at the moment of creation. Looking at the widget later could not tell
  // whether it was made in place or moved there.
  QWidget* CreateWidget(QWidget* parent) override {
    made = true;
    madeIn = parent;
    return TCheckBox::CreateWidget(parent);
  }
  // Qt sends ParentChange to a widget when its parent changes, so a widget made in its final place
  // keeps the count at 0. The event is passed on to TCheckBox, whose own handling must still run.
  bool WidgetEvent(QEvent* event) override {
    if (event->type() == QEvent::ParentChange) ++moves;
    return TCheckBox::WidgetEvent(event);
  }
};

const TClassInfo& TWatchedBox::StaticClass() {
  // A local static is built once, on the first call, so all callers get the same object. It names
  // TCheckBox's class as the base and gives the function that makes an instance.
  static const TClassInfo info("TWatchedBox", &TCheckBox::StaticClass(),
                               &MakeInstance<TWatchedBox>);
  return info;
}

// Tab orders that follow neither the order of creation nor the nesting, a label read after a
// windowed control, a hidden box, and a box read inside a component that holds no controls.
const char* const kReadControls = R"(object root: TWinControl
  Width = 300
  Height = 200
  object first: TWatchedBox
    TabOrder = 2
  end
  object lbl: TLabel
    Caption = 'beneath'
  end
  object group: TGroupBox
    TabOrder = 0
    object inner: TWatchedBox
      Caption = 'inner'
      Checked = True
      TabOrder = 1
    end
    object hidden: TWatchedBox
      Visible = False
      TabOrder = 0
    end
  end
  object last: TWatchedBox
    TabOrder = 1
  end
  object tick: TTimer
    object loose: TWatchedBox
      Checked = True
    end
  end
end
)";

class ReadControlsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Registration comes before reading, because the text gives its classes by name. TWatchedBox
    // is this test's own class and is therefore registered separately.
    RegisterPlatformClasses();
    RegisterClass(TWatchedBox::StaticClass());
    read.reset(dynamic_cast<TWinControl*>(ReadComponentFromText(kReadControls, nullptr)));
    // A fatal failure in SetUp keeps the test body from running, so the tests may use read without
    // checking it.
    ASSERT_NE(read, nullptr);
  }
  template <class T>
  T* Find(const std::string& name) const {
    // Searching from the root also finds nested components such as inner and loose, so the tests
    // need not know the nesting. A name that is missing or of another class gives null.
    auto* found = dynamic_cast<T*>(read->FindComponent(name));
    // EXPECT and not ASSERT, since the fatal form returns without a value and so cannot be used in
    // a function that returns one.
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  OwnedComponent<TWinControl> read;
};

TEST_F(ReadControlsTest, EachWidgetIsMadeInsideItsParentsAndStaysThere) {
  auto* group = Find<TGroupBox>("group");
  const std::vector<std::pair<std::string, QWidget*>> placed = {
      {"first", read->Widget()}, {"inner", group->Widget()}, {"hidden", group->Widget()},
      {"last", read->Widget()},  {"loose", nullptr},  // no container to be inside
  };
  for (const auto& [name, parentWidget] : placed) {
    auto* box = Find<TWatchedBox>(name);
    EXPECT_TRUE(box->made) << name;
    EXPECT_EQ(box->madeIn, parentWidget) << name;
    EXPECT_EQ(box->Widget()->parentWidget(), parentWidget) << name;
    // The right parent at the end is not enough: a widget made elsewhere and then moved would pass
    // the checks above but not this one.
    EXPECT_EQ(box->moves, 0) << name;
  }
  // What was read reached the widgets, the loose box's included.
  for (const char* name : {"inner", "loose"})
    EXPECT_TRUE(static_cast<QCheckBox*>(Find<TWatchedBox>(name)->Widget())->isChecked()) << name;
  EXPECT_EQ(static_cast<QCheckBox*>(Find<TWatchedBox>("inner")->Widget())->text(), "inner");

  // Qt keeps child widgets in stacking order, the lowest first. The label was read after the box
  // named first, so being at the front shows that it was put beneath and not merely appended.
  const QList<QWidget*> inRoot = read->Widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  ASSERT_FALSE(inRoot.isEmpty());
  EXPECT_EQ(inRoot.front(), Find<TLabel>("lbl")->Widget()) << "the label lies beneath the others";

  // Qt calls a widget visible only when its ancestors are shown too, so the root has to be shown
  // before these checks can tell a hidden box from the others.
  read->Widget()->show();
  for (const char* name : {"first", "inner", "last"})
    EXPECT_TRUE(Find<TWatchedBox>(name)->Widget()->isVisible()) << name;
  EXPECT_TRUE(Find<TLabel>("lbl")->Widget()->isVisible());
  EXPECT_FALSE(Find<TWatchedBox>("hidden")->Widget()->isVisible());
  EXPECT_FALSE(Find<TWatchedBox>("loose")->Widget()->isVisible()) << "a window of its own";
  read->Widget()->hide();
}

TEST_F(ReadControlsTest, TheFocusChainIsTheTabOrderOnceLoaded) {
  // The stored numbers are 0 for group, 1 for last and 2 for first, while the text lists them as
  // first, group, last.
  EXPECT_EQ(TabOrderNames(*read), (std::vector<std::string>{"group", "last", "first"}));
  EXPECT_EQ(TabOrderNames(*Find<TGroupBox>("group")),
            (std::vector<std::string>{"hidden", "inner"}));
  // The group box takes no focus itself: it passes it on to its boxes.
  std::vector<std::string> chain;
  // Walks the whole ring and looks for boxes of both levels, where FocusChain takes just a
  // container's direct controls. The boxes inside the group must come at the group's place, ahead
  // of last. A hidden box keeps its place in the chain as well.
  const QWidget* window = read->Widget();
  for (QWidget* widget = window->nextInFocusChain(); widget != window;
       widget = widget->nextInFocusChain())
    for (const char* name : {"first", "inner", "hidden", "last"})
      if (Find<TWatchedBox>(name)->Widget() == widget) chain.push_back(name);
  EXPECT_EQ(chain, (std::vector<std::string>{"hidden", "inner", "last", "first"}));
}

TEST_F(ControlsTest, TabOrderSetBeforeTheControlHasAParentAppliesWhenItGetsOne) {
  Make<TButton>(root.get(), root.get(), "a");
  Make<TButton>(root.get(), root.get(), "b");
  auto* late = Make<TButton>(root.get(), nullptr, "late");
  // Without a parent there are no siblings to be ordered among, and -1 says so.
  EXPECT_EQ(late->TabOrder(), -1);

  // The number is remembered until SetParent puts the button among its siblings. If it were lost,
  // late would be appended at 2, behind a and b.
  late->SetTabOrder(0);
  late->SetParent(root.get());
  EXPECT_EQ(TabOrderNames(*root), (std::vector<std::string>{"late", "a", "b"}));
}

TEST_F(ControlsTest, ACheckBoxClicksOnEveryChangeOfStateAndOnlyThen) {
  TClickCounter counter;
  auto* box = Make<TCheckBox>(root.get(), root.get(), "box");
  box->SetOnClick(counter.Handler());
  auto* widget = static_cast<QCheckBox*>(box->Widget());

  struct Step {
    const char* what;
    std::function<void()> act;
    bool checkedAfter;
    int clicksAfter;
  };
  // The steps run in turn on one box, and the click count is a running total. A change by program
  // and one by the user each add exactly one, so the toolkit's own signal must not lead to a
  // second click when SetChecked alters the widget.
  const std::vector<Step> steps = {
      {"set the state it has", [&] { box->SetChecked(false); }, false, 0},
      {"set a different state", [&] { box->SetChecked(true); }, true, 1},
      {"set it again", [&] { box->SetChecked(true); }, true, 1},
      {"a user's click", [&] { widget->click(); }, false, 2},
      {"a user's click back", [&] { widget->click(); }, true, 3},
      {"set it back", [&] { box->SetChecked(false); }, false, 4},
  };
  for (const Step& step : steps) {
    // After each step the control and its widget are both checked, since either could change
    // without the other.
    step.act();
    EXPECT_EQ(box->Checked(), step.checkedAfter) << step.what;
    EXPECT_EQ(widget->isChecked(), step.checkedAfter) << step.what;
    EXPECT_EQ(counter.clicks, step.clicksAfter) << step.what;
  }
}

TEST_F(ControlsTest, ACheckBoxBeingReadDoesNotClick) {
  TClickCounter counter;
  auto* box = Make<ReadByHand<TCheckBox>>(root.get(), root.get(), "box");
  box->SetOnClick(counter.Handler());

  box->BeginReading();
  // The state is taken over while the handler stays silent: a form being read must not run
  // handlers that may use components not yet read.
  box->SetChecked(true);
  box->EndReading();
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(counter.clicks, 0);

  box->Loaded();  // loaded, a change clicks again: that is how a restored state runs its handler
  box->SetChecked(false);
  EXPECT_EQ(counter.clicks, 1);
}

TEST_F(ControlsTest, APressedButtonClicksOnce) {
  TClickCounter counter;
  auto* button = Make<TButton>(root.get(), root.get(), "button");
  button->SetOnClick(counter.Handler());

  // Goes through the toolkit's click, with its press and release, as a user's click would. Both
  // together must reach the handler as one notification.
  static_cast<QPushButton*>(button->Widget())->click();
  EXPECT_EQ(counter.clicks, 1);
}

// Throws from its click handler.
class TThrowingHandler : public TComponent {
 public:
  void Clicked(TObject* /*sender*/) { throw Exception("handler failed"); }
};

TEST_F(ControlsTest, WhatAHandlerThrowsIsReportedAndDoesNotReachTheToolkit) {
  // The list is shared by all tests of the program, so whatever an earlier one left has to go
  // first.
  reported.clear();
  SetExceptionReporter(&RecordReport);
  TThrowingHandler thrower;
  auto* button = Make<TButton>(root.get(), root.get(), "button");
  auto* box = Make<TCheckBox>(root.get(), root.get(), "box");
  button->SetOnClick(TNotifyEvent(&thrower, &TThrowingHandler::Clicked));
  box->SetOnClick(TNotifyEvent(&thrower, &TThrowingHandler::Clicked));

  // The two calls reach the handler in different ways, one from a toolkit signal and one from a
  // setter called by program. Neither may let the exception out, and each adds one report.
  static_cast<QPushButton*>(button->Widget())->click();
  box->SetChecked(true);
  // Taken back before the expectations, so that the reporter does not stay set for later tests.
  SetExceptionReporter(nullptr);

  EXPECT_EQ(reported, (std::vector<std::string>{"handler failed", "handler failed"}));
  EXPECT_TRUE(box->Checked()) << "the state changed although the handler failed";
}

// The name that the desktop accessibility API reads for the widget.
QString AccessibleName(const TControl& control) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control.Widget());
  // A missing interface gives a text of its own, because an empty one would pass for the correct
  // name of a control with an empty caption.
  return accessible != nullptr ? accessible->text(QAccessible::Name) : QString("(none)");
}

TEST_F(ControlsTest, TheCaptionIsShownAndIsTheAccessibleNameWithoutAcceleratorMarks) {
  auto* label = Make<TLabel>(root.get(), root.get(), "label");
  auto* box = Make<TCheckBox>(root.get(), root.get(), "box");
  auto* button = Make<TButton>(root.get(), root.get(), "button");
  auto* group = Make<TGroupBox>(root.get(), root.get(), "group");
  auto* plain = Make<TWinControl>(root.get(), root.get(), "plain");
  OwnedComponent<TForm> form(Create<TForm>(nullptr));

  // Pairs a control with the way to read its text, since each Qt class has its own accessor. The
  // plain control has no such text but must still carry the accessible name.
  struct Shown {
    TControl* control;
    std::function<QString()> text;  // what the widget shows; null where it shows no caption
  };
  const std::vector<Shown> controls = {
      {label, [&] { return static_cast<QLabel*>(label->Widget())->text(); }},
      {box, [&] { return static_cast<QCheckBox*>(box->Widget())->text(); }},
      {button, [&] { return static_cast<QPushButton*>(button->Widget())->text(); }},
      {group, [&] { return static_cast<QGroupBox*>(group->Widget())->title(); }},
      {form.get(), [&] { return form->Widget()->windowTitle(); }},
      {plain, nullptr},
  };
  // The toolkit's own reading of accelerator marks differs from ours in places ("a&b&c"): the
  // name must be ours in every case, and follow the caption back to one without marks.
  const std::vector<std::pair<std::string, QString>> captions = {
      {" Hours to ring ", " Hours to ring "},
      {"&Test 8pm && more \xC3\xA9", QString::fromUtf8("Test 8pm & more \u00e9")},  // e acute
      {"a&b&c", "abc"},
      {"&&&x", "&x"},
      {"end&", "end&"},
      {"Setup...", "Setup..."},
      {"", ""},
  };
  // Every control takes the captions in the listed order, so those without marks come after marked
  // ones. A name set for "&&&x" and never taken back would show at "Setup...".
  for (const Shown& shown : controls) {
    for (const auto& [caption, name] : captions) {
      shown.control->SetCaption(caption);
      EXPECT_EQ(shown.control->Caption(), caption);
      if (shown.text) {
        // The widget gets the caption with its marks untouched, because Qt needs them to draw the
        // accelerator.
        EXPECT_EQ(shown.text(), QString::fromStdString(caption)) << shown.control->ClassName();
      }
      // The name drops a single mark and keeps the character after it, turns a double mark into
      // one, and keeps a mark with nothing behind it. So "&&&x" is read as "&&" and "&x", which
      // gives "&x", and "end&" stays as it is.
      EXPECT_EQ(AccessibleName(*shown.control), name)
          << shown.control->ClassName() << " captioned \"" << caption << '"';
    }
  }
  // Where the toolkit names a widget after its text, it is left to do so.
  button->SetCaption("Test 8pm");
  // This is the name set on the widget itself, not the one worked out by the accessibility
  // interface. Empty means that Qt derives the name from the text.
  EXPECT_TRUE(button->Widget()->accessibleName().isEmpty());
}

TEST_F(ControlsTest, AFontHeightIsACharacterHeightInPixels) {
  auto* label = Make<TLabel>(root.get(), root.get(), "label");
  label->SetFontName("DejaVu Sans");
  // The minus sign marks a character height, so -18 has to arrive in Qt as a pixel size of 18 and
  // not as a point size.
  label->SetFontHeight(-18);
  label->SetFontColor(clGreen);

  const QWidget* widget = label->Widget();
  EXPECT_EQ(widget->font().pixelSize(), 18);
  EXPECT_EQ(widget->font().family(), QString("DejaVu Sans"));
  EXPECT_EQ(widget->palette().color(QPalette::Active, QPalette::WindowText), QColor(0, 128, 0));
  EXPECT_FALSE(label->ParentFont()) << "a font of its own";
}

TEST_F(ControlsTest, ControlsFollowTheirParentsFontUntilTheyHaveTheirOwn) {
  auto* box = Make<TGroupBox>(root.get(), root.get(), "box");
  auto* follower = Make<TCheckBox>(root.get(), box, "follower");
  auto* own = Make<TLabel>(root.get(), box, "own");
  // Setting any part of the font gives the label a font of its own, so the changes to root further
  // down must pass it by.
  own->SetFontHeight(-30);

  root->SetFontName("Serif");
  root->SetFontHeight(-12);
  root->SetFontColor(clNavy);

  // Through the box, which follows the root as well.
  EXPECT_EQ(follower->Font(), root->Font());
  EXPECT_EQ(follower->Widget()->font().pixelSize(), 12);
  EXPECT_EQ(own->FontHeight(), -30);
  EXPECT_EQ(own->Widget()->font().pixelSize(), 30);

  // Following again drops the label's 30 pixels and fetches the font that the parent has now,
  // though root was changed while the label was not following.
  own->SetParentFont(true);
  EXPECT_EQ(own->Font(), root->Font());
  EXPECT_EQ(own->Widget()->font().pixelSize(), 12);

  // A control placed in a container takes its font at once.
  auto* late = Make<TButton>(root.get(), nullptr, "late");
  late->SetParent(box);
  EXPECT_EQ(late->Font(), root->Font());
}

TEST_F(ControlsTest, FontAndColoursFollowingTheParentAreLeftToTheToolkitUntilTheControlHasItsOwn) {
  root->SetFontName("DejaVu Sans");
  root->SetFontHeight(-12);
  root->SetFontColor(clNavy);
  root->SetColor(clYellow);
  const std::vector<TControl*> controls = {
      Make<TLabel>(root.get(), root.get(), "label"),
      Make<TCheckBox>(root.get(), root.get(), "box"),
      Make<TButton>(root.get(), root.get(), "button"),
      Make<TGroupBox>(root.get(), root.get(), "group"),
  };
  // A font or palette of the widget's own, even one equal to the parent's, keeps the style from
  // sharing what it draws between widgets.
  auto expectInherits = [](const TControl& control, int pixels, const QColor& text,
                           const char* when) {
    const QWidget* widget = control.Widget();
    // Qt sets these two attributes when a widget is given a font or palette directly. Comparing
    // the values alone could not tell an inherited font from an equal copy.
    EXPECT_FALSE(widget->testAttribute(Qt::WA_SetFont)) << control.Name() << ' ' << when;
    EXPECT_FALSE(widget->testAttribute(Qt::WA_SetPalette)) << control.Name() << ' ' << when;
    EXPECT_FALSE(widget->autoFillBackground()) << control.Name() << ' ' << when;
    EXPECT_EQ(widget->font().pixelSize(), pixels) << control.Name() << ' ' << when;
    EXPECT_EQ(widget->font().family(), QString("DejaVu Sans")) << control.Name() << ' ' << when;
    // Qt widgets draw their text with different palette roles, a button with ButtonText and a
    // label with WindowText for example, so the parent's colour has to arrive in all three.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
      EXPECT_EQ(widget->palette().color(QPalette::Active, role), text)
          << control.Name() << ' ' << when << " role " << role;
    EXPECT_EQ(widget->palette().color(QPalette::Window), QColor(255, 255, 0))
        << control.Name() << ' ' << when;
  };
  for (TControl* control : controls) expectInherits(*control, 12, QColor(0, 0, 128), "following");

  for (TControl* control : controls) {
    control->SetFontColor(clRed);
    control->SetFontHeight(-15);
  }
  // Changed while the controls have fonts of their own, so the new values must not show until they
  // follow again.
  root->SetFontColor(clGreen);
  root->SetFontHeight(-20);
  for (TControl* control : controls) {
    const QWidget* widget = control->Widget();
    EXPECT_EQ(widget->font().pixelSize(), 15) << control->Name() << " keeps its own size";
    EXPECT_EQ(widget->palette().color(QPalette::Active, QPalette::WindowText), QColor(255, 0, 0))
        << control->Name() << " keeps its own colour";
    // A text colour of its own must not fix the rest of the palette: the background role goes on
    // being inherited from root.
    EXPECT_EQ(widget->palette().color(QPalette::Window), QColor(255, 255, 0))
        << control->Name() << " still shows the parent's background";
    // One call gives back size and colour together. The check that follows also wants the font and
    // palette attributes cleared, so copying the parent's 20 pixels and green into the widget
    // would not do.
    control->SetParentFont(true);
  }
  for (TControl* control : controls)
    expectInherits(*control, 20, QColor(0, 128, 0), "following again");
}

TEST_F(ControlsTest, FontAndColourAreStoredOnlyWhenTheControlHasItsOwn) {
  auto* label = Make<TLabel>(root.get(), root.get(), "label");
  const TClassInfo& info = label->ClassType();
  const std::vector<std::string> fontParts = {"Font.Name", "Font.Height", "Font.Color"};

  for (const std::string& part : fontParts)
    EXPECT_FALSE(info.FindProperty(part)->IsStored(*label)) << part;
  EXPECT_FALSE(info.FindProperty("Color")->IsStored(*label));

  // Only the height is set, yet all three parts must then be stored: the label no longer follows
  // its parent, so the name and colour could not be recovered from there.
  label->SetFontHeight(-18);
  label->SetColor(clWhite);
  for (const std::string& part : fontParts)
    EXPECT_TRUE(info.FindProperty(part)->IsStored(*label)) << part;
  EXPECT_TRUE(info.FindProperty("Color")->IsStored(*label));
  // Stored along with the parts, so that reading the definition back leaves the label with its own
  // font.
  EXPECT_TRUE(info.FindProperty("ParentFont")->IsStored(*label));
  EXPECT_EQ(info.FindProperty("Font.Color")->OrdinalName(label->FontColor()), "clWindowText");
}

TEST_F(ControlsTest, AColourOfItsOwnFillsTheBackgroundAndFollowingTheParentShowsIt) {
  auto* box = Make<TGroupBox>(root.get(), root.get(), "box");
  root->SetColor(clYellow);
  // While following, Color gives the parent's value and not one last set on the box.
  EXPECT_EQ(box->Color(), clYellow);
  EXPECT_FALSE(box->Widget()->autoFillBackground()) << "the parent shows through";

  box->SetColor(clAqua);
  EXPECT_FALSE(box->ParentColor());
  EXPECT_TRUE(box->Widget()->autoFillBackground());
  EXPECT_EQ(box->Widget()->palette().color(QPalette::Window), QColor(0, 255, 255));

  root->SetColor(clRed);
  EXPECT_EQ(box->Color(), clAqua);
  box->SetParentColor(true);
  // The colour comes from root as it is now, red, and not the yellow it had when the box stopped
  // following.
  EXPECT_EQ(box->Color(), clRed);
  EXPECT_FALSE(box->Widget()->autoFillBackground());
}

TEST_F(ControlsTest, ASystemColourSetAgainShowsWhatItMeansNow) {
  // The same TColor again after the toolkit's palette changed is a different colour on screen.
  const QPalette saved = QApplication::palette();
  auto* label = Make<TLabel>(root.get(), root.get(), "label");
  label->SetFontColor(clBtnText);
  label->SetColor(clBtnFace);

  QPalette changed = saved;
  changed.setColor(QPalette::Active, QPalette::ButtonText, QColor(10, 20, 30));
  changed.setColor(QPalette::Active, QPalette::Button, QColor(40, 50, 60));
  QApplication::setPalette(changed);
  // The value equals the one already set, so a setter that returned early on equal values would
  // leave the old colour on screen.
  label->SetFontColor(clBtnText);
  const QColor text = label->Widget()->palette().color(QPalette::Active, QPalette::WindowText);
  label->SetColor(clBtnFace);
  const QColor background = label->Widget()->palette().color(QPalette::Active, QPalette::Window);
  // The palette belongs to the whole application, so it is put back before the expectations. The
  // colours were copied out above for that reason.
  QApplication::setPalette(saved);

  EXPECT_EQ(text, QColor(10, 20, 30));
  EXPECT_EQ(background, QColor(40, 50, 60));
}

TEST_F(ControlsTest, AColourTakenBackIsShownAgain) {
  auto* label = Make<TLabel>(root.get(), root.get(), "label");
  // Red comes twice with blue between, so a result remembered from the first time and not shown
  // again would be caught at the third step.
  for (const auto& [color, expected] :
       {std::pair{clRed, QColor(255, 0, 0)}, std::pair{clBlue, QColor(0, 0, 255)},
        std::pair{clRed, QColor(255, 0, 0)}}) {
    label->SetFontColor(color);
    EXPECT_EQ(label->Widget()->palette().color(QPalette::Active, QPalette::WindowText), expected);
    label->SetColor(color);
    EXPECT_EQ(label->Widget()->palette().color(QPalette::Window), expected);
  }
  label->SetParentColor(true);
  EXPECT_FALSE(label->Widget()->autoFillBackground()) << "the parent shows through again";
  // Red was also the last colour the label had of its own. Comparing with that old value is not
  // enough to skip the work, because the background stopped being filled in between.
  label->SetColor(clRed);
  EXPECT_TRUE(label->Widget()->autoFillBackground());
  EXPECT_EQ(label->Widget()->palette().color(QPalette::Window), QColor(255, 0, 0));
}

TEST(ColorTest, RgbColoursAreBgrAndSystemColoursComeFromThePalette) {
  QPalette palette;
  palette.setColor(QPalette::Active, QPalette::Button, QColor(1, 2, 3));
  palette.setColor(QPalette::Active, QPalette::WindowText, QColor(4, 5, 6));
  palette.setColor(QPalette::Active, QPalette::Base, QColor(7, 8, 9));

  // The low byte is red and the third byte blue: 0x00336699 has 0x99 for red, 0x66 for green and
  // 0x33 for blue. The system colours are given distinct values in the palette above, so a
  // mixed-up role would show.
  const std::vector<std::pair<TColor, QColor>> cases = {
      {clBlack, QColor(0, 0, 0)},
      {clGreen, QColor(0, 128, 0)},
      {clRed, QColor(255, 0, 0)},
      {clBlue, QColor(0, 0, 255)},
      {0x00336699, QColor(0x99, 0x66, 0x33)},
      {clBtnFace, QColor(1, 2, 3)},
      {clWindowText, QColor(4, 5, 6)},
      {clWindow, QColor(7, 8, 9)},
  };
  for (const auto& [color, expected] : cases)
    EXPECT_EQ(ColorToQColor(color, palette), expected) << std::hex << color;
  EXPECT_LT(clBtnFace, 0) << "system colours are negative";
  // Positive, so not a system colour, but with bits set above the 24 of an RGB value. The answer
  // is an invalid QColor rather than a colour cut down to the lower bits.
  EXPECT_FALSE(ColorToQColor(0x1FFFFFFF, palette).isValid()) << "neither RGB nor system";
}

TEST_F(ControlsTest, AnAutoSizedLabelFollowsItsTextOnceLoaded) {
  auto* fixed = Make<TLabel>(root.get(), root.get(), "fixed");
  // Switched off before the bounds and caption are set, since otherwise the caption would resize
  // the label.
  fixed->SetAutoSize(false);
  fixed->SetBounds(16, 143, 73, 25);
  fixed->SetCaption("a rather longer caption than fits in 73 pixels");
  EXPECT_EQ(fixed->Width(), 73);
  EXPECT_EQ(fixed->Height(), 25);
  EXPECT_TRUE(fixed->ClassType().FindProperty("AutoSize")->IsStored(*fixed));

  auto* sized = Make<TLabel>(root.get(), root.get(), "sized");
  sized->SetCaption("x");
  const int narrow = sized->Width();
  sized->SetCaption("xxxxxxxxxxxxxxxxxxxx");
  EXPECT_GT(sized->Width(), narrow);
  EXPECT_EQ(sized->Widget()->size(), sized->Widget()->sizeHint());
  // AutoSize is on by default, so it is stored for the fixed label, where it is off, and left out
  // for this one.
  EXPECT_FALSE(sized->ClassType().FindProperty("AutoSize")->IsStored(*sized));

  // While loading, the stored size stands; Loaded fits it to the text.
  auto* loading = new ReadByHand<TLabel>();
  loading->BeginReading();
  loading->Construct(root.get());
  loading->SetParentComponent(root.get());
  // Far larger than the text "x" needs, so that it is plain to see whether the size was left alone
  // during loading and fitted afterwards.
  loading->SetBounds(1, 2, 300, 40);
  loading->SetCaption("x");
  loading->EndReading();
  EXPECT_EQ(loading->Width(), 300);
  loading->Loaded();
  EXPECT_EQ(loading->Widget()->size(), loading->Widget()->sizeHint());
  // Fitting changes the size alone; the stored position stays.
  EXPECT_EQ(loading->Left(), 1);
}

TEST_F(ControlsTest, BoundsAndVisibilityReachTheWidget) {
  // Shown before the button is made. Qt leaves a child added to a visible parent hidden until it
  // is shown itself, so the control has to see to that for the check below to hold.
  root->Widget()->show();
  auto* button = Make<TButton>(root.get(), root.get(), "button");
  button->SetBounds(207, 115, 75, 23);
  EXPECT_EQ(button->Widget()->geometry(), QRect(207, 115, 75, 23));
  // A negative position is allowed, as for a control partly outside its container, and the other
  // three bounds stay as they were.
  button->SetLeft(-8);
  EXPECT_EQ(button->Widget()->geometry(), QRect(-8, 115, 75, 23));
  EXPECT_EQ(button->Left(), -8);

  EXPECT_TRUE(button->Widget()->isVisible());
  button->SetVisible(false);
  EXPECT_FALSE(button->Visible());
  EXPECT_FALSE(button->Widget()->isVisible());
  button->SetEnabled(false);
  EXPECT_FALSE(button->Widget()->isEnabled());
  root->Widget()->hide();
}

TEST(ControlLifetimeTest, FreeingAContainerLeavesTheControlsInsideAndTheirWidgetsAlive) {
  OwnedComponent<TComponent> owner(Create<TComponent>(nullptr));
  // The component owns both controls, and the box merely contains the other one. Freeing the box
  // must therefore not free what is inside it.
  auto* box = Make<TGroupBox>(owner.get(), nullptr, "box");
  auto* inside = Make<TCheckBox>(owner.get(), box, "inside");
  // A QPointer turns null when its widget is deleted, so the tests below can ask about a widget
  // without touching freed memory.
  QPointer<QWidget> boxWidget = box->Widget();
  QPointer<QWidget> insideWidget = inside->Widget();

  // Qt deletes child widgets together with their parent, so the inner widget has to be taken out
  // before the box's widget goes.
  Free(box);

  EXPECT_TRUE(boxWidget.isNull());
  ASSERT_FALSE(insideWidget.isNull()) << "the control inside still owns its widget";
  EXPECT_EQ(inside->Parent(), nullptr);
  EXPECT_EQ(insideWidget->parentWidget(), nullptr);
  Free(inside);
  EXPECT_TRUE(insideWidget.isNull());
}

TEST(ControlLifetimeTest, AWidgetThatTheToolkitDeletedFirstIsNotDeletedAgain) {
  OwnedComponent<TWinControl> container(Create<TWinControl>(nullptr));
  auto* label = Make<TLabel>(container.get(), container.get(), "label");
  auto* box = Make<TCheckBox>(container.get(), container.get(), "box");

  delete label->Widget();  // as a Qt parent that is not a control would
  // The control notices the deletion and gives null, which is what keeps its later calls and its
  // destructor off the dead widget.
  EXPECT_EQ(label->Widget(), nullptr);
  // With no widget left, the setters still have to record their values in the control, from where
  // the getters below read them.
  label->SetCaption("still works");
  label->SetBounds(1, 2, 3, 4);
  label->SetFontHeight(-10);
  EXPECT_EQ(label->Caption(), "still works");
  EXPECT_EQ(label->Width(), 3);

  delete box->Widget();
  // The state is changed without a widget to hold it, so Checked has to answer from the control's
  // own record.
  box->SetChecked(true);
  EXPECT_TRUE(box->Checked());
  // container's destruction frees both; AddressSanitizer reports a second delete.
}

}  // namespace
}  // namespace chorvane
