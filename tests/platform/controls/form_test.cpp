// Forms and the screen: construction from a stored definition, destruction in order, activation,
// locale changes, outer bounds, the list of forms and the cursor.
#include "platform/controls/form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <ostream>
#include <string>
#include <vector>

#include "platform/controls/button.h"
#include "platform/controls/checkbox.h"
#include "platform/controls/groupbox.h"
#include "platform/controls/label.h"
#include "platform/controls/platformclasses.h"
#include "platform/controls/screen.h"
#include "platform/controls/timer.h"
#include "platform/core/exception.h"
#include "platform/core/published.h"
#include "platform/streaming/formdefinitions.h"
#include "platform/system/timeformat_testing.h"
#include "tests/platform/controls/controlfixtures.h"

// Rectangles in failure messages as "left,top widthxheight".
void PrintTo(const QRect& rect, std::ostream* out) {
  *out << rect.left() << ',' << rect.top() << ' ' << rect.width() << 'x' << rect.height();
}

namespace chorvane {
namespace {

using namespace controlfixtures;

// A label that knows how many of its kind are alive.
class TCountedLabel : public TLabel {
 public:
  // Shared by the class, so a test can still read it after the labels themselves are gone.
  static inline int alive = 0;
  TCountedLabel() { ++alive; }
  ~TCountedLabel() override { --alive; }
};

// Records what it sees when its form's events run.
class TFormWatcher : public TComponent {
 public:
  int activations = 0;
  std::vector<std::string> seenOnDestroy;

  void FormActivated(TObject* /*sender*/) { ++activations; }
  // Adds four entries in a fixed order: the label's caption, the destroying state, the window's
  // visibility and the form's place in the screen's list. The test compares the whole sequence, so
  // a new entry changes its expected value too.
  void FormDestroying(TObject* sender) {
    auto* form = static_cast<TForm*>(sender);
    // Looked up by name at the moment the event runs, so a label freed too early shows up as "no
    // label" and not as a read through a stale pointer.
    auto* label = dynamic_cast<TLabel*>(form->FindComponent("lbl"));
    seenOnDestroy.push_back(label != nullptr ? "label " + label->Caption() : "no label");
    seenOnDestroy.push_back(form->HasState(TComponentStateFlag::csDestroying) ? "destroying"
                                                                              : "alive");
    seenOnDestroy.push_back(form->Widget()->isVisible() ? "shown" : "hidden");
    bool listed = false;
    for (int i = 0; i < Screen.FormCount(); ++i) listed = listed || Screen.Forms(i) == form;
    seenOnDestroy.push_back(listed ? "listed" : "unlisted");
  }
};

// Pins the order of destruction: the form is marked as destroying and its window hidden, OnDestroy
// runs with the label and the list entry still there, and after that the controls, the widgets and
// the list entry go.
TEST(FormTest, FreeingAFormRunsOnDestroyWhileItsControlsExistThenFreesThem) {
  TFormWatcher watcher;
  auto* form = Create<TForm>(nullptr);
  form->SetOnDestroy(TNotifyEvent(&watcher, &TFormWatcher::FormDestroying));
  auto* box = Create<TGroupBox>(form);
  // The label is owned by the form but sits in the group box, so the test also covers a control
  // whose owner and parent differ.
  box->SetParent(form);
  auto* label = Create<TCountedLabel>(form);
  label->SetName("lbl");
  label->SetCaption("10:56 am");
  label->SetParent(box);
  // A QPointer turns null when its widget is deleted, so both can be checked after the form is
  // freed without touching freed memory.
  QPointer<QWidget> window = form->Widget();
  QPointer<QWidget> labelWidget = label->Widget();
  form->Show();
  ASSERT_EQ(TCountedLabel::alive, 1);

  Free(form);

  EXPECT_EQ(watcher.seenOnDestroy,
            (std::vector<std::string>{"label 10:56 am", "destroying", "hidden", "listed"}));
  EXPECT_EQ(TCountedLabel::alive, 0);
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(labelWidget.isNull());
  EXPECT_EQ(Screen.FormCount(), 0);
}

TEST(FormTest, ScreenListsTheFormsInCreationOrder) {
  OwnedComponent<TForm> first(Create<TForm>(nullptr));
  // A plain pointer because the test frees this form itself; an OwnedComponent would free it again
  // at the end.
  auto* second = Create<TForm>(nullptr);
  OwnedComponent<TForm> third(Create<TForm>(nullptr));
  ASSERT_EQ(Screen.FormCount(), 3);
  EXPECT_EQ(Screen.Forms(0), first.get());
  EXPECT_EQ(Screen.Forms(1), second);
  EXPECT_EQ(Screen.Forms(2), third.get());

  Free(second);
  // The list closes the gap: the third form moves from index 2 to index 1, and index 2 is now out
  // of range and throws.
  ASSERT_EQ(Screen.FormCount(), 2);
  EXPECT_EQ(Screen.Forms(1), third.get());
  EXPECT_THROW(Screen.Forms(2), Exception);
}

TEST(FormTest, TheScreenSizeIsThePrimaryScreens) {
  const QSize size = QGuiApplication::primaryScreen()->size();
  EXPECT_EQ(Screen.Width(), size.width());
  EXPECT_EQ(Screen.Height(), size.height());
  EXPECT_GT(Screen.Width(), 0);
}

TEST(FormTest, AScreenCursorOverridesEveryWidgetsUntilSetBackToDefault) {
  // Qt keeps override cursors on a stack. One left behind by an earlier test would make the final
  // null check fail for a reason outside this test.
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  Screen.SetCursor(crHourGlass);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Screen.SetCursor(crHourGlass);  // no second override to undo
  // Changing from one cursor to another must replace the override, not stack a second. Were the
  // hourglass still underneath, the single return to crDefault would uncover it instead of leaving
  // no override.
  Screen.SetCursor(crHandPoint);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
  EXPECT_EQ(Screen.Cursor(), crHandPoint);
  Screen.SetCursor(crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Screen.Cursor(), crDefault);
}

TEST(FormTest, TheScreenFollowsTheMousePointer) {
  // Two different places, so a fixed or remembered position cannot pass both.
  for (const TPoint at : {TPoint{12, 34}, TPoint{3, 1}}) {
    QCursor::setPos(at.X, at.Y);
    EXPECT_EQ(Screen.CursorPos(), at);
  }
}

TEST(FormTest, LeftTopWidthAndHeightAreTheOuterRectangleAndReadBackAsSet) {
  OwnedComponent<TForm> form(Create<TForm>(nullptr));
  form->SetBounds(248, 164, 314, 214);
  EXPECT_EQ(QRect(form->Left(), form->Top(), form->Width(), form->Height()),
            QRect(248, 164, 314, 214));

  // Once shown, the window may gain a frame. The same four numbers must still hold, now checked
  // against frameGeometry, which includes the frame, as well as against the form's own properties.
  form->Show();
  Settle();
  EXPECT_EQ(QRect(form->Left(), form->Top(), form->Width(), form->Height()),
            QRect(248, 164, 314, 214));
  EXPECT_EQ(form->Widget()->frameGeometry(), QRect(248, 164, 314, 214));

  // Changing one side leaves the others alone: after both calls the left edge is still 248 and the
  // height still 214.
  form->SetTop(20);
  form->SetWidth(400);
  EXPECT_EQ(form->Widget()->frameGeometry(), QRect(248, 20, 400, 214));
}

// TRect holds left, top, right and bottom, so {748, 364, 1062, 578} is 314 wide and 214 high. Its
// right edge passes 1024, so it moves left to 1024 - 314 = 710, while its top of 364 fits and
// stays.
TEST(ScreenTest, AWindowIsMovedInsideTheAreaNeverResizedAndOneThatFitsKeepsItsPlace) {
  const TRect area{0, 0, 1024, 768};
  struct Case {
    const char* what;
    TRect bounds;
    TPoint expected;
  };
  // Where a window is larger than the area, the left or top edge wins: 1100 wide in 1024 would
  // need a left of -76, and the expected value is 0. The far-out case has coordinates near the
  // 32-bit maximum, where adding a size to a position can overflow.
  const std::vector<Case> cases = {
      {"fits", {748, 364, 1000, 578}, {748, 364}},
      {"fits to the last pixel", {710, 554, 1024, 768}, {710, 554}},
      {"at the area's corner", {0, 0, 314, 214}, {0, 0}},
      {"past the right edge: the designed place on 1024x768", {748, 364, 1062, 578}, {710, 364}},
      {"past the bottom", {100, 700, 414, 914}, {100, 554}},
      {"wholly off to the lower right", {1496, 728, 1810, 942}, {710, 554}},
      {"above and left of the area", {-50, -20, 264, 194}, {0, 0}},
      {"wider than the area", {300, 100, 1400, 314}, {0, 100}},
      {"taller and off the bottom", {20, 900, 334, 1900}, {20, 0}},
      {"far out, beyond 32-bit sums", {2147483000, 2147483000, 2147483314, 2147483214}, {710, 554}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PositionInside(c.bounds, area), c.expected) << c.what;
  }
  // An area that does not begin at the origin: a second screen, or a panel along the top.
  EXPECT_EQ(PositionInside({1000, 10, 1314, 224}, {1024, 32, 2048, 800}), (TPoint{1024, 32}));
  // The limits count from the area's own edges: 2048 - 314 = 1734 and 800 - 214 = 586. The window
  // before it lies too far left and too high, so it lands on the area's corner.
  EXPECT_EQ(PositionInside({1900, 700, 2214, 914}, {1024, 32, 2048, 800}), (TPoint{1734, 586}));
}

TEST(ScreenTest, AShownFormLiesWhollyOnTheScreenWhereverItsPlaceCameFrom) {
  // The places below are worked out from the real work area, since the screen differs between
  // machines. The two assertions after this ensure that a 314 by 214 window fits with room for the
  // small offsets.
  const TRect area = Screen.WorkAreaFor({0, 0, 1, 1});
  ASSERT_GT(area.Right - area.Left, 400);
  ASSERT_GT(area.Bottom - area.Top, 300);
  const int width = area.Right - area.Left;
  const int height = area.Bottom - area.Top;
  struct Case {
    const char* what;
    // Unlike the TRect cases in the test above, a QRect is built from left, top, width and height.
    QRect set;
    QPoint expected;
    bool minimised;
  };
  const std::vector<Case> cases = {
      {"fits: kept exactly", QRect(area.Left + 7, area.Top + 9, 314, 214),
       QPoint(area.Left + 7, area.Top + 9), false},
      {"past the right edge", QRect(area.Right - 100, area.Top + 20, 314, 214),
       QPoint(area.Right - 314, area.Top + 20), false},
      {"off the lower right, shown minimised", QRect(area.Right + 500, area.Bottom + 300, 314, 214),
       QPoint(area.Right - 314, area.Bottom - 214), true},
      {"larger than the screen", QRect(area.Left + 50, area.Top + 40, width + 100, height + 80),
       QPoint(area.Left, area.Top), false},
  };
  // A fresh form for each case, because the correction is tested on a first showing and an earlier
  // position must not carry over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedComponent<TForm> form(Create<TForm>(nullptr));
    form->SetBounds(c.set.left(), c.set.top(), c.set.width(), c.set.height());
    if (c.minimised)
      form->ShowMinimizedWithoutActivating();
    else
      form->Show();
    Settle();
    EXPECT_EQ(QPoint(form->Left(), form->Top()), c.expected);
    // A minimised window's outer size waits for its frame until it is restored; the others
    // keep the size they were given.
    if (!c.minimised) {
      // Moving a window onto the screen must not shrink it. The case larger than the screen keeps
      // its full size and merely starts at the area's corner.
      EXPECT_EQ(QSize(form->Width(), form->Height()), c.set.size());
    }
  }
}

TEST(FormTest, TheCaptionIsTheWindowTitle) {
  OwnedComponent<TForm> form(Create<TForm>(nullptr));
  // The two spaces in a row are deliberate: the title must carry the caption through unchanged.
  form->SetCaption("Chorvane  v1.0");
  EXPECT_EQ(form->Widget()->windowTitle(), QString("Chorvane  v1.0"));
}

// The bytes of an image file of the given size and format, made here so the test needs no file.
std::string ImageOfSize(int side, const char* format = "PNG") {
  // Encodes a square, single-coloured image into memory through a QBuffer. The std::string serves
  // as a byte container and may hold zero bytes, so its length matters and it must not be handled
  // as a C string.
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(Qt::darkYellow);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

TEST(FormTest, TheIconIsTheWindowIconAndBytesThatAreNoImageAreRefusedKeepingTheOldOne) {
  OwnedComponent<TForm> form(Create<TForm>(nullptr));
  // The error message quotes the form's name, so the form needs one for the text comparison below.
  form->SetName("frmIcon");
  // An icon with no available sizes is a null icon: the form has set none of its own.
  EXPECT_TRUE(form->Widget()->windowIcon().availableSizes().isEmpty());

  const std::string png = ImageOfSize(24);
  form->SetIcon(png);
  EXPECT_EQ(form->Icon(), png);
  EXPECT_EQ(form->Widget()->windowIcon().availableSizes(), QList<QSize>{QSize(24, 24)});

  // Two ways to be no image: text that merely begins like a GIF, and a real PNG cut off after 20
  // bytes. The second still has a valid signature, so recognising the format is not enough; the
  // image has to decode.
  for (const std::string& bad : {std::string("GIF89a? no"), png.substr(0, 20)}) {
    try {
      form->SetIcon(bad);
      // Reached when SetIcon returns normally. Without it, wrongly accepted bytes would skip the
      // catch block and its message check unnoticed.
      ADD_FAILURE() << "took bytes that are no image";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), "The icon of frmIcon is not an image that can be read");
    }
    // A refusal must leave both halves alone, the stored bytes and the window's icon, so they
    // cannot drift apart.
    EXPECT_EQ(form->Icon(), png);
    EXPECT_EQ(form->Widget()->windowIcon().availableSizes(), QList<QSize>{QSize(24, 24)});
  }

  // A PNG is read by the toolkit's own reader; other formats are recognised by their content.
  form->SetIcon(ImageOfSize(32, "BMP"));
  EXPECT_EQ(form->Widget()->windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});

  form->SetIcon("");  // back to the desktop's default
  EXPECT_TRUE(form->Widget()->windowIcon().availableSizes().isEmpty());
}

TEST(FormTest, OnActivateRunsWhenTheWindowBecomesActive) {
  TFormWatcher watcher;
  OwnedComponent<TForm> form(Create<TForm>(nullptr));
  form->SetOnActivate(TNotifyEvent(&watcher, &TFormWatcher::FormActivated));

  form->Show();
  Settle();
  // Exactly one: the first appearance and the arrival of the focus both happen here, and together
  // they count as a single activation.
  EXPECT_EQ(watcher.activations, 1);
  EXPECT_TRUE(form->Visible());

  // Another window takes the focus and gives it back: a second activation.
  OwnedComponent<TForm> other(Create<TForm>(nullptr));
  other->Show();
  Settle();
  QApplication::setActiveWindow(form->Widget());
  Settle();
  EXPECT_EQ(watcher.activations, 2);
}

TEST(FormTest, AWindowShownMinimisedIsActivatedOnlyWhenRestored) {
  TFormWatcher watcher;
  OwnedComponent<TForm> form(Create<TForm>(nullptr));
  form->SetOnActivate(TNotifyEvent(&watcher, &TFormWatcher::FormActivated));

  form->ShowMinimizedWithoutActivating();
  Settle();
  EXPECT_EQ(form->WindowState(), TWindowState::wsMinimized);
  EXPECT_EQ(watcher.activations, 0);

  // Restores through the Qt widget, as a user would from the desktop, so the form has to notice
  // the new state by itself and not through a call of its own.
  form->Widget()->showNormal();
  QApplication::setActiveWindow(form->Widget());
  Settle();
  EXPECT_EQ(form->WindowState(), TWindowState::wsNormal);
  EXPECT_EQ(watcher.activations, 1);
}

// Withholds the window system's focus from one window, as focus-stealing prevention, a display
// without a window manager or a remote session may: it never hears that it became active.
class TFocusWithheld : public QObject {
 public:
  // Installed on the application object, where a filter sees an event before the window that it is
  // meant for. The form therefore gets no chance to react to it.
  explicit TFocusWithheld(const QWidget* window) : window_(window) {
    QApplication::instance()->installEventFilter(this);
  }
  ~TFocusWithheld() override { QApplication::instance()->removeEventFilter(this); }

  // Returning true stops the event. That happens for activation and deactivation of the one
  // window; other events, such as its showing, pass through, and the form must rely on those.
  bool eventFilter(QObject* watched, QEvent* event) override {
    return watched == window_ &&
           (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate);
  }

 private:
  const QWidget* window_;
};

TEST(FormTest, AWindowThatNeverGetsTheFocusIsActivatedByItsFirstAppearance) {
  TFormWatcher watcher;
  OwnedComponent<TForm> form(Create<TForm>(nullptr));
  form->SetOnActivate(TNotifyEvent(&watcher, &TFormWatcher::FormActivated));
  {
    // Lives only in this inner block. Its destructor lifts the filter at the closing brace, so the
    // focus set afterwards does reach the form.
    TFocusWithheld withheld(form->Widget());
    form->Show();
    Settle();
    EXPECT_EQ(watcher.activations, 1);

    form->Hide();  // only the first appearance counts
    form->Show();
    Settle();
    EXPECT_EQ(watcher.activations, 1);
  }
  // The focus that finally arrives is the same activation, not a second one.
  QApplication::setActiveWindow(form->Widget());
  Settle();
  EXPECT_EQ(watcher.activations, 1);
}

TEST(FormTest, AWindowShownMinimisedWithoutFocusIsActivatedWhenRestored) {
  TFormWatcher watcher;
  OwnedComponent<TForm> form(Create<TForm>(nullptr));
  form->SetOnActivate(TNotifyEvent(&watcher, &TFormWatcher::FormActivated));
  // Declared after the form so that it is destroyed first: the filter is gone before the window
  // whose pointer it compares.
  TFocusWithheld withheld(form->Widget());

  form->ShowMinimizedWithoutActivating();
  Settle();
  // Being shown minimised does not count as the first appearance. Without this exception, the rule
  // for windows that get no focus would activate the form while it is still an icon.
  EXPECT_EQ(watcher.activations, 0) << "it waits for the user";

  form->Widget()->showNormal();
  Settle();
  EXPECT_EQ(form->WindowState(), TWindowState::wsNormal);
  EXPECT_EQ(watcher.activations, 1);
}

TEST(FormTest, ClosingAFormThatIsNotTheMainFormHidesIt) {
  OwnedComponent<TForm> form(Create<TForm>(nullptr));
  form->Show();
  // Closing from code and closing the window are separate entry points and must end the same way,
  // so the form is shown again in between to try the second.
  form->Close();
  EXPECT_FALSE(form->Visible());
  form->Show();
  form->Widget()->close();  // as a user closing the window
  EXPECT_FALSE(form->Visible());
  EXPECT_EQ(Screen.FormCount(), 1) << "closed, not freed";
}

// Records the locale's clock format at the moment its hook runs.
class TLocaleForm : public TForm {
 public:
  std::vector<bool> twelveHourSeen;

 protected:
  // Notes the format as the hook finds it. If the hook ran before the format was reread, the
  // German change would still record the American twelve-hour clock.
  void LocaleChanged() override { twelveHourSeen.push_back(CurrentShortTimeFormat().TwelveHour); }
};

TEST(FormTest, ALocaleChangeRereadsTheTimeFormatBeforeTheFormsHook) {
  OwnedComponent<TLocaleForm> form(Create<TLocaleForm>(nullptr));
  QEvent change(QEvent::LocaleChange);

  {
    // Keeps the replaced locale in force until the block ends, so it must stay a named variable.
    // sendEvent delivers at once, which means the hook has run before the old locale returns; it
    // also leaves the event with the caller, so one event serves both blocks.
    const TScopedRestore american = ReplaceLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::sendEvent(form->Widget(), &change);
  }
  {
    const TScopedRestore german = ReplaceLocale(QLocale(QLocale::German, QLocale::Germany));
    QApplication::sendEvent(form->Widget(), &change);
  }

  EXPECT_EQ(form->twelveHourSeen, (std::vector<bool>{true, false}));
}

// A form with a stored definition and a published handler.
class TDefinedForm : public TForm {
  CHORVANE_CLASS()

 public:
  int activations = 0;
  bool loadedWhileListed = false;
  void FormActivate(TObject* /*sender*/) { ++activations; }

  // Records whether the form was already in the screen's list when its loading completed. The flag
  // only ever turns from false to true, so one match is enough.
  void Loaded() override {
    TForm::Loaded();
    for (int i = 0; i < Screen.FormCount(); ++i)
      loadedWhileListed = loadedWhileListed || Screen.Forms(i) == this;
  }
};

// The class name given here is also the one under which the test registers the stored definition,
// and the method name is what the definition's OnActivate line refers to. These strings must stay
// in step.
const TClassInfo& TDefinedForm::StaticClass() {
  static const TClassInfo info("TDefinedForm", &TForm::StaticClass(), &MakeInstance<TDefinedForm>,
                               {},
                               {published::Method("FormActivate", &TDefinedForm::FormActivate)});
  return info;
}

// Tab orders that follow neither the creation order nor the grid, a group box that contains
// two boxes, and a non-visual component between the controls.
const char* const kDefinition = R"(object DefinedForm: TDefinedForm
  Left = 100
  Top = 50
  Width = 314
  Height = 214
  Caption = 'Defined'
  Font.Height = -12
  Font.Name = 'Sans Serif'
  OnActivate = FormActivate
  object first: TButton
    Caption = 'First'
    TabOrder = 2
  end
  object lbl: TLabel
    Caption = 'time'
    Font.Color = clGreen
    Font.Height = -18
    ParentFont = False
  end
  object tick: TTimer
    Enabled = False
  end
  object box: TGroupBox
    TabOrder = 0
    object inB: TCheckBox
      Checked = True
      TabOrder = 1
    end
    object inA: TCheckBox
      TabOrder = 0
    end
  end
  object last: TButton
    TabOrder = 1
  end
end
)";

std::vector<std::string> Names(const std::vector<TComponent*>& components) {
  std::vector<std::string> names;
  for (const TComponent* component : components) names.push_back(component->Name());
  return names;
}

TEST(FormTest, AFormWithAStoredDefinitionIsBuiltFromItWhenConstructed) {
  RegisterPlatformClasses();
  // Must come before Create, because the form reads its definition while it is being constructed.
  RegisterFormDefinition("TDefinedForm", kDefinition);
  OwnedComponent<TDefinedForm> form(Create<TDefinedForm>(nullptr));

  EXPECT_EQ(form->Name(), "DefinedForm");
  EXPECT_EQ(form->Caption(), "Defined");
  EXPECT_EQ(form->Width(), 314);
  EXPECT_TRUE(form->loadedWhileListed);
  EXPECT_FALSE(form->HasState(TComponentStateFlag::csLoading));
  // The label comes first although the definition lists the button before it. The button, the box
  // and the last button follow in the order they were created, not by TabOrder, and the timer
  // comes after the controls.
  EXPECT_EQ(Names(form->GetChildren(form.get())),
            (std::vector<std::string>{"lbl", "first", "box", "last", "tick"}))
      << "controls in Controls order, then the non-visual components";
  auto* box = dynamic_cast<TGroupBox*>(form->FindComponent("box"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(Names(box->GetChildren(form.get())), (std::vector<std::string>{"inB", "inA"}));
  EXPECT_TRUE(dynamic_cast<TCheckBox*>(form->FindComponent("inB"))->Checked());

  auto* label = dynamic_cast<TLabel*>(form->FindComponent("lbl"));
  // A negative Font.Height of -18 gives a font 18 pixels high. The label has its own font because
  // ParentFont is False; the button checked below names no font and takes the form's.
  EXPECT_EQ(label->Widget()->font().pixelSize(), 18);
  // The check box sits inside the group box, yet the form owns it, as it owns everything read from
  // its definition.
  EXPECT_EQ(form->FindComponent("inA")->Owner(), form.get());
  EXPECT_EQ(dynamic_cast<TControl*>(form->FindComponent("first"))->FontName(), "Sans Serif");

  // The window's tab chain: the group box passes focus to its boxes in their own order.
  std::vector<std::string> chain;
  const QWidget* window = form->Widget();
  // Qt's focus chain is a ring, so the walk ends on returning to the window. Widgets that belong
  // to none of the four named controls are skipped.
  for (QWidget* widget = window->nextInFocusChain(); widget != window;
       widget = widget->nextInFocusChain())
    for (const char* name : {"first", "inB", "inA", "last"})
      if (dynamic_cast<TControl*>(form->FindComponent(name))->Widget() == widget)
        chain.push_back(name);
  // The box has TabOrder 0 and contributes inA (0) and then inB (1), followed by last (1) and
  // first (2). The numbers inside the box rank only against each other.
  EXPECT_EQ(chain, (std::vector<std::string>{"inA", "inB", "last", "first"}));

  form->Show();
  Settle();
  EXPECT_EQ(form->activations, 1) << "OnActivate bound to the published method";
}

// A component whose load completion fails, as a component that cannot reach its file may.
class TFailingToLoad : public TComponent {
  CHORVANE_CLASS()

 public:
  // Completes the base class's part before throwing, so the failure comes at the end of loading,
  // when the text has been read without fault.
  void Loaded() override {
    TComponent::Loaded();
    throw Exception("cannot load");
  }
};

const TClassInfo& TFailingToLoad::StaticClass() {
  static const TClassInfo info("TFailingToLoad", &TComponent::StaticClass(),
                               &MakeInstance<TFailingToLoad>);
  return info;
}

// A form whose OnDestroy reads the label that its field names, as a window's handler would.
class TFieldReadingForm : public TForm {
  CHORVANE_CLASS()

 public:
  // Static because the test reads it after the form is freed, or after its construction has failed
  // and left no object to ask. It outlives each form, so the test clears it before every run.
  static inline std::vector<std::string> destroyedWith;
  TLabel* lbl = nullptr;

  // Fills the field before the base class completes its loading. From then on it is a plain
  // pointer that does not turn null when the label is freed, which is why OnDestroy must not run
  // once the components are gone.
  void Loaded() override {
    lbl = dynamic_cast<TLabel*>(FindComponent("lbl"));
    TForm::Loaded();
  }
  void FormDestroy(TObject* /*sender*/) {
    destroyedWith.push_back(lbl != nullptr ? lbl->Caption() : "no label");
  }
};

const TClassInfo& TFieldReadingForm::StaticClass() {
  static const TClassInfo info("TFieldReadingForm", &TForm::StaticClass(),
                               &MakeInstance<TFieldReadingForm>, {},
                               {published::Method("FormDestroy", &TFieldReadingForm::FormDestroy)});
  return info;
}

TEST(FormTest, AFormWhoseDefinitionFailsPartWayNeverRunsOnDestroy) {
  RegisterPlatformClasses();
  RegisterClass(TFailingToLoad::StaticClass());
  // Leaves the form open, without its closing "end"; each ending below supplies that. The handler
  // and the label come first, so both have been read by the time something fails.
  const std::string head = R"(object Reading: TFieldReadingForm
  OnDestroy = FormDestroy
  object lbl: TLabel
    Caption = '10:56 am'
  end
)";
  struct Case {
    const char* what;
    std::string rest;
  };
  // The first ending names a property that TLabel does not have, so reading stops part way. The
  // second reads to the end and fails later, in Loaded, when the form's field already points at
  // the label.
  const Case cases[] = {
      {"a fault in the text after the label", "  object bad: TLabel\n    Colour = 1\n  end\nend\n"},
      {"a component that fails to load after the form's fields were set",
       "  object late: TFailingToLoad\n  end\nend\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Registering again under the same class name replaces the previous definition, so the next
    // Create reads this case's text.
    RegisterFormDefinition("TFieldReadingForm", head + c.rest);
    TFieldReadingForm::destroyedWith.clear();
    EXPECT_THROW(Create<TFieldReadingForm>(nullptr), Exception);
    EXPECT_EQ(TFieldReadingForm::destroyedWith, std::vector<std::string>{})
        << "its components are gone: OnDestroy would read freed memory";
    // A form whose construction failed must also leave the screen's list, or the list would keep a
    // pointer to an object that no longer exists.
    EXPECT_EQ(Screen.FormCount(), 0);
  }

  // The same form, read whole, runs OnDestroy while its label still exists.
  RegisterFormDefinition("TFieldReadingForm", head + "end\n");
  TFieldReadingForm::destroyedWith.clear();
  // The counterpart that gives the empty results above their meaning: with a sound definition the
  // same handler does run, and it can read the caption through the field.
  Free(Create<TFieldReadingForm>(nullptr));
  EXPECT_EQ(TFieldReadingForm::destroyedWith, std::vector<std::string>{"10:56 am"});
}

}  // namespace
}  // namespace chorvane
