#pragma once
// The main window: a clock, the ring switch, sixteen hour boxes, a test chime and two texts.
// Every 50 seconds the timer refreshes the clock and, in the first three minutes of an hour,
// decides once whether that hour's box is ticked and rings its chime. A ticked hour rings only
// when this process claims it in the record of rung hours beside the settings file, so every copy
// of the program that uses that file, and every later run, rings it once a day. Where nobody sees
// the window, each hour's outcome is written to stderr: rang, skipped and why, or failed and why.
#include <cstdint>
#include <optional>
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
struct THourClaim;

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
  // The chime file of an hour of the 24-hour clock: bell-1.wav to bell-12.wav in the program's
  // folder; without a known folder, the bare name.
  std::string ChimeFileName(int hour) const;
  // The record of rung hours that this window's copies share: beside the settings file.
  std::string RungHoursFileName() const;

 protected:
  void Loaded() override;

 private:
  // Plays the chime; answers why it could not, after "Failed!" and a beep.
  std::optional<std::string> PlayChime(int hour);
  // "Failed!" and a beep for a chime that could not be opened; answers the line that says so.
  std::string ShowChimeFailed(const std::string& fileName, const std::string& reason);
  // Rings a ticked hour that this tick decided, when no copy or earlier run has rung it.
  void RingHour(std::uint16_t hour, const THourClaim& now);
  // Where nobody sees the window, says once what became of an hour past its first three minutes
  // that no tick decided inside them.
  void NoteUndecidedHour(const THourClaim& now);
  // One line of the ring log about the hour of now, for the hours that have a box.
  void LogHour(const THourClaim& now, const char* outcome, const std::string& detail);
  // Has the sound files' library loaded ahead once ringing is on with an hour ticked.
  void KeepChimeReady();

  bool chimeReadyAsked_ = false;
  // The ring log's memory, as "day hour": the last hour it wrote a line about, and the last hour
  // whose first three minutes had a tick with ringing switched off.
  std::string loggedHour_;
  std::string switchedOffHour_;
};

// How the ring log names an hour of the 24-hour clock: "midnight", "6 am", "noon", "9 pm".
std::string HourName(int hour);

// The chime file of an hour in folder: bell-1.wav to bell-12.wav on the 12-hour dial.
std::string ChimeFileIn(const std::string& folder, int hour);

// The texts of the "Setup..." and "About..." boxes.
std::string SetupText();
std::string AboutText();

// Registers the window's class and its stored definition; the classes of its components come from
// the layers below (RegisterProgramClasses in startup.h registers them all).
void RegisterBellClasses();

}  // namespace chorvane
