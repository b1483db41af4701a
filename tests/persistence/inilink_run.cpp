// A second process for the INI link's tests, which start it:
//
//   inilink_run add FILE TIMES
//       TIMES times, in one batch of the link (LeaveOpen) each: reads the integer [counter] value
//       and writes it back increased by 1
// Any failure exits 2 with a message on stderr. Started by a test, it takes the lock folder from
// the places that test chose.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "persistence/inifilelink.h"
#include "platform/core/component.h"
#include "tests/platform/system/lockplaces.h"

namespace {

using namespace chorvane;

int Add(const std::string& file, int times) {
  OwnedComponent<TIniFileLink> link(Create<TIniFileLink>(nullptr));
  link->SetIniFileName(file);
  link->SetSection("counter");
  for (int i = 0; i < times; ++i) {
    link->SetLeaveOpen(true);
    link->WriteInteger("value", link->ReadInteger("value") + 1);
    link->Close();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  chorvane::testing_support::UseLockPlacesOfTheStartingTest();
  const std::string scenario = argc > 1 ? argv[1] : "";
  try {
    if (scenario == "add" && argc == 4) return Add(argv[2], std::atoi(argv[3]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "inilink_run: %s\n", error.what());
    return 2;
  }
  std::fprintf(stderr, "inilink_run: unknown scenario or arguments\n");
  return 2;
}
