// Writing form definitions from live components, and reading them back.
#include "platform/streaming/formwriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/exception.h"
#include "platform/streaming/formreader.h"
#include "tests/platform/streaming/formfixtures.h"

namespace chorvane {
namespace {

using namespace formfixtures;

// A form holding one component of each fixture class with every kind of property set, one
// component left at its defaults, and a reference to a component created after the referrer.
struct SampleForm {
  // Declared before the gadgets and boxes because members are initialised in declaration order and
  // each of their initialisers passes form.get(). They are plain pointers that nothing here
  // deletes.
  OwnedComponent<TFixtureForm> form{Make<TFixtureForm>(nullptr, "Form1")};
  TGadget* bell = Make<TGadget>(form.get(), "Bell");
  TBox* box = Make<TBox>(form.get(), "Box1");
  TWidget* inner = Make<TWidget>(form.get(), "Inner");
  TGadget* plain = Make<TGadget>(form.get(), "Plain");
  TGadget* clapper = Make<TGadget>(form.get(), "Clapper");

  // Each value set here except Scratch appears in kSampleText, so a change on one side needs the
  // same change on the other. Creation order counts too: siblings stand in the text as Bell, Box1,
  // Plain, Clapper.
  SampleForm() {
    form->SetLeft(748);
    form->SetCaption("Chorvane  v1.0");
    form->SetOnActivate(TNotifyEvent(form.get(), &TFixtureForm::FormActivate));
    // Zero still has to be written: Plain, left at its defaults, gets no Size line, so leaving
    // this one out would read back as another value.
    bell->SetSize(0);
    bell->SetColour(clWindowText);
    bell->SetEnabled(false);
    bell->SetCaption("It's\r\ntwo lines");
    bell->SetFontName("MS Sans Serif");
    bell->SetShape(TShape::shTriangle);
    bell->SetFlavours({TFlavour::flSweet, TFlavour::flBitter});
    bell->SetBuddy(clapper);
    bell->SetHome(form.get());
    bell->SetLines({"Ring", "", "It's"});
    bell->SetOnPing(TNotifyEvent(form.get(), &TFixtureForm::GadgetPing));
    bell->SetScratch(9);  // run-time only: never written
    std::string picture;  // 40 bytes: more than fit on the property's line
    // The last values wrap past a byte: 36 * 7 is 252 (FC), 37 * 7 is 259 and leaves 03. The text
    // puts 32 bytes on the first line, up to D9, and the other 8 on the second.
    for (int i = 0; i < 40; ++i) picture += static_cast<char>(i * 7);
    bell->SetPicture(picture);
    box->SetParentComponent(form.get());
    box->SetColour(12345);
    // Inner is created on the form like the rest but sits in Box1. The text nests it by this
    // parent, while the form's Components and FindComponent still reach it.
    inner->SetParentComponent(box);
    inner->SetColour(clRed);
    clapper->SetTag(1);
    // Bell and Clapper point at each other, so whichever object comes first in the text names one
    // that has not been read yet.
    clapper->SetBuddy(bell);
    clapper->SetOnPing(TNotifyEvent(form.get(), &TFixtureForm::GadgetPong));
  }
};

const char* const kSampleText = R"(object Form1: TFixtureForm
  Left = 748
  Caption = 'Chorvane  v1.0'
  OnActivate = FormActivate
  object Bell: TGadget
    Size = 0
    Colour = clWindowText
    Enabled = False
    Caption = 'It''s'#13#10'two lines'
    Font.Name = 'MS Sans Serif'
    Shape = shTriangle
    Flavours = [flSweet, flBitter]
    Buddy = Clapper
    Home = Form1
    Lines.Strings = ('Ring' '' 'It''s')
    OnPing = GadgetPing
    Picture = {
      00070E151C232A31383F464D545B626970777E858C939AA1A8AFB6BDC4CBD2D9
      E0E7EEF5FC030A11}
  end
  object Box1: TBox
    Colour = 12345
    object Inner: TWidget
      Colour = clRed
    end
  end
  object Plain: TGadget
  end
  object Clapper: TGadget
    Tag = 1
    Buddy = Bell
    OnPing = GadgetPong
  end
end
)";

class FormWriterTest : public testing::Test {
 protected:
  // Form text gives only class names, so the reader needs the classes registered. This runs before
  // each test of the fixture, so registering must bear repetition within one process.
  void SetUp() override { RegisterFixtureClasses(); }
};

TEST_F(FormWriterTest, WritesStoredPropertiesInTableOrderAndChildrenInsideTheirContainers) {
  SampleForm sample;
  EXPECT_EQ(WriteComponentText(*sample.form), kSampleText);
}

TEST_F(FormWriterTest, WrittenTextReadsBackToTheSameComponents) {
  SampleForm sample;
  const std::string written = WriteComponentText(*sample.form);
  OwnedComponent<TComponent> read(ReadComponentFromText(written, nullptr));

  EXPECT_EQ(WriteComponentText(*read), written);
  ASSERT_EQ(read->ComponentCount(), sample.form->ComponentCount());
  for (int i = 0; i < read->ComponentCount(); ++i) {
    EXPECT_EQ(read->Components(i)->Name(), sample.form->Components(i)->Name());
    EXPECT_EQ(read->Components(i)->ClassName(), sample.form->Components(i)->ClassName());
  }
  // References and handlers point into the new form, not the one that was written.
  auto* bell = dynamic_cast<TGadget*>(read->FindComponent("Bell"));
  ASSERT_NE(bell, nullptr);
  EXPECT_EQ(bell->Buddy(), read->FindComponent("Clapper"));
  EXPECT_EQ(bell->Home(), read.get());
  EXPECT_EQ(bell->Lines(), sample.bell->Lines());
  EXPECT_EQ(bell->Picture(), sample.bell->Picture());
  EXPECT_EQ(bell->OnPing().Data(), read.get());
  EXPECT_EQ(read->FindComponent("Inner")->GetParentComponent(), read->FindComponent("Box1"));
  // The sample had 9 here, so 0 shows the value was not carried over.
  EXPECT_EQ(bell->Scratch(), 0);
}

TEST_F(FormWriterTest, StringsQuoteQuotesAndWriteControlCharactersAsCodes) {
  struct Case {
    std::string value;
    std::string written;
  };
  // A quote is doubled and a control character ends the quoted run, so end, a quote and a line
  // feed become 'end''' and then #10. The value with a zero byte gives its length because a plain
  // literal would stop at the zero.
  const std::vector<Case> cases = {
      {"", "''"},
      {"It's", "'It''s'"},
      {"'", "''''"},
      {"\r\n", "#13#10"},
      {"a\tb", "'a'#9'b'"},
      {"end'\n", "'end'''#10"},
      {std::string("\0x", 2), "#0'x'"},
      {"\x7f", "#127"},
      {"caf\xC3\xA9", "'caf\xC3\xA9'"},  // text beyond ASCII stays as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(QuoteFormString(c.value), c.written);
    // The expected literal, not the result of QuoteFormString, goes through the reader, so each
    // direction is checked on its own.
    OwnedComponent<TComponent> read(ReadComponentFromText(
        "object Form1: TFixtureForm\n  object Bell: TGadget\n    Caption = " + c.written +
            "\n  end\nend\n",
        nullptr));
    EXPECT_EQ(dynamic_cast<TGadget*>(read->FindComponent("Bell"))->Caption(), c.value);
  }
}

TEST_F(FormWriterTest, EachComponentIsMarkedWritingOnlyWhileItIsWritten) {
  SampleForm sample;
  WriteComponentText(*sample.form);
  // The flag is gone once WriteComponentText returns, so the gadget's state has to be recorded
  // during the write to be seen here.
  EXPECT_TRUE(sample.bell->stateWhenRead.Contains(TComponentStateFlag::csWriting));
  EXPECT_FALSE(sample.form->HasState(TComponentStateFlag::csWriting));
  for (int i = 0; i < sample.form->ComponentCount(); ++i)
    EXPECT_FALSE(sample.form->Components(i)->HasState(TComponentStateFlag::csWriting));
}

TEST_F(FormWriterTest, ValuesThatCannotBeReadBackAreRefused) {
  OwnedComponent<TFixtureForm> otherForm(Make<TFixtureForm>(nullptr, "Form2"));
  TGadget* foreign = Make<TGadget>(otherForm.get(), "Foreign");
  struct Case {
    const char* what;
    std::function<void(SampleForm&)> spoil;
    std::string message;
  };
  // The first row binds a published method to the wrong object, the second an unpublished method
  // to the right one; both get the same message. In the last row 0x21 has bits 0 and 5 set, and
  // member 5 is the one without a name.
  const std::vector<Case> cases = {
      {"handler of another object",
       [&](SampleForm& s) {
         s.bell->SetOnPing(TNotifyEvent(otherForm.get(), &TFixtureForm::GadgetPing));
       },
       "cannot write property OnPing of Bell: its handler is not a published method of "
       "TFixtureForm"},
      {"unpublished handler",
       [](SampleForm& s) {
         s.bell->SetOnPing(TNotifyEvent(s.form.get(), &TFixtureForm::Unpublished));
       },
       "cannot write property OnPing of Bell: its handler is not a published method of "
       "TFixtureForm"},
      {"component of another form", [&](SampleForm& s) { s.bell->SetBuddy(foreign); },
       "cannot write property Buddy of Bell: it refers to a component that is not a named "
       "component of Form1"},
      {"unnamed component",
       [](SampleForm& s) {
         // Plain belongs to the form being written, so the missing name alone makes the reference
         // unwritable.
         s.plain->SetName("");
         s.bell->SetBuddy(s.plain);
       },
       "cannot write property Buddy of Bell: it refers to a component that is not a named "
       "component of Form1"},
      {"enumeration value without a name",
       [](SampleForm& s) { s.bell->SetShape(static_cast<TShape>(7)); },
       "cannot write property Shape of Bell: 7 is not one of its members"},
      {"set member without a name",
       [](SampleForm& s) { s.bell->SetFlavours(TFlavours::FromByte(0x21)); },
       "cannot write property Flavours of Bell: member 5 has no name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SampleForm sample;
    c.spoil(sample);
    try {
      WriteComponentText(*sample.form);
      ADD_FAILURE() << "written";
    } catch (const EWriteError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
    // The exception leaves the write partway through Bell, inside the form, so the flag must be
    // cleared on both on the way out.
    EXPECT_FALSE(sample.form->HasState(TComponentStateFlag::csWriting));
    EXPECT_FALSE(sample.bell->HasState(TComponentStateFlag::csWriting));
  }
}

TEST_F(FormWriterTest, NestingDeeperThanTheReaderAcceptsIsRefused) {
  OwnedComponent<TFixtureForm> form(Make<TFixtureForm>(nullptr, "Form1"));
  TComponent* parent = form.get();
  // The form itself does not count as a level: with a limit of 3, the chain Form1, B1, B2, B3
  // would be accepted and a fourth box refused. Each box is created on the form; only the parent
  // changes.
  for (int level = 1; level <= kMaxFormNesting; ++level) {
    TBox* box = Make<TBox>(form.get(), "B" + std::to_string(level));
    box->SetParentComponent(parent);
    parent = box;
  }
  const std::string deepest = WriteComponentText(*form);
  OwnedComponent<TComponent> read(ReadComponentFromText(deepest, nullptr));
  EXPECT_EQ(WriteComponentText(*read), deepest);

  Make<TBox>(form.get(), "TooDeep")->SetParentComponent(parent);
  EXPECT_THROW(WriteComponentText(*form), EWriteError);
}

}  // namespace
}  // namespace chorvane
