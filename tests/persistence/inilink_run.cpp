// A second process for the INI link's tests and benchmarks, which start it:
//
//   inilink_run add FILE TIMES
//       TIMES times, in one batch of the link (LeaveOpen) each: reads the integer [counter] value
//       and writes it back increased by 1; after each, writes how long the lock took, in
//       microseconds, one line each. FILE "-" is the default settings file, found as the program
//       finds it (through HOME or XDG_CONFIG_HOME).
// Any failure exits 2 with a message on stderr. Started by a test, it takes the lock folder from
// the home that test chose.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "persistence/inifilelink.h"
#include "platform/core/component.h"
#include "tests/platform/system/lockplaces.h"

namespace {

using namespace chorvane;
using std::chrono::steady_clock;

int Add(const std::string& file, int times) {
  OwnedComponent<TIniFileLink> link(Create<TIniFileLink>(nullptr));
  if (file == "-")
    link->SetFileType(TNameType::ftDefault);
  else
    link->SetIniFileName(file);
  link->SetSection("counter");
  for (int i = 0; i < times; ++i) {
    const auto start = steady_clock::now();
    link->Open();
    const auto waited = steady_clock::now() - start;
    link->SetLeaveOpen(true);
    link->WriteInteger("value", link->ReadInteger("value") + 1);
    link->Close();
    std::printf("%lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(waited).count()));
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  chorvane::testing_support::UseLockHomeOfTheStartingTest();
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
