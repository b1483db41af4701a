#include "app/startup.h"

#include <cstdio>
#include <exception>

#include "app/frmbells.h"
#include "platform/controls/application.h"

namespace chorvane {

int RunChorvane(int& argc, char** argv) {
  try {
    Application.Initialize(argc, argv);
    RegisterBellClasses();
    Application.InstallTerminationHandlers();
    TfrmBells* frmBells = nullptr;
    Application.CreateForm(frmBells);
  } catch (const std::exception& error) {
    // Without its window and its orderly end the program cannot do its job: say why and stop.
    std::fprintf(stderr, "chorvane: %s\n", error.what());
    Application.HandleException(error);
    return 1;
  }
  return Application.Run();
}

}  // namespace chorvane
