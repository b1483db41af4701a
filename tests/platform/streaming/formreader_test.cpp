// Reading form definitions: creation, nesting, property values, references, events, load
// completion, and the refusal of faulty text without leaving anything behind.
#include "platform/streaming/formreader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/exception.h"
#include "platform/streaming/formdefinitions.h"
#include "platform/streaming/formwriter.h"
#include "tests/platform/streaming/formfixtures.h"

namespace chorvane {
namespace {

using namespace formfixtures;

// Each test runs on its own instance, so events starts empty and the journal points at that test's
// list alone. liveBefore marks how many fixture objects existed at the start, which the failure
// tests compare against.
class FormReaderTest : public testing::Test {
 protected:
  // This runs before each test, so the same class infos are handed to the registry again and
  // again; StaticClass returns the same static object each time.
  void SetUp() override {
    RegisterFixtureClasses();
    journal = &events;
    // The count is remembered instead of being assumed zero, so the leak checks measure only what
    // the current test adds.
    liveBefore = liveFixtures;
  }
  // events dies with the test object, while the journal is a global pointer. Resetting it makes
  // Note do nothing, where otherwise a later entry would go into a destroyed vector.
  void TearDown() override { journal = nullptr; }

  // Reads with no owner, so the returned holder alone is responsible for the form. A root of some
  // other class is freed here, because the failed cast would otherwise lose the only pointer to
  // it, and the caller gets a null form. Read errors pass straight through.
  static OwnedComponent<TFixtureForm> Read(const std::string& text) {
    TComponent* root = ReadComponentFromText(text, nullptr);
    auto* form = dynamic_cast<TFixtureForm*>(root);
    if (form == nullptr) Free(root);
    return OwnedComponent<TFixtureForm>(form);
  }

  // The cast also accepts derived classes, so Find<TGadget> would return a TWidget. Null can mean
  // a missing name or a component of an unrelated class.
  template <class T>
  static T* Find(const TComponent& root, const std::string& name) {
    return dynamic_cast<T*>(root.FindComponent(name));
  }

  std::vector<std::string> events;
  int liveBefore = 0;
};

// Compared for equality, so a missing flag and an extra one both fail the check.
const TComponentState kLoadingAndReading{TComponentStateFlag::csLoading,
                                         TComponentStateFlag::csReading};

// Inner refers to Lone, which is defined only after Box1 has closed, so this one text covers
// creation order, nesting and a forward reference together.
TEST_F(FormReaderTest, CreatesNamesNestsThenRunsLoadedRootFirstAndChildrenBeforeContainers) {
  auto form = Read(R"(object Form1: TFixtureForm
  object Box1: TBox
    object Inner: TWidget
      Caption = 'inside'
      Buddy = Lone
    end
  end
  object Lone: TGadget
  end
end
)");
  ASSERT_NE(form, nullptr);

  // Each component is created, then named, then given its container; Loaded runs once all is
  // read, on the form first and then in the order the components' reading finished.
  const std::vector<std::string> expected = {
      "Construct TBox",          "Parent of Box1 is Form1", "Construct TWidget",
      "Parent of Inner is Box1", "Construct TGadget",       "Loaded Form1 (loading)",
      "Loaded Inner (loading)",  "Loaded Box1 (loading)",   "Loaded Lone (loading)",
  };
  // The form has no Construct entry because TFixtureForm, unlike TGadget, does not override
  // Construct to note it. The Parent entries carry names, which proves that naming came first:
  // otherwise the text would have a gap where Box1 stands. Inner is loaded before Box1 because its
  // "end" comes first.
  EXPECT_EQ(events, expected);

  EXPECT_EQ(form->Name(), "Form1");
  ASSERT_EQ(form->ComponentCount(), 3);  // the form owns every component of its definition
  // Ownership is flat and follows the order of the "object" lines, so Inner sits between Box1 and
  // Lone although it is nested.
  EXPECT_EQ(form->Components(0)->Name(), "Box1");
  EXPECT_EQ(form->Components(1)->Name(), "Inner");
  EXPECT_EQ(form->Components(2)->Name(), "Lone");
  auto* inner = Find<TWidget>(*form, "Inner");
  auto* lone = Find<TGadget>(*form, "Lone");
  ASSERT_NE(inner, nullptr);
  // The container is separate from the owner: Inner is owned by the form but has Box1 as its
  // parent.
  EXPECT_EQ(inner->GetParentComponent(), form->FindComponent("Box1"));

  // Properties are set while the component is loading and reading its own properties; a
  // reference is set after the whole text is read, so a component defined later is found.
  EXPECT_EQ(inner->stateWhenSet["Caption"], kLoadingAndReading);
  EXPECT_EQ(inner->stateWhenSet["Buddy"], TComponentState{TComponentStateFlag::csLoading});
  EXPECT_EQ(inner->Buddy(), lone);

  // The base Loaded clears the loading state everywhere.
  EXPECT_TRUE(form->ComponentState().Empty());
  for (int i = 0; i < form->ComponentCount(); ++i)
    EXPECT_TRUE(form->Components(i)->ComponentState().Empty()) << form->Components(i)->Name();
}

TEST_F(FormReaderTest, EventsBindToPublishedMethodsOfTheRoot) {
  auto form = Read(R"(object Form1: TFixtureForm
  OnActivate = FormActivate
  object Bell: TGadget
    OnPing = gadgetping
  end
end
)");
  auto* bell = Find<TGadget>(*form, "Bell");
  ASSERT_NE(bell, nullptr);
  // Equality covers the object and the method, so the handler must be bound to this very form. The
  // definition spells the method "gadgetping", so the lookup ignores letter case.
  EXPECT_EQ(bell->OnPing(), TNotifyEvent(form.get(), &TFixtureForm::GadgetPing));
  // Reading has already filled the journal with Construct and Loaded entries; dropping them leaves
  // only what the two calls below add.
  events.clear();
  bell->OnPing()(bell);
  form->OnActivate()(form.get());
  EXPECT_EQ(events, (std::vector<std::string>{"GadgetPing from Bell", "FormActivate from Form1"}));
}

// Each case puts one property into an otherwise default gadget and checks the result through its
// getter. The property text may span several lines, as the string list and the bytes do.
TEST_F(FormReaderTest, ValuesOfEveryKind) {
  struct Case {
    const char* property;  // one property line of a gadget
    std::function<void(const TGadget&)> check;
  };
  // The limits matter here: 2147483647 and -2147483648 are the ends of the 32-bit range and must
  // be accepted. The Picture case gives its expected string an explicit length of 5, because its
  // first byte is zero and would otherwise end the literal at once.
  const std::vector<Case> cases = {
      {"Size = +7", [](const TGadget& g) { EXPECT_EQ(g.Size(), 7); }},
      {"Size = 2147483647", [](const TGadget& g) { EXPECT_EQ(g.Size(), 2147483647); }},
      {"Colour = -2147483648", [](const TGadget& g) { EXPECT_EQ(g.Colour(), INT32_MIN); }},
      {"Colour = CLWINDOWTEXT", [](const TGadget& g) { EXPECT_EQ(g.Colour(), clWindowText); }},
      {"Colour = 255", [](const TGadget& g) { EXPECT_EQ(g.Colour(), clRed); }},
      {"Enabled = false", [](const TGadget& g) { EXPECT_FALSE(g.Enabled()); }},
      {"Caption = 'It''s'#13#10'two lines'",
       [](const TGadget& g) { EXPECT_EQ(g.Caption(), "It's\r\ntwo lines"); }},
      {"Caption = ''''", [](const TGadget& g) { EXPECT_EQ(g.Caption(), "'"); }},
      {"Caption = #9", [](const TGadget& g) { EXPECT_EQ(g.Caption(), "\t"); }},
      // A character code is a character, stored as UTF-8 like the rest of the text.
      {"Caption = #233'cole'#8364",
       [](const TGadget& g) {
         // The literal is split after \xA9 because the "c" of "cole" is a hex digit and would be
         // taken into the escape. Code 233 (hex E9) becomes the two bytes C3 A9, and 8364 (hex
         // 20AC) becomes the three bytes E2 82 AC.
         EXPECT_EQ(g.Caption(),
                   "\xC3\xA9"
                   "cole\xE2\x82\xAC");
       }},
      {"Caption = 'caf\xC3\xA9'", [](const TGadget& g) { EXPECT_EQ(g.Caption(), "caf\xC3\xA9"); }},
      {"Font.Name = 'MS Sans Serif'",
       [](const TGadget& g) { EXPECT_EQ(g.FontName(), "MS Sans Serif"); }},
      {"Shape = SHtriangle", [](const TGadget& g) { EXPECT_EQ(g.Shape(), TShape::shTriangle); }},
      {"Flavours = []", [](const TGadget& g) { EXPECT_TRUE(g.Flavours().Empty()); }},
      {"Flavours = [flSalty,flsweet , flSalty]",
       [](const TGadget& g) {
         // flSalty is listed twice and flSweet comes after it, yet the set holds just the two
         // members: repeats and order have no effect.
         EXPECT_EQ(g.Flavours(), (TFlavours{TFlavour::flSweet, TFlavour::flSalty}));
       }},
      // Items stand apart by blanks or line breaks; an item may be joined from runs and codes.
      {"Lines.Strings = (\n      'Ring'\n      ''   'a'#9'b')",
       [](const TGadget& g) {
         // The list has three items, not five: blanks separate 'Ring', '' and the last one, while
         // 'a'#9'b' has no blanks inside and so joins into one string with a tab.
         EXPECT_EQ(g.Lines(), (std::vector<std::string>{"Ring", "", "a\tb"}));
       }},
      {"Lines.Strings = ()", [](const TGadget& g) { EXPECT_TRUE(g.Lines().empty()); }},
      // The root's own name names the root.
      {"Home = FORM1", [](const TGadget& g) { EXPECT_EQ(g.Home(), g.Owner()); }},
      {"Scratch = 5", [](const TGadget& g) { EXPECT_EQ(g.Scratch(), 5); }},
      // Bytes: pairs of hex digits in either case, over several lines, every value kept.
      {"Picture = {00FF7f\n      80 0a}",
       [](const TGadget& g) { EXPECT_EQ(g.Picture(), std::string("\x00\xFF\x7F\x80\x0A", 5)); }},
      {"Picture = {}", [](const TGadget& g) { EXPECT_EQ(g.Picture(), ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    const std::string text =
        std::string("object Form1: TFixtureForm\n  object Bell: TGadget\n    ") + c.property +
        "\n  end\nend\n";
    auto form = Read(text);
    auto* bell = Find<TGadget>(*form, "Bell");
    ASSERT_NE(bell, nullptr);
    c.check(*bell);
  }
}

TEST_F(FormReaderTest, LetterCaseAndLayoutDoNotMatter) {
  // This must match the writer's layout exactly, since it is compared with written text. It leaves
  // out properties that keep their defaults, such as Size at 10, and lists the others in the order
  // the class publishes them.
  const std::string canonical = R"(object Form1: TFixtureForm
  Left = -3
  Caption = 'x'
  object Bell: TGadget
    Enabled = False
    Shape = shSquare
    Flavours = [flSweet, flSour]
    Buddy = Bell
  end
end
)";
  // The first spelling is a single line with the properties and set members in another order, the
  // second uses tabs and CR LF.
  const std::vector<std::string> spellings = {
      "OBJECT Form1 : TFIXTUREFORM CAPTION='x' left=-3 Object Bell:tgadget enabled=FALSE "
      "shape=SHSQUARE flavours=[FLSOUR,flsweet] buddy=BELL END End",
      "object Form1: TFixtureForm\r\n\tLeft = -3\r\n\tCaption = 'x'\r\n\tobject Bell: "
      "TGadget\r\n\t\tEnabled = "
      "False\r\n\t\tShape = shSquare\r\n\t\tFlavours = [ flSweet , flSour ]\r\n\t\tBuddy = "
      "Bell\r\n\tend\r\nend",
      "\xEF\xBB\xBF" + canonical,  // an editor's byte-order mark
  };
  for (const std::string& text : spellings) {
    SCOPED_TRACE(text);
    auto form = Read(text);
    // Writing the form back compares all stored properties at once: "caption" before "left" and
    // [FLSOUR,flsweet] must both come out in the canonical order and letter case.
    EXPECT_EQ(WriteComponentText(*form), canonical);
  }
}

// Here the root exists before the read and already owns a component that the definition does not
// mention. Bell's Buddy must still find it by name.
TEST_F(FormReaderTest, ReadRootComponentFillsAnExistingRootAndFindsItsComponents) {
  OwnedComponent<TFixtureForm> form(Create<TFixtureForm>(nullptr));
  TGadget* existing = Create<TGadget>(form.get());
  existing->SetName("Existing");

  ReadRootComponent(R"(object Main: TFixtureForm
  Left = 748
  object Bell: TGadget
    Buddy = Existing
  end
end
)",
                    form.get());

  EXPECT_EQ(form->Name(), "Main");
  EXPECT_EQ(form->Left(), 748);
  // The count is two because the read adds Bell beside Existing instead of replacing what the form
  // held.
  ASSERT_EQ(form->ComponentCount(), 2);
  auto* bell = Find<TGadget>(*form, "Bell");
  ASSERT_NE(bell, nullptr);
  EXPECT_EQ(bell->Buddy(), existing);
  EXPECT_FALSE(form->HasState(TComponentStateFlag::csLoading));
}

TEST_F(FormReaderTest, AFailedReadIntoAnExistingRootFreesOnlyWhatItCreated) {
  OwnedComponent<TFixtureForm> form(Create<TFixtureForm>(nullptr));
  TGadget* existing = Create<TGadget>(form.get());
  existing->SetName("Existing");
  // Taken after the form and Existing are made, so it includes both. Box1, Inner and Bell raise
  // the count during the read and must be gone again afterwards.
  const int liveWithForm = liveFixtures;

  // The fault is found only after every component has been created: at reference resolution.
  const std::string faulty = R"(object Main: TFixtureForm
  object Box1: TBox
    object Inner: TWidget
    end
  end
  object Bell: TGadget
    Buddy = Nobody
  end
end
)";
  try {
    ReadRootComponent(faulty, form.get());
    // FAIL records the failure and returns from the test without throwing, so the handler below
    // does not see it.
    FAIL() << "an unknown reference was accepted";
  } catch (const EReadError& error) {
    EXPECT_STREQ(error.what(),
                 "line 7: property Buddy names component Nobody, which does not exist");
  }
  ASSERT_EQ(form->ComponentCount(), 1);
  // Comparing the pointer shows that the component left is the original one, not a new one in its
  // place.
  EXPECT_EQ(form->Components(0), existing);
  EXPECT_EQ(liveFixtures, liveWithForm);
  // A form that survives a failed read must not stay in the reading state, since its owner goes on
  // using it.
  EXPECT_FALSE(form->HasState(TComponentStateFlag::csReading));

  // A definition of another class does not fit.
  OwnedComponent<TOtherForm> other(Create<TOtherForm>(nullptr));
  // TOtherForm derives from TFixtureForm and would have all of its properties, but the read still
  // insists on the class that the definition names.
  try {
    ReadRootComponent("object Main: TFixtureForm\nend\n", other.get());
    FAIL() << "a definition of another class was accepted";
  } catch (const EReadError& error) {
    EXPECT_STREQ(error.what(), "line 1: the definition is of class TFixtureForm, not TOtherForm");
  }
}

// An error from a setter is reported as a read error with a line, as the negative Size case shows.
// One from Loaded must arrive unchanged, since by then the text has been read without fault.
TEST_F(FormReaderTest, AnExceptionFromLoadedPassesThroughAndFreesTheRead) {
  OwnedComponent<TComponent> owner(Create<TComponent>(nullptr));
  try {
    ReadComponentFromText(R"(object Form1: TFixtureForm
  object Bell: TGadget
  end
  object Fragile: TFailingOnLoad
  end
end
)",
                          owner.get());
    FAIL() << "the failing Loaded went unnoticed";
  } catch (const EReadError&) {
    // Handlers are tried in order, so this one comes before the general one; a wrapped error is
    // then reported as such and not just as a wrong message.
    FAIL() << "the component's own error was turned into a read error";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "the gadget cannot start");
  }
  EXPECT_EQ(owner->ComponentCount(), 0);
  // The owner is a plain TComponent and is not counted, so the number must return exactly to its
  // starting value. The form, Bell and Fragile all have to be freed, although Loaded had already
  // run on two of them.
  EXPECT_EQ(liveFixtures, liveBefore);
  // Loaded had already run on the form and on the component read before the failing one.
  EXPECT_EQ(events.back(), "Loaded Bell (loading)");
}

TEST_F(FormReaderTest, TheRootTakesItsNameAmongItsOwnersComponents) {
  OwnedComponent<TComponent> owner(Create<TComponent>(nullptr));
  // The owner holds this form and the test does not free it separately.
  auto first = ReadComponentFromText("object Form1: TFixtureForm\nend\n", owner.get());
  EXPECT_EQ(first->Owner(), owner.get());
  try {
    ReadComponentFromText("object FORM1: TFixtureForm\nend\n", owner.get());
    FAIL() << "a second Form1 was accepted";
  } catch (const EReadError& error) {
    // "FORM1" clashes with "Form1", so names are compared without regard to letter case.
    // ReadComponentFromText refuses the clash, whereas ReadRootComponent picks a numbered name.
    EXPECT_STREQ(error.what(), "line 1: a component named FORM1 already exists");
  }
  // The refused form had been meant for the same owner, so a count of one shows that it was taken
  // out again.
  EXPECT_EQ(owner->ComponentCount(), 1);
  // A root without a name is written with its class alone.
  auto unnamed = Read("object TFixtureForm\n  object TGadget\n  end\nend\n");
  EXPECT_EQ(unnamed->Name(), "");
  EXPECT_EQ(unnamed->ComponentCount(), 1);
}

// Form1 and form1_1 are both taken, so the second form becomes Form1_2; with that gone too, the
// third becomes Form1_3.
TEST_F(FormReaderTest, ARootWhoseNameItsOwnerHasTakesTheFirstFreeNumberedVariant) {
  OwnedComponent<TComponent> owner(Create<TComponent>(nullptr));
  auto first = ReadComponentFromText("object Form1: TFixtureForm\nend\n", owner.get());
  Create<TGadget>(owner.get())->SetName("form1_1");  // taken, in another letter case
  const std::string definition = R"(object Form1: TFixtureForm
  object Bell: TGadget
    Home = Form1
    Buddy = Bell
  end
end
)";
  // The form is created under the owner before the read and has no name yet; it gets one only when
  // the definition is read into it.
  OwnedComponent<TFixtureForm> second(Create<TFixtureForm>(owner.get()));
  ReadRootComponent(definition, second.get());
  OwnedComponent<TFixtureForm> third(Create<TFixtureForm>(owner.get()));
  ReadRootComponent(definition, third.get());

  EXPECT_EQ(first->Name(), "Form1");
  EXPECT_EQ(second->Name(), "Form1_2");
  EXPECT_EQ(third->Name(), "Form1_3");
  // The definition's name for the root still names the root it is read into, not the first.
  for (TFixtureForm* form : {second.get(), third.get()}) {
    auto* bell = Find<TGadget>(*form, "Bell");
    ASSERT_NE(bell, nullptr);
    // Home = Form1 must lead to the form being read even though it is now called Form1_2 or
    // Form1_3. A plain search among the owner's components would find the first form instead.
    EXPECT_EQ(bell->Home(), form);
    EXPECT_EQ(bell->Buddy(), bell);
  }
  // Without an owner there is nothing to clash with.
  OwnedComponent<TFixtureForm> lone(Create<TFixtureForm>(nullptr));
  ReadRootComponent(definition, lone.get());
  EXPECT_EQ(lone->Name(), "Form1");
}

std::string NestedBoxes(int levels) {
  std::string text = "object Form1: TFixtureForm\n";
  for (int i = 1; i <= levels; ++i) text += "object B" + std::to_string(i) + ": TBox\n";
  for (int i = 0; i <= levels; ++i) text += "end\n";
  return text;
}

TEST_F(FormReaderTest, NestingIsCappedSoDeepTextCannotExhaustTheStack) {
  auto deepest = Read(NestedBoxes(kMaxFormNesting));
  EXPECT_EQ(deepest->ComponentCount(), kMaxFormNesting);
  // The names B64 and B63 rely on the cap being 64. The form itself does not count as a level, so
  // 64 boxes below it are accepted.
  EXPECT_EQ(Find<TBox>(*deepest, "B64")->GetParentComponent(), deepest->FindComponent("B63"));
  try {
    Read(NestedBoxes(kMaxFormNesting + 1));
    FAIL() << "nesting beyond the cap was accepted";
  } catch (const EReadError& error) {
    EXPECT_STREQ(error.what(), "line 66: objects are nested deeper than 64 levels");
  }
  // The form held by deepest is still alive here, which gives 1 form plus 64 boxes above the
  // starting count.
  EXPECT_EQ(liveFixtures, liveBefore + 1 + kMaxFormNesting);  // only the first read's form lives
}

std::string Form(const std::string& body) {
  return "object Form1: TFixtureForm\n" + body + "end\n";
}

TEST_F(FormReaderTest, FaultyTextIsRefusedWithItsLineAndLeavesNothingBehind) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string bell = "  object Bell: TGadget\n";
  const std::string end = "  end\n";
  // An error names the line of the faulty item, not where reading stopped: trailing blank lines
  // are not counted, and an unknown Buddy is reported on its own line although references are
  // resolved last. 2147483648 is one above the 32-bit maximum. #55296 is hex D800, a surrogate,
  // which is not a character by itself. An unprintable character is shown by its code, as '#1'.
  const std::vector<Case> cases = {
      // Text that stops short.
      {"", "line 1: unexpected end of text"},
      {"object Form1: TFixtureForm\n  object Bell: TGadget\n    Size = 3\n\n\n",
       "line 3: unexpected end of text"},
      {"object Form1: TFixtureForm\n  Caption =", "line 2: unexpected end of text"},
      {"object Form1: TFixtureForm\n  Caption = 'abc\nend\n", "line 2: unterminated string"},
      {"object Form1: TFixtureForm\n" + bell + "    Flavours = [flSweet,",
       "line 3: unexpected end of text"},
      // Classes.
      {"object Form1: TNoForm\nend\n", "line 1: class TNoForm not found"},
      {Form("  object Bell: TFoo\n  end\n"), "line 2: class TFoo not found"},
      {Form("  object Bell: TAbstractGadget\n  end\n"),
       "line 2: class TAbstractGadget cannot be created"},
      // Names.
      {Form(bell + end + "  object bell: TWidget\n  end\n"),
       "line 4: a component named bell already exists"},
      {Form("  object form1: TGadget\n  end\n"), "line 2: a component named form1 already exists"},
      {Form("  object Bell.Tower: TGadget\n  end\n"),
       "line 2: 'Bell.Tower' is not a valid component name"},
      {"object Form1: 'TFixtureForm'\nend\n", "line 1: expected a class name but found a string"},
      // Properties and values of the wrong kind.
      {Form(bell + "    Colr = clRed\n" + end), "line 3: unknown property 'Colr' of TGadget"},
      {Form("  Size = 1\n"), "line 2: unknown property 'Size' of TFixtureForm"},
      {Form(bell + "    Size = 'ten'\n" + end), "line 3: property Size expects an integer"},
      {Form(bell + "    Size = clRed\n" + end), "line 3: property Size expects an integer"},
      {Form(bell + "    Size = 2147483648\n" + end),
       "line 3: the number 2147483648 is out of range for property Size"},
      {Form(bell + "    Colour = -2147483649\n" + end),
       "line 3: the number -2147483649 is out of range for property Colour"},
      {Form(bell + "    Size = 99999999999999999999\n" + end),
       "line 3: the number 99999999999999999999 is out of range for property Size"},
      {Form(bell + "    Colour = clPuce\n" + end),
       "line 3: property Colour has no value named 'clPuce'"},
      {Form(bell + "    Enabled = 1\n" + end), "line 3: property Enabled expects True or False"},
      {Form(bell + "    Caption = Bell\n" + end), "line 3: property Caption expects a string"},
      {Form(bell + "    Shape = shHexagon\n" + end),
       "line 3: property Shape has no member 'shHexagon'"},
      {Form(bell + "    Shape = 2\n" + end), "line 3: property Shape expects a member name"},
      {Form(bell + "    Flavours = [flSweet, flUmami]\n" + end),
       "line 3: property Flavours has no member 'flUmami'"},
      {Form(bell + "    Flavours = flSweet\n" + end),
       "line 3: property Flavours expects a set of member names in brackets"},
      {Form(bell + "    Flavours = [flSweet,]\n" + end),
       "line 3: expected a member of property Flavours but found ']'"},
      {Form(bell + "    Flavours = [flSweet flSour]\n" + end),
       "line 3: expected ',' or ']' but found 'flSour'"},
      {Form(bell + "    Lines.Strings = 'a'\n" + end),
       "line 3: property Lines.Strings expects a list of strings in parentheses"},
      {Form(bell + "    Lines.Strings = ('a' 3)\n" + end),
       "line 3: expected a string or ')' but found the number 3"},
      {Form(bell + "    Lines.Strings = ('a',\n    'b')\n" + end),
       "line 3: expected a string or ')' but found ','"},
      {"object Form1: TFixtureForm\n" + bell + "    Lines.Strings = (\n      'a'\n",
       "line 4: unexpected end of text"},
      {Form(bell + "    Caption = #55296\n" + end), "line 3: #55296 is not a character code"},
      {Form(bell + "    Caption = 'a'#\n" + end), "line 3: a character code must follow '#'"},
      // Bytes.
      {Form(bell + "    Picture = {0G}\n" + end), "line 3: 'G' is not a hex digit in binary data"},
      {Form(bell + "    Picture = {ABC}\n" + end),
       "line 3: binary data has an odd number of hex digits"},
      {Form(bell + "    Picture = {AB\n      CD\n      E}\n" + end),
       "line 5: binary data has an odd number of hex digits"},
      {"object Form1: TFixtureForm\n" + bell + "    Picture = {AB\n      CD\n",
       "line 3: binary data has no closing '}'"},
      {Form(bell + "    Picture = 'AB'\n" + end),
       "line 3: property Picture expects hex digits in braces"},
      {Form(bell + "    Caption = {41}\n" + end), "line 3: property Caption expects a string"},
      // A component refusing a value or a container.
      {Form(bell + "    Size = -1\n" + end), "line 3: Size must not be negative"},
      {Form(bell + "    object Clapper: TWidget\n    end\n" + end),
       "line 3: Bell cannot contain controls"},
      // References.
      {Form(bell + "    Buddy = Nobody\n" + end),
       "line 3: property Buddy names component Nobody, which does not exist"},
      {Form(bell + "    Home = Bell\n" + end),
       "line 3: property Home expects a TFixtureForm, but Bell is a TGadget"},
      {Form(bell + "    Buddy = 'Bell'\n" + end),
       "line 3: property Buddy expects a component name"},
      {Form(bell + "    Buddy = Form1.Bell\n" + end),
       "line 3: property Buddy expects a component name"},
      // Events.
      {Form(bell + "    OnPing = Ring\n" + end), "line 3: method Ring not found in TFixtureForm"},
      {Form(bell + "    OnPing = Unpublished\n" + end),
       "line 3: method Unpublished not found in TFixtureForm"},
      {Form(bell + "    OnPing = 5\n" + end), "line 3: property OnPing expects a method name"},
      // Garbage and structure.
      {Form("  Left = 3 @\n"), "line 2: unexpected character '@'"},
      {"\x01\x02", "line 1: unexpected character '#1'"},
      {Form("  Left := 3\n"), "line 2: expected '=' but found ':'"},
      {Form("  Left = 12abc\n"), "line 2: malformed number '12abc'"},
      {Form("  Left = 3 4\n"),
       "line 2: expected a property, 'object' or 'end' but found the number 4"},
      {Form("  Left..Top = 3\n"), "line 2: malformed name 'Left..Top'"},
      {"objekt Form1: TFixtureForm\nend\n", "line 1: expected 'object' but found 'objekt'"},
      {"object Form1: TFixtureForm\nend\nend\n", "line 3: unexpected 'end' after the final 'end'"},
      {Form("  object Box1: TBox\n    object Inner: TWidget\n    end\n    Size = 1\n  end\n"),
       "line 5: property Size of Box1 follows its nested objects"},
      // Line breaks of every kind count.
      {"object Form1: TFixtureForm\r\n\r\n  Left = x\r\nend\r\n",
       "line 3: property Left expects an integer"},
      {"object Form1: TFixtureForm\r\r  Left = x\rend\r",
       "line 3: property Left expects an integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new owner for each case keeps names and leftovers of one text from affecting the next.
    OwnedComponent<TComponent> owner(Create<TComponent>(nullptr));
    try {
      ReadComponentFromText(c.text, owner.get());
      // Unlike FAIL, this does not return, so the leak checks below and the remaining cases still
      // run.
      ADD_FAILURE() << "accepted";
    } catch (const EReadError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
    // Checks that the root is no longer attached to its owner; the next line checks that the
    // objects themselves were destroyed.
    EXPECT_EQ(owner->ComponentCount(), 0);
    EXPECT_EQ(liveFixtures, liveBefore);
  }
}

// A form that reads the definition registered for its class while it is constructed.
class TDefinedForm : public TFixtureForm {
  CHORVANE_CLASS()

 public:
  // The base part is built first, then the definition is read into the form. Without a registered
  // definition the form is simply left empty. ClassName gives the actual class of the object, so a
  // derived form would look up its own text.
  void Construct(TComponent* owner) override {
    TFixtureForm::Construct(owner);
    // The text is read into this object. ReadComponentFromText would create another TDefinedForm,
    // whose Construct would come here again without end.
    if (const std::string* text = FindFormDefinition(ClassName())) ReadRootComponent(*text, this);
  }
};

// Built on the first call and then reused. Naming the parent's StaticClass here makes sure that
// the parent's table exists first and that its properties are inherited.
const TClassInfo& TDefinedForm::StaticClass() {
  static const TClassInfo info("TDefinedForm", &TFixtureForm::StaticClass(),
                               &MakeInstance<TDefinedForm>);
  return info;
}

TEST_F(FormReaderTest, AFormReadsTheDefinitionRegisteredForItsClass) {
  EXPECT_EQ(FindFormDefinition("TDefinedForm"), nullptr);
  // Registered in lower case, looked up below in upper case and by ClassName in mixed case: all
  // three must reach the same entry.
  RegisterFormDefinition("tdefinedform",
                         "object Defined: TDefinedForm\n  object Bell: TGadget\n  end\nend\n");
  const std::string* stored = FindFormDefinition("TDEFINEDFORM");
  ASSERT_NE(stored, nullptr);
  {
    // The inner scope frees this form before the live objects are counted at the end.
    OwnedComponent<TDefinedForm> form(Create<TDefinedForm>(nullptr));
    EXPECT_EQ(form->Name(), "Defined");
    EXPECT_NE(Find<TGadget>(*form, "Bell"), nullptr);
  }

  // Registering again replaces the text in place; a faulty definition fails the creation and
  // the half-made form is freed.
  RegisterFormDefinition("TDefinedForm", "object Defined: TDefinedForm\n  Colr = 1\nend\n");
  // The same address must come back, so a pointer obtained earlier stays valid and leads to the
  // new text.
  EXPECT_EQ(FindFormDefinition("TDefinedForm"), stored);
  // Colr is not a property of the form, so the read throws inside Construct. The caller never
  // receives a pointer, which is why Create has to free the object itself.
  EXPECT_THROW(Create<TDefinedForm>(nullptr), EReadError);
  EXPECT_EQ(liveFixtures, liveBefore);
}

}  // namespace
}  // namespace chorvane
