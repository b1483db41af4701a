// Chorvane: rings a bell chime at the top of every ticked hour.
#include "app/frmbells.h"
#include "platform/application.h"

int main(int argc, char** argv) {
  using namespace chorvane;
  Application.Initialize(argc, argv);
  RegisterBellClasses();
  Application.InstallTerminationHandlers();
  TfrmBells* frmBells = nullptr;
  Application.CreateForm(frmBells);
  return Application.Run();
}
