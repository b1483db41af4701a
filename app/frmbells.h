#pragma once
// The main window: a clock, the ring switch, sixteen hour boxes, a test chime and two texts.
// Every 50 seconds the timer refreshes the clock and, in the first three minutes of an hour,
// decides once whether that hour's box is ticked and rings its chime.
#include <cstdint>
#include <string>

#include "platform/controls/form.h"

namespace chorvane {

class TButton;
class TEditRestorer;
class TIniFileLink;
class TCheckBox;
class TGroupBox;
class TLabel;
class TMediaPlayer;
class TTimer;

// Module-wide flags, both false when the program starts.
extern bool WasActivated;  // the window has had its first activation
extern bool RangThisHour;  // the current ring window has been decided

class TfrmBells : public TForm {
  CHORVANE_CLASS()

 public:
  TLabel* lblTime = nullptr;
  TCheckBox* cbRing = nullptr;
  TButton* btnTest = nullptr;
  TMediaPlayer* MediaPlayer1 = nullptr;
  TButton* btnSetup = nullptr;
  TGroupBox* GroupBox1 = nullptr;
  TButton* btnAbout = nullptr;
  TIniFileLink* IniFileLink = nullptr;
  TTimer* Timer1 = nullptr;
  TEditRestorer* EditRestorer1 = nullptr;

  void FormActivate(TObject* sender);
  void cbRingClick(TObject* sender);
  void btnSetupClick(TObject* sender);
  void btnAboutClick(TObject* sender);
  void Timer1Timer(TObject* sender);
  void btnTestClick(TObject* sender);

  // Shows the current local time in the locale's short format in the clock label.
  void ShowTime();
  // Whether the window has a check box named "cb" + hour and it is ticked.
  bool IsHourTicked(std::uint16_t hour);
  // Plays the chime of an hour of the 24-hour clock to its end; "Failed!" when it cannot open.
  void RingBell(int hour);

 protected:
  void Loaded() override;

 private:
  // "Failed!" and a beep for a chime that could not be opened.
  void ShowChimeFailed(const std::string& fileName, const std::string& reason);
  // Has the sound files' library loaded ahead once ringing is on with an hour ticked.
  void KeepChimeReady();

  bool chimeReadyAsked_ = false;
};

// The texts of the "Setup..." and "About..." boxes.
std::string SetupText();
std::string AboutText();

// Registers the window's class and its stored definition; the classes of its components come from
// the layers below (RegisterProgramClasses in startup.h registers them all).
void RegisterBellClasses();

}  // namespace chorvane
