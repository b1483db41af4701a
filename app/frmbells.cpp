#include "app/frmbells.h"

#include "persistence/inifilelink.h"
#include "persistence/restedit.h"
#include "platform/controls/application.h"
#include "platform/controls/beep.h"
#include "platform/controls/button.h"
#include "platform/controls/checkbox.h"
#include "platform/controls/dialogs.h"
#include "platform/controls/groupbox.h"
#include "platform/controls/label.h"
#include "platform/controls/mediaplayer.h"
#include "platform/controls/timer.h"
#include "platform/core/classinfo.h"
#include "platform/core/exception.h"
#include "platform/core/published.h"
#include "platform/media/alsahost.h"
#include "platform/streaming/formdefinitions.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"
#include "platform/system/timeformat.h"

namespace chorvane {

extern const char* const kBellsFormDefinition;  // generated from frmbells.form

bool WasActivated = false;
bool RangThisHour = false;

namespace {

const char* const kLineBreak = "\r\n";

std::string JoinLines(std::initializer_list<const char*> lines) {
  std::string text;
  bool first = true;
  for (const char* line : lines) {
    if (!first) text += kLineBreak;
    text += line;
    first = false;
  }
  return text;
}

// The stored component that a field of the window names, found among the window's components by
// name; a definition without it, or with one of another class, cannot make this window.
template <class T>
T* StoredComponent(const TComponent& owner, const char* name) {
  TComponent* component = owner.FindComponent(name);
  if (component == nullptr)
    throw EComponentError(std::string("The window's definition has no component ") + name);
  auto* typed = dynamic_cast<T*>(component);
  if (typed == nullptr)
    throw EComponentError(std::string("The window's component ") + name + " is a " +
                          component->ClassName() + ", not a " + T::StaticClass().Name());
  return typed;
}

}  // namespace

const TClassInfo& TfrmBells::StaticClass() {
  using namespace published;
  static const TClassInfo info("TfrmBells", &TForm::StaticClass(), &MakeInstance<TfrmBells>, {},
                               {Method("FormActivate", &TfrmBells::FormActivate),
                                Method("cbRingClick", &TfrmBells::cbRingClick),
                                Method("btnSetupClick", &TfrmBells::btnSetupClick),
                                Method("btnAboutClick", &TfrmBells::btnAboutClick),
                                Method("Timer1Timer", &TfrmBells::Timer1Timer),
                                Method("btnTestClick", &TfrmBells::btnTestClick)});
  return info;
}

void RegisterBellClasses() {
  RegisterClass(TfrmBells::StaticClass());
  RegisterFormDefinition("TfrmBells", kBellsFormDefinition);
}

void TfrmBells::Loaded() {
  // The window's fields follow its stored components by name, as soon as they all exist.
  lblTime = StoredComponent<TLabel>(*this, "lblTime");
  cbRing = StoredComponent<TCheckBox>(*this, "cbRing");
  btnTest = StoredComponent<TButton>(*this, "btnTest");
  MediaPlayer1 = StoredComponent<TMediaPlayer>(*this, "MediaPlayer1");
  btnSetup = StoredComponent<TButton>(*this, "btnSetup");
  GroupBox1 = StoredComponent<TGroupBox>(*this, "GroupBox1");
  btnAbout = StoredComponent<TButton>(*this, "btnAbout");
  IniFileLink = StoredComponent<TIniFileLink>(*this, "IniFileLink");
  Timer1 = StoredComponent<TTimer>(*this, "Timer1");
  EditRestorer1 = StoredComponent<TEditRestorer>(*this, "EditRestorer1");
  TForm::Loaded();
}

void TfrmBells::FormActivate(TObject*) {
  if (WasActivated) return;
  WasActivated = true;
  cbRing->SetChecked(true);
  Timer1->SetEnabled(true);
  ShowTime();
  KeepChimeReady();
}

void TfrmBells::cbRingClick(TObject*) {
  RangThisHour = false;
}

void TfrmBells::ShowTime() {
  lblTime->SetCaption(FormatShortTime(Now().time()));
}

void TfrmBells::Timer1Timer(TObject*) {
  ShowTime();
  if (!cbRing->Checked()) return;
  KeepChimeReady();
  std::uint16_t hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeTime(Now(), hour, minute, second, millisecond);
  if (minute > 2) {
    RangThisHour = false;
    return;
  }
  if (RangThisHour) return;
  RangThisHour = true;  // before the lookup and the chime: this window is decided
  if (IsHourTicked(hour)) RingBell(hour);
}

bool TfrmBells::IsHourTicked(std::uint16_t hour) {
  const std::string name = "cb" + std::to_string(hour);
  for (int i = 0; i < ComponentCount(); ++i) {
    TComponent* component = Components(i);
    if (component->Name() == name) {
      auto* box = dynamic_cast<TCheckBox*>(component);
      return box != nullptr && box->Checked();
    }
  }
  return false;
}

// A window that is going to chime: the first chime need not load libsndfile while it is awaited.
// One that never chimes keeps the memory of its codecs' libraries; a press of the Test button is
// a person's, for whom the load goes unnoticed.
void TfrmBells::KeepChimeReady() {
  if (chimeReadyAsked_ || !cbRing->Checked()) return;
  for (std::uint16_t hour = 6; hour <= 21; ++hour) {
    if (IsHourTicked(hour)) {
      chimeReadyAsked_ = true;
      KeepFirstChimeReady();
      return;
    }
  }
}

void TfrmBells::RingBell(int hour) {
  if (hour > 12) hour -= 12;
  const std::string folder = ExtractFilePath(Application.ExeName());
  const std::string fileName = folder + "bell-" + std::to_string(hour) + ".wav";
  try {
    // A name without a folder would be looked for in the working folder, where no chime belongs.
    if (folder.empty()) throw EMediaError("The program's folder is unknown: no " + fileName);
    MediaPlayer1->SetFileName(fileName);
    MediaPlayer1->Open();
    MediaPlayer1->SetWait(true);
    MediaPlayer1->Play();
    MediaPlayer1->Close();
    ShowTime();
  } catch (const std::exception& error) {
    ShowChimeFailed(fileName, error.what());
  } catch (...) {
    ShowChimeFailed(fileName, "unknown error");
  }
}

void TfrmBells::ShowChimeFailed(const std::string& fileName, const std::string& reason) {
  lblTime->SetCaption("Failed!");
  MessageBeep();
  // Where nobody sees the label, the journal is told instead.
  Application.LogUnattended("cannot play " + fileName + ": " + reason);
}

void TfrmBells::btnTestClick(TObject*) {
  btnTest->SetEnabled(false);
  RingBell(20);
  btnTest->SetEnabled(true);
}

void TfrmBells::btnSetupClick(TObject*) {
  ShowMessage(SetupText());
}

void TfrmBells::btnAboutClick(TObject*) {
  ShowMessage(AboutText());
}

std::string SetupText() {
  return JoinLines({
      "GENERAL SETUP",
      "",
      "* Laptop POWER and SECURITY cables connected, POWER mode to stay on!",
      "",
      "SITE-A-SPECIFIC SETUP",
      "",
      "* Speaker lead from green connector on laptop to AUX IN on PA",
      "* AUX input volume at 3pm",
      "* BASS dial at 1.5 ticks past midday",
      "* MID dial at midday",
      "* TREBLE dial at 1 tick before midday",
      "* MASTER VOLUME just past 3pm",
      "* WHITE light-style switch ON (down)",
      "* TOP three location switches ON (down), others only if known-good",
      "* DISABLE TURBONOTE ALARM SOUNDS",
      "",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one line, split to fit
      "NB: Please test whether the main hall switch can be OFF while the bells still reach the "
      "archers and the range warden. Probably.",
  });
}

std::string AboutText() {
  return JoinLines({
      "Chorvane 1.0",
      "Concept: the Steward of the Sample Household",
      "Development: the Household Clerk",
      "Bell sound adaptation: the Sound Warden",
      "",
      "Adapted from the chimes of the church bell in the North Italian town of Esempio, ",
      "as sampled at https://example.org/bell-sample",
  });
}

}  // namespace chorvane
