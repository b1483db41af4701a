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
#include "platform/system/hourclaim.h"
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

// The ring log's name of the hour that a claim is about.
std::string HourKey(const THourClaim& claim) {
  return claim.day + " " + std::to_string(claim.hour);
}

// Only the hours that a user can tick are logged: the others never ring, and a line for each of
// them every night would hide the lines that matter.
bool HasHourBox(const TComponent& form, int hour) {
  return dynamic_cast<TCheckBox*>(form.FindComponent("cb" + std::to_string(hour))) != nullptr;
}

std::string AlreadyRung(const THourClaim& earlier, const THourClaim& now) {
  const std::string by = earlier.process == now.process
                             ? "this copy"
                             : "process " + std::to_string(earlier.process) +
                                   " (another copy, or this program before a restart)";
  return "already rung in this hour, at " + earlier.time + " by " + by;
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
  const auto now = Now();
  std::uint16_t hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeTime(now, hour, minute, second, millisecond);
  const THourClaim at = HourClaimAt(now);
  if (!cbRing->Checked()) {
    if (minute <= 2)
      switchedOffHour_ = HourKey(at);
    else
      NoteUndecidedHour(at);
    return;
  }
  KeepChimeReady();
  if (minute > 2) {
    RangThisHour = false;
    NoteUndecidedHour(at);
    return;
  }
  if (RangThisHour) return;
  RangThisHour = true;  // before the lookup and the chime: this window is decided
  if (IsHourTicked(hour))
    RingHour(hour, at);
  else
    LogHour(at, "skipped", "the hour is not ticked");
}

void TfrmBells::RingHour(std::uint16_t hour, const THourClaim& now) {
  std::string record;
  std::string unclaimed;
  try {
    record = RungHoursFileName();
    if (const std::optional<THourClaim> earlier = ClaimHour(record, now)) {
      LogHour(now, "skipped", AlreadyRung(*earlier, now));
      return;
    }
  } catch (const std::exception& error) {
    // Silence would be the worse fault: the hour rings, and the journal says why it may ring twice.
    unclaimed = std::string(" (not claimed, another copy may ring it too: ") + error.what() + ")";
  }
  if (const std::optional<std::string> failure = PlayChime(hour))
    LogHour(now, "failed", *failure + unclaimed);
  else
    LogHour(now, "rang", ChimeFileName(hour) + unclaimed);
  // The claim reaches the disk only now: its first frame did not wait for it.
  if (unclaimed.empty()) FlushHourClaims(record);
}

void TfrmBells::NoteUndecidedHour(const THourClaim& now) {
  const std::string key = HourKey(now);
  if (loggedHour_ == key || !Application.Unattended()) return;
  std::string why;
  if (switchedOffHour_ == key) {
    why = "ringing is switched off";
  } else if (!IsHourTicked(static_cast<std::uint16_t>(now.hour))) {
    why = "the hour is not ticked";
  } else {
    why = "the clock was past the hour's first three minutes when it was first looked at";
    try {
      if (const std::optional<THourClaim> earlier =
              FindHourClaim(RungHoursFileName(), now.day, now.hour))
        why = AlreadyRung(*earlier, now);
    } catch (const std::exception& error) {
      why += std::string(" (whether another copy rang it is unknown: ") + error.what() + ")";
    }
  }
  LogHour(now, "skipped", why);
}

void TfrmBells::LogHour(const THourClaim& now, const char* outcome, const std::string& detail) {
  loggedHour_ = HourKey(now);
  if (!Application.Unattended() || !HasHourBox(*this, now.hour)) return;
  Application.LogUnattended(std::string(outcome) + " " + HourName(now.hour) + " at " + now.day +
                            " " + now.time + ": " + detail);
}

std::string TfrmBells::RungHoursFileName() const {
  return ChangeFileExt(IniFileLink->IniFileName(), ".RUNG");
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
  if (const std::optional<std::string> failure = PlayChime(hour))
    Application.LogUnattended(*failure);
}

std::string TfrmBells::ChimeFileName(int hour) const {
  return ChimeFileIn(ExtractFilePath(Application.ExeName()), hour);
}

std::string ChimeFileIn(const std::string& folder, int hour) {
  if (hour > 12) hour -= 12;
  return folder + "bell-" + std::to_string(hour) + ".wav";
}

std::optional<std::string> TfrmBells::PlayChime(int hour) {
  const std::string fileName = ChimeFileName(hour);
  try {
    // A name without a folder would be looked for in the working folder, where no chime belongs.
    if (ExtractFilePath(fileName).empty())
      throw EMediaError("The program's folder is unknown: no " + fileName);
    MediaPlayer1->SetFileName(fileName);
    MediaPlayer1->Open();
    MediaPlayer1->SetWait(true);
    MediaPlayer1->Play();
    MediaPlayer1->Close();
    ShowTime();
    return std::nullopt;
  } catch (const std::exception& error) {
    return ShowChimeFailed(fileName, error.what());
  } catch (...) {
    return ShowChimeFailed(fileName, "unknown error");
  }
}

std::string TfrmBells::ShowChimeFailed(const std::string& fileName, const std::string& reason) {
  lblTime->SetCaption("Failed!");
  MessageBeep();
  // Where nobody sees the label, the journal is told instead.
  return "cannot play " + fileName + ": " + reason;
}

std::string HourName(int hour) {
  if (hour == 0) return "midnight";
  if (hour == 12) return "noon";
  return std::to_string(hour > 12 ? hour - 12 : hour) + (hour > 12 ? " pm" : " am");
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
