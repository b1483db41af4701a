#include "app/startup.h"

#include <algorithm>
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
#include "platform/system/files.h"

namespace chorvane {

namespace {

// The ALSA device that every chime plays to.
std::string ChimeDeviceName() {
  return "default";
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
    unplayable += file + " (" + problem + ")";
  }
  return "started without a visible window; settings file " + form.IniFileLink->IniFileName() +
         "; ticked hours: " + (ticked.empty() ? "none" : ticked) + "; ringing " +
         (form.cbRing->Checked() ? "on" : "off in the settings, on once the window is shown") +
         "; output device " + ChimeDeviceName() + "; chime files of ticked hours " +
         (unplayable.empty() ? "all readable" : "missing or unreadable: " + unplayable);
}

int RunChorvane(int& argc, char** argv) {
  try {
    try {
      Application.Initialize(argc, argv);
    } catch (const ENoDisplay& error) {
      throw ENoDisplay(error.Message() +
                       "; start it with QT_QPA_PLATFORM=offscreen (no window; it rings all the "
                       "same) or as the user service: systemctl --user start chorvane");
    }
    RegisterProgramClasses();
    Application.InstallTerminationHandlers();
    TfrmBells* frmBells = nullptr;
    Application.CreateForm(frmBells);
    if (Application.Unattended()) Application.LogUnattended(StartLine(*frmBells));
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
