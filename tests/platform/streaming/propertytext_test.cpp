// A property's value as form-definition text, and as text for a person.
#include "platform/streaming/propertytext.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/classinfo.h"
#include "platform/core/component.h"
#include "tests/platform/streaming/formfixtures.h"

namespace chorvane {
namespace {

using namespace formfixtures;

// A form with a gadget and its sibling, an unnamed gadget, and a second form with a gadget.
struct Forms {
  OwnedComponent<TFixtureForm> form{Make<TFixtureForm>(nullptr, "Form1")};
  TGadget* bell = Make<TGadget>(form.get(), "Bell");
  TGadget* clapper = Make<TGadget>(form.get(), "Clapper");
  // Create is given no name, which is what the row for a reference to an unnamed component needs.
  TGadget* unnamed = Create<TGadget>(form.get());
  OwnedComponent<TFixtureForm> otherForm{Make<TFixtureForm>(nullptr, "Form2")};
  TGadget* foreign = Make<TGadget>(otherForm.get(), "Foreign");
};

TEST(PropertyTextTest, EachKindAsTheFormHoldsItAndAsAPersonSeesIt) {
  struct Case {
    const char* what;
    std::function<void(Forms&)> set;
    const char* property;
    std::string formText;  // empty: the form definition cannot hold it
    // Decides which check runs: when set, the form definition must refuse the value with exactly
    // this message, and formText is not looked at.
    std::string error;
    std::string display;
    // Left out by rows that test the gadget; OnActivate is a property of the form, so its row sets
    // this.
    bool ofForm = false;  // the form's property, not the gadget's
  };
  // Values the form refuses still get a display text: 0x21 sets members 0 and 5, which is refused
  // for member 5 but shown as [flSweet, 5]. Bytes differ even when accepted: the form holds them
  // as hex and a person sees only the count. The picture passes its length, 5, because its last
  // byte is zero.
  const std::vector<Case> cases = {
      {"number", [](Forms& f) { f.bell->SetSize(1234); }, "Size", "1234", "", "1234"},
      {"number with an ident", [](Forms& f) { f.bell->SetColour(clWindowText); }, "Colour",
       "clWindowText", "", "clWindowText"},
      {"boolean", [](Forms& f) { f.bell->SetEnabled(false); }, "Enabled", "False", "", "False"},
      {"string", [](Forms& f) { f.bell->SetCaption("It's\r\nhere"); }, "Caption",
       "'It''s'#13#10'here'", "", "'It''s'#13#10'here'"},
      {"enumeration", [](Forms& f) { f.bell->SetShape(TShape::shTriangle); }, "Shape", "shTriangle",
       "", "shTriangle"},
      {"enumeration value without a name",
       [](Forms& f) { f.bell->SetShape(static_cast<TShape>(7)); }, "Shape", "",
       "cannot write property Shape of Bell: 7 is not one of its members", "7"},
      {"set",
       [](Forms& f) {
         f.bell->SetFlavours({TFlavour::flSweet, TFlavour::flBitter});
       },
       "Flavours", "[flSweet, flBitter]", "", "[flSweet, flBitter]"},
      {"empty set", [](Forms& f) { f.bell->SetFlavours({}); }, "Flavours", "[]", "", "[]"},
      {"list of strings",
       [](Forms& f) {
         // Items are parted by spaces and the pieces of one item are not, so 'a'#9'b' is a single
         // string with a tab, and '' keeps the empty item in the list.
         f.bell->SetLines({"Ring", "It's", "", "a\tb"});
       },
       "Lines.Strings", "('Ring' 'It''s' '' 'a'#9'b')", "", "('Ring' 'It''s' '' 'a'#9'b')"},
      {"empty list", [](Forms&) {}, "Lines.Strings", "()", "", "()"},
      {"bytes", [](Forms& f) { f.bell->SetPicture(std::string("\x89PNG\0", 5)); }, "Picture",
       "{89504E4700}", "", "(5 bytes)"},
      {"set member without a name",
       [](Forms& f) { f.bell->SetFlavours(TFlavours::FromByte(0x21)); }, "Flavours", "",
       "cannot write property Flavours of Bell: member 5 has no name", "[flSweet, 5]"},
      {"reference to a sibling", [](Forms& f) { f.bell->SetBuddy(f.clapper); }, "Buddy", "Clapper",
       "", "Clapper"},
      {"reference to the root", [](Forms& f) { f.bell->SetHome(f.form.get()); }, "Home", "Form1",
       "", "Form1"},
      {"reference to another form's component", [](Forms& f) { f.bell->SetBuddy(f.foreign); },
       "Buddy", "",
       "cannot write property Buddy of Bell: it refers to a component that is not a named "
       "component of Form1",
       "Form2.Foreign"},
      {"reference to an unnamed component", [](Forms& f) { f.bell->SetBuddy(f.unnamed); }, "Buddy",
       "",
       "cannot write property Buddy of Bell: it refers to a component that is not a named "
       "component of Form1",
       "(unnamed TGadget)"},
      {"nil reference", [](Forms&) {}, "Buddy", "",
       "cannot write property Buddy of Bell: it refers to no component", "nil"},
      {"handler",
       [](Forms& f) {
         f.bell->SetOnPing({f.form.get(), &TFixtureForm::GadgetPing});
       },
       "OnPing", "GadgetPing", "", "GadgetPing"},
      {"the root's own handler",
       [](Forms& f) {
         f.form->SetOnActivate({f.form.get(), &TFixtureForm::FormActivate});
       },
       "OnActivate", "FormActivate", "", "FormActivate", true},
      {"unassigned handler", [](Forms&) {}, "OnPing", "",
       "cannot write property OnPing of Bell: it has no handler", ""},
      {"handler of another form",
       [](Forms& f) {
         // The method is published, but its object is not the root being written, so its bare name
         // would not tell the two forms apart. The display text puts Form2 in front.
         f.bell->SetOnPing({f.otherForm.get(), &TFixtureForm::GadgetPing});
       },
       "OnPing", "",
       "cannot write property OnPing of Bell: its handler is not a published method of "
       "TFixtureForm",
       "Form2.GadgetPing"},
      {"unpublished handler",
       [](Forms& f) {
         // The object is right, but the method has no published name to show, so the display text
         // names only the form.
         f.bell->SetOnPing({f.form.get(), &TFixtureForm::Unpublished});
       },
       "OnPing", "",
       "cannot write property OnPing of Bell: its handler is not a published method of "
       "TFixtureForm",
       "(unpublished method of Form1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh for each row, so a value set by one cannot reach the next; rows with an empty setter
    // rely on the initial state.
    Forms forms;
    c.set(forms);
    // The cast gives both branches one type, since a form reference and a gadget reference do not
    // convert to each other.
    TComponent& instance = c.ofForm ? static_cast<TComponent&>(*forms.form) : *forms.bell;
    const TPropInfo* property = instance.ClassType().FindProperty(c.property);
    ASSERT_NE(property, nullptr);
    if (c.error.empty()) {
      EXPECT_EQ(PropertyValueText(instance, *property, *forms.form), c.formText);
    } else {
      try {
        PropertyValueText(instance, *property, *forms.form);
        ADD_FAILURE() << "the form definition took it";
      } catch (const EWriteError& error) {
        EXPECT_EQ(error.Message(), c.error);
      }
    }
    // No root is passed, yet Clapper is shown bare and Foreign as Form2.Foreign, so the form has
    // to be found from the instance.
    EXPECT_EQ(DisplayPropertyValue(instance, *property), c.display);
  }
}

TEST(PropertyTextTest, AValueThatCannotBeReadIsShownNotRaised) {
  Forms forms;
  TPropInfo failing;
  failing.Name = "Status";
  // A getter that raises: the display text takes in the exception's message, while
  // PropertyValueText lets an exception out to its caller.
  failing.GetOrd = [](TObject&) -> std::int64_t { throw Exception("the update failed"); };
  EXPECT_EQ(DisplayPropertyValue(*forms.bell, failing), "(error: the update failed)");
  EXPECT_THROW(PropertyValueText(*forms.bell, failing, *forms.form), Exception);

  TPropInfo writeOnly;
  writeOnly.Name = "Secret";
  // No getter is set, so there is nothing to call; the display text says so and the form
  // definition raises EWriteError.
  writeOnly.Kind = TPropKind::String;
  EXPECT_EQ(DisplayPropertyValue(*forms.bell, writeOnly), "(error: it cannot be read)");
  EXPECT_THROW(PropertyValueText(*forms.bell, writeOnly, *forms.form), EWriteError);
}

}  // namespace
}  // namespace chorvane
