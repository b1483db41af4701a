// A second process for the settings file's and the named lock's tests, which start it:
//
//   profile_lock_run write-and-die FILE STEP SECTION KEY VALUE
//       writes the value and kills itself with SIGKILL as the write reaches STEP
// Any other failure exits 2 with a message on stderr.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/system/profilefile.h"

namespace {

using namespace chorvane;

int WriteAndDie(const std::string& file, int step, const std::string& section,
                const std::string& key, const std::string& value) {
  SetProfileWriteStepHookForTesting([step](int reached) {
    if (reached == step) ::raise(SIGKILL);
  });
  TIniFile(file).WriteString(section, key, value);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "";
  try {
    if (scenario == "write-and-die" && argc == 7)
      return WriteAndDie(argv[2], std::atoi(argv[3]), argv[4], argv[5], argv[6]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "profile_lock_run: %s\n", error.what());
    return 2;
  }
  std::fprintf(stderr, "profile_lock_run: unknown scenario or arguments\n");
  return 2;
}
