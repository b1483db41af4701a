#include "app/startup.h"

#include <cstdio>
#include <exception>

#include "app/frmbells.h"
#include "framework/frameworkclasses.h"
#include "persistence/inifilelink.h"
#include "persistence/persistenceclasses.h"
#include "platform/controls/application.h"

namespace chorvane {

void RegisterProgramClasses() {
  RegisterFrameworkClasses();
  RegisterPersistenceClasses();
  RegisterBellClasses();
}

int RunChorvane(int& argc, char** argv) {
  try {
    // Said after the reason when there is no display, or when the one named cannot be opened.
    Application.SetStartFailureAdvice(
        "start it with QT_QPA_PLATFORM=offscreen (no window; it rings all the same) or as the "
        "user service: systemctl --user start chorvane");
    try {
      Application.Initialize(argc, argv);
    } catch (const ENoDisplay& error) {
      throw ENoDisplay(error.Message() + "; " + Application.StartFailureAdvice());
    }
    RegisterProgramClasses();
    Application.InstallTerminationHandlers();
    TfrmBells* frmBells = nullptr;
    Application.CreateForm(frmBells);
    Application.LogUnattended("started without a visible window; settings file " +
                              frmBells->IniFileLink->IniFileName());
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
