// Chorvane: rings a bell chime at the top of every ticked hour.
#include "app/startup.h"

int main(int argc, char** argv) {
  return chorvane::RunChorvane(argc, argv);
}
