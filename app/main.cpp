// Chorvane: rings a bell chime at the top of every ticked hour.
#include <cstdio>
#include <exception>

#include "app/frmbells.h"
#include "platform/controls/application.h"

int main(int argc, char** argv) {
  using namespace chorvane;
  Application.Initialize(argc, argv);
  RegisterBellClasses();
  Application.InstallTerminationHandlers();
  try {
    TfrmBells* frmBells = nullptr;
    Application.CreateForm(frmBells);
  } catch (const std::exception& error) {
    // Without its window the program cannot do anything: say why and stop.
    std::fprintf(stderr, "chorvane: %s\n", error.what());
    Application.HandleException(error);
    return 1;
  }
  return Application.Run();
}
