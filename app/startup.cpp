#include "app/startup.h"

#include "app/commandline.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "app/frmbells.h"
#include "framework/frameworkclasses.h"
#include "persistence/inifilelink.h"
#include "persistence/persistenceclasses.h"
#include "platform/controls/application.h"
#include "platform/controls/checkbox.h"
#include "platform/media/alsahost.h"
#include "platform/media/mediaerror.h"
#include "platform/media/sounddevice.h"
#include "platform/system/files.h"

namespace chorvane {

namespace {

// One write, so that the line is never split by another thread's output.
void WriteLine(std::FILE* stream, const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace

void RegisterProgramClasses() {
  RegisterFrameworkClasses();
  RegisterPersistenceClasses();
  RegisterBellClasses();
}

std::string StartLine(TfrmBells& form) {
  std::string ticked;
  std::string unplayable;
  std::vector<std::string> looked;  // each file once: 9 am and 9 pm share bell-9.wav
  for (std::uint16_t hour = 6; hour <= 21; ++hour) {
    if (!form.IsHourTicked(hour)) continue;
    ticked += (ticked.empty() ? "" : ", ") + HourName(hour);
    const std::string file = form.ChimeFileName(hour);
    if (std::find(looked.begin(), looked.end(), file) != looked.end()) continue;
    looked.push_back(file);
    const std::string problem = FileReadProblem(file);
    if (problem.empty()) continue;
    if (!unplayable.empty()) unplayable += ", ";
    unplayable.append(file).append(" (").append(problem).append(")");
  }
  return "started without a visible window; settings file " + form.IniFileLink->IniFileName() +
         "; ticked hours: " + (ticked.empty() ? "none" : ticked) + "; ringing " +
         (form.cbRing->Checked() ? "on" : "off in the settings, on once the window is shown") +
         "; output device " + SoundOutputDevice() + "; chime files of ticked hours " +
         (unplayable.empty() ? "all readable" : "missing or unreadable: " + unplayable);
}

int PlayChimeOnce(int number) {
  // The chime's file and device as the window's hourly chime finds and plays them.
  const std::string folder = ExtractFilePath(ExecutablePath());
  const std::string fileName = ChimeFileIn(folder, number);
  try {
    if (folder.empty()) throw EMediaError("the program's folder is unknown");
    TSoundDevice device;
    device.Open(fileName);
    device.Play();
    if (device.LastError() == 0) device.Close();
    if (device.LastError() != 0) throw EMediaError(device.ErrorText(), device.LastError());
  } catch (const std::exception& error) {
    WriteLine(stderr, std::string(kProgram) + ": cannot play " + fileName + ": " + error.what());
    return 1;
  }
  return 0;
}

int RunChorvane(int& argc, char** argv) {
  const TCommandLine commandLine = ParseCommandLine(argc, argv);
  switch (commandLine.action) {
    case TCommandLine::TAction::Refuse:
      WriteLine(stderr, std::string(kProgram) + ": " + commandLine.error);
      std::fputs(UsageText().c_str(), stderr);
      return 2;
    case TCommandLine::TAction::Help:
      std::fputs(HelpText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case TCommandLine::TAction::Version:
      std::fputs(VersionText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case TCommandLine::TAction::TestChime:
    case TCommandLine::TAction::Run:
      break;
  }
  SetSoundOutputDevice(commandLine.device);
  if (commandLine.action == TCommandLine::TAction::TestChime) {
    if (argc > 0 && argv[0] != nullptr) RememberStartCommand(argv[0]);
    // An output that writes into a pipe whose reader went away must fail with a reason, not end
    // the program without a word.
    std::signal(SIGPIPE, SIG_IGN);
    return PlayChimeOnce(commandLine.chime);
  }
  // The toolkit sees its own options alone: a device's name is never taken for one of them.
  int kept = 1;
  for (int index : commandLine.toolkitArguments) argv[kept++] = argv[index];
  if (argc > 0) {
    argc = kept;
    argv[argc] = nullptr;
  }
  if (commandLine.minimized) Application.SetShowCmd(SW_SHOWMINNOACTIVE);
  try {
    // Said after the reason when there is no display, or when the one named cannot be opened.
    Application.SetStartFailureAdvice(
        "start it with QT_QPA_PLATFORM=offscreen (no window; it rings all the same) or as the "
        "user service: systemctl --user start chorvane");
    Application.Initialize(argc, argv);
    RegisterProgramClasses();
    Application.InstallTerminationHandlers();
    TfrmBells* frmBells = nullptr;
    Application.CreateForm(frmBells);
    if (Application.Unattended()) Application.LogUnattended(StartLine(*frmBells));
    // Minimised, the window is activated only when it is restored; its first activation, which
    // switches ringing on and starts the clock, runs now, so that the ticked hours ring
    // meanwhile.
    if (commandLine.minimized) CallEventHandler(frmBells->OnActivate(), frmBells);
  } catch (const std::exception& error) {
    // Without its window and its orderly end the program cannot do its job: say why and stop.
    // Where nobody sees a box, nobody could close it: the line on stderr is all.
    std::fprintf(stderr, "chorvane: %s\n", error.what());
    if (!Application.Unattended()) Application.HandleException(error);
    return 1;
  }
  return Application.Run();
}

}  // namespace chorvane
